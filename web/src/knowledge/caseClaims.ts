// Which community cases this panic literally bears out. Every required fragment of a
// case's claim must be in the preamble as a whole token, the model must be the claim's,
// a board target and an array value must agree exactly, and the family must not
// contradict. OCR text may differ only inside closed glyph classes, and a find made that
// way is marked reconciled.
import { readAopContext, readI2cContext } from './dorerContext';
import { isOcrLikeInput, ocrTolerantPattern } from './literalTokens';
import { dorerPreamble, evidenceTextOf } from './preamble';
import { arraysOf, boardTargetKey, elementWord, holdsValueAtWord, smcTargetObservations, zeroBasedSArrays } from './sensorArrays';
import { spanHolds, utf8Length } from './spans';
import {
  deviceConflicts,
  firstMatchFamily,
  isSafeWhole,
  listOf,
  modelOf,
  objectOf,
  ocrGroupOf,
  ocrObservationOf,
  recognitionOf,
  textOf,
  textsOf,
  watchdogOf,
  type JsonObject,
  type Report,
} from './values';
import { escapePattern, literalSource, reportPattern } from './wording';
import { fromKnowledge } from './knowledgeData';
import { isThermalMonitor } from './watchdogService';

export interface SensorMask {
  array_index: number;
  hex: string;
  integer: number;
}

export interface DorerClaim {
  dorer_family: string | null;
  signature_fragments: string[];
  smc_target: string | null;
  sensor_mask: SensorMask | null;
}

export interface DorerLogClaim {
  dorer_family: string | null;
  signature_fragments: string[];
}

export interface MatchConstraints {
  primary_watchdog_service?: string;
  optional_fragment_regex?: string;
  retained_smc_corroboration?: boolean;
  ocr_port_enable_token?: boolean;
}

export interface CaseDorerClaim {
  case_id: string;
  model: string;
  dorer_claim: DorerClaim;
  dorer_logs: DorerLogClaim[];
  targets: string[];
  outcome_claim: 'UNKNOWN' | 'REPORTED_RESOLVED';
  review_status: 'PENDING_REVIEW';
  match_constraints?: MatchConstraints;
  record_kind?: string;
}

// Every fragment of the claims is compiled once, when the claims are first read.
const claimRecords = fromKnowledge((data) => {
  const records = data.case_claims.records as CaseDorerClaim[];
  for (const claim of records) {
    for (const log of logsOf(claim)) for (const fragment of log.signature_fragments) fragmentPatterns(fragment);
  }
  return records;
});

export const CASE_CLAIMS: { readonly records: readonly CaseDorerClaim[] } = {
  get records() {
    return claimRecords();
  },
};

export type ClaimEvidence = Record<string, unknown> & { raw: string; source: string };

export interface ClaimMatch extends CaseDorerClaim {
  log_index: number;
  evidence: ClaimEvidence[];
  status: 'COMMUNITY_CANDIDATE' | 'COMMUNITY_CANDIDATE_OCR_UNCERTAIN';
  pack_version: null;
}

export interface ClaimRejection {
  case_id: string;
  reason: string;
  expected_model: string;
  expected_target: string | null;
  expected_mask: SensorMask | null;
  missing_fragments: string[];
  supplementary_fragments: string[];
}

export type Rejection = Record<string, unknown> & { reason: string };

// ---- the fragment finder ------------------------------------------------------------

// Between the words of a fragment: a few blanks, or a line break with a few on each side.
const JOINER = '(?:[ \\t]{1,32}|[ \\t]{0,16}\\r?\\n[ \\t]{0,16})';
const I2C_FRAGMENT = /^i2c(\d+)::_(checkInterrupts|checkBusStatus)$/i;
const OUTBOX_FRAGMENT = /^OUTBOX(\d+) not ready$/i;
const SENSOR_KEYS = ['Prs0', 'mic1', 'mic2', 'TG0V', 'TG0B', 'TG1B'];
const SENSOR_KEYS_LOWER = new Set(SENSOR_KEYS.map((key) => key.toLowerCase()));
const PORT_FRAGMENT = /^port enable failed: 0x[0-9a-f]+$/i;
const WORD_START = /^[A-Za-z0-9]/;
const WORD_END = /[A-Za-z0-9]$/;
const WORD_CHAR = /[A-Za-z0-9_]/;

