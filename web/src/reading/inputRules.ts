// The input panel's rules that need no page: its limits, the failure codes of file
// access, how classified files become a draft, the photo preview's geometry, the encoding
// label, the OCR texts of a draft and the private import journal.
import { absenceAsItStands, programAbsenceLine, programAbsenceOf, type ProgramAbsence, type ProgramPresence } from '../bridge';
import { dictionaryText, text } from '../i18n/localization';
import type { Artifact, DorerInputDraft, InputMethod, OcrItem } from './analysis';
import { severalReportsLine } from './severalReports';

export const FILE_BYTE_LIMIT = 10 * 1024 * 1024;
export const PHOTO_COUNT_LIMIT = 6;
export const PHOTO_TOTAL_LIMIT = 20 * 1024 * 1024;
export const CLASSIFY_NAME_LIMIT = 256;
export const BASE64_SLICE_BYTES = 32768;

const ERROR_CODE = /^[A-Z][A-Z0-9_]{0,79}$/;

const FILE_ACCESS_CODES: Readonly<Record<string, string>> = {
  NotAllowedError: 'FILE_ACCESS_DENIED',
  SecurityError: 'FILE_ACCESS_DENIED',
  NotReadableError: 'FILE_READ_FAILED',
  AbortError: 'FILE_READ_ABORTED',
};

// A back-end code passes through as it is; a call that no program answered for the page
// gets the code of why; the web view's file-access failures get our own codes; anything
// else is a failure of the panel's own callback.
export function fileErrorCode(failure: unknown): string {
  if (typeof failure === 'string' && ERROR_CODE.test(failure)) return failure;
  const absence = programAbsenceOf(failure);
  if (absence !== null) return absence;
  if (failure instanceof Error || (typeof failure === 'object' && failure !== null)) {
    const { message, name } = failure as { message?: unknown; name?: unknown };
    if (typeof message === 'string' && ERROR_CODE.test(message)) return message;
    if (typeof name === 'string' && Object.hasOwn(FILE_ACCESS_CODES, name)) return FILE_ACCESS_CODES[name];
  }
  return 'INPUT_CALLBACK_ERROR';
}

// Where a page says a code in its own words: the technician's page has no multi-log view
// to point to, so several files at once are refused with what it does show.
const TECHNICIAN_KEYS: Readonly<Record<string, string>> = {
  ONE_LOG_ONLY: 'in.error.ONE_LOG_AT_A_TIME',
};

// The line of an input failure's code on the technician's or the owner's page: a program
// that did not answer is said as such, every other code by its own text, else the generic.
export function inputErrorText(lang: string, code: string, ownerMode: boolean): string {
  const key = !ownerMode && Object.hasOwn(TECHNICIAN_KEYS, code) ? TECHNICIAN_KEYS[code] : `in.error.${code}`;
  return programAbsenceLine(lang, code) ?? dictionaryText(lang, key) ?? text(lang, 'in.error.GENERIC');
}

const KNOWN_EXTENSIONS = new Set(['JPG', 'JPEG', 'PNG', 'IPS', 'TXT', 'LOG', 'DORER']);

// What the journal may say about a file's name: its extension among the known ones, never
// the name itself.
export function extensionLabel(name: string): string {
  const dot = name.lastIndexOf('.');
  const extension = dot < 0 ? '' : name.slice(dot + 1).toUpperCase();
  return KNOWN_EXTENSIONS.has(extension) ? extension : 'OTHER';
}

// Base64 built slice by slice, so that no single step works on a whole 10 MiB file.
export function bytesToBase64(bytes: Uint8Array): string {
  const parts: string[] = [];
  for (let start = 0; start < bytes.length; start += BASE64_SLICE_BYTES) {
    const slice = bytes.subarray(start, start + BASE64_SLICE_BYTES);
    // apply, not a spread: spreading 32,768 arguments is several times slower in V8.
    parts.push(String.fromCharCode.apply(null, slice as unknown as number[]));
  }
  return btoa(parts.join(''));
}

export function decodedSize(base64: string): number {
  return (base64.length * 3) / 4;
}

// How the input's classification is drawn: only a text that holds a panic report reads as
// found; no panic text, or text that still needs review, is a warning.
export type ClassificationTone = 'found' | 'warning';

