// The page's catalog of community repair cases and its matcher. Every record stays
// "PENDING_REVIEW", every match is a candidate with the literal evidence that matched, and
// nothing here confirms a part failure.
import { CASE_CLAIMS, matchCaseClaims, type CaseDorerClaim, type ClaimEvidence, type Rejection } from './caseClaims';
import { contentLanguage } from '../i18n/localization';
import { compileTokens, findLiteralToken, isOcrLikeInput } from './literalTokens';
import { fromKnowledge, knowledgeData } from './knowledgeData';
import { dorerPreamble, evidenceTextOf, withoutLoadedDrivers } from './preamble';
import {
  arraysOf,
  arrayValues,
  elementWord,
  holdsValue,
  isArrayUncertain,
  isReconciledSensorValue,
  parserSmcTargetEvidence,
  sensorValue,
  zeroBasedSArrays,
} from './sensorArrays';
import { spanHolds } from './spans';
import {
  deviceInfoOf,
  firstMatchFamily,
  hasModelConflict,
  isSafeWhole,
  listOf,
  modelOf,
  objectOf,
  objectOrNull,
  ocrGroupOf,
  ocrObservationOf,
  recognitionOf,
  textOf,
  textsOf,
  watchdogOf,
  type JsonObject,
  type Report,
} from './values';
import { isThermalMonitor } from './watchdogService';
import { containsWording, escapePattern } from './wording';

export interface CommunityMatchBasis {
  kind: string;
  code?: string;
  family?: string;
  tokens?: string[];
  target?: string | null;
  mask?: number | null;
  trigger?: string | number;
}

export interface CommunityCase {
  id: string;
  source_kind: string;
  models: string[];
  match: CommunityMatchBasis;
  targets: string[];
  suggested_checks: string[];
  comments: string[];
  status: string;
  evidence_status: string;
  partner_group_reference?: boolean;
  source_urls: string[];
  original_record: Record<string, unknown>;
  source_path?: string;
  source_pointer?: string;
  source_sha256?: string;
  rights_status?: string;
  mcb_steps?: string[];
}

// The same file is the back end's feedback catalog: one list of cases for both.
// Indexed once per loaded dataset; the catalog's tokens are compiled with it.
const catalogIndex = fromKnowledge((data) => {
  const records = data.community_catalog.records as CommunityCase[];
  compileTokens([
    'AOP DORER',
    'userspace',
    'watchdog',
    ...records.flatMap((record) => {
      const basis = record.match ?? { kind: '' };
      if (basis.kind === 'OWNER_TOKENS') return (basis.tokens ?? []).filter((t): t is string => typeof t === 'string');
      return basis.kind === 'LEGACY_CODE' && typeof basis.code === 'string' ? [basis.code] : [];
    }),
  ]);
  return {
    records,
    byId: new Map(records.map((record) => [record.id, record])),
    claimByCase: new Map(CASE_CLAIMS.records.map((claim) => [claim.case_id, claim])),
  };
});

export const COMMUNITY_CATALOG: { readonly records: readonly CommunityCase[] } = {
  get records() {
    return catalogIndex().records;
  },
};

export function communityCase(id: string): CommunityCase | undefined {
  return catalogIndex().byId.get(id);
}

// The panic claim of a community case: that of its claim record, if it has one.
export function caseClaimFor(id: string): CaseDorerClaim | undefined {
  return catalogIndex().claimByCase.get(id);
}

export interface BilingualList {
  vi: string[];
  en: string[];
}

export interface GuidanceStep {
  title: string;
  condition: string;
  action: string;
  next: string;
  basis: string;
}

export interface QuickRecipe {
  models?: string[];
  priority?: number;
  exclusive?: boolean;
  quick_steps?: BilingualList;
  suspected_label?: { en: string; vi: string };
  guidance?: { vi: GuidanceStep[]; en: GuidanceStep[] };
  requirements_vi?: string[];
  requirements_en?: string[];
  followup?: { vi: string; en: string; models?: string[] };
}