const DIGIT_GLYPHS: Record<string, string> = { '0': '[0Oo]', '1': '[1Il|]' };

function glyphDigits(digits: string): string {
  return [...digits].map((d) => DIGIT_GLYPHS[d] ?? d).join('');
}

// A digit read in place of the fragment's: 0 as O or o, 1 as I, l or |, others exactly.
function digitsCorrespond(found: string, wanted: string): boolean {
  if (found.length !== wanted.length) return false;
  return [...found].every((glyph, i) => {
    const want = wanted[i];
    if (want === '0') return '0Oo'.includes(glyph);
    if (want === '1') return '1Il|'.includes(glyph);
    return glyph === want;
  });
}

function wordsPattern(fragment: string, word: (w: string) => string): string {
  return fragment
    .trim()
    .split(/\s+/)
    .map(word)
    .join(JOINER);
}

interface CompiledFragment {
  kind: 'I2C' | 'OUTBOX' | 'PLAIN';
  exact: RegExp;
  tolerant: RegExp | null;
  digits: string;
}

const I2C_SEPARATOR = '(?:[ \\t]*::?[ \\t]*_?|_)';

function compileFragment(fragment: string): CompiledFragment {
  const i2c = I2C_FRAGMENT.exec(fragment);
  if (i2c) {
    const word = i2c[2].slice('check'.length);
    return {
      kind: 'I2C',
      exact: new RegExp(`i2c(${i2c[1]})${I2C_SEPARATOR}check${escapePattern(word)}`, 'i'),
      tolerant: new RegExp(`i2c(${glyphDigits(i2c[1])})${I2C_SEPARATOR}${ocrTolerantPattern('check' + word)}`, 'i'),
      digits: i2c[1],
    };
  }
  const outbox = OUTBOX_FRAGMENT.exec(fragment);
  if (outbox) {
    // Mailbox numbers are read glyph-tolerantly on pasted text too: OCR output is often
    // pasted as text.
    return {
      kind: 'OUTBOX',
      exact: new RegExp(`OUTBOX(${glyphDigits(outbox[1])})[ \\t]*not[ \\t]*ready`, 'i'),
      tolerant: null,
      digits: outbox[1],
    };
  }
  const tolerable = fragment.length >= 6;
  return {
    kind: 'PLAIN',
    exact: reportPattern(wordsPattern(fragment, escapePattern), 'i'),
    tolerant: tolerable ? new RegExp(wordsPattern(fragment, (w) => literalSource(w, ocrTolerantPattern)), 'i') : null,
    digits: '',
  };
}

const compiledFragments = new Map<string, CompiledFragment>();

function fragmentPatterns(fragment: string): CompiledFragment {
  let compiled = compiledFragments.get(fragment);
  if (!compiled) {
    compiled = compileFragment(fragment);
    compiledFragments.set(fragment, compiled);
  }
  return compiled;
}

// A find right after a word character is no whole token, unless the text before it on its
// line is only blanks and escaped line breaks (a report pasted with its "\n" escapes).
// Walked back from the find, so a long line costs only the run that is looked at.
function leftBoundaryHolds(text: string, at: number): boolean {
  if (at === 0 || !WORD_CHAR.test(text[at - 1])) return true;
  let escaped = false;
  let i = at;
  while (i > 0 && text[i - 1] !== '\n') {
    const ch = text[i - 1];
    if (ch === ' ' || ch === '\t') i -= 1;
    else if (i >= 2 && text[i - 2] === '\\' && (ch === 'n' || ch === 'r')) {
      escaped = true;
      i -= 2;
    } else return false;
  }
  return escaped;
}

