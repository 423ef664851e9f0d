// The component codebook: what a sensor-array value of an SMC panic points to, for one
// model and one word of the array, with an evidence level and a status that says how far
// the reading can be trusted. Values are 64-bit words: bit work is done on big integers.
import type { LocalMatch } from './localMatch';
import { evidenceTextOf } from './preamble';
import { arraysOf, arrayValues, elementWord, isReconciledSensorValue, sensorValue, zeroBasedSArrays } from './sensorArrays';
import {
  deviceConflicts,
  dorerTextOf,
  firstMatchFamily,
  isSafeWhole,
  listOf,
  memoByObject,
  modelOf,
  objectOf,
  recognitionOf,
  textOf,
  type JsonObject,
  type Report,
} from './values';
import { reportPattern } from './wording';
import { knowledgeData } from './knowledgeData';

export type EvidenceLevel = 'VERIFIED_REPAIR' | 'DOCUMENTED_CODEBOOK' | 'CONDITIONAL_REFERENCE';
export type Semantics = 'EXACT_CODE' | 'EXPLICIT_COMPOSITE' | 'EVIDENCE_CONFLICT' | 'REJECTED';

export interface CodebookBit {
  word_index: number;
  hex: string;
  decimal: number;
  components: string[];
  evidence_level: EvidenceLevel;
  models?: string[];
  note?: string;
}

export interface CodebookRow {
  word_index: number;
  hex: string;
  decimal: number;
  semantics: Semantics;
  components: string[];
  evidence_level: EvidenceLevel | 'REJECTED';
  models?: string[];
  directions?: { components: string[]; basis: string }[];
  note?: string;
}

export interface CodebookGroup {
  id: string;
  name: string;
  models: string[];
  boards: string[];
  note?: string;
  bitmask: { status: EvidenceLevel } | null;
  bits: CodebookBit[];
  rows: CodebookRow[];
}

export interface ComponentCodebook {
  components: Record<string, { label: string; checks: string[] }>;
  common_checks: string[];
  groups: CodebookGroup[];
  missing_sensor_headlines: { pattern: string; headline: string; text: string }[];
}

export function componentCodebook(): ComponentCodebook {
  return knowledgeData().codebook as ComponentCodebook;
}

export type DecodeStatus =
  | 'NO_TABLE_FOR_MODEL'
  | 'REJECTED_CODE'
  | 'EVIDENCE_CONFLICT'
  | 'EXACT_CODE'
  | 'EXPLICIT_COMPOSITE'
  | 'VALIDATED_BITMASK'
  | 'CONDITIONAL_BITMASK'
  | 'UNKNOWN';

export interface CodebookComponent {
  id: string;
  label: string;
  bit: string | null;
  level: EvidenceLevel;
  checks: string[] | null;
}

export interface CodebookDecode {
  model: string;
  group: string | null;
  groupName: string | null;
  value: number | bigint;
  hex: string;
  decimal: string;
  status: DecodeStatus;
  components: CodebookComponent[];
  directions: { components: CodebookComponent[]; basis: string }[];
  residualHex: string | null;
  ruleId: string | null;
  note: string | null;
  level: EvidenceLevel | null;
}

const LEVEL_RANK: Record<EvidenceLevel, number> = { VERIFIED_REPAIR: 0, DOCUMENTED_CODEBOOK: 1, CONDITIONAL_REFERENCE: 2 };

// Combining two levels keeps the weaker; with equal ranks the first.
function weaker(a: EvidenceLevel, b: EvidenceLevel): EvidenceLevel {
  return LEVEL_RANK[b] > LEVEL_RANK[a] ? b : a;
}

const NO_TABLE_NOTE = 'Chưa có bảng mã cho model này.';
const NO_VERIFIED_TABLE_NOTE = 'Chưa có bảng mã đã xác minh cho model này; không áp bảng của model khác.';
const REJECTED_NOTE = 'Mã này không có trong bảng của model (một bảng cũ ghi nhầm); không quy đổi sang mã gần giống.';
const COMPOSITE_STEP = 'Mã tổ hợp: kiểm tra cả các cụm còn lại của mã này; không khẳng định tất cả đều hỏng.';
const RECONCILED_PREFIX = 'Giá trị đọc qua chuẩn hóa OCR (chưa xác minh phần cứng). ';

export function codebookGroupFor(model: string | null | undefined): CodebookGroup | null {
  if (!model) return null;
  return componentCodebook().groups.find((group) => group.models.includes(model)) ?? null;
}

function hexOf(value: bigint): string {
  return `0x${value.toString(16).toUpperCase()}`;
}

function applies(entry: { models?: string[]; word_index?: number }, model: string, word: number | undefined): boolean {
  if (entry.models && !entry.models.includes(model)) return false;
  return word === undefined || entry.word_index === undefined || entry.word_index === word;
}