export function quickRecipes(): Readonly<Record<string, QuickRecipe>> {
  return knowledgeData().recipes;
}

interface RecordLike {
  id?: unknown;
  models?: unknown;
  source_kind?: unknown;
  targets?: unknown;
  suggested_checks?: unknown;
  mcb_steps?: unknown;
}

export function recipeFor(record: RecordLike): QuickRecipe | null {
  const id = textOf(record.id);
  const recipes = quickRecipes();
  const recipe = Object.hasOwn(recipes, id) ? recipes[id] : undefined;
  if (!recipe) return null;
  const models = textsOf(record.models);
  if (recipe.models && !recipe.models.some((model) => models.includes(model))) return null;
  return recipe;
}

const INVASIVE_TARGET = /gỡ|hàn|rework|replacement|removed|solder/i;
const LOOK_CHECK = /kiểm tra thực tế|quan sát|inspect|known.good|linh kiện tốt tương thích/i;
const NOT_A_LOOK_CHECK = /dorer|ocr|signature|hàn|solder|rework|thay thế|replacement|đo.*main/i;

// A record's short check list: only looking and comparing, never board work.
export function recordSteps(record: RecordLike, vietnamese: boolean): string[] {
  if (record.source_kind === 'MASTER_CODEBOOK' && Array.isArray(record.mcb_steps)) return textsOf(record.mcb_steps).slice(0, 4);
  const recipe = recipeFor(record);
  if (recipe?.quick_steps) return [...(vietnamese ? recipe.quick_steps.vi : recipe.quick_steps.en)];
  const targets = textsOf(record.targets);
  if (targets.length === 0 || INVASIVE_TARGET.test(targets[0])) return [];
  return textsOf(record.suggested_checks)
    .filter((check) => LOOK_CHECK.test(check) && !NOT_A_LOOK_CHECK.test(check))
    .slice(0, 2);
}

export interface EvidenceLine {
  raw: string;
  label?: string;
  source: string;
  ocr_reconciled?: boolean;
  [key: string]: unknown;
}

// A code written as "0x..." hexadecimal or as decimal digits, or a number; null when it
// is neither or not a safe whole number.
function hexNumber(code: unknown): number | null {
  if (typeof code === 'number') return isSafeWhole(code) ? code : null;
  if (typeof code !== 'string' || !/^(?:0x[0-9a-f]+|\d+)$/i.test(code)) return null;
  const n = Number(BigInt(code));
  return Number.isSafeInteger(n) ? n : null;
}

// The number a legacy SMC code or an S-mask trigger stands for.
export function basisNumber(basis: unknown): number | null {
  const b = objectOf(basis);
  if (b.kind === 'SMC_S_MASK') return hexNumber(b.trigger);
  if (b.kind === 'LEGACY_CODE' && b.family === 'SMC') return hexNumber(b.code);
  return null;
}

export function recordEvidenceLines(match: JsonObject, analysis: Report): EvidenceLine[] {
  const own = listOf(match.evidence)
    .map(objectOf)
    .filter((item) => typeof item.raw === 'string' || typeof item.raw_value === 'string');
  if (own.length > 0) {
    return own.map((item) => ({ ...item, raw: typeof item.raw === 'string' ? item.raw : (item.raw_value as string) }) as EvidenceLine);
  }
  const wanted = basisNumber(match.match);
  if (wanted === null) return [];
  const lines: EvidenceLine[] = [];
  for (const array of zeroBasedSArrays(arraysOf(recognitionOf(analysis)))) {
    const literalLabel = array.label_status === 'EXACT_RANGE_SYNTAX';
    arrayValues(array).forEach((value, position) => {
      if (sensorValue(value) !== wanted) return;
      const reconciled = isReconciledSensorValue(value) || !literalLabel;
      const v = objectOf(value);
      lines.push({
        raw: textOf(v.raw) || `0x${wanted.toString(16)}`,
        label: `S.sensor array[${elementWord(value, position)}]`,
        source: reconciled ? 'PARSER_SENSOR_VALUE_OCR_RECONCILED' : 'PARSER_LITERAL_SENSOR_VALUE',
        ocr_reconciled: reconciled,
      });
    });
  }
  return lines;
}

