// The technician plan: which parts to inspect first, why, in what order, and what to do
// when the fault stays. Suspected parts are grouped by component kind, records naming the
// same part are merged, and cards are ordered so that non-invasive, model-bound and
// source-backed checks come first and board work last. Nothing here is a conclusion:
// every card is a suspect, and board work stays behind confirming measurements.
import { recipeFor, recordEvidenceLines, recordSteps } from '../knowledge/community';
import { arraysOf, arrayValues, sensorValue, zeroBasedSArrays } from '../knowledge/sensorArrays';
import {
  deviceConflicts,
  firstMatchFamily,
  holdsSeveralReports,
  listOf,
  modelOf,
  objectOf,
  objectOrNull,
  ocrGroupOf,
  ocrObservationOf,
  textOf,
  textsOf,
  watchdogOf,
  type JsonObject,
  type Report,
} from '../knowledge/values';
import { dataText } from '../i18n/localization';
import { BASE_LANGUAGE } from '../i18n/languages';
import { englishPartName } from './partNames';
import { CHECK_TRANSLATIONS, HOLD_VALUES } from './planTables';
import { collapsedText, freezeDeep, labelKey, pairCache, wordsPattern } from './text';

export type BenchNote = Readonly<Record<string, unknown>>;

export interface ComponentCard {
  label: string;
  memberLabels: string[];
  steps: string[];
  reasons: string[];
  order: number;
  inspectionOnly: boolean;
  refs: string[];
  lin: string[];
  resolved: boolean;
  scopeRank: number;
  evidenceRank: number;
  bench: BenchNote[];
  english: string | null;
}

export interface GroupEntry {
  signature: string | null;
  targets: string[];
  conflict: boolean;
  bench: BenchNote | null;
  question: JsonObject | null;
  hold: boolean;
  part_key: string;
  merged_ids: string[];
}

export interface TechnicianPlan {
  cards: ComponentCard[];
  groupGuidance: GroupEntry[];
  steps: string[];
  family: string;
  next: string | null;
}

// ---- component keys ---------------------------------------------------------------------

const has = (pattern: string) => new RegExp(pattern, 'iu');

// The rules in their order; each holds for a cleaned, NFC target text.
const MIC2 = has('mic(?:rophone)?\\s*2');
const WIRELESS = has('sạc không dây|cuộn sạc|wireless\\s*coil|wireless\\s*charg(?:e|ing)');
const WIRELESS_NOT = has('tiệm cận|cảm biến trước');
const PRESSURE = has('áp suất|pressure sensor|barometer');
const POWER = has('nút nguồn|power button');
const POWER_NOT = has('tiệm cận|cảm biến trước|cảm biến phía trước|cáp sạc|chân sạc|cổng sạc');
const FRONT = has('tiệm cận|khoảng cách|cảm biến trước|cảm biến phía trước|cảm biến trên màn|front[^\\p{L}\\p{N}]*sensor|proximity');
const CHARGING = has(
  'cáp sạc|cáp chân sạc|cáp cổng sạc|cụm cáp sạc|charg(?:e|ing) port flex|đuôi sạc|cổng (?:sạc )?(?:usb-?c|lightning)|usb-c port|lightning port|lightning connector',
);
const BATTERY_SOCKET = new Set(['socket pin', 'socket pin main', 'socket pin trên main']);
const BATTERY = has('^pin(?:\\s|/|$)|pin mất data|dữ liệu pin|giao tiếp pin|giao tiếp dữ liệu pin|^battery(?![\\p{L}\\p{N}_])');
const SOCKET = has('socket');
const NAND = has('^nand(?![\\p{L}\\p{N}_])');

const COMPONENT_RULES: readonly { key: string; test: (text: string) => boolean }[] = [
  { key: 'MIC2', test: (t) => MIC2.test(t) },
  { key: 'WIRELESS', test: (t) => WIRELESS.test(t) && !WIRELESS_NOT.test(t) },
  { key: 'PRESSURE', test: (t) => PRESSURE.test(t) },
  { key: 'POWER', test: (t) => POWER.test(t) && !POWER_NOT.test(t) },
  { key: 'FRONT', test: (t) => FRONT.test(t) },
  { key: 'CHARGING', test: (t) => CHARGING.test(t) },
  { key: 'BATTERY_SOCKET', test: (t) => BATTERY_SOCKET.has(t.toLowerCase()) },
  { key: 'BATTERY', test: (t) => BATTERY.test(t) && !SOCKET.test(t) },
  { key: 'NAND', test: (t) => NAND.test(t) },
];