export function classificationTone(classification: string): ClassificationTone {
  return classification === 'FULL_LOG' || classification === 'EXCERPT' ? 'found' : 'warning';
}

export interface ClassificationLine {
  text: string;
  tone: ClassificationTone;
}

// The line under the input: its classification, unless the analysis of the same text found
// more than one report in it, which the line then says instead of "no panic"; none before
// either is known.
export function classificationLine(classification: string, severalReports: boolean, lang: string): ClassificationLine | null {
  if (severalReports) return { text: severalReportsLine(lang), tone: 'warning' };
  if (classification === '') return null;
  return { text: dictionaryText(lang, `in.classification.${classification}`) ?? classification, tone: classificationTone(classification) };
}

// The file name as classification gets it: its first 256 characters.
export function classifyName(name: string): string {
  return Array.from(name).slice(0, CLASSIFY_NAME_LIMIT).join('');
}

// What "classify" answered for one file.
export interface ClassifiedInput {
  image: boolean;
  artifact: { name: string; mime: string; base64: string };
  text?: string;
  encoding?: string;
}

export type AcceptedInput =
  | { kind: 'failed'; code: string }
  | { kind: 'none' }
  | { kind: 'text'; input: ClassifiedInput }
  | { kind: 'photos'; photos: Artifact[] };

// How a set of classified files enters the draft. Photos are added to `basePhotos` (the
// draft's photos when new ones are appended, none when they replace them).
export function acceptClassifiedInputs(inputs: readonly ClassifiedInput[], basePhotos: readonly Artifact[]): AcceptedInput {
  if (inputs.length === 0) return { kind: 'none' };
  const photos = inputs.filter((input) => input.image);
  if (photos.length > 0 && photos.length < inputs.length) return { kind: 'failed', code: 'MIXED_INPUT' };
  if (photos.length === 0) {
    return inputs.length > 1 ? { kind: 'failed', code: 'ONE_LOG_ONLY' } : { kind: 'text', input: inputs[0] };
  }
  const all: Artifact[] = [...basePhotos, ...photos.map((input) => ({ ...input.artifact, rotation: 0 }))];
  const total = all.reduce((sum, photo) => sum + decodedSize(photo.base64), 0);
  if (all.length > PHOTO_COUNT_LIMIT || total > PHOTO_TOTAL_LIMIT) return { kind: 'failed', code: 'INPUT_LIMIT' };
  if (new Set(all.map((photo) => photo.base64)).size !== all.length) return { kind: 'failed', code: 'DUPLICATE_INPUT' };
  return { kind: 'photos', photos: all };
}

export function freshDraft(method: InputMethod = 'PASTE'): DorerInputDraft {
  return { method, original_text: '', corrected_text: '', artifacts: [], ocr: [], same_case_confirmed: false, reviewed: false };
}

// What an edit of the text field makes of the draft: the edited text becomes the corrected
// text, to be reviewed again. The same text put over itself (all selected, the same report
// pasted again) is no edit: there is nothing new to read, so nothing is dropped.
export function editedDraft(draft: DorerInputDraft, raw: string, value: string): DorerInputDraft | null {
  if (value === raw) return null;
  return { ...draft, corrected_text: value, reviewed: false };
}

// ---- OCR texts ----

function ocrText(item: OcrItem, field: 'layout_text' | 'raw_text'): string {
  const value = item[field];
  return typeof value === 'string' ? value : '';
}

// The text a photo offers for analysis: its layout text, else its raw text.
export function analysedTextOf(item: OcrItem): string {
  return ocrText(item, 'layout_text') || ocrText(item, 'raw_text');
}

export function isSelectedForAnalysis(item: OcrItem): boolean {
  return item.analysis_selected !== false;
}

export function analysedOcrText(items: readonly OcrItem[]): string {
  return items.filter(isSelectedForAnalysis).map(analysedTextOf).join('\n');
}

export function originalOcrText(items: readonly OcrItem[]): string {
  return items.map((item) => ocrText(item, 'raw_text')).join('\n');
}

// Marks which photos are analysed: all when they form one case (or in manual mode), else
// only the first; each keeps the grouping reply it was judged with.
export function markOcrSelection(items: readonly OcrItem[], oneCase: boolean, groupEvidence: unknown): OcrItem[] {
  return items.map((item, index) => ({ ...item, analysis_selected: oneCase || index === 0, group_evidence: groupEvidence }));
}