function component(id: string, level: EvidenceLevel, bit: string | null): CodebookComponent {
  const guide = Object.hasOwn(componentCodebook().components, id) ? componentCodebook().components[id] : undefined;
  return { id, label: guide?.label ?? id, bit, level, checks: guide ? [...guide.checks] : null };
}

// Accepts a safe whole number or a big integer up to 2^64 - 1 (a typed-in value may be
// longer than a double holds exactly).
function asBig(value: number | bigint): bigint | null {
  if (typeof value === 'bigint') return value >= 0n && value < 1n << 64n ? value : null;
  return isSafeWhole(value) && value >= 0 ? BigInt(value) : null;
}

export function decodeSensorValue(model: string, value: number | bigint, wordIndex?: number): CodebookDecode {
  const big = asBig(value) ?? 0n;
  const shown: number | bigint = big <= BigInt(Number.MAX_SAFE_INTEGER) ? Number(big) : big;
  const group = codebookGroupFor(model);
  const word = typeof wordIndex === 'number' && Number.isInteger(wordIndex) ? wordIndex : undefined;
  const decode: CodebookDecode = {
    model,
    group: group?.id ?? null,
    groupName: group?.name ?? null,
    value: shown,
    hex: hexOf(big),
    decimal: big.toString(),
    status: 'UNKNOWN',
    components: [],
    directions: [],
    residualHex: null,
    ruleId: null,
    note: null,
    level: null,
  };
  if (!group) return { ...decode, status: 'NO_TABLE_FOR_MODEL', note: NO_TABLE_NOTE };
  if (group.rows.length === 0 && group.bits.length === 0) {
    return { ...decode, status: 'NO_TABLE_FOR_MODEL', note: group.note ?? NO_VERIFIED_TABLE_NOTE };
  }
  const entryRule = (hex: string) => `MCB-${group.id}-${hex}`;
  const bits = group.bits.filter((bit) => applies(bit, model, word));
  const row = group.rows.find((r) => BigInt(r.decimal) === big && applies(r, model, word));
  if (row) {
    if (row.semantics === 'REJECTED') {
      return { ...decode, status: 'REJECTED_CODE', ruleId: entryRule(row.hex), note: REJECTED_NOTE };
    }
    if (row.semantics === 'EVIDENCE_CONFLICT') {
      const readings = row.directions && row.directions.length > 0 ? row.directions : [{ components: row.components, basis: '' }];
      return {
        ...decode,
        status: 'EVIDENCE_CONFLICT',
        ruleId: entryRule(row.hex),
        components: row.components.map((id) => component(id, 'CONDITIONAL_REFERENCE', null)),
        directions: readings.map((d) => ({ components: d.components.map((id) => component(id, 'CONDITIONAL_REFERENCE', null)), basis: d.basis })),
        level: 'CONDITIONAL_REFERENCE',
        note: row.note ?? null,
      };
    }
    const level = row.evidence_level as EvidenceLevel;
    const bitFor = (id: string) => {
      if (row.semantics !== 'EXPLICIT_COMPOSITE') return null;
      const found = bits.find((bit) => bit.components.includes(id) && (big & BigInt(bit.decimal)) === BigInt(bit.decimal));
      return found ? found.hex : null;
    };
    return {
      ...decode,
      status: row.semantics,
      ruleId: entryRule(row.hex),
      components: row.components.map((id) => component(id, level, bitFor(id))),
      level,
      note: row.note ?? null,
    };
  }
  const single = bits.find((bit) => BigInt(bit.decimal) === big);
  if (single) {
    return {
      ...decode,
      status: 'EXACT_CODE',
      ruleId: entryRule(single.hex),
      components: single.components.map((id) => component(id, single.evidence_level, single.hex)),
      level: single.evidence_level,
      note: single.note ?? null,
    };
  }
  if (group.bitmask && big > 0n) {
    const status = group.bitmask.status;
    let taken = 0n;
    let level: EvidenceLevel = status;
    const components: CodebookComponent[] = [];
    for (const bit of bits) {
      const b = BigInt(bit.decimal);
      if ((big & b) !== b || (taken & b) !== 0n) continue;
      taken |= b;
      level = weaker(level, bit.evidence_level);
      for (const id of bit.components) components.push(component(id, weaker(bit.evidence_level, status), bit.hex));
    }
    if (components.length > 0) {
      const residual = big & ~taken;
      if (residual === 0n) {
        return {
          ...decode,
          status: status === 'DOCUMENTED_CODEBOOK' ? 'VALIDATED_BITMASK' : 'CONDITIONAL_BITMASK',
          ruleId: `MCB-${group.id}-BITMASK`,
          components,
          level,
        };
      }
      const residualHex = hexOf(residual);
      return {
        ...decode,
        status: 'UNKNOWN',
        residualHex,
        note: `Có bit chưa biết (${residualHex}); không suy linh kiện cho phần còn lại.`,
        components: components.map((c) => ({ ...c, level: 'CONDITIONAL_REFERENCE' })),
        level: 'CONDITIONAL_REFERENCE',
        ruleId: `MCB-${group.id}-PARTIAL`,
      };
    }
  }
  let note = `Chưa có ánh xạ đã xác minh cho ${decode.hex} (${decode.decimal}) trên ${group.name}.`;
  if (word !== undefined && decodeSensorValue(model, value).status !== 'UNKNOWN') {
    note = `${decode.hex} xuất hiện ở word ${word}, khác vị trí đã ghi nhận trong bảng mã; không gán linh kiện.`;
  }
  return { ...decode, residualHex: decode.hex, note };
}