function findFragment(preamble: string, fragment: string, ocrTolerance: boolean): ClaimEvidence | null {
  const compiled = fragmentPatterns(fragment);
  let found = compiled.exact.exec(preamble);
  let reconciled = false;
  if (!found && ocrTolerance && compiled.kind !== 'OUTBOX' && compiled.tolerant) {
    found = compiled.tolerant.exec(preamble);
    reconciled = found !== null;
  }
  if (!found) return null;
  if (compiled.kind !== 'PLAIN' && !digitsCorrespond(found[1], compiled.digits)) return null;
  if (compiled.kind === 'OUTBOX') {
    if (found[1] !== compiled.digits) reconciled = true;
  } else {
    const trimmed = fragment.trim();
    if (WORD_START.test(trimmed) && !leftBoundaryHolds(preamble, found.index)) return null;
    const after = found.index + found[0].length;
    if (WORD_END.test(trimmed) && after < preamble.length && WORD_CHAR.test(preamble[after])) return null;
  }
  const item: ClaimEvidence = {
    raw: found[0],
    start_utf16: found.index,
    end_utf16: found.index + found[0].length,
    source: 'PARSED_DORER_STRING',
  };
  if (reconciled) {
    item.ocr_reconciled = true;
    item.normalized = fragment;
  }
  return item;
}

// ---- the watchdog sensor and context finders ------------------------------------------

function claimWatchdog(report: Report): JsonObject {
  return objectOf(watchdogOf(report, true));
}

function sensorsConfirmable(watchdog: JsonObject): boolean {
  return (
    watchdog.dorer_family === 'USERSPACE_WATCHDOG' &&
    isThermalMonitor(watchdog.watchdog_service) &&
    watchdog.sensor_pass_disagreement !== true
  );
}

function findWatchdogSensor(report: Report, fragment: string): ClaimEvidence | null {
  if (!SENSOR_KEYS.includes(fragment)) return null;
  const watchdog = claimWatchdog(report);
  if (!sensorsConfirmable(watchdog) || !textsOf(watchdog.missing_sensors).includes(fragment)) return null;
  const text = evidenceTextOf(report);
  const entries = listOf(objectOf(objectOf(watchdog.fields).missing_sensors).evidence);
  for (const entry of entries.map(objectOf)) {
    const reconciliation = objectOf(entry.ocr_reconciliation);
    if (entry.normalized_value !== fragment || entry.relative_to !== 'PARSED_DORER_STRING') continue;
    if (reconciliation.vocabulary !== 'vkr-sensor-keys-v1') continue;
    if (!spanHolds(text, entry.start_byte, entry.end_byte, entry.raw_value)) continue;
    return {
      raw: entry.raw_value as string,
      normalized: fragment,
      start_byte: entry.start_byte,
      end_byte: entry.end_byte,
      source: 'WATCHDOG_RECONCILED_SENSOR',
      reconciliation: entry.ocr_reconciliation,
    };
  }
  return null;
}

const PULSE_FRAGMENT = /^!\s*pulse\s+([A-Za-z][A-Za-z0-9_-]*)$/i;
const SCM_FRAGMENT = /^i2cscm\d$/i;
const GLOBAL_ERRORS_FRAGMENT = /^global[ -]errors\s*=?\s*(\d+)$/i;
const I2C_CONTEXT_FRAGMENT = /^i2c(\d)::(_?)(checkInterrupts|checkBusStatus)$/i;

function reconciledItem(raw: string, source: string, fragment: string): ClaimEvidence {
  return { raw, source, ocr_reconciled: true, normalized: fragment };
}