// After a refused merge the technician looks at one photo at a time.
export function selectOnlyPhoto(items: readonly OcrItem[], selected: number): OcrItem[] {
  return items.map((item, index) => ({ ...item, analysis_selected: index === selected }));
}

const unifiedLineEnds = (text: string) => text.replace(/\r\n/g, '\n');

// A photo draft's text was edited by hand when it differs from both what OCR read and the
// draft's original text.
// The field holds the text as read in whichever form the panel put there: the layout text
// of the analysed photos (or of the one photo chosen), or their raw OCR text. Only a text
// that is none of these was edited by hand.
export function isCorrectedPhotoText(draft: DorerInputDraft, text: string): boolean {
  if (draft.method !== 'IMAGE' || draft.ocr.length === 0) return false;
  const current = unifiedLineEnds(text);
  const asRead = [
    originalOcrText(draft.ocr),
    analysedOcrText(draft.ocr),
    draft.original_text,
    ...draft.ocr.flatMap((item) => [analysedTextOf(item), ocrText(item, 'raw_text')]),
  ];
  return !asRead.some((read) => unifiedLineEnds(read) === current);
}

// Refusals of the input itself: the same input fails again, so no retry is offered.
const REFUSED_INPUT = new Set([
  'INPUT_LIMIT',
  'IMAGE_LIMIT',
  'IMAGE_DIMENSION_LIMIT',
  'INPUT_ENCODING',
  'FILE_TYPE',
  'MIXED_INPUT',
  'ONE_LOG_ONLY',
  'DUPLICATE_INPUT',
  'IMAGE_INVALID',
  'OCR_OUTPUT_LIMIT',
]);

export function canRetryInput(code: string): boolean {
  return code !== '' && !REFUSED_INPUT.has(code);
}

// What the line under the input shows for the failure it keeps, with the program as it
// stands now: the code whose text it says (none once the program answers the page again),
// and whether Retry is offered (it stays while anything waits to be read again); null when
// there is nothing to show.
export function inputFailureShown(code: string, presence: ProgramPresence, automatic: boolean): { code: string | null; retry: boolean } | null {
  if (code === '') return null;
  const shown = absenceAsItStands(code, presence);
  const retry = automatic && canRetryInput(code);
  return shown === null && !retry ? null : { code: shown, retry };
}

// Files taken in while no program answered for the page: nothing of them was read, so they
// wait, by name, for a reading. `why` is the absence that kept them (its line stands with
// them and Retry reads them), or CARRIED: they came over from the page this tab showed
// before the program's new address was opened, and are read as soon as the panel stands.
export interface HeldInput {
  readonly files: readonly File[];
  readonly why: ProgramAbsence | 'CARRIED';
}

// The line a panel that comes back to held files says until they are read: why they wait.
export function heldLineCode(held: HeldInput | null): string {
  return held === null || held.why === 'CARRIED' ? '' : held.why;
}

// What reading the input again takes: held files are read as they were chosen; photos
// already taken in are read by OCR again; otherwise there is nothing to read again.
export function readAgain(held: HeldInput | null, draft: DorerInputDraft): 'FILES' | 'OCR' | 'NOTHING' {
  if (held !== null && held.files.length > 0) return 'FILES';
  if (draft.method === 'IMAGE' && draft.artifacts.length > 0) return 'OCR';
  return 'NOTHING';
}

// ---- Preview ----

export const ZOOM_MIN = 0.5;
export const ZOOM_MAX = 3;
export const ZOOM_STEP = 0.25;
export const DEFAULT_NATURAL = { width: 1500, height: 600 } as const;
export const DEFAULT_PREVIEW_WIDTH = 400;

export function previewWidthOf(measured: number): number {
  return Math.max(120, measured - 20);
}

export interface PreviewGeometry {
  canvasWidth: number;
  canvasHeight: number;
  drawWidth: number;
  drawHeight: number;
  // The turn in degrees and the move that brings the turned picture back into the canvas.
  angle: number;
  translateX: number;
  translateY: number;
}