function kindOf(collapsed: string): string | null {
  return COMPONENT_RULES.find((rule) => rule.test(collapsed))?.key ?? null;
}

// The component kind of a part label, or null for a label of no known kind.
export function componentKind(target: unknown): string | null {
  return kindOf(collapsedText(typeof target === 'string' ? target : ''));
}

// The component kind of a part label; a label of no known kind is its own key.
export function componentKey(target: unknown): string {
  const text = typeof target === 'string' ? target : '';
  return kindOf(collapsedText(text)) ?? labelKey(text);
}

// The part key of a group: the distinct kinds of all its targets, each split at "/".
export function groupPartKey(targets: unknown): string {
  const keys = new Set<string>();
  for (const target of textsOf(targets)) {
    for (const piece of target.split('/')) {
      const trimmed = piece.trim();
      if (trimmed !== '') keys.add(componentKey(trimmed));
    }
  }
  return [...keys].sort().join('|');
}

// ---- cleaning and translation ------------------------------------------------------------

const WEB_ADDRESS = /https?:\/\/\S*/gi;
const OTHER_SOURCES = /\s*\((?:một số nguồn|nguồn khác|some sources|other sources)[^)]*\)/giu;
const SOURCE_WORDS = wordsPattern(['facebook', 'forum', 'repair\\s*wiki', 'ifixit', 'knowledge', 'pending_review', 'verified', 'gold'], 'giu');

// A source text without addresses, source asides and source names.
export function cleanSourceText(text: string): string {
  return text.replace(WEB_ADDRESS, '').replace(OTHER_SOURCES, '').replace(SOURCE_WORDS, '').trim();
}

function translateCheck(check: string, vietnamese: boolean): string {
  return vietnamese ? check : (CHECK_TRANSLATIONS.get(check.trim()) ?? check);
}

// ---- bench notes -------------------------------------------------------------------------

const BENCH_FIELDS: readonly (readonly [string, string])[] = [
  ['why', 'Vì sao nên kiểm tra'],
  ['physical', 'Kiểm tra vật lý'],
  ['known_good', 'Thử linh kiện tốt'],
  ['observe', 'Quan sát'],
  ['next', 'Nếu thay vẫn lỗi'],
  ['board', 'Connector / bus / main'],
  ['warning', 'Lưu ý'],
];

// A note's questions: a list, or, as the partner rules write them, one text of questions
// separated by commas.
function questionsOf(value: unknown): string[] {
  if (typeof value === 'string') return value.split(',').map((q) => q.trim()).filter(Boolean);
  return textsOf(value);
}

export interface BenchLine {
  label: string;
  text: string;
}

// The labelled lines of a list of bench notes; a field and text already given is not
// repeated, nor a question already asked.
export function benchLines(notes: unknown): BenchLine[] {
  const lines: BenchLine[] = [];
  const given = new Set<string>();
  const add = (seen: string, label: string, text: unknown) => {
    if (typeof text !== 'string' || text.trim() === '' || given.has(seen + '\u0000' + text)) return;
    given.add(seen + '\u0000' + text);
    lines.push({ label, text });
  };
  const list = listOf(notes).map(objectOf);
  for (const note of list) {
    for (const [field, label] of BENCH_FIELDS) add(field, label, note[field]);
  }
  for (const note of list) {
    for (const question of questionsOf(note.questions)) add('questions', 'Hỏi thêm', question);
  }
  return lines;
}

// ---- the plan ----------------------------------------------------------------------------

