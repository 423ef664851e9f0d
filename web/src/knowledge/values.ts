// Readers for the analysis reply as the page receives it. A reply is outside data: any
// member may be missing or of another type, so every read has a fallback and none throws.
import type { AnalysisResult } from '../reading/analysis';

export type Report = AnalysisResult;
export type JsonObject = Readonly<Record<string, unknown>>;

const EMPTY_OBJECT: JsonObject = Object.freeze({});

export function objectOrNull(value: unknown): JsonObject | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as JsonObject) : null;
}

export function objectOf(value: unknown): JsonObject {
  return objectOrNull(value) ?? EMPTY_OBJECT;
}

export function listOf(value: unknown): readonly unknown[] {
  return Array.isArray(value) ? value : [];
}

export function textOf(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

export function textOrNull(value: unknown): string | null {
  return typeof value === 'string' ? value : null;
}

export function textsOf(value: unknown): string[] {
  return listOf(value).filter((item): item is string => typeof item === 'string');
}

// A whole number that a double holds exactly: no fraction, no sign, below 2^53.
export function isSafeWhole(value: unknown): value is number {
  return typeof value === 'number' && Number.isSafeInteger(value) && value >= 0;
}

export function ocrObservationOf(report: Report): JsonObject | null {
  return objectOrNull(report.ocr_observation);
}

// The back end's one judgement that the text holds more than one report, whichever road
// the text came by (pasted, a file, a photo's text): its reader then read none of them, or
// read one out of a text that holds more. The page counts no sign of its own (how many JSON
// values, `panic(` lines or panics the watchdog fields saw): a report seen twice, or with a
// note after it, shows such signs and is still one report. Whatever the reply read of one of
// several reports is no reading of the case.
export const REPORTS_NOT_MERGED = 'MULTIPLE_DORER_OR_INCIDENT_FRAGMENTS_NOT_MERGED';
// The watchdog reader's mark beside it: it saw several panics and merged none of their fields.
export const PANICS_NOT_MERGED = 'MULTIPLE_PANICS_NO_FIELD_MERGE';

export function holdsSeveralReports(report: Report): boolean {
  return listOf(report.parse_warnings).includes(REPORTS_NOT_MERGED);
}

// The panic text: the reply's own, else the one the OCR observation parsed, else nothing.
// A text of several reports has none: the first one's would be judged as the whole case.
export function dorerTextOf(report: Report): string {
  if (holdsSeveralReports(report)) return '';
  const own = textOf(report.dorer_string);
  if (own !== '') return own;
  return textOf(objectOf(ocrObservationOf(report)?.parsed).dorer_string);
}

// The recognition that the page reads: the OCR observation's when it has one.
export function recognitionOf(report: Report): JsonObject | null {
  return objectOrNull(ocrObservationOf(report)?.recognition) ?? objectOrNull(report.recognition);
}

// The partner rules read the sensor arrays of the reply's own recognition first.
export function ownRecognitionFirst(report: Report): JsonObject | null {
  return objectOrNull(report.recognition) ?? objectOrNull(ocrObservationOf(report)?.recognition);
}

export function firstMatchFamily(recognition: JsonObject | null): string {
  return textOf(objectOf(listOf(recognition?.matches)[0]).family);
}

// The watchdog fields: the reply's, else the OCR observation's; some readers fall back
// to the recognition's record as well.
export function watchdogOf(report: Report, withRecognition = false): JsonObject | null {
  const own = objectOrNull(report.watchdog) ?? objectOrNull(ocrObservationOf(report)?.watchdog);
  if (own || !withRecognition) return own;
  return objectOrNull(recognitionOf(report)?.watchdog);
}

export function deviceInfoOf(report: Report): JsonObject {
  return objectOf(report.device_info);
}

export function modelOf(report: Report): string | null {
  const model = deviceInfoOf(report).model_identifier;
  return typeof model === 'string' && model !== '' ? model : null;
}

// A bare iOS build such as 16A405: what an older text report's "OS version:" line holds.
const IOS_BUILD = /^[0-9]{2,3}[A-Z][0-9]{1,8}[a-z]?$/;

export function isIosBuild(text: string): boolean {
  return IOS_BUILD.test(text.trim());
}

// The iOS version a report states: its OS line as written, unless that line holds a build
// alone, which is no version; then the version the device facts read elsewhere, if any.
export function iosVersionText(report: Report): string {
  const line = textOf(report.os_version);
  return isIosBuild(line) ? textOf(deviceInfoOf(report).ios_version) : line;
}

export function deviceConflicts(report: Report): readonly unknown[] {
  return listOf(deviceInfoOf(report).conflicts);
}

export function hasModelConflict(conflicts: readonly unknown[]): boolean {
  return conflicts.some((entry) => objectOf(entry).field === 'model_identifier');
}

export function ocrGroupOf(report: Report): string {
  return textOf(ocrObservationOf(report)?.group);
}

// Texts compared as the views compare labels: Vietnamese lower case, one blank per run.
export function normalizedLabel(label: string): string {
  return label.toLocaleLowerCase('vi').replace(/\s+/g, ' ').trim();
}

// Caches for pure readers. A reply object is read by several matchers in one rendering, a
// panic text by several readers: each is worked out once.
export function memoByObject<K extends object, V>(compute: (key: K) => V): (key: K) => V {
  const cache = new WeakMap<K, V>();
  return (key) => {
    if (cache.has(key)) return cache.get(key) as V;
    const value = compute(key);
    cache.set(key, value);
    return value;
  };
}

// Keeps the last few texts: one rendering alternates between a panic text and its cuts.
export function memoByText<V>(compute: (text: string) => V, capacity = 4): (text: string) => V {
  const texts: string[] = [];
  const values: V[] = [];
  return (text) => {
    const at = texts.indexOf(text);
    if (at >= 0) return values[at];
    const value = compute(text);
    texts.unshift(text);
    values.unshift(value);
    if (texts.length > capacity) {
      texts.pop();
      values.pop();
    }
    return value;
  };
}