export function previewGeometry(natural: { width: number; height: number }, rotation: number, previewWidth: number, zoom: number): PreviewGeometry {
  const turns = ((rotation % 4) + 4) % 4;
  const odd = turns % 2 === 1;
  const scale = (previewWidth / (odd ? natural.height : natural.width)) * zoom;
  const drawWidth = natural.width * scale;
  const drawHeight = natural.height * scale;
  const moves: ReadonlyArray<readonly [number, number]> = [
    [0, 0],
    [drawHeight, 0],
    [drawWidth, drawHeight],
    [0, drawWidth],
  ];
  return {
    canvasWidth: odd ? drawHeight : drawWidth,
    canvasHeight: odd ? drawWidth : drawHeight,
    drawWidth,
    drawHeight,
    angle: turns * 90,
    translateX: moves[turns][0],
    translateY: moves[turns][1],
  };
}

// ---- Encoding label ----

function leadingBytes(base64: string, count: number): number[] {
  try {
    // Four Base64 characters carry three bytes; eight are enough for the marks we look for.
    const head = atob(base64.slice(0, 8));
    return Array.from(head.slice(0, count), (c) => c.charCodeAt(0));
  } catch {
    return [];
  }
}

export function encodingLabel(base64: string): string {
  const [a, b, c] = leadingBytes(base64, 3);
  if (a === 0xff && b === 0xfe) return 'UTF-16LE';
  if (a === 0xfe && b === 0xff) return 'UTF-16BE';
  if (a === 0xef && b === 0xbb && c === 0xbf) return 'UTF-8-BOM';
  return 'UTF-8';
}

// ---- Import journal ----

export const JOURNAL_LIMIT = 200;

const JOURNAL_FIELDS = [
  'button',
  'count',
  'bytes',
  'extension',
  'mime',
  'image',
  'width',
  'height',
  'rotation',
  'error_code',
  'phase',
  'file_object_returned',
  'absolute_path_exposed',
  'source',
] as const;

const SAFE_JOURNAL_TEXT = /^[A-Za-z0-9_.:-]{1,80}$/;

// Stages whose record moves the phase on; the others are recorded beside it.
const PHASE_STAGES = new Set([
  'FILE_OBJECT_RECEIVED',
  'FILE_READ_STARTED',
  'FILE_READ_SUCCEEDED',
  'CLASSIFY_IPC_STARTED',
  'CLASSIFY_IPC_SUCCEEDED',
  'SELECTED_IMAGE_STATE_REQUESTED',
  'OCR_IPC_STARTED',
  'OCR_IPC_SUCCEEDED',
  'PREVIEW_DECODE_SUCCEEDED',
]);

export type JournalValue = number | boolean | string;

export interface JournalRecord {
  elapsed_ms: number;
  stage: string;
  [field: string]: JournalValue;
}

export interface ImportJournal {
  phase: string;
  records: readonly JournalRecord[];
}

export const EMPTY_JOURNAL: ImportJournal = { phase: 'IDLE', records: [] };

// Only short codes, numbers and flags enter the journal: a value that could carry a path,
// a file name or read text is dropped.
function safeJournalValue(value: unknown): value is JournalValue {
  if (typeof value === 'number') return Number.isFinite(value);
  if (typeof value === 'boolean') return true;
  return typeof value === 'string' && SAFE_JOURNAL_TEXT.test(value);
}

export function recordImportStep(journal: ImportJournal, elapsedMs: number, stage: string, fields: Readonly<Record<string, unknown>> = {}): ImportJournal {
  const record: JournalRecord = { elapsed_ms: Math.floor(elapsedMs), stage };
  for (const field of JOURNAL_FIELDS) {
    const value = fields[field];
    if (safeJournalValue(value)) record[field] = value;
  }
  const records = [...journal.records, record].slice(-JOURNAL_LIMIT);
  return { phase: PHASE_STAGES.has(stage) ? stage : journal.phase, records };
}

export const DIAGNOSTICS_PRIVACY = 'NO_PATHS_FILENAMES_IMAGES_OR_OCR_TEXT_INCLUDED';

export function diagnosticsDocument(runtime: unknown, journal: ImportJournal) {
  return {
    schema: 1,
    purpose: 'IMAGE_IMPORT_DIAGNOSTICS_006_1',
    privacy: DIAGNOSTICS_PRIVACY,
    runtime,
    events: journal.records,
  };
}