export function reportedOutcome(record: RecordLike & { original_record?: unknown }): string {
  const original = objectOf(record.original_record);
  const claimed = objectOf(original.repair).outcome_claim ?? original.repair_outcome ?? original.outcome_claim;
  return typeof claimed === 'string' ? claimed : 'UNKNOWN';
}

// ---- the matcher ----------------------------------------------------------------------

export const COMMUNITY_LIMITS = ['Board revision not established', 'Source hypothesis; no part failure confirmed'];

export type CommunityMatch = CommunityCase & {
  evidence: (ClaimEvidence | JsonObject)[];
  status: 'COMMUNITY_CANDIDATE' | 'COMMUNITY_CANDIDATE_OCR_UNCERTAIN';
  match_basis: string;
  log_index: number;
  limits?: string[];
};

interface CommunityInputs {
  report: Report;
  text: string;
  preamble: string;
  family: string;
  watchdog: JsonObject;
  model: string;
  ocrTolerance: boolean;
  sArrays: JsonObject[];
}

function globalGateReason(report: Report): string | null {
  const conflicts = listOf(deviceInfoOf(report).conflicts);
  if (!modelOf(report)) return 'MODEL_MISSING';
  if (hasModelConflict(conflicts)) return 'MODEL_CONFLICT';
  if (conflicts.length > 0) return 'DEVICE_METADATA_CONFLICT';
  if (ocrGroupOf(report) === 'CONFLICT') return 'OCR_GROUP_CONFLICT';
  return null;
}

function inEveryArray(arrays: JsonObject[], wanted: number | null): boolean {
  return wanted !== null && arrays.length > 0 && arrays.every((array) => holdsValue(array, wanted));
}

function token(inputs: CommunityInputs, literal: string): ClaimEvidence | null {
  return findLiteralToken(inputs.preamble, literal, inputs.ocrTolerance) as ClaimEvidence | null;
}

// "target", optional blanks, one of \ / or a blank, optional blanks, then the target as
// written and an optional V, not followed by a letter or digit. Walked by hand: as one
// pattern, the blank runs around the separator backtrack quadratically on long runs.
export function namesBoardTarget(preamble: string, target: string): boolean {
  const word = /target/gi;
  const after = new RegExp(`${escapePattern(target)}V?(?![A-Za-z0-9])`, 'iy');
  for (let m = word.exec(preamble); m; m = word.exec(preamble)) {
    let at = m.index + m[0].length;
    let sawSpace = false;
    while (at < preamble.length && /\s/.test(preamble[at])) {
      if (preamble[at] === ' ') sawSpace = true;
      at += 1;
    }
    if (at < preamble.length && (preamble[at] === '\\' || preamble[at] === '/')) {
      at += 1;
      while (at < preamble.length && /\s/.test(preamble[at])) at += 1;
    } else if (!sawSpace) {
      continue;
    }
    after.lastIndex = at;
    if (after.test(preamble)) return true;
  }
  return false;
}

function watchdogSensorEvidence(inputs: CommunityInputs, trigger: string): JsonObject | null {
  const entries = listOf(objectOf(objectOf(inputs.watchdog.fields).missing_sensors).evidence).map(objectOf);
  return (
    entries.find(
      (entry) =>
        entry.normalized_value === trigger &&
        entry.relative_to === 'PARSED_DORER_STRING' &&
        spanHolds(inputs.text, entry.start_byte, entry.end_byte, entry.raw_value),
    ) ?? null
  );
}

function boardComponentIsU4700(report: Report): boolean {
  const candidates = [report.board_component_reference, objectOf(report.smart_triage).board_component_reference];
  return candidates.some((reference) => {
    const r = objectOrNull(reference);
    return r !== null && r.status === 'BOARD_COMPONENT_REFERENCE_UNVERIFIED' && r.component_code === 'U4700';
  });
}