function findInContext(text: string, fragment: string): ClaimEvidence | null {
  const pulse = PULSE_FRAGMENT.exec(fragment);
  if (pulse) {
    const entries = (readAopContext(text)?.pulse ?? []).filter((e) => e.task.toLowerCase() === pulse[1].toLowerCase());
    const entry = entries.find((e) => e.role === 'SOURCE') ?? entries[0];
    return entry ? reconciledItem(entry.raw, 'DORER_CONTEXT_AOP', fragment) : null;
  }
  if (SCM_FRAGMENT.test(fragment)) {
    const controller = readAopContext(text)?.scm?.controller;
    return controller && controller.toLowerCase() === fragment.toLowerCase()
      ? reconciledItem(controller, 'DORER_CONTEXT_AOP', fragment)
      : null;
  }
  const errors = GLOBAL_ERRORS_FRAGMENT.exec(fragment);
  if (errors) {
    const count = readAopContext(text)?.scm?.globalErrors;
    return count !== null && count !== undefined && count === Number(errors[1])
      ? reconciledItem(`global-errors = ${count}`, 'DORER_CONTEXT_AOP', fragment)
      : null;
  }
  const i2c = I2C_CONTEXT_FRAGMENT.exec(fragment);
  if (i2c) {
    const context = readI2cContext(text);
    const check = `_${i2c[3]}`.toLowerCase();
    return context && context.bus === Number(i2c[1]) && context.check?.toLowerCase() === check
      ? reconciledItem(context.raw, 'DORER_CONTEXT_I2C', fragment)
      : null;
  }
  return null;
}

// ---- the port-failure reader and the retained corroboration -------------------------

const PORT_LINE = 'AppleMultiFunctionManager.cpp:1657';
const PORT_FAILURE = /\bport\s+enable\s+failed\s*:\s*([0O]x[0-9a-f]+)(?![a-z0-9_])/gi;

export interface PortEnableFailure {
  raw: string;
  normalized_value: string;
  normalization: 'HEX_PREFIX_O_TO_ZERO_IN_PORT_FAILURE_SYNTAX' | 'WHITESPACE_ONLY';
  reason: string;
  status: 'NORMALIZED_OCR_UNVERIFIED';
  start_utf16: number;
  end_utf16: number;
  source: 'PARSED_DORER_STRING';
}

function portValue(code: string): string {
  return `0x${code.slice(2).toLowerCase()}`;
}

export function readPortEnableFailure(preamble: string): PortEnableFailure | null {
  if (typeof preamble !== 'string' || !preamble.includes(PORT_LINE)) return null;
  const finds = [...preamble.matchAll(PORT_FAILURE)];
  if (finds.length === 0) return null;
  const values = new Set(finds.map((m) => portValue(m[1])));
  if (values.size !== 1) return null;
  const first = finds[0];
  const at = first.index ?? 0;
  return {
    raw: first[0],
    normalized_value: `port enable failed: ${portValue(first[1])}`,
    normalization: /^[Oo]/.test(first[1]) ? 'HEX_PREFIX_O_TO_ZERO_IN_PORT_FAILURE_SYNTAX' : 'WHITESPACE_ONLY',
    reason: 'Immediate port-enable failure value + literal hexadecimal suffix + exact function/line; no conflicting port code',
    status: 'NORMALIZED_OCR_UNVERIFIED',
    start_utf16: at,
    end_utf16: at + first[0].length,
    source: 'PARSED_DORER_STRING',
  };
}

const PRODUCT_FIELD = /"?product"?\s*(?::\s*)?"?(iPhone\d+,\d+)/i;
const SECTION_START = reportPattern('SMC\\s*(?:-\\s*)?DORER\\s*(?:-\\s*)?ASSERT', 'i');
const SECTION_END = /Faulting\s*task|Chinook|Debugger\s*message|backtrace/i;
const SECTION_TARGET = /target[\\/V](d\d+)V?(?:[\\/]|Vtarget)/gi;
const ARRAY_LINE = /S\.?[ \t]*sensor[ \t]+array[ \t]+0[ \t]*-[ \t]*(\d+)[ \t]+is[ \t]+([^\n]*)/gi;
const WHOLE_VALUE = /^(?:0x[0-9a-f]+|\d+)$/i;

