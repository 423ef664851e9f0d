// The owner's suggested checks: the parts that the matched community records name,
// grouped and counted, the records' own look-and-compare steps, and which drawing goes with
// each group. Counting records is all it does: the order says nothing about what failed.
// The records write their parts and checks in Vietnamese; every text comes out in the
// page's language.
import { contentLanguage, dataText, type Bilingual } from '../i18n/localization';
import { recipeFor, recordSteps } from '../knowledge/community';
import { modelOf, type Report } from '../knowledge/values';
import { textsOf, type Fields } from '../reading/replyFields';

export type GroupKind = 'MIC2' | 'PRESSURE' | 'FRONT' | 'DISPLAY' | 'COMPASS' | 'OTHER';

export interface PartGroup {
  key: string;
  kind: GroupKind;
  // In the page's language.
  label: string;
  records: string[];
  componentId: string | null;
  // Named by its sources as software or a recurrence, not a part.
  software: boolean;
}

export interface SuggestedChecks {
  targetRecords: Fields[];
  alternatives: boolean;
  steps: string[];
  groups: PartGroup[];
  softwareContext: PartGroup[];
  suspected: string;
}

const STEPS_SHOWN = 3;
const FRONT_MODEL = 'iPhone14,3';

const has = (text: string, ...parts: string[]) => parts.some((part) => text.includes(part));

const LABELS: Readonly<Record<Exclude<GroupKind, 'OTHER' | 'FRONT'>, Bilingual>> = {
  MIC2: { vi: 'Mic 2 / cụm cáp sạc', en: 'Microphone 2 / charging flex' },
  PRESSURE: { vi: 'Cảm biến áp suất trên cáp sạc', en: 'Charging-flex pressure sensor' },
  DISPLAY: { vi: 'Cáp cảm biến trên màn hình', en: 'Display-side sensor flex' },
  COMPASS: { vi: 'Cảm biến la bàn', en: 'Compass sensor' },
};

function frontLabel(lang: string, model: string | null): string {
  if (contentLanguage(lang) === 'en') return 'Proximity / front sensor assembly';
  return model === FRONT_MODEL ? 'Cụm cảm biến tiệm cận trên màn hình' : 'Cảm biến tiệm cận / cụm cảm biến trước';
}

// The named groups a target falls in; one target may name several.
export function targetGroups(target: string, model: string | null): Exclude<GroupKind, 'OTHER'>[] {
  const t = target.toLowerCase();
  const kinds: Exclude<GroupKind, 'OTHER'>[] = [];
  if (/mic\s?2|microphone\s?2/.test(t)) kinds.push('MIC2');
  if (has(t, 'cảm biến áp suất', 'pressure sensor')) kinds.push('PRESSURE');
  const front =
    has(t, 'tiệm cận', 'cáp cảm biến trước', 'cụm cảm biến trước', 'proximity', 'front sensor') ||
    (model === FRONT_MODEL && has(t, 'cảm biến trước', 'cáp cảm biến trên màn', 'cảm biến trên màn'));
  if (front) kinds.push('FRONT');
  if (kinds.length === 0 && has(t, 'cáp cảm biến trên màn', 'cảm biến trên màn', 'display sensor')) kinds.push('DISPLAY');
  if (has(t, 'la bàn', 'compass')) kinds.push('COMPASS');
  return kinds;
}

function componentIdOf(kind: GroupKind, label: string): string | null {
  if (kind === 'FRONT') return 'front_sensor_flex';
  if (kind === 'PRESSURE' || kind === 'MIC2') return 'charging_port_flex';
  const l = label.toLowerCase();
  if (has(l, 'cáp sạc', 'cáp chân sạc', 'cáp cổng sạc', 'cụm cáp sạc') && !has(l, 'không dây', 'wireless')) return 'charging_port_flex';
  return null;
}

const SOFTWARE = /\bios\b|phần mềm|software|phần cứng nếu tái phát/i;

function recordKey(record: Fields, position: number): string {
  return typeof record.id === 'string' && record.id !== '' ? record.id : `source-${position}`;
}