// The evidence of a non-summary row, or null when it does not match.
function otherRowEvidence(record: CommunityCase, inputs: CommunityInputs): JsonObject[] | null {
  const basis = record.match ?? { kind: '' };
  if (record.source_kind === 'PRE_R09_REPORTED_CASE') {
    const signature = objectOf(objectOf(record.original_record).record).dorer_signature;
    if (typeof signature !== 'string' || signature.length < 8 || isThermalMonitor(signature)) return null;
    const found = token(inputs, signature);
    return found ? [found] : null;
  }
  switch (basis.kind) {
    case 'MISSING_SENSOR': {
      const trigger = String(basis.trigger ?? '');
      const w = inputs.watchdog;
      if (w.dorer_family !== 'USERSPACE_WATCHDOG' || !isThermalMonitor(w.watchdog_service)) return null;
      if (!textsOf(w.missing_sensors).includes(trigger)) return null;
      if (!token(inputs, 'userspace') || !token(inputs, 'watchdog')) return null;
      const entry = watchdogSensorEvidence(inputs, trigger);
      return entry ? [entry] : null;
    }
    case 'SMC_S_MASK':
      return inputs.family === 'SMC' && inEveryArray(inputs.sArrays, basisNumber(basis)) ? [] : null;
    case 'OWNER_TOKENS': {
      const tokens = Array.isArray(basis.tokens) ? basis.tokens.filter((t): t is string => typeof t === 'string') : [];
      if (tokens.length < 2 || inputs.family !== basis.family) return null;
      const found: JsonObject[] = [];
      for (const literal of tokens) {
        const hit = token(inputs, literal);
        if (!hit) return null;
        found.push(hit);
      }
      const target = basis.target;
      if (typeof target === 'string' && target !== '') {
        if (!namesBoardTarget(inputs.preamble, target) && !parserSmcTargetEvidence(inputs.report, target)) return null;
      }
      if (basis.mask !== null && basis.mask !== undefined && !inEveryArray(inputs.sArrays, hexNumber(basis.mask))) return null;
      return found;
    }
    case 'LEGACY_CODE': {
      const code = textOf(basis.code);
      if (basis.family === 'SMC') {
        return /^0x[0-9a-f]+$/i.test(code) && inputs.family === 'SMC' && inEveryArray(inputs.sArrays, hexNumber(code)) ? [] : null;
      }
      if (basis.family === 'AOP') {
        if (inputs.family !== 'AOP') return null;
        const word = token(inputs, 'AOP DORER');
        const hit = word && token(inputs, code);
        return word && hit ? [word, hit] : null;
      }
      if (basis.family === 'AUDIO') {
        if (inputs.family !== 'AUDIO_POWER_TIMEOUT' || !boardComponentIsU4700(inputs.report)) return null;
        const hit = token(inputs, code);
        return hit ? [hit] : null;
      }
      return null;
    }
    default:
      return null;
  }
}

