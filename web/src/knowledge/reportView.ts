// What the hint and partner-rule matchers read from one report, worked out once per
// report object: the matching pipeline hands the same effective report to each of them.
import { findLiteralToken, isOcrLikeInput, type LiteralFind } from './literalTokens';
import { modelNameFor } from './models';
import { dorerPreamble, evidenceTextOf, hintPreamble } from './preamble';
import { arraysOf, arrayValues, sensorValue, zeroBasedSArrays } from './sensorArrays';
import {
  firstMatchFamily,
  memoByObject,
  modelOf,
  objectOf,
  ocrGroupOf,
  ownRecognitionFirst,
  recognitionOf,
  textOf,
  textsOf,
  watchdogOf,
  type JsonObject,
  type Report,
} from './values';
import { reportPattern } from './wording';

export interface ReportView {
  report: Report;
  text: string;
  hintPreamble: string;
  preamble: string;
  recognition: JsonObject | null;
  watchdog: JsonObject;
  missingSensors: string[];
  model: string | null;
  ocrLike: boolean;
  // S values of the zero-based S arrays, in array and word order.
  sValues: number[];
  // The zero-based S arrays as the partner rules read them (own recognition first).
  ownSArrays: JsonObject[];
  // Family names that the recognition or the OCR grouping gives the report.
  namedFamilies: Set<string>;
  generation: number | null;
}

const GENERATION = /^iPhone (\d+)(?!\d)/;

export const reportView = memoByObject((report: Report): ReportView => {
  const text = evidenceTextOf(report);
  const recognition = recognitionOf(report);
  const watchdog = objectOf(watchdogOf(report));
  const model = modelOf(report);
  const sValues: number[] = [];
  for (const array of zeroBasedSArrays(arraysOf(recognition))) {
    for (const value of arrayValues(array)) {
      const v = sensorValue(value);
      if (v !== null) sValues.push(v);
    }
  }
  const name = modelNameFor(model);
  const generation = name ? GENERATION.exec(name) : null;
  return {
    report,
    text,
    hintPreamble: hintPreamble(text),
    preamble: dorerPreamble(text),
    recognition,
    watchdog,
    missingSensors: textsOf(watchdog.missing_sensors),
    model,
    ocrLike: isOcrLikeInput(report),
    sValues,
    ownSArrays: zeroBasedSArrays(arraysOf(ownRecognitionFirst(report))),
    namedFamilies: new Set([firstMatchFamily(recognition), textOf(recognition?.primary_family), ocrGroupOf(report)].filter(Boolean)),
    generation: generation ? Number(generation[1]) : null,
  };
});

const FAMILY_WORD = new Map<string, RegExp>();

// A family holds when the recognition or the OCR grouping names it, or when the text says
// "<FAMILY> DORER" (real reports: "<FAMILY> PANIC").
export function familyTestHolds(view: ReportView, family: string, text: string): boolean {
  if (view.namedFamilies.has(family)) return true;
  let pattern = FAMILY_WORD.get(family);
  if (!pattern) {
    pattern = reportPattern(`\\b${family}\\s*DORER`, 'i');
    FAMILY_WORD.set(family, pattern);
  }
  return pattern.test(text);
}

export function literalIn(view: ReportView, text: string, literal: string, tolerant = view.ocrLike): LiteralFind | null {
  return findLiteralToken(text, literal, tolerant);
}
