// The panic-code lookup: a code of the SMC sensor array (decimal or 0x hexadecimal) or a
// keyword, optionally for one model and one family, answered from the page's own data
// only. Codes are read as big integers: a code may use all 64 bits, and the page's number
// type holds only 53 of them exactly (its bit operators only 32).
import { componentCodebook, decodeSensorValue, type CodebookDecode } from '../knowledge/codebook';
import { COMMUNITY_CATALOG } from '../knowledge/community';
import { isKnownModel, MODEL_LIST, modelNameFor } from '../knowledge/models';
import { PARTNER_RULES } from '../knowledge/partnerRules';
import { TECHNICIAN_HINTS } from '../knowledge/technicianHints';
import { illustrationComponentOf, ownerPhotoSlug } from '../repair/componentPhotos';
import { componentKey } from '../repair/technicianPlan';

export type LookupQuery =
  | { kind: 'empty' }
  | { kind: 'invalid'; reason: string }
  | { kind: 'number'; value: bigint; radix: 10 | 16; decimal: string; hex: string }
  | { kind: 'keyword'; text: string };

export type LookupTier = 'CODEBOOK' | 'REFERENCE' | 'GROUP' | 'NONE';

export interface LookupCard {
  label: string;
  bit: string | null;
  level: string;
  reference: boolean;
  reasons: string[];
}

export interface LookupGroup {
  targets: string[];
  conflict: boolean;
  note: string;
}

export interface LookupEntry {
  model: string;
  modelName: string;
  tier: LookupTier;
  status: string;
  cards: LookupCard[];
  groups: LookupGroup[];
  steps: string[];
  note: string | null;
  ruleIds: string[];
  codebook: CodebookDecode | null;
}

export interface LookupHit {
  family: string;
  signature: string;
  models: string[];
  directions: string[];
  general: boolean;
}

export interface LookupResult {
  query: LookupQuery;
  mode: 'NONE' | 'DIAGNOSIS' | 'SEARCH';
  entries: LookupEntry[];
  hits: LookupHit[];
  note: string | null;
}

export const lookupSensorTokens = ['Prs0', 'TG0B', 'TG1B', 'TG0V', 'TG1V', 'TTSA', 'mic1', 'mic2', 'TQ0Q', 'Eiger'] as const;

export const FAMILY_CHOICES: readonly (readonly [string, string])[] = [
  ['', 'Tất cả nhóm lỗi'],
  ['SMC', 'SMC (S.sensor array)'],
  ['WATCHDOG', 'Watchdog / thiếu cảm biến'],
  ['AOP', 'AOP'],
  ['I2C', 'I2C'],
  ['KHÁC', 'Khác'],
];

export const EXAMPLE_QUERIES = ['0x1800', '6144', '0x300000', '0xA1', 'Prs0', 'mic2', 'SCMto'] as const;

export const TIER_LABELS: Readonly<Record<LookupTier, string>> = {
  CODEBOOK: 'Có trong bảng mã',
  REFERENCE: 'Hướng kiểm tra tham khảo',
  GROUP: 'Nguồn ánh xạ khác nhau',
  NONE: 'Chưa có ánh xạ',
};

const collator = new Intl.Collator('en', { numeric: true });
const byIdentifier = (a: string, b: string) => collator.compare(a, b);

export const LOOKUP_MODELS: readonly { identifier: string; name: string }[] = MODEL_LIST.filter(
  (row) => /^iPhone1\d,/.test(row.identifier) && !row.name.includes('China'),
)
  .map((row) => ({ identifier: row.identifier, name: row.name }))
  .sort((a, b) => byIdentifier(a.identifier, b.identifier));

// ---- the query -------------------------------------------------------------------------------

const MAX_U64 = (1n << 64n) - 1n;
const MAX_SAFE = BigInt(Number.MAX_SAFE_INTEGER);
const TOO_LONG = 'Chuỗi quá dài.';
const BAD_NUMBER = 'Mã số không hợp lệ: chỉ nhận số thập phân không dấu hoặc hex dạng 0x… (không âm, không thập phân, không khoảng trắng).';
const OVER_64 = 'Giá trị vượt 64-bit; không quy đổi.';
const BAD_KEYWORD = 'Chỉ nhận mã số hoặc từ khóa kỹ thuật (chữ, số, dấu - _ : ! . ( )).';

const NUMBER_LIKE = /^[+-]?[\d.]+(?:[eE][+-]?\d+)?$|^0x|^\d+(?:\s+\d+)+$/i;
const KEYWORD = /^(?=[^]*[A-Za-z])[A-Za-z0-9_!.:()[\]\-\s]+$/;