export function matchCommunityCases(report: Report, rejections: Rejection[]): CommunityMatch[] {
  const gate = globalGateReason(report);
  const model = modelOf(report);
  if (gate) {
    rejections.push({
      reason: gate,
      scope: 'GLOBAL_GATE',
      model,
      conflicts: listOf(deviceInfoOf(report).conflicts),
      ocr_group: ocrObservationOf(report)?.group ?? null,
      candidate_evaluation: 'NOT_RUN_GLOBAL_GATE',
      related_model_record_ids: model ? COMMUNITY_CATALOG.records.filter((r) => r.models.includes(model)).map((r) => r.id) : [],
    });
    return [];
  }
  const text = evidenceTextOf(report);
  const recognition = recognitionOf(report);
  const status = ocrObservationOf(report) ? 'COMMUNITY_CANDIDATE_OCR_UNCERTAIN' : 'COMMUNITY_CANDIDATE';
  const inputs: CommunityInputs = {
    report,
    text,
    preamble: dorerPreamble(text),
    family: firstMatchFamily(recognition) || 'UNKNOWN',
    watchdog: objectOf(watchdogOf(report, true)),
    model: model as string,
    ocrTolerance: isOcrLikeInput(report),
    sArrays: zeroBasedSArrays(arraysOf(recognition)),
  };
  const matches: CommunityMatch[] = [];
  for (const claim of matchCaseClaims(report, rejections)) {
    const record = communityCase(claim.case_id);
    if (!record) continue;
    matches.push({ ...record, evidence: claim.evidence, log_index: claim.log_index, status, match_basis: 'R09_EXISTING_MATCHER' });
  }
  for (const record of COMMUNITY_CATALOG.records) {
    if (record.source_kind === 'R09_COMMUNITY_SUMMARY' || !record.models.includes(inputs.model)) continue;
    const evidence = otherRowEvidence(record, inputs);
    if (!evidence) continue;
    matches.push({
      ...record,
      evidence,
      status,
      match_basis: record.match?.kind ?? 'EXACT_SOURCE_DRIVER',
      log_index: 0,
      limits: [...COMMUNITY_LIMITS],
    });
  }
  return matches;
}

// ---- knowledge assessment and repair guidance ---------------------------------------

// Fragments every report of their family holds: they tell no case apart.
const UNTELLING_FRAGMENTS = new Set(['smc bsc failure', 'outbox1 not ready']);
const isUntelling = (fragment: string): boolean => UNTELLING_FRAGMENTS.has(fragment.toLowerCase()) || isThermalMonitor(fragment);

export interface KnowledgeReference {
  id: string;
  models: string[];
  claim: CaseDorerClaim['dorer_claim'];
  blocked: Rejection[];
}

export interface KnowledgeAssessment {
  status: 'MATCHED_WITH_COMPONENT' | 'OCR_INCOMPLETE' | 'REFERENCE_ONLY' | 'NO_SUPPORTED_MATCH';
  reasons: string[];
  references: KnowledgeReference[];
}

function claimFragments(claim: CaseDorerClaim): string[] {
  return [claim.dorer_claim.signature_fragments, ...claim.dorer_logs.map((log) => log.signature_fragments)].flat();
}

function claimTouched(claim: CaseDorerClaim, targets: Set<string>, text: string, missing: string[]): boolean {
  const target = claim.dorer_claim.smc_target;
  if (target && targets.has(target.toLowerCase())) return true;
  const lowerText = text.toLowerCase();
  const fragments = claimFragments(claim);
  if (fragments.some((fragment) => !isUntelling(fragment) && containsWording(lowerText, fragment.toLowerCase()))) return true;
  return fragments.some((fragment) => missing.includes(fragment));
}