const SOFTWARE = wordsPattern(['ios', 'phần mềm', 'software', 'phần cứng nếu tái phát', 'dfu', 'restore', 'khôi phục', 'safe mode']);
const BOARD_LEVEL = has('(?<![\\p{L}\\p{N}_])(?:cpu|nand|ic|main)(?![\\p{L}\\p{N}_])|liên tầng|reball|solder');
const SOCKET_LIKE = has('^socket|đường |giao tiếp');
const CONNECTOR_LABEL = has('^(?:socket|đầu nối|connector)');
const TECH_SOURCE = /(?<![\p{L}\p{N}_])S\d+(?![\p{L}\p{N}_])/gu;
const NEXT_CONDITION = has('nếu|(?<![\\p{L}\\p{N}_])if(?![\\p{L}\\p{N}_])');
const NEXT_MEASURE = has('đo|inspect|test');
const NEXT_EXCLUDED = has('dorer|ocr|signature|hàn|solder|reball|replacement');

const HOLD_WARNING = 'Giá trị này đang có nhiều cách giải thích mâu thuẫn (HOLD) — chưa chọn một linh kiện.';

interface WorkCard extends ComponentCard {
  key: string;
  created: number;
}

function numberOr(value: unknown, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

function lineageKeys(record: JsonObject): string[] {
  const id = textOf(record.id);
  const kind = record.source_kind;
  let keys: string[] = [];
  if (kind === 'RESEARCH_CANDIDATE') keys = textsOf(record.sources).map((s) => `SRC:${s}`);
  else if (kind === 'TECHNICIAN_TABLE') {
    const ref = record.source_ref;
    keys = typeof ref === 'string' && ref !== '' ? [...ref.matchAll(TECH_SOURCE)].map((m) => `TECHSRC:${m[0]}`) : [`TECH:${id}`];
  } else if (kind === 'R09_COMMUNITY_SUMMARY') keys = [`CASE:${textOf(record.canonical_id) || id}`];
  if (keys.length === 0) keys = textsOf(record.source_urls).map((url) => `URL:${url}`);
  if (keys.length === 0) keys = [`REC:${id}`];
  return keys;
}

function unite(into: string[], more: readonly string[]): void {
  for (const item of more) if (!into.includes(item)) into.push(item);
}

function appendBench(into: BenchNote[], more: readonly BenchNote[]): void {
  for (const note of more) if (!into.includes(note)) into.push(note);
}

// The hold value of an analysis: the first positive value of its zero-based S arrays that
// the hold table lists for its model.
export function holdValueOf(analysis: Report): number | null {
  const model = modelOf(analysis);
  const held = model !== null && Object.hasOwn(HOLD_VALUES, model) ? HOLD_VALUES[model] : [];
  if (held.length === 0) return null;
  const recognition = objectOrNull(objectOf(ocrObservationOf(analysis)).recognition) ?? objectOrNull(analysis.recognition);
  for (const array of zeroBasedSArrays(arraysOf(recognition))) {
    for (const element of arrayValues(array)) {
      const value = sensorValue(element);
      if (value !== null && value > 0 && held.includes(value)) return value;
    }
  }
  return null;
}

function appliesToModel(record: JsonObject, model: string | null): boolean {
  return (model !== null && textsOf(record.models).includes(model)) || record.applies_to_case === true;
}

function hasIndividualTargets(record: JsonObject): boolean {
  return textsOf(record.targets).length > 0 && record.group_level !== true;
}

function reasonsOf(record: JsonObject, analysis: Report): string[] {
  const reasons: string[] = [];
  for (const line of recordEvidenceLines(record, analysis)) {
    const text = cleanSourceText(line.raw).replace(/\s+/g, ' ').trim();
    if (text.length >= 1 && text.length <= 80 && !reasons.includes(text)) reasons.push(text);
  }
  return reasons;
}

function stepsOf(record: JsonObject, vietnamese: boolean): string[] {
  const steps: string[] = [];
  for (const step of recordSteps(record, vietnamese)) {
    const text = cleanSourceText(translateCheck(step, vietnamese));
    if (text !== '' && !steps.includes(text)) steps.push(text);
  }
  return steps;
}

function mergeInto(target: WorkCard, source: WorkCard): void {
  const identities = new Set(target.memberLabels.map((label) => label.normalize('NFC').toLowerCase()));
  for (const label of source.memberLabels) {
    const identity = label.normalize('NFC').toLowerCase();
    if (!identities.has(identity)) {
      identities.add(identity);
      target.memberLabels.push(label);
    }
  }
  target.label = target.memberLabels.join(' / ');
  unite(target.steps, source.steps);
  unite(target.reasons, source.reasons);
  unite(target.refs, source.refs);
  unite(target.lin, source.lin);
  appendBench(target.bench, source.bench);
  target.order = Math.min(target.order, source.order);
  target.scopeRank = Math.min(target.scopeRank, source.scopeRank);
  target.evidenceRank = Math.min(target.evidenceRank, source.evidenceRank);
  target.inspectionOnly ||= source.inspectionOnly;
  target.resolved ||= source.resolved;
}

function sameRecords(a: WorkCard, b: WorkCard): boolean {
  return a.refs.length === b.refs.length && a.refs.every((ref) => b.refs.includes(ref));
}

function buildCards(analysis: Report, eligible: readonly JsonObject[], vietnamese: boolean): WorkCard[] {
  const cards: WorkCard[] = [];
  for (const record of eligible) {
    const id = textOf(record.id);
    const steps = stepsOf(record, vietnamese);
    const reasons = reasonsOf(record, analysis);
    const lin = lineageKeys(record);
    const resolved = record.dri_resolved === true || record.source_kind === 'OWNER_REPORTED_OUTCOME';
    const bench = objectOrNull(record.bench);
    const scopeRank = numberOr(record.scope_rank, 0);
    const evidenceRank = numberOr(record.evidence_rank, 1);
    for (const target of textsOf(record.targets)) {
      const text = cleanSourceText(target);
      if (text === '' || SOFTWARE.test(text)) continue;
      const key = componentKey(text);
      const boardLevel = BOARD_LEVEL.test(text);
      const order = boardLevel ? 3 : SOCKET_LIKE.test(text) ? 2 : steps.length > 0 ? 0 : 1;
      const card = cards.find((c) => c.key === key);
      if (!card) {
        cards.push({
          key,
          created: cards.length,
          label: text,
          memberLabels: [text],
          steps: [...steps],
          reasons: [...reasons],
          order,
          inspectionOnly: boardLevel,
          refs: [id],
          lin: [...lin],
          resolved,
          scopeRank,
          evidenceRank,
          bench: bench ? [bench] : [],
          english: null,
        });
        continue;
      }
      if (CONNECTOR_LABEL.test(card.label) && !CONNECTOR_LABEL.test(text)) {
        const lower = text.toLowerCase();
        card.label = text;
        card.memberLabels = [text, ...card.memberLabels.filter((label) => label.toLowerCase() !== lower)];
      }
      unite(card.steps, steps);
      unite(card.reasons, reasons);
      unite(card.refs, [id]);
      unite(card.lin, lin);
      card.resolved ||= resolved;
      card.order = Math.min(card.order, order);
      card.scopeRank = Math.min(card.scopeRank, scopeRank);
      card.evidenceRank = Math.min(card.evidenceRank, evidenceRank);
      if (bench) appendBench(card.bench, [bench]);
    }
  }
  return cards;
}

// The pressure sensor and the second microphone sit on the charging flex: when the same
// records name them and the flex, they are one card.
function mergeChargingParts(cards: WorkCard[]): WorkCard[] {
  let kept = cards;
  for (const key of ['PRESSURE', 'MIC2']) {
    const charging = kept.find((c) => c.key === 'CHARGING');
    const part = kept.find((c) => c.key === key);
    if (!charging || !part || !sameRecords(part, charging)) continue;
    mergeInto(charging, part);
    kept = kept.filter((c) => c !== part);
  }
  return kept;
}

// A bare "socket" belongs to the part its records name with it; alone it names nothing.
function foldSocket(cards: WorkCard[]): WorkCard[] {
  const socket = cards.find((c) => c.key === 'socket');
  if (!socket) return cards;
  const others = cards.filter((c) => c !== socket);
  const same = others.find((c) => sameRecords(c, socket));
  if (same) {
    mergeInto(same, socket);
    return others;
  }
  const sharing = others.find((c) => c.refs.some((ref) => socket.refs.includes(ref)));
  if (sharing) {
    unite(sharing.memberLabels, socket.memberLabels);
    unite(sharing.steps, socket.steps);
    unite(sharing.reasons, socket.reasons);
    unite(sharing.refs, socket.refs);
    unite(sharing.lin, socket.lin);
  }
  return others;
}

function compareCards(a: WorkCard, b: WorkCard): number {
  return (
    Number(a.inspectionOnly) - Number(b.inspectionOnly) ||
    a.scopeRank - b.scopeRank ||
    a.evidenceRank - b.evidenceRank ||
    a.order - b.order ||
    Number(b.resolved) - Number(a.resolved) ||
    b.lin.length - a.lin.length ||
    a.created - b.created
  );
}

function genericStep(card: WorkCard, vietnamese: boolean): string {
  // An English step names the part in English: a part the label table does not know is
  // given as the page's English texts name it, never in Vietnamese.
  const label = vietnamese ? card.label : dataText(BASE_LANGUAGE, card.label);
  if ((card.scopeRank >= 2 || card.evidenceRank >= 3) && !card.inspectionOnly) {
    return (
      label +
      (vietnamese
        ? ': kinh nghiệm/giả thuyết chưa đủ căn cứ theo đúng model — thử chức năng không tháo máy trước, sau đó chỉ quan sát kết nối, dấu nước/oxy hóa; chưa thay linh kiện.'
        : ': experience/hypothesis without exact-model evidence — run a non-invasive functional check first, then only inspect connections and liquid/corrosion; no replacement.')
    );
  }
  if (card.inspectionOnly) {
    return vietnamese
      ? `Chỉ kiểm tra ${label} sau khi đã loại trừ các cụm ngoại vi; đo theo sơ đồ đúng model trước khi can thiệp.`
      : `Check ${label} only after peripheral assemblies are ruled out; measure with the correct model schematic before intervening.`;
  }
  return vietnamese
    ? `Kiểm tra ${label}: quan sát kết nối, dấu nước/oxy hóa; đối chiếu bằng linh kiện tốt tương thích đúng model.`
    : `Inspect ${label}: check connections and liquid/corrosion; compare with a known-good model-compatible part.`;
}

function planSteps(cards: readonly WorkCard[], vietnamese: boolean): string[] {
  const steps: string[] = [];
  for (const card of cards) unite(steps, card.steps);
  for (const card of cards) if (card.steps.length === 0) unite(steps, [genericStep(card, vietnamese)]);
  return steps.slice(0, 3);
}

function planFamily(analysis: Report): string {
  const watchdogFamily = textOf(objectOf(watchdogOf(analysis)).dorer_family);
  if (watchdogFamily) return watchdogFamily;
  const ocrFamily = firstMatchFamily(objectOrNull(objectOf(ocrObservationOf(analysis)).recognition));
  if (ocrFamily) return ocrFamily;
  return firstMatchFamily(objectOrNull(analysis.recognition)) || 'UNKNOWN';
}

function planNext(eligible: readonly JsonObject[], cards: readonly WorkCard[], model: string | null, vietnamese: boolean): string | null {
  for (const record of eligible) {
    const followup = recipeFor(record)?.followup;
    if (!followup || (followup.models && (model === null || !followup.models.includes(model)))) continue;
    const text = vietnamese ? followup.vi : followup.en;
    if (typeof text === 'string' && text !== '') return text;
  }
  if (vietnamese) {
    for (const card of cards) {
      for (const note of card.bench) {
        const next = note.next;
        if (typeof next !== 'string') continue;
        const text = cleanSourceText(next);
        if (text !== '') return text;
      }
    }
  }
  for (const record of eligible) {
    for (const check of textsOf(record.suggested_checks)) {
      if (!NEXT_CONDITION.test(check) || !NEXT_MEASURE.test(check) || NEXT_EXCLUDED.test(check)) continue;
      const text = cleanSourceText(translateCheck(check, vietnamese));
      if (text !== '') return text;
    }
  }
  return null;
}

function groupGuidance(matches: readonly JsonObject[], model: string | null, hold: boolean): GroupEntry[] {
  const entries: GroupEntry[] = [];
  if (hold) {
    const targets: string[] = [];
    for (const record of matches) {
      if (!hasIndividualTargets(record) || !appliesToModel(record, model)) continue;
      for (const target of textsOf(record.targets)) {
        const text = cleanSourceText(target);
        if (text !== '' && !targets.includes(text)) targets.push(text);
      }
    }
    entries.push({
      signature: 'HOLD',
      targets,
      conflict: true,
      bench: { warning: HOLD_WARNING },
      question: null,
      hold: false,
      part_key: groupPartKey(targets),
      merged_ids: [],
    });
  }
  const byPart = new Map<string, GroupEntry>();
  for (const record of matches) {
    const targets = textsOf(record.group_targets);
    if (record.group_level !== true || targets.length === 0) continue;
    const partKey = groupPartKey(targets);
    const known = byPart.get(partKey);
    if (!known) {
      const entry: GroupEntry = {
        signature: typeof record.signature_raw === 'string' ? record.signature_raw : null,
        targets: [...targets],
        conflict: record.conflict === true,
        bench: objectOrNull(record.bench),
        question: objectOrNull(record.conditional_question),
        hold: record.dri_hold === true,
        part_key: partKey,
        merged_ids: [],
      };
      byPart.set(partKey, entry);
      entries.push(entry);
      continue;
    }
    known.merged_ids.push(textOf(record.id));
    if (record.conflict === true) known.conflict = true;
    if (record.dri_hold === true) known.hold = true;
    known.bench ??= objectOrNull(record.bench);
    known.question ??= objectOrNull(record.conditional_question);
  }
  return entries;
}

function englishOf(members: readonly string[]): string | null {
  const names = members.map(englishPartName);
  if (names.every((name) => name === null)) return null;
  return members.map((label, k) => names[k] ?? label).join(' / ');
}

// Of a text of several reports the plan names no family, part or step: whatever the reply
// recognised belongs to one of the reports only.
const NO_PLAN: TechnicianPlan = { cards: [], groupGuidance: [], steps: [], family: 'UNKNOWN', next: null };

function computePlan(analysis: Report, matchList: readonly unknown[], vietnamese: boolean): TechnicianPlan {
  if (holdsSeveralReports(analysis)) return NO_PLAN;
  const matches = matchList.map(objectOf);
  const model = modelOf(analysis);
  const hold = holdValueOf(analysis) !== null;
  const blocked = hold || deviceConflicts(analysis).length > 0 || ocrGroupOf(analysis) === 'CONFLICT';
  const eligible = blocked ? [] : matches.filter((m) => hasIndividualTargets(m) && appliesToModel(m, model));
  const built = foldSocket(mergeChargingParts(buildCards(analysis, eligible, vietnamese)));
  const cards = [...built].sort(compareCards);
  for (const card of cards) {
    card.english = englishOf(card.memberLabels);
    // The English interface names every part in English, the unknown ones as written.
    if (!vietnamese) card.label = card.english ?? card.label;
  }
  const steps = planSteps(cards, vietnamese);
  return {
    cards: cards.map(({ key: _key, created: _created, ...card }) => card),
    groupGuidance: groupGuidance(matches, model, hold),
    steps,
    family: planFamily(analysis),
    next: planNext(eligible, cards, model, vietnamese),
  };
}

const cached = pairCache<object, object, { vi?: TechnicianPlan; en?: TechnicianPlan }>();

// The plan of an analysis and its local matches. The result view asks again on every
// render with the same match result, so a repeated call is answered from a cache; the
// plan is frozen.
export function buildTechnicianPlan(analysis: unknown, matches: unknown, vietnamese = true): TechnicianPlan {
  const report: Report = objectOrNull(analysis) ?? {};
  const list = Array.isArray(matches) ? matches : [];
  const vi = vietnamese !== false;
  const slots = cached(list, report, () => ({}));
  const slot = vi ? 'vi' : 'en';
  slots[slot] ??= freezeDeep(computePlan(report, list, vi));
  return slots[slot];
}
