// What the analyse page keeps of the technician's input while no program answers for it.
// A program started again does not know the page; the page asks for the address the
// program printed, and opening it loads the page anew in the same tab. What was entered
// meanwhile (the text, the draft with its photos, the files not yet read) must be there
// then, so it is kept in the tab's own place, out of the page, for as long as the program
// is away; the page opened at the new address takes it once and reads it. Pure rules
// here; the store and the page's hook around them are thin.
import type { ProgramPresence } from '../bridge';
import type { Artifact, DorerInputDraft, InputMethod } from './analysis';
import type { RestoredInput } from './analysisState';
import type { HeldInput } from './inputRules';

// The largest input the panel takes (one 10 MiB report file, or six photos of 20 MiB in all)
// held unread and again in its draft as Base64, with room for its texts. Nothing larger can
// be read anyway, and a keeper that keeps anything would let one tab fill the disk.
export const KEPT_INPUT_BYTE_LIMIT = 64 * 1024 * 1024;

// A tab closed while the program was away never comes for its input: after a day it goes.
export const KEPT_INPUT_LIFETIME_MS = 24 * 60 * 60 * 1000;

// A file as kept: the bytes the page read of it, and what the file picker told of it.
export interface KeptFile {
  readonly name: string;
  readonly type: string;
  readonly lastModified: number;
  readonly bytes: ArrayBuffer;
}

export interface KeptInput {
  readonly raw: string;
  readonly sourceFileName: string | null;
  readonly draft: DorerInputDraft;
  readonly files: readonly KeptFile[];
}

// One tab's input, as stored.
export interface KeptRecord {
  readonly tab: string;
  readonly savedAt: number;
  readonly input: KeptInput;
}

// What the page holds that is worth keeping: null when nothing was entered.
export function keptInputOf(
  state: { raw: string; sourceFileName: string | null; draft: DorerInputDraft },
  files: readonly KeptFile[],
): KeptInput | null {
  const { raw, sourceFileName, draft } = state;
  if (raw.trim() === '' && draft.artifacts.length === 0 && files.length === 0) return null;
  return { raw, sourceFileName, draft, files };
}

// The bytes the input takes, counted from above: two per text unit, the OCR replies as
// their JSON text.
export function keptInputBytes(input: KeptInput): number {
  const { draft } = input;
  const texts = [input.raw, input.sourceFileName ?? '', draft.original_text, draft.corrected_text, ...draft.artifacts.flatMap((a) => [a.name, a.mime, a.base64])];
  const textBytes = texts.reduce((sum, text) => sum + 2 * text.length, 0);
  const ocrBytes = draft.ocr.length === 0 ? 0 : 2 * JSON.stringify(draft.ocr).length;
  return textBytes + ocrBytes + input.files.reduce((sum, file) => sum + file.bytes.byteLength + 2 * (file.name.length + file.type.length), 0);
}

// Whether two kept inputs are the very same input (its parts the same values), so that
// writing one after the other would store nothing new.
export function isSameKeptInput(a: KeptInput, b: KeptInput): boolean {
  return a.raw === b.raw && a.sourceFileName === b.sourceFileName && a.draft === b.draft && a.files.length === b.files.length && a.files.every((file, i) => file === b.files[i]);
}

export type KeepStep = { keep: KeptInput } | 'DROP';

// Kept only while no program answers for the page and within the bound; once a program
// answers again, the page itself holds the input, so nothing is to be carried.
export function keepStep(presence: ProgramPresence, input: KeptInput | null): KeepStep {
  if (presence === 'PROGRAM_RUNNING' || input === null || keptInputBytes(input) > KEPT_INPUT_BYTE_LIMIT) return 'DROP';
  return { keep: input };
}

const METHODS: ReadonlySet<string> = new Set<InputMethod>(['PASTE', 'FILE', 'IMAGE']);

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isArtifact(value: unknown): value is Artifact {
  return isObject(value) && typeof value.name === 'string' && typeof value.mime === 'string' && typeof value.base64 === 'string' && typeof value.rotation === 'number';
}

function isDraft(value: unknown): value is DorerInputDraft {
  return (
    isObject(value) &&
    typeof value.method === 'string' &&
    METHODS.has(value.method) &&
    typeof value.original_text === 'string' &&
    typeof value.corrected_text === 'string' &&
    Array.isArray(value.artifacts) &&
    value.artifacts.every(isArtifact) &&
    Array.isArray(value.ocr) &&
    value.ocr.every(isObject) &&
    typeof value.same_case_confirmed === 'boolean' &&
    typeof value.reviewed === 'boolean'
  );
}

function isKeptFile(value: unknown): value is KeptFile {
  return isObject(value) && typeof value.name === 'string' && typeof value.type === 'string' && typeof value.lastModified === 'number' && value.bytes instanceof ArrayBuffer;
}

// The input a stored value holds for this tab, or null: another tab's, one past its
// lifetime, or anything not of the kept shape (a page of another version wrote it, or
// something else did) is not taken.
export function storedInputFor(value: unknown, tab: string, now: number): KeptInput | null {
  if (!isObject(value) || value.tab !== tab || typeof value.savedAt !== 'number' || isStale(value.savedAt, now)) return null;
  const input = value.input;
  if (!isObject(input) || typeof input.raw !== 'string' || !isDraft(input.draft)) return null;
  if (input.sourceFileName !== null && typeof input.sourceFileName !== 'string') return null;
  if (!Array.isArray(input.files) || !input.files.every(isKeptFile)) return null;
  return { raw: input.raw, sourceFileName: input.sourceFileName, draft: input.draft, files: input.files };
}

export function isStale(savedAt: number, now: number): boolean {
  return !(now - savedAt <= KEPT_INPUT_LIFETIME_MS && savedAt <= now);
}

// The input the page opened at the new address starts with. What was not read yet is read
// once the input panel stands: the files, or the photos no OCR read.
export function carriedInput(input: KeptInput): RestoredInput {
  const files = input.files.map((file) => new File([file.bytes], file.name, { type: file.type, lastModified: file.lastModified }));
  const unreadPhotos = input.draft.method === 'IMAGE' && input.draft.artifacts.length > 0 && input.draft.ocr.length === 0;
  const held: HeldInput | null = files.length > 0 || unreadPhotos ? { files, why: 'CARRIED' } : null;
  return { raw: input.raw, filename: input.sourceFileName, draft: input.draft, held };
}
