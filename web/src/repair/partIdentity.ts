// Which parts a plan names, and when two labels name one part. The outcome form offers these
// parts as its choices and the inspection card names a part's group as they do, so that a
// page says each part one way.
import { listOf, objectOf, textOf, textsOf } from '../knowledge/values';
import { englishPartName, recordedPartName } from './partNames';
import { componentKey, componentKind } from './technicianPlan';
import { labelKey } from './text';

const MAX_PART_CHOICES = 12;

// A part's name, as the datasets write every card's label, names one thing: alternatives
// joined by "/", an aside in parentheses or after a dash. A comma, a semicolon or a full
// stop outside the parentheses separates the items of a list or the clauses of an
// instruction ("Các cáp có micro: cụm cáp sạc, cáp nút nguồn"), which is guidance, not a part.
const ASIDE = /\([^()]*\)/g;
const LIST_OR_CLAUSE = /[,;]|\.(?=\s|$)/;

function withoutAsides(text: string): string {
  let bare = text;
  for (let before = ''; before !== bare; ) {
    before = bare;
    bare = bare.replace(ASIDE, '');
  }
  return bare;
}

export function namesOnePart(text: string): boolean {
  return !LIST_OR_CLAUSE.test(withoutAsides(text));
}

// The parts a list of parts names ("a kind: part, part"), each as it is recorded, that the
// part-name table knows; none for a sentence or an instruction, nor for an item the table
// does not know ("bộ lọc", a board-level trace).
export function listedParts(text: string): string[] {
  const colon = text.lastIndexOf(':');
  if (colon < 0) return [];
  const items = text
    .slice(colon + 1)
    .split(',')
    .map((item) => item.trim());
  if (items.length < 2 || items.some((item) => item === '' || !namesOnePart(item))) return [];
  return items.filter((item) => englishPartName(item) !== null).map(recordedPartName);
}

// What makes two labels one part. A label that places a part on its carrier ("Cảm biến áp
// suất trên cáp sạc") names that part: the pressure sensor on the charging flex and the
// pressure sensor are one part, but the microphone on the charging flex is not the flex.
// The charging flex carries one microphone, the second of a phone's microphones however a
// label numbers it ("Mic 2 trên cụm cáp sạc", "Micro trên cáp sạc"). A part of no known kind
// is known by its label alone.
const ON_CARRIER = ' trên ';
const MICROPHONE = /^(?:mic|micro|microphone)(?:\s*\d)?$/iu;

export function partKey(label: string): string {
  const name = recordedPartName(label);
  const at = name.indexOf(ON_CARRIER);
  if (at < 0) return componentKey(name);
  const part = name.slice(0, at).trim();
  if (MICROPHONE.test(part) && componentKind(name.slice(at + ON_CARRIER.length)) === 'CHARGING') return 'MIC2';
  return componentKind(part) ?? labelKey(name);
}

export function samePart(a: unknown, b: unknown): boolean {
  return typeof a === 'string' && typeof b === 'string' && a.trim() !== '' && b.trim() !== '' && partKey(a) === partKey(b);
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

// The parts a guidance target offers: the target when it names one part, else each part
// of the list it is.
function targetParts(target: string): Named[] {
  const parts = namesOnePart(target) ? [target] : listedParts(target);
  return parts.map((label) => ({ label, parts: [] }));
}

// The parts of a plan, one label each: every card, then every part its group targets name.
export function planParts(plan: unknown): string[] {
  const p = objectOf(plan);
  const cards = listOf(p.cards).map((card) => {
    const c = objectOf(card);
    return { label: textOf(c.label).trim(), parts: textsOf(c.memberLabels) };
  });
  const targets = listOf(p.groupGuidance)
    .flatMap((entry) => textsOf(objectOf(entry).targets))
    .flatMap((target) => targetParts(target.trim()));
  return distinctParts([...cards, ...targets]);
}

// The parts of a list of labels as a case recorded them, in any of their spellings and, from
// an older case, with guidance among them.
export function recordedParts(labels: readonly string[]): string[] {
  return distinctParts(labels.flatMap((label) => targetParts(label.trim())));
}