export function assessKnowledge(analysis: Report, matches: readonly unknown[], rejections: readonly Rejection[]): KnowledgeAssessment {
  if (matches.some((match) => listOf(objectOf(match).targets).length > 0)) {
    return { status: 'MATCHED_WITH_COMPONENT', reasons: [], references: [] };
  }
  const model = modelOf(analysis);
  const recognition = recognitionOf(analysis);
  const observed = new Set(
    listOf(objectOf(recognition?.literal_details).observations)
      .map(objectOf)
      .filter((o) => o.kind === 'SMC_TARGET' && typeof o.raw === 'string')
      .map((o) => {
        const raw = (o.raw as string).toLowerCase();
        return raw.endsWith('v') ? raw.slice(0, -1) : raw;
      }),
  );
  const text = withoutLoadedDrivers(textOf(analysis.dorer_string));
  const missing = textsOf(objectOf(watchdogOf(analysis, true)).missing_sensors);
  const references: KnowledgeReference[] = [];
  for (const record of COMMUNITY_CATALOG.records) {
    const claim = caseClaimFor(record.id);
    if (!claim) continue;
    if (model && record.models.length > 0 && !record.models.includes(model)) continue;
    if (!claimTouched(claim, observed, text, missing)) continue;
    references.push({
      id: record.id,
      models: [...record.models],
      claim: claim.dorer_claim,
      blocked: rejections.filter((r) => r.case_id === record.id),
    });
  }
  const info = deviceInfoOf(analysis);
  const conflicts = listOf(info.conflicts_all ?? info.conflicts);
  const reasons: string[] = [];
  const add = (reason: string) => {
    if (!reasons.includes(reason)) reasons.push(reason);
  };
  if (!model || hasModelConflict(conflicts)) add('MODEL_MISSING_OR_CONFLICT');
  else if (conflicts.length > 0) add('DEVICE_METADATA_CONFLICT');
  const referenced = new Set(references.map((r) => r.id));
  for (const rejection of rejections) {
    if (typeof rejection.case_id === 'string' && referenced.has(rejection.case_id)) add(rejection.reason);
  }
  if (arraysOf(recognition).some(isArrayUncertain)) add('SENSOR_ARRAY_OCR_UNCERTAIN');
  const incomplete = ['MODEL_MISSING_OR_CONFLICT', 'DEVICE_METADATA_CONFLICT', 'SENSOR_ARRAY_OCR_UNCERTAIN', 'WATCHDOG_SERVICE_OR_SENSOR_EVIDENCE_INCOMPLETE'];
  let status: KnowledgeAssessment['status'] = 'NO_SUPPORTED_MATCH';
  if (ocrObservationOf(analysis) && reasons.some((r) => incomplete.includes(r))) status = 'OCR_INCOMPLETE';
  else if (references.length > 0) status = 'REFERENCE_ONLY';
  return { status, reasons, references };
}

export interface RepairGuidance {
  case_id: string;
  status: string;
  reason: string;
  steps: GuidanceStep[];
  requirements: string[];
  source: { path: string | null; pointer: string | null; sha256: string | null };
  l3_authorized: false;
  l4_authorized: false;
  component_recommendation: null;
}

function sameList(a: unknown, b: unknown): boolean {
  const x = listOf(a);
  const y = listOf(b);
  return x.length === y.length && x.every((item, i) => item === y[i]);
}

function evidenceReason(item: JsonObject, vietnamese: boolean): string {
  const raw = textOf(item.raw) || textOf(item.raw_value);
  const normalized = item.normalized_value ?? item.normalized;
  if (typeof normalized !== 'string') return raw;
  const how = typeof item.normalization === 'string' ? `${item.normalization}; ` : '';
  return `${raw} → ${normalized} (${how}${vietnamese ? 'OCR chưa xác minh' : 'OCR unverified'})`;
}

export function repairGuidance(candidate: object, lang: string): RepairGuidance | null {
  const match = objectOf(candidate);
  const status = textOf(match.status);
  const evidence = listOf(match.evidence).map(objectOf);
  if (match.match_basis !== 'R09_EXISTING_MATCHER' || !status.startsWith('COMMUNITY_CANDIDATE') || evidence.length === 0) return null;
  const recipe = recipeFor(match);
  const row = communityCase(textOf(match.id));
  if (!recipe?.guidance || !row) return null;
  if (row.source_sha256 !== match.source_sha256 || !sameList(row.targets, match.targets)) return null;
  const claim = caseClaimFor(row.id)?.dorer_claim;
  const vi = contentLanguage(lang) === 'vi';
  const parts = evidence.map((item) => evidenceReason(item, vi));
  if (claim?.smc_target) parts.push(`target ${claim.smc_target}`);
  if (claim?.sensor_mask) parts.push(`S-array[${claim.sensor_mask.array_index}] = ${claim.sensor_mask.hex}`);
  return {
    case_id: row.id,
    status,
    reason: parts.join(' · '),
    steps: [...(vi ? recipe.guidance.vi : recipe.guidance.en)],
    requirements: [...((vi ? recipe.requirements_vi : recipe.requirements_en) ?? [])],
    source: { path: row.source_path ?? null, pointer: row.source_pointer ?? null, sha256: row.source_sha256 ?? null },
    l3_authorized: false,
    l4_authorized: false,
    component_recommendation: null,
  };
}