export interface SensorArrayEntry {
  index: number;
  value: number;
  reconciled: boolean;
}

export function sensorArrayValues(report: Report): SensorArrayEntry[] {
  const entries: SensorArrayEntry[] = [];
  const seen = new Set<string>();
  for (const array of zeroBasedSArrays(arraysOf(recognitionOf(report)))) {
    const repairedLabel = listOf(objectOf(array.ocr_reconciliation).structural_repairs).length > 0;
    arrayValues(array).forEach((element, position) => {
      const value = sensorValue(element);
      if (value === null || value === 0) return;
      const index = elementWord(element, position);
      const key = `${index}:${value}`;
      if (seen.has(key)) return;
      seen.add(key);
      entries.push({ index, value, reconciled: isReconciledSensorValue(element) || repairedLabel });
    });
  }
  return entries;
}

const SMC_WORDS = reportPattern('SMC\\s*(?:DORER|BSC)', 'i');

export function isSmcResult(report: Report): boolean {
  const recognition = recognitionOf(report);
  const family = textOf(recognition?.primary_family) || firstMatchFamily(recognition);
  return family === 'SMC' || SMC_WORDS.test(evidenceTextOf(report));
}

export type CaseDecode = CodebookDecode & { wordIndex: number; reconciled: boolean };

export const caseCodebookDecodes = memoByObject((report: Report): CaseDecode[] => {
  const model = modelOf(report);
  if (!model || deviceConflicts(report).length > 0 || !isSmcResult(report)) return [];
  return sensorArrayValues(report).map((entry) => {
    const decode = decodeSensorValue(model, entry.value, entry.index);
    const note = entry.reconciled ? RECONCILED_PREFIX + (decode.note ?? '') : decode.note;
    return { ...decode, note, wordIndex: entry.index, reconciled: entry.reconciled };
  });
});

const TAG = /\s*\[[^\]]*\]/g;

// A direction's basis without the bracketed source tags of the sources' own notes.
function cleanBasis(basis: string): string {
  return basis.replace(TAG, '').trim();
}

function evidenceRank(level: EvidenceLevel): number {
  if (level === 'VERIFIED_REPAIR') return 0;
  return level === 'DOCUMENTED_CODEBOOK' ? 1 : 3;
}

const LISTS_COMPONENTS = new Set<DecodeStatus>(['EXPLICIT_COMPOSITE', 'VALIDATED_BITMASK', 'CONDITIONAL_BITMASK']);
const GIVES_RULES = new Set<DecodeStatus>(['EXACT_CODE', ...LISTS_COMPONENTS]);

export const codebookEvidenceRules = memoByObject((report: Report): LocalMatch[] => {
  const model = modelOf(report) as string;
  const rules: LocalMatch[] = [];
  for (const decode of caseCodebookDecodes(report)) {
    let raw = `S.sensor array ${decode.hex} (${decode.decimal})`;
    if (LISTS_COMPONENTS.has(decode.status)) raw += ` = ${decode.components.map((c) => `${c.bit ?? ''} ${c.label}`).join(' + ')}`;
    const item = { raw, value: decode.value as number, source: 'MASTER_CODEBOOK' };
    if (decode.status === 'EVIDENCE_CONFLICT') {
      const directions = decode.directions
        .map((d) => {
          const basis = cleanBasis(d.basis);
          return d.components.map((c) => c.label).join(' + ') + (basis ? ` (${basis})` : '');
        })
        .join(' / ');
      rules.push({
        id: decode.ruleId as string,
        source_kind: 'MASTER_CODEBOOK',
        status: 'EVIDENCE_CONFLICT',
        match_basis: 'MASTER_CODEBOOK',
        targets: [],
        group_level: true,
        group_targets: decode.components.map((c) => c.label),
        conflict: true,
        models: [model],
        applies_to_case: true,
        evidence: [item],
        scope_rank: 0,
        evidence_rank: 2,
        suggested_checks: [],
        bench: { warning: `Các nguồn ánh xạ ${decode.hex} khác nhau: ${directions}. Kiểm tra lần lượt, chưa chọn một linh kiện.` },
        log_index: 0,
        codebook: decode,
      });
      continue;
    }
    if (!GIVES_RULES.has(decode.status)) continue;
    const multi = decode.components.length > 1;
    const { components, ...withoutComponents } = decode;
    components.forEach((c, k) => {
      rules.push({
        id: `${decode.ruleId}:${c.id}`,
        source_kind: 'MASTER_CODEBOOK',
        status: c.level,
        match_basis: 'MASTER_CODEBOOK',
        targets: [c.label],
        group_targets: [],
        group_level: false,
        conflict: false,
        models: [model],
        applies_to_case: true,
        evidence_rank: evidenceRank(c.level),
        scope_rank: 0,
        multi_component: multi,
        component_order: k,
        evidence: [item],
        mcb_steps: [...(c.checks ?? []), ...(multi ? [COMPOSITE_STEP] : []), ...componentCodebook().common_checks],
        suggested_checks: [],
        bench: null,
        log_index: 0,
        codebook: withoutComponents,
      });
    });
  }
  return rules;
});