export interface RetainedArrayItem {
  raw: string;
  value: number;
  element_index: number;
  range_start_literal: '0';
  image_index: number;
  pass_index: number;
  start_utf16: number;
  end_utf16: number;
  relative_to: 'OCR_PASS_LAYOUT_TEXT';
  status: 'EXACT_RETAINED_OCR_UNVERIFIED';
}

function retainedItems(layout: string, index: number, imageIndex: number, passIndex: number): RetainedArrayItem[] {
  const items: RetainedArrayItem[] = [];
  for (const line of layout.matchAll(ARRAY_LINE)) {
    const listStart = (line.index ?? 0) + line[0].length - line[2].length;
    let offset = 0;
    const cells = line[2].split(',');
    for (let i = 0; i < cells.length; i += 1) {
      const cell = cells[i];
      if (i === index) {
        const raw = cell.trim();
        if (WHOLE_VALUE.test(raw)) {
          const value = Number(raw.toLowerCase().startsWith('0x') ? BigInt(raw) : BigInt(raw));
          if (Number.isSafeInteger(value)) {
            const start = listStart + offset + cell.indexOf(raw);
            items.push({
              raw,
              value,
              element_index: index,
              range_start_literal: '0',
              image_index: imageIndex,
              pass_index: passIndex,
              start_utf16: start,
              end_utf16: start + raw.length,
              relative_to: 'OCR_PASS_LAYOUT_TEXT',
              status: 'EXACT_RETAINED_OCR_UNVERIFIED',
            });
          }
        }
        break;
      }
      offset += cell.length + 1;
    }
  }
  return items;
}

// A value that OCR could not pin down in the analysed text may still be read, exactly, in
// the sensor-controller section of one retained pass of the one photo, when that pass
// names the same phone and only the claimed board.
export function corroborateRetainedSmc(
  images: unknown,
  model: string,
  target: string,
  index: number,
  value: number,
): RetainedArrayItem[] | null {
  const list = listOf(images);
  if (list.length !== 1) return null;
  const items: RetainedArrayItem[] = [];
  listOf(objectOf(list[0]).passes).forEach((pass, passIndex) => {
    const p = objectOf(pass);
    if (p.field_recovery_only === true) return;
    const layout = textOf(p.layout_text);
    const product = PRODUCT_FIELD.exec(layout);
    if (!product || product[1] !== model) return;
    const start = SECTION_START.exec(layout);
    if (!start) return;
    const rest = layout.slice(start.index);
    const end = SECTION_END.exec(rest);
    const section = end ? rest.slice(0, end.index) : rest;
    const targets = [...section.matchAll(SECTION_TARGET)].map((m) => m[1].toLowerCase());
    if (targets.length === 0 || targets.some((t) => t !== target.toLowerCase())) return;
    for (const item of retainedItems(section, index, 0, passIndex)) {
      items.push({ ...item, start_utf16: item.start_utf16 + start.index, end_utf16: item.end_utf16 + start.index });
    }
  });
  if (items.length === 0 || items.some((item) => item.value !== value)) return null;
  return items;
}

// ---- the claim matcher --------------------------------------------------------------

const COMPILED_OPTIONAL = new Map<string, RegExp | null>();

function optionalPattern(source: string | undefined): RegExp | null {
  if (!source) return null;
  if (!COMPILED_OPTIONAL.has(source)) {
    let compiled: RegExp | null = null;
    try {
      compiled = new RegExp(source, 'i');
    } catch {
      compiled = null;
    }
    COMPILED_OPTIONAL.set(source, compiled);
  }
  return COMPILED_OPTIONAL.get(source) ?? null;
}

function logsOf(claim: CaseDorerClaim): DorerLogClaim[] {
  return claim.dorer_logs.length > 0 ? claim.dorer_logs : [claim.dorer_claim];
}

function hasFragments(claim: CaseDorerClaim): boolean {
  return logsOf(claim).some((log) => log.signature_fragments.length > 0);
}