function numberQuery(value: bigint, radix: 10 | 16): LookupQuery {
  if (value > MAX_U64) return { kind: 'invalid', reason: OVER_64 };
  return { kind: 'number', value, radix, decimal: value.toString(10), hex: `0x${value.toString(16).toUpperCase()}` };
}

export function LookupQueryParser(query: unknown): LookupQuery {
  const text = (typeof query === 'string' ? query : '').trim();
  if (text === '') return { kind: 'empty' };
  if (text.length > 80) return { kind: 'invalid', reason: TOO_LONG };
  if (/^\d+$/.test(text)) return numberQuery(BigInt(text), 10);
  if (/^0x[0-9a-f]+$/i.test(text)) return numberQuery(BigInt(`0x${text.slice(2)}`), 16);
  if (NUMBER_LIKE.test(text)) return { kind: 'invalid', reason: BAD_NUMBER };
  if (KEYWORD.test(text)) return { kind: 'keyword', text };
  return { kind: 'invalid', reason: BAD_KEYWORD };
}

// ---- entries for a code ------------------------------------------------------------------------

const hexOf = (value: bigint) => `0x${value.toString(16).toUpperCase()}`;
const nameOf = (model: string) => modelNameFor(model) ?? model;

function tierOf(cards: readonly LookupCard[], groups: readonly LookupGroup[] = []): LookupTier {
  if (cards.length > 0) return cards.some((c) => c.reference) ? 'REFERENCE' : 'CODEBOOK';
  return groups.length > 0 ? 'GROUP' : 'NONE';
}

export function codebookEntryForModel(model: string, value: bigint): LookupEntry {
  const reading = decodeSensorValue(model, value);
  const conflict = reading.status === 'EVIDENCE_CONFLICT';
  const composite = reading.components.length > 1;
  const bitwise = reading.status === 'EXPLICIT_COMPOSITE' || reading.status.endsWith('BITMASK');
  const hex = hexOf(value);
  const cards: LookupCard[] = conflict
    ? []
    : reading.components.map((c) => ({
        label: c.label,
        bit: c.bit,
        level: c.level,
        reference: c.level !== 'DOCUMENTED_CODEBOOK' && c.level !== 'VERIFIED_REPAIR',
        reasons: [bitwise && c.bit ? `${c.bit} trong ${hex}` : `${hex} (${value.toString(10)})`],
      }));
  const groups: LookupGroup[] = [];
  if (conflict) {
    const labels: string[] = [];
    const all = reading.components.length > 0 ? reading.components : reading.directions.flatMap((d) => d.components);
    for (const c of all) if (!labels.includes(c.label)) labels.push(c.label);
    const directions = reading.directions.map((d) => d.components.map((c) => c.label).join(' + ')).join(' / ');
    groups.push({ targets: labels, conflict: true, note: `Nguồn ánh xạ khác nhau: ${directions}. Kiểm tra lần lượt, chưa chọn một linh kiện.` });
  }
  const steps: string[] = [];
  const add = (step: string | undefined | null) => {
    if (step && !steps.includes(step)) steps.push(step);
  };
  for (const c of reading.components) add(c.checks?.[0]);
  if (composite && !conflict) add('Mã tổ hợp: kiểm tra cả các cụm của mã này; không khẳng định tất cả đều hỏng.');
  if (reading.components.length > 0) componentCodebook().common_checks.forEach(add);
  return {
    model,
    modelName: nameOf(model),
    tier: conflict ? 'GROUP' : tierOf(cards),
    status: reading.status,
    cards,
    groups,
    steps,
    note: reading.note,
    ruleIds: reading.ruleId ? [reading.ruleId] : [],
    codebook: reading,
  };
}

export interface ReviewedDirection {
  label: string;
  group: boolean;
  id: string;
}

function communityCode(basis: { kind?: string; family?: string; code?: unknown }): bigint | null {
  if (basis.kind !== 'LEGACY_CODE' || basis.family !== 'SMC') return null;
  const code = basis.code;
  if (typeof code === 'number') return Number.isSafeInteger(code) && code >= 0 ? BigInt(code) : null;
  return typeof code === 'string' && /^(?:0x[0-9a-f]+|\d+)$/i.test(code) ? BigInt(code) : null;
}