function priorityOf(record: Fields): number {
  return recipeFor(record)?.priority ?? 0;
}

// Distinct texts, each in the page's language; two wordings that read alike there are one.
function distinctIn(lang: string, texts: readonly string[]): string[] {
  return [...new Set(texts.map((text) => dataText(lang, text)))];
}

export function suggestedChecks(analysis: Report, matches: readonly Fields[], lang: string): SuggestedChecks {
  const vietnamese = contentLanguage(lang) === 'vi';
  const model = modelOf(analysis);
  const targetRecords = matches
    .filter((match) => textsOf(match.targets).length > 0)
    .map((record, index) => ({ record, index }))
    .sort((a, b) => priorityOf(b.record) - priorityOf(a.record) || a.index - b.index)
    .map(({ record }) => record);
  const alternatives = targetRecords.length >= 2 && !targetRecords.some((record) => recipeFor(record)?.exclusive === true);
  const steps = distinctIn(lang, targetRecords.flatMap((record) => recordSteps(record, vietnamese))).slice(0, STEPS_SHOWN);

  const groups = new Map<string, PartGroup>();
  // `source` is the target as the record writes it, which tells the drawing and software.
  const add = (key: string, kind: GroupKind, label: string, source: string, record: string) => {
    const group = groups.get(key) ?? { key, kind, label, records: [], componentId: componentIdOf(kind, source), software: SOFTWARE.test(source) };
    if (!group.records.includes(record)) group.records.push(record);
    groups.set(key, group);
  };
  targetRecords.forEach((record, position) => {
    const id = recordKey(record, position);
    const all = textsOf(record.targets).join(' ').toLowerCase();
    for (const raw of textsOf(record.targets)) {
      const target = raw.trim();
      if (target === '') continue;
      const kinds = targetGroups(target, model);
      for (const kind of kinds) {
        const label = kind === 'FRONT' ? frontLabel(lang, model) : LABELS[kind][vietnamese ? 'vi' : 'en'];
        add(kind, kind, label, label, id);
      }
      if (kinds.length > 0) continue;
      // On this model a bare "socket" beside the front sensor names that sensor's socket.
      const frontSocket =
        model === FRONT_MODEL &&
        target.toLowerCase() === 'socket' &&
        has(all, 'tiệm cận', 'cảm biến trước', 'cảm biến trên màn') &&
        !has(all, 'áp suất', 'cáp sạc') &&
        !/mic\s?2/.test(all);
      if (!frontSocket) add(`OTHER:${target.toLowerCase()}`, 'OTHER', dataText(lang, target), target, id);
    }
  });

  const pressure = groups.get('PRESSURE');
  const ordered = [...groups.values()]
    .filter((group) => {
      if (!vietnamese || pressure === undefined) return true;
      const label = group.label.toLowerCase();
      // Said twice: the charging flex is named only as the pressure sensor's carrier.
      return !((label === 'cụm cáp sạc' || label === 'cáp sạc') && group.records.every((id) => pressure.records.includes(id)));
    })
    .sort((a, b) => b.records.length - a.records.length || (a.label < b.label ? -1 : a.label > b.label ? 1 : 0));
  const suspectedLabel = targetRecords.map((record) => recipeFor(record)?.suspected_label).find((label) => label !== undefined);
  const suspected = suspectedLabel ? suspectedLabel[vietnamese ? 'vi' : 'en'] : distinctIn(lang, targetRecords.flatMap((r) => textsOf(r.targets))).join(' / ');
  return {
    targetRecords,
    alternatives,
    steps,
    groups: ordered.filter((group) => !group.software),
    softwareContext: ordered.filter((group) => group.software),
    suspected,
  };
}

// The label as the alternatives list shows it in Vietnamese.
export function alternativeLabel(group: PartGroup, lang: string): string {
  if (contentLanguage(lang) !== 'vi') return group.label;
  if (group.kind === 'PRESSURE') return 'cảm biến áp suất trên cụm cáp sạc';
  return group.label.charAt(0).toLowerCase() + group.label.slice(1);
}