function targetsAgree(raw: string, target: string): boolean {
  const lower = raw.toLowerCase();
  const wanted = target.toLowerCase();
  return lower === wanted || lower === `${wanted}v`;
}

interface ClaimSearch {
  report: Report;
  text: string;
  preamble: string;
  family: string;
  ocrTolerance: boolean;
  hasObservation: boolean;
  model: string;
  status: ClaimMatch['status'];
}

type Verdict = { evidence: ClaimEvidence[] } | { reason: string; missing?: string[] };

function checkSensorMask(search: ClaimSearch, claim: CaseDorerClaim, mask: SensorMask): Verdict | ClaimEvidence[] {
  const target = claim.dorer_claim.smc_target;
  if (search.family !== 'SMC' || !target) return { reason: 'SMC_FAMILY_OR_SOURCE_TARGET_MISSING' };
  const recognition = recognitionOf(search.report);
  const observations = smcTargetObservations(search.text, recognition, utf8Length(search.preamble)).filter(
    (o) => o.status === 'LITERAL_UNVERIFIED',
  );
  if (observations.some((o) => !targetsAgree(o.raw, target))) return { reason: 'TARGET_CONFLICT' };
  const literalTarget = new RegExp(`target[\\\\/]${escapePattern(target)}V?[\\\\/]`, 'i').test(search.preamble);
  if (!literalTarget && observations.length === 0) return { reason: 'TARGET_NOT_LITERAL_MATCH' };
  if (!/^0x[0-9a-f]+$/i.test(mask.hex) || !isSafeWhole(mask.integer) || BigInt(mask.hex) !== BigInt(mask.integer)) {
    return { reason: 'SOURCE_MASK_HEX_DECIMAL_CONFLICT' };
  }
  const arrays = zeroBasedSArrays(arraysOf(recognition));
  if (arrays.length > 0 && arrays.every((array) => holdsValueAtWord(array, mask.array_index, mask.integer))) return [];
  if (claim.match_constraints?.retained_smc_corroboration && search.hasObservation) {
    const literal = arraysOf(recognition)
      .map(objectOf)
      .filter((array) => array.kind === 'S')
      .flatMap((array) =>
        listOf(array.values)
          .filter((value, position) => elementWord(value, position) === mask.array_index)
          .map((value) => objectOf(value).value),
      );
    if (literal.length > 0 && literal.every((value) => value === mask.integer)) {
      const retained = corroborateRetainedSmc(
        search.report.repair_ocr_images,
        search.model,
        target,
        mask.array_index,
        mask.integer,
      );
      if (retained) return retained as unknown as ClaimEvidence[];
    }
  }
  return { reason: 'SENSOR_ARRAY_MISSING_AMBIGUOUS_OR_DIFFERENT' };
}