const partnerValue = (rule: (typeof PARTNER_RULES.rules)[number], value: bigint) =>
  rule.match.kind === 'SMC_S_VALUE' && BigInt(rule.match.value) === value;
const hintValue = (hint: (typeof TECHNICIAN_HINTS.records)[number], value: bigint) =>
  hint.match.kind === 'SMC_S_VALUE' && !hint.conflict && hint.match.values.some((v) => BigInt(v) === value);
const caseValue = (row: (typeof COMMUNITY_CATALOG.records)[number], value: bigint) => !row.partner_group_reference && communityCode(row.match) === value;

export function reviewedDirectionsForValue(model: string, value: bigint): ReviewedDirection[] {
  const found: ReviewedDirection[] = [];
  for (const rule of PARTNER_RULES.rules) {
    if (!partnerValue(rule, value) || !(rule.models ?? []).includes(model)) continue;
    for (const label of rule.components) found.push({ label, group: rule.group_level || rule.reference_only, id: rule.id });
  }
  for (const hint of TECHNICIAN_HINTS.records) {
    if (!hintValue(hint, value) || !(hint.model_scope?.identifiers ?? []).includes(model)) continue;
    for (const label of hint.components) found.push({ label, group: false, id: hint.id });
  }
  for (const row of COMMUNITY_CATALOG.records) {
    if (!caseValue(row, value) || !row.models.includes(model)) continue;
    for (const label of row.targets) found.push({ label, group: false, id: row.id });
  }
  return found;
}

const WIDENED_NOTE = 'Chưa có dòng trong bảng mã cho giá trị này; hiển thị hướng kiểm tra đã duyệt (mức tham khảo).';

export function lookupCodeForModel(model: string, value: bigint): LookupEntry {
  const entry = codebookEntryForModel(model, value);
  if (entry.status !== 'UNKNOWN' && entry.status !== 'NO_TABLE_FOR_MODEL') return entry;
  const keys = new Set(entry.cards.map((c) => componentKey(c.label)));
  const cards: LookupCard[] = [];
  const groupTargets: string[] = [];
  const ids: string[] = [];
  const hex = hexOf(value);
  for (const direction of reviewedDirectionsForValue(model, value)) {
    const key = componentKey(direction.label);
    if (keys.has(key)) continue;
    keys.add(key);
    if (!ids.includes(direction.id)) ids.push(direction.id);
    if (direction.group) groupTargets.push(direction.label);
    else
      cards.push({
        label: direction.label,
        bit: null,
        level: 'CONDITIONAL_REFERENCE',
        reference: true,
        reasons: [`${hex} (${value.toString(10)}) · hướng kiểm tra đã duyệt cho model này`],
      });
  }
  if (cards.length === 0 && groupTargets.length === 0) return entry;
  const allCards = [...entry.cards, ...cards];
  const groups = [...entry.groups, ...(groupTargets.length > 0 ? [{ targets: groupTargets, conflict: false, note: 'Hướng kiểm tra theo nhóm (tham khảo).' }] : [])];
  return {
    ...entry,
    cards: allCards,
    groups,
    tier: tierOf(allCards, groups),
    steps: entry.steps.length > 0 ? entry.steps : [...componentCodebook().common_checks],
    ruleIds: [...entry.ruleIds, ...ids],
    note: WIDENED_NOTE,
  };
}

const READABLE = (status: string) => status !== 'UNKNOWN' && status !== 'NO_TABLE_FOR_MODEL' && status !== 'REJECTED_CODE';

export function modelsForValue(value: bigint): string[] {
  const models: string[] = [];
  for (const group of componentCodebook().groups) {
    for (const model of group.models) if (!models.includes(model) && READABLE(decodeSensorValue(model, value).status)) models.push(model);
  }
  const named: string[] = [];
  const name = (list: readonly string[] | null | undefined) => {
    for (const model of list ?? []) if (!named.includes(model)) named.push(model);
  };
  for (const rule of PARTNER_RULES.rules) if (partnerValue(rule, value)) name(rule.models);
  for (const hint of TECHNICIAN_HINTS.records) if (hintValue(hint, value)) name(hint.model_scope?.identifiers);
  for (const row of COMMUNITY_CATALOG.records) if (caseValue(row, value)) name(row.models);
  for (const model of named) {
    if (models.includes(model) || decodeSensorValue(model, value).status === 'REJECTED_CODE') continue;
    if (lookupCodeForModel(model, value).tier !== 'NONE') models.push(model);
  }
  return models.filter(isKnownModel).sort(byIdentifier);
}

