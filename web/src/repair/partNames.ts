// A part's two names: its label as the datasets write it, in Vietnamese, and its English
// name from the plan's table. A card that merges parts is labelled with their labels joined
// by " / ", and some single labels hold " / " themselves, so a label the table does not
// know whole is read as runs of its pieces, the longest run the table knows first.
import type { Translator } from '../i18n/localization';
import { PART_NAMES } from './planTables';
import { labelKey } from './text';

const SEPARATOR = ' / ';

function tableOf(pairs: readonly (readonly [string, string])[]): ReadonlyMap<string, string> {
  const table = new Map<string, string>();
  // The first row of a name wins, so an English name two labels share leads to the first.
  for (const [from, to] of pairs) if (!table.has(labelKey(from))) table.set(labelKey(from), to);
  return table;
}

const ENGLISH = tableOf(PART_NAMES);
const VIETNAMESE = tableOf([...PART_NAMES.map(([vi]) => [vi, vi] as const), ...PART_NAMES.map(([vi, en]) => [en, vi] as const)]);

// The name in `table` of the whole name, or of every run of its pieces; null when the table
// cannot say all of it, so that no name comes out half in one language.
function renamed(table: ReadonlyMap<string, string>, name: string): string | null {
  const whole = table.get(labelKey(name));
  if (whole !== undefined) return whole;
  const pieces = name.split(SEPARATOR);
  const run = (start: number, end: number) => table.get(labelKey(pieces.slice(start, end).join(SEPARATOR)));
  const out: string[] = [];
  for (let start = 0; start < pieces.length; ) {
    let end = pieces.length;
    while (end > start && run(start, end) === undefined) end -= 1;
    if (end === start) return null;
    out.push(run(start, end) as string);
    start = end;
  }
  return out.join(SEPARATOR);
}

// The English name of a part label, or null when the table cannot say it.
export function englishPartName(label: string): string | null {
  return renamed(ENGLISH, label);
}

// The label a part is recorded under: its Vietnamese label as the table writes it, found
// from either of its names; a text the table does not know is kept as written.
export function recordedPartName(name: string): string {
  return renamed(VIETNAMESE, name) ?? name.trim();
}

// A part's name on a page: its label in Vietnamese; elsewhere the name the page's data texts
// give it, the same that its group lines and steps say (in English the table above), also
// for a label already said in English.
export function partName(t: Pick<Translator, 'lang' | 'data'>, label: string): string {
  return t.lang === 'vi' ? label : t.data(recordedPartName(label));
}
