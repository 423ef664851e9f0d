// The sensor arrays of an SMC panic as the back end read them. A value counts only when
// it is a safe whole number, literally or through the OCR reconciliation; an array's
// position in the report's words counts only when its range start is known.
import { spanHolds } from './spans';
import { evidenceTextOf } from './preamble';
import { isSafeWhole, listOf, objectOf, recognitionOf, textOf, type JsonObject, type Report } from './values';

export function arrayRangeStart(array: unknown): string | null {
  const a = objectOf(array);
  if (a.label_status === 'EXACT_RANGE_SYNTAX' && typeof a.range_start_literal === 'string') return a.range_start_literal;
  const normalized = objectOf(a.ocr_reconciliation).range_start_normalized;
  return typeof normalized === 'string' ? normalized : null;
}

export function sensorValue(value: unknown): number | null {
  const v = objectOf(value);
  if (isSafeWhole(v.value)) return v.value;
  const reconciled = objectOf(v.ocr_reconciliation).value;
  return isSafeWhole(reconciled) ? reconciled : null;
}

export function isReconciledSensorValue(value: unknown): boolean {
  const v = objectOf(value);
  return !isSafeWhole(v.value) && isSafeWhole(objectOf(v.ocr_reconciliation).value);
}

export function zeroBasedSArrays(arrays: unknown): JsonObject[] {
  return listOf(arrays)
    .map(objectOf)
    .filter((array) => array.kind === 'S' && arrayRangeStart(array) === '0');
}

export function isArrayUncertain(array: unknown): boolean {
  return arrayRangeStart(array) === null || listOf(objectOf(array).values).some((value) => sensorValue(value) === null);
}

export function arraysOf(recognition: JsonObject | null): readonly unknown[] {
  return listOf(objectOf(recognition?.smc_observation).arrays);
}

export function arrayValues(array: JsonObject): readonly unknown[] {
  return listOf(array.values);
}

// The word of an element: its element_index when that is a whole number, else its
// position in the array.
export function elementWord(value: unknown, position: number): number {
  const index = objectOf(value).element_index;
  return isSafeWhole(index) ? index : position;
}

// Whether the array holds, at that word, an element whose sensor value is the value.
export function holdsValueAtWord(array: JsonObject, word: number, wanted: number): boolean {
  return arrayValues(array).some((value, position) => elementWord(value, position) === word && sensorValue(value) === wanted);
}

export function holdsValue(array: JsonObject, wanted: number): boolean {
  return arrayValues(array).some((value) => sensorValue(value) === wanted);
}

export interface SmcTargetObservation {
  raw: string;
  start_byte: number;
  end_byte: number;
  status: string;
}

// The recognition's board-target observations whose span in the panic text (or in its
// first `limit` bytes) holds exactly their raw text.
export function smcTargetObservations(text: string, recognition: JsonObject | null, limit?: number): SmcTargetObservation[] {
  const found: SmcTargetObservation[] = [];
  for (const item of listOf(objectOf(recognition?.literal_details).observations)) {
    const o = objectOf(item);
    if (o.kind !== 'SMC_TARGET' || o.relative_to !== 'PARSED_DORER_STRING') continue;
    if (!spanHolds(text, o.start_byte, o.end_byte, o.raw, limit)) continue;
    found.push({ raw: o.raw as string, start_byte: o.start_byte as number, end_byte: o.end_byte as number, status: textOf(o.status) });
  }
  return found;
}

// A board target compared as the page compares them: lower case, one trailing "v" off
// (the slash after a target is often read as V).
export function boardTargetKey(target: string): string {
  const lower = target.toLowerCase();
  return lower.endsWith('v') ? lower.slice(0, -1) : lower;
}

export interface ParserTargetEvidence {
  raw: string;
  start_byte: number;
  end_byte: number;
  source: 'PARSER_SMC_TARGET_OBSERVATION';
}

export function parserSmcTargetEvidence(report: Report, target: string): ParserTargetEvidence | null {
  const text = evidenceTextOf(report);
  if (text === '') return null;
  const observations = smcTargetObservations(text, recognitionOf(report));
  if (observations.length === 0) return null;
  const wanted = boardTargetKey(target);
  if (observations.some((o) => boardTargetKey(o.raw) !== wanted)) return null;
  const first = observations[0];
  return { raw: first.raw, start_byte: first.start_byte, end_byte: first.end_byte, source: 'PARSER_SMC_TARGET_OBSERVATION' };
}