// ---- sensor tokens and keywords ---------------------------------------------------------------

export interface SensorDirection {
  models: string[];
  components: string[];
  general: boolean;
}

const same = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

export function sensorDirections(token: string): SensorDirection[] {
  const found: SensorDirection[] = [];
  for (const hint of TECHNICIAN_HINTS.records) {
    if (hint.match.kind !== 'MISSING_SENSOR' || !hint.match.sensors.some((s) => same(s, token))) continue;
    const models = [...(hint.model_scope?.identifiers ?? [])];
    found.push({ models, components: [...hint.components], general: models.length === 0 });
  }
  for (const rule of PARTNER_RULES.rules) {
    if (rule.match.kind !== 'MISSING_SENSOR' || !same(rule.match.sensor, token)) continue;
    const models = [...(rule.models ?? [])];
    found.push({ models, components: [...rule.components], general: models.length === 0 });
  }
  for (const row of COMMUNITY_CATALOG.records) {
    if (row.match.kind !== 'MISSING_SENSOR' || typeof row.match.trigger !== 'string' || !same(row.match.trigger, token)) continue;
    found.push({ models: [...row.models], components: [...row.targets], general: false });
  }
  return found;
}

const BOARD_WORK = /(?<![\p{L}\p{N}_])IC(?![\p{L}\p{N}_])|main|NAND|hàn|thay U\d/iu;

export function sensorEntryForModel(token: string, model: string): LookupEntry | null {
  const directions = sensorDirections(token).filter((d) => d.general || d.models.includes(model));
  if (directions.length === 0) return null;
  const labels: string[] = [];
  for (const d of directions) for (const label of d.components) if (!labels.includes(label) && !BOARD_WORK.test(label)) labels.push(label);
  return {
    model,
    modelName: nameOf(model),
    tier: 'REFERENCE',
    status: 'SENSOR_REFERENCE',
    cards: labels.slice(0, 4).map((label) => ({ label, bit: null, level: 'CONDITIONAL_REFERENCE', reference: true, reasons: [`Missing sensor ${token}`] })),
    groups: [],
    steps: ['Đọc nguyên văn dòng Missing sensor(s) trong Dorer; vị trí cảm biến khác nhau theo model.', ...componentCodebook().common_checks],
    note: null,
    ruleIds: [],
    codebook: null,
  };
}

function hintFamily(kind: string, family: unknown): string {
  if (typeof family === 'string' && family !== '') return family;
  if (kind === 'MISSING_SENSOR' || kind === 'WATCHDOG') return 'WATCHDOG';
  return kind.startsWith('SMC') ? 'SMC' : 'KHÁC';
}

function ruleFamily(match: (typeof PARTNER_RULES.rules)[number]['match']): string {
  switch (match.kind) {
    case 'MISSING_SENSOR':
    case 'WATCHDOG_NO_SENSOR':
      return 'WATCHDOG';
    case 'SMC_S_VALUE':
      return 'SMC';
    case 'I2C':
      return 'I2C';
    default: {
      const literal = (match as { family_literal?: string | null }).family_literal;
      return typeof literal === 'string' && literal !== '' ? literal : 'KHÁC';
    }
  }
}

const texts = (value: unknown): string[] =>
  typeof value === 'string' ? [value] : Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];

export function keywordSearch(query: string, model: string | null = null): LookupHit[] {
  const wanted = query.trim().toLowerCase();
  if (wanted.length < 2) return [];
  const hits: LookupHit[] = [];
  const taken = new Set<string>();
  const offer = (hit: LookupHit) => {
    if (model && hit.models.length > 0 && !hit.models.includes(model)) return;
    if (hit.directions.length === 0) return;
    const key = [hit.signature, ...hit.directions].join('|');
    if (taken.has(key)) return;
    taken.add(key);
    hits.push(hit);
  };
  for (const hint of TECHNICIAN_HINTS.records) {
    const m = hint.match as { kind: string; literal?: unknown; sensors?: unknown; family?: unknown };
    const fields = [...texts(hint.signature_raw), ...texts(m.literal), ...texts(m.sensors)];
    if (!fields.some((f) => f.toLowerCase().includes(wanted))) continue;
    const models = [...(hint.model_scope?.identifiers ?? [])];
    offer({
      family: hintFamily(m.kind, m.family),
      signature: hint.signature_raw || texts(m.literal)[0] || '',
      models,
      directions: [...hint.components],
      general: models.length === 0,
    });
  }
  for (const rule of PARTNER_RULES.rules) {
    const m = rule.match as { literal?: unknown; sensor?: unknown; literals?: unknown; services?: unknown };
    const fields = [...texts(m.literal), ...texts(m.sensor), ...texts(m.literals), ...texts(m.services)];
    if (!fields.some((f) => f.toLowerCase().includes(wanted))) continue;
    const models = [...(rule.models ?? [])];
    offer({ family: ruleFamily(rule.match), signature: fields.join(' · '), models, directions: [...rule.components], general: models.length === 0 });
  }
  return hits.slice(0, 40);
}