function valuesWhere(report: Report, keep: (status: DecodeStatus) => boolean): Set<number> {
  return new Set(caseCodebookDecodes(report).filter((d) => keep(d.status)).map((d) => Number(d.value)));
}

export function decodedCodebookValues(report: Report): Set<number> {
  return valuesWhere(report, (status) => status !== 'UNKNOWN' && status !== 'NO_TABLE_FOR_MODEL');
}

export function contestedCodebookValues(report: Report): Set<number> {
  return valuesWhere(report, (status) => status === 'EVIDENCE_CONFLICT' || status === 'REJECTED_CODE');
}

// Values the table knows, but at another word than the report shows them.
export function misplacedCodebookValues(report: Report): Set<number> {
  const decodes = caseCodebookDecodes(report);
  const model = modelOf(report);
  const misplaced = new Set<number>();
  if (!model) return misplaced;
  for (const value of new Set(decodes.map((d) => Number(d.value)))) {
    const all = decodes.filter((d) => Number(d.value) === value);
    if (all.every((d) => d.status === 'UNKNOWN') && decodeSensorValue(model, value).status !== 'UNKNOWN') misplaced.add(value);
  }
  return misplaced;
}

function numberOf(value: unknown): number | null {
  if (isSafeWhole(value)) return value;
  if (typeof value === 'string' && /^(?:0x[0-9a-f]+|\d+)$/i.test(value)) {
    const n = Number(BigInt(value));
    return Number.isSafeInteger(n) ? n : null;
  }
  return null;
}

// Every sensor value a rule of the page's datasets refers to.
export function ruleSensorValues(rule: unknown): number[] {
  const r = objectOf(rule);
  const match = objectOf(r.match);
  const values: number[] = [];
  const push = (value: unknown) => {
    if (isSafeWhole(value)) values.push(value);
  };
  for (const item of listOf(r.evidence)) push(objectOf(item).value);
  if (match.kind === 'LEGACY_CODE' && match.family === 'SMC' && typeof match.code === 'string' && /^0x[0-9a-f]+$/i.test(match.code)) {
    push(numberOf(match.code));
  }
  if (match.kind === 'SMC_S_MASK') push(numberOf(match.trigger));
  if (match.kind === 'OWNER_TOKENS') push(match.mask);
  push(objectOf(objectOf(r.dorer_claim).sensor_mask).integer);
  push(objectOf(objectOf(objectOf(r.original_record).dorer_claim).sensor_mask).integer);
  if (match.kind === 'SMC_S_VALUE') {
    push(match.value);
    for (const value of listOf(match.values)) push(value);
  }
  return values;
}

const REF = /^MCB-[A-Z0-9]+-(0x[0-9A-F]+):/;

// The combination code behind a plan's cards, when one of their codebook references
// names a value with more than one component that the sources agree on.
export function compositeFromRefs(cards: readonly unknown[], model: string | null): CodebookDecode | null {
  if (!model) return null;
  const tried = new Set<string>();
  for (const card of cards) {
    for (const ref of listOf(objectOf(card).refs)) {
      const m = typeof ref === 'string' ? REF.exec(ref) : null;
      if (!m || tried.has(m[1])) continue;
      tried.add(m[1]);
      const decode = decodeSensorValue(model, BigInt(m[1]));
      if (decode.components.length > 1 && decode.status !== 'EVIDENCE_CONFLICT') return decode;
    }
  }
  return null;
}

export function missingSensorHeadline(sensor: string): { headline: string; text: string } | null {
  const row = componentCodebook().missing_sensor_headlines.find((h) => new RegExp(h.pattern, 'i').test(sensor));
  return row ? { headline: row.headline, text: row.text } : null;
}

export { dorerTextOf };
