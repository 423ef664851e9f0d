// What the analyse page derives from its state: the input draft, the reader stage line and
// the expert summary rows of an analysis reply. Pure functions of their inputs, so the
// views stay thin.
import { dorerTextOf, holdsSeveralReports, iosVersionText, isIosBuild, REPORTS_NOT_MERGED } from '../knowledge/values';
import { bilingual, dictionaryText, text, warningKeyFor, type Bilingual, type TextKey } from '../i18n/localization';

export type InputMethod = 'PASTE' | 'FILE' | 'IMAGE';

// One given file or photo as the draft keeps it; `rotation` is in quarter turns (0 to 3).
export interface Artifact {
  name: string;
  mime: string;
  base64: string;
  rotation: number;
}

// The OCR reply of one photo, as the back end gave it, with the panel's two marks: whether
// its text is analysed, and the grouping reply it was judged with.
export type OcrItem = Readonly<Record<string, unknown>> & {
  readonly analysis_selected?: boolean;
  readonly group_evidence?: unknown;
};

// The input panel's draft of one report.
export interface DorerInputDraft {
  method: InputMethod;
  original_text: string;
  corrected_text: string;
  artifacts: readonly Artifact[];
  ocr: readonly OcrItem[];
  same_case_confirmed: boolean;
  reviewed: boolean;
}

export function emptyDraft(): DorerInputDraft {
  return { method: 'PASTE', original_text: '', corrected_text: '', artifacts: [], ocr: [], same_case_confirmed: false, reviewed: false };
}

// The analysis reply as the page reads it; every field may be missing.
export type AnalysisResult = Readonly<Record<string, unknown>>;

export type ReaderStage = '' | 'PARSING' | 'EVIDENCE' | 'DONE' | 'REVIEW' | 'ERROR';

const STAGE_TEXTS: Readonly<Record<Exclude<ReaderStage, ''>, Bilingual>> = {
  PARSING: { vi: 'Đang trích xuất dữ liệu và nhận diện Dorer…', en: 'Extracting fields and recognizing Dorer…' },
  EVIDENCE: { vi: 'Đang kiểm tra chứng cứ…', en: 'Checking evidence…' },
  DONE: { vi: 'Hoàn tất', en: 'Complete' },
  // Only the Vietnamese page shows an inspection card; the others point at the result.
  REVIEW: { vi: 'Đã xử lý — xem hướng kiểm tra bên dưới.', en: 'Processed — see the result below.' },
  ERROR: { vi: 'Không đọc được đầu vào; có thể thử lại', en: 'Input could not be read; retry available' },
};

// A reply without a panic text has no inspection guidance below it, only the result that
// says so: the line then points at that result.
const REVIEW_WITHOUT_PANIC: Bilingual = { vi: 'Đã xử lý — xem kết quả bên dưới.', en: 'Processed — see the result below.' };

export function readerStageText(stage: ReaderStage, lang: string, result: AnalysisResult | null = null): string {
  if (stage === '') return '';
  if (stage === 'REVIEW' && result !== null && dorerTextOf(result).trim() === '') return bilingual(lang, REVIEW_WITHOUT_PANIC);
  return bilingual(lang, STAGE_TEXTS[stage]);
}

function textField(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function objectField(value: unknown): Readonly<Record<string, unknown>> | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

export function parseWarnings(result: AnalysisResult): string[] {
  const warnings = result.parse_warnings;
  return Array.isArray(warnings) ? warnings.filter((w): w is string => typeof w === 'string') : [];
}

export type Completeness = 'COMPLETE_INPUT' | 'PARTIAL_LOG' | 'INSUFFICIENT_DATA';

// How much of a report the recognition could see: a panic string without warnings is the
// whole input, with warnings a partial log, and no panic string is not enough to go on.
export function recognitionCompleteness(result: AnalysisResult): Completeness {
  if (textField(result.dorer_string) === '') return 'INSUFFICIENT_DATA';
  return parseWarnings(result).length === 0 ? 'COMPLETE_INPUT' : 'PARTIAL_LOG';
}

function firstMatchFamily(recognition: unknown): string {
  const matches = objectField(recognition)?.matches;
  if (!Array.isArray(matches) || matches.length === 0) return '';
  return textField(objectField(matches[0])?.family);
}

// A dictionary text for a key built from a back-end value, or the view's fallback key when
// the dictionary has no such key. Keys are case-sensitive: the value keeps its spelling.
function keyedText(lang: string, prefix: string, value: string, fallbackKey: TextKey): string {
  return dictionaryText(lang, prefix + value) ?? text(lang, fallbackKey);
}

function familyValue(result: AnalysisResult, lang: string): string {
  const observation = objectField(result.ocr_observation);
  if (observation && observation.group === 'CONFLICT') return text(lang, 'unknown');
  const recognition = observation?.recognition != null ? observation.recognition : result.recognition;
  const matched = firstMatchFamily(recognition);
  if (matched) return matched;
  const family = textField(result.dorer_family);
  return family ? keyedText(lang, 'family.', family, 'unknown') : '';
}

export interface ExpertRow {
  key: TextKey;
  value: string;
}

// The OS row: the iOS version the report states, or, when its OS line holds a build alone
// and no version is read elsewhere, that build under its own name.
function iosRow(result: AnalysisResult): ExpertRow {
  const version = iosVersionText(result);
  const line = textField(result.os_version).trim();
  return version === '' && isIosBuild(line) ? { key: 'f.build', value: line } : { key: 'os', value: version };
}

function modelValue(result: AnalysisResult): string {
  return textField(result.device_identifier) || textField(result.device_model);
}

// The six summary rows of the expert block; an empty value shows as "unknown". Of a text
// of several reports only the form of the text is said: a model, a version, a family, an
// incident or a time would be one of the reports'.
export function expertRows(result: AnalysisResult, method: InputMethod, lang: string): ExpertRow[] {
  const format = method === 'IMAGE' ? text(lang, 'ocr.excerptFormat') : keyedText(lang, 'format.', textField(result.format), 'unknown');
  const rows: ExpertRow[] = [
    { key: 'model', value: modelValue(result) },
    iosRow(result),
    { key: 'family', value: familyValue(result, lang) },
    { key: 'format', value: format },
    { key: 'incident', value: textField(result.incident_id) },
    { key: 'timestamp', value: textField(result.timestamp) },
  ];
  const several = holdsSeveralReports(result);
  return rows.map((row) => (row.value === '' || (several && row.key !== 'format') ? { ...row, value: text(lang, 'unknown') } : row));
}

// The parse warnings as their message keys, in order, each message once; the warning
// sentences themselves are never shown. The back end's mark of several reports is said as
// the page says it everywhere, and a model the block shows is not also said to be unknown.
export function warningKeys(result: AnalysisResult): TextKey[] {
  const keys = parseWarnings(result).map((warning): TextKey => (warning === REPORTS_NOT_MERGED ? 'in.severalReports' : warningKeyFor(warning)));
  const shown = keys.filter((key) => !(key === 'warn.model' && modelValue(result) !== '' && !holdsSeveralReports(result)));
  return [...new Set(shown)];
}