// ---- the lookup --------------------------------------------------------------------------------

const none = (query: LookupQuery, note: string | null): LookupResult => ({ query, mode: 'NONE', entries: [], hits: [], note });

export function lookupDorerCode(text: string, model: string | null = null, family: string | null = null): LookupResult {
  const query = LookupQueryParser(text);
  const chosenModel = model || null;
  const chosenFamily = family || null;
  if (query.kind === 'empty') return none(query, null);
  if (query.kind === 'invalid') return none(query, query.reason);
  if (query.kind === 'number') {
    if (chosenFamily !== null && chosenFamily !== 'SMC') return none(query, 'Mã số chỉ được tra theo S.sensor array của SMC. Đã quy đổi, không chẩn đoán.');
    if (query.value === 0n) return none(query, 'Giá trị 0 nghĩa là không có cảm biến báo lỗi ở vị trí đó.');
    if (query.value > MAX_SAFE) return none(query, 'Đã quy đổi; giá trị này nằm ngoài bảng mã sensor.');
    if (chosenModel) {
      return {
        query,
        mode: 'DIAGNOSIS',
        entries: [lookupCodeForModel(chosenModel, query.value)],
        hits: [],
        note: 'Tra theo bảng mã, chưa có Dorer log: kết quả ở mức tham khảo. Dán Dorer đầy đủ ở Đọc Dorer để xác nhận model, nhóm lỗi và mở Sửa nhanh.',
      };
    }
    const entries = modelsForValue(query.value).map((m) => lookupCodeForModel(m, query.value));
    if (entries.length === 0) return none(query, 'Đã quy đổi chính xác; chưa có ánh xạ đã xác minh cho giá trị này ở model nào. Không suy linh kiện.');
    return {
      query,
      mode: 'DIAGNOSIS',
      entries,
      hits: [],
      note: 'Chưa chọn model: mỗi model một kết quả riêng, phần mềm không tự chọn model. Mức tham khảo, chưa có Dorer log.',
    };
  }
  const token = lookupSensorTokens.find((t) => same(t, query.text));
  if (token && (chosenFamily === null || chosenFamily === 'WATCHDOG')) {
    const models = chosenModel ? [chosenModel] : [...new Set(sensorDirections(token).flatMap((d) => d.models))].filter(isKnownModel).sort(byIdentifier);
    const entries = models.map((m) => sensorEntryForModel(token, m)).filter((e): e is LookupEntry => e !== null);
    const hits = chosenModel ? [] : keywordSearch(query.text, null).filter((h) => h.general);
    return {
      query,
      mode: entries.length > 0 ? 'DIAGNOSIS' : hits.length > 0 ? 'SEARCH' : 'NONE',
      entries,
      hits,
      note: 'Mức tham khảo theo token cảm biến; vị trí cảm biến khác nhau theo model. Dán Dorer đầy đủ để xác nhận.',
    };
  }
  const hits = keywordSearch(query.text, chosenModel).filter((h) => chosenFamily === null || h.family === chosenFamily);
  return hits.length > 0
    ? { query, mode: 'SEARCH', entries: [], hits, note: 'Kết quả tra cứu theo từ khóa — cần Dorer đầy đủ và đúng model để chẩn đoán.' }
    : none(query, 'Chưa có quy tắc phù hợp.');
}

// The kind of picture a card label gets: the same kind shows the same drawing on every model.
export const pictureKindOf = (label: string): string => ownerPhotoSlug(label) ?? illustrationComponentOf(label) ?? `label:${label}`;

// For each card of each entry, whether a card above it in the list (in its own entry or
// an earlier one) already shows the picture of its kind.
export function picturesShownAbove(entries: readonly LookupEntry[]): boolean[][] {
  const seen = new Set<string>();
  return entries.map((entry) =>
    entry.cards.map((card) => {
      const kind = pictureKindOf(card.label);
      const above = seen.has(kind);
      seen.add(kind);
      return above;
    }),
  );
}
