// The parts the outcome form offers as "Part replaced": the plan's cards and those of its
// group targets that name a part, one choice a part, each recorded under one spelling
// whatever the page's language.
import type { Translator } from '../i18n/localization';
import { englishPartName, recordedPartName } from '../repair/partNames';
import { componentKey, componentKind } from '../repair/technicianPlan';
import { labelKey } from '../repair/text';
import { listOf, objectOf, textOf, textsOf } from '../knowledge/values';

const MAX_PART_CHOICES = 12;

// A part's name, as the datasets write every card's label, names one thing: alternatives
// joined by "/", an aside in parentheses or after a dash. A comma, a semicolon or a full
// stop outside the parentheses separates the items of a list or the clauses of an
// instruction ("Các cáp có micro: cụm cáp sạc, cáp nút nguồn"), which is guidance, not a part.
const ASIDE = /\([^()]*\)/g;
const LIST_OR_CLAUSE = /[,;]|\.(?=\s|$)/;

export function namesOnePart(text: string): boolean {
  let bare = text;
  for (let before = ''; before !== bare; ) {
    before = bare;
    bare = bare.replace(ASIDE, '');
  }
  return !LIST_OR_CLAUSE.test(bare);
}

// What makes two labels one part. A label that places a part on its carrier ("Cảm biến áp
// suất trên cáp sạc") names that part: the pressure sensor on the charging flex and the
// pressure sensor are one part, but the microphone on the charging flex is not the flex.
// A part of no known kind is known by its label alone.
const ON_CARRIER = ' trên ';

function partKey(label: string): string {
  const name = recordedPartName(label);
  const at = name.indexOf(ON_CARRIER);
  if (at < 0) return componentKey(name);
  return componentKind(name.slice(0, at)) ?? labelKey(name);
}

export function samePart(a: unknown, b: unknown): boolean {
  return typeof a === 'string' && typeof b === 'string' && a.trim() !== '' && partKey(a) === partKey(b);
}

interface Named {
  label: string;
  // The labels the entry stands for: a card's merged parts, or the label alone.
  parts: readonly string[];
}

// One recorded label per part, in order, the first naming of a part kept.
function distinctParts(entries: readonly Named[]): string[] {
  const taken = new Set<string>();
  const labels: string[] = [];
  for (const { label, parts } of entries) {
    const recorded = recordedPartName(label);
    if (recorded === '') continue;
    const key = partKey(recorded);
    if (taken.has(key)) continue;
    taken.add(key);
    for (const part of parts) taken.add(partKey(part));
    labels.push(recorded);
    if (labels.length >= MAX_PART_CHOICES) break;
  }
  return labels;
}

// The parts of a plan: every card, then every group target that names a part.
export function componentLabels(plan: unknown): string[] {
  const p = objectOf(plan);
  const cards = listOf(p.cards).map((card) => {
    const c = objectOf(card);
    return { label: textOf(c.label).trim(), parts: textsOf(c.memberLabels) };
  });
  const targets = listOf(p.groupGuidance)
    .flatMap((entry) => textsOf(objectOf(entry).targets))
    .map((target) => target.trim())
    .filter(namesOnePart)
    .map((label) => ({ label, parts: [] }));
  return distinctParts([...cards, ...targets]);
}

// The choices of a list of part labels as a case recorded them, in any of their spellings
// and, from an older case, with guidance among them.
function partChoices(labels: readonly string[]): string[] {
  return distinctParts(labels.filter(namesOnePart).map((label) => ({ label, parts: [] })));
}

export interface PartButton {
  part: string;
  text: string;
  chosen: boolean;
}

// The form's part buttons on a page: each choice of the case's list, the part's name as its
// card says it there (the label itself in Vietnamese; elsewhere its English name, or the
// page's own words for a label the table does not know), and whether it is the chosen part.
export function partButtons(labels: readonly string[], chosen: unknown, t: Translator): PartButton[] {
  return partChoices(labels).map((part) => ({
    part,
    text: t.data(t.bi({ vi: part, en: englishPartName(part) ?? part })),
    chosen: samePart(chosen, part),
  }));
}