function judgeLog(search: ClaimSearch, claim: CaseDorerClaim, log: DorerLogClaim): Verdict {
  const constraints = claim.match_constraints ?? {};
  const optional = optionalPattern(constraints.optional_fragment_regex);
  const required = log.signature_fragments.filter((fragment) => !optional?.test(fragment));
  const evidence: ClaimEvidence[] = [];
  const missing: string[] = [];
  for (const fragment of required) {
    let item: ClaimEvidence | null;
    if (constraints.ocr_port_enable_token && search.hasObservation && PORT_FRAGMENT.test(fragment)) {
      const port = readPortEnableFailure(search.preamble);
      item = port && port.normalized_value.toLowerCase() === fragment.toLowerCase() ? { ...port } : null;
    } else {
      item =
        findFragment(search.preamble, fragment, search.ocrTolerance) ??
        findWatchdogSensor(search.report, fragment) ??
        findInContext(search.text, fragment);
    }
    if (item) evidence.push(item);
    else missing.push(fragment);
  }
  if (missing.length > 0) return { reason: 'MISSING_OR_UNCERTAIN_SIGNATURE', missing };
  const mask = claim.dorer_claim.sensor_mask;
  if (mask) {
    const checked = checkSensorMask(search, claim, mask);
    if (!Array.isArray(checked)) return checked;
    evidence.push(...checked);
  } else if (log.signature_fragments.length < 2 && !PORT_FRAGMENT.test(log.signature_fragments[0] ?? '')) {
    return { reason: 'SOURCE_SIGNATURE_INSUFFICIENTLY_SPECIFIC' };
  }
  const logFamily = log.dorer_family === 'SMC_BSC' ? 'SMC' : log.dorer_family;
  const watchdog = claimWatchdog(search.report);
  if (constraints.primary_watchdog_service !== undefined) {
    const service = textOf(watchdog.watchdog_service).trim().toLowerCase();
    if (service !== constraints.primary_watchdog_service) return { reason: 'WATCHDOG_PRIMARY_SERVICE_MISMATCH' };
  }
  const keys = log.signature_fragments.filter((fragment) => SENSOR_KEYS_LOWER.has(fragment.toLowerCase()));
  const missingSensors = new Set(textsOf(watchdog.missing_sensors).map((name) => name.toLowerCase()));
  const confirmed =
    logFamily === 'USERSPACE_WATCHDOG' &&
    keys.length > 0 &&
    sensorsConfirmable(watchdog) &&
    keys.every((key) => missingSensors.has(key.toLowerCase()));
  if (logFamily === 'USERSPACE_WATCHDOG' && keys.length > 0 && !confirmed) {
    return { reason: 'WATCHDOG_SERVICE_OR_SENSOR_EVIDENCE_INCOMPLETE' };
  }
  const family = search.family;
  if (family !== '' && family !== 'UNKNOWN' && family !== logFamily && !(logFamily === 'I2C' && family === 'AOP') && !confirmed) {
    return { reason: 'FAMILY_MISMATCH' };
  }
  return { evidence };
}

export function matchCaseClaims(report: Report, rejections: Rejection[]): ClaimMatch[] {
  const model = modelOf(report);
  if (!model || deviceConflicts(report).length > 0 || ocrGroupOf(report) === 'CONFLICT') {
    rejections.push({ reason: 'MODEL_MISSING_OR_CONFLICT' });
    return [];
  }
  const text = evidenceTextOf(report);
  if (text.trim() === '') {
    rejections.push({ reason: 'DORER_PREAMBLE_MISSING' });
    return [];
  }
  const hasObservation = ocrObservationOf(report) !== null;
  const search: ClaimSearch = {
    report,
    text,
    preamble: dorerPreamble(text),
    family: firstMatchFamily(recognitionOf(report)),
    ocrTolerance: hasObservation || isOcrLikeInput(report),
    hasObservation,
    model,
    status: hasObservation ? 'COMMUNITY_CANDIDATE_OCR_UNCERTAIN' : 'COMMUNITY_CANDIDATE',
  };
  const matches: ClaimMatch[] = [];
  for (const claim of CASE_CLAIMS.records) {
    if (claim.model !== model || claim.record_kind === 'REFERENCE_ONLY' || !hasFragments(claim)) continue;
    const optional = optionalPattern(claim.match_constraints?.optional_fragment_regex);
    logsOf(claim).forEach((log, logIndex) => {
      if (log.signature_fragments.length === 0) return;
      const verdict = judgeLog(search, claim, log);
      if ('evidence' in verdict) {
        matches.push({ ...claim, log_index: logIndex, evidence: verdict.evidence, status: search.status, pack_version: null });
        return;
      }
      const rejection: ClaimRejection = {
        case_id: claim.case_id,
        reason: verdict.reason,
        expected_model: claim.model,
        expected_target: claim.dorer_claim.smc_target,
        expected_mask: claim.dorer_claim.sensor_mask,
        missing_fragments: verdict.missing ?? [],
        supplementary_fragments: optional ? log.signature_fragments.filter((f) => optional.test(f)) : [],
      };
      rejections.push(rejection as unknown as Rejection);
    });
  }
  return matches;
}
