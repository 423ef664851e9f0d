// Rules of the owner's knowledge workspace: the batch limits the page enforces before a
// batch reaches the back end, the text lookups with their fallbacks, the export object and
// which artifact is shown.
import { programAbsenceLine, programAbsenceOf } from '../../bridge';
import { dictionaryText } from '../../i18n/localization';
import { listOf, objectOf, textOf, type Fields } from '../../reading/replyFields';

export const MAX_BATCH_INPUTS = 32;
export const MAX_INPUT_BYTES = 2 * 1024 * 1024;
export const MAX_BATCH_BYTES = 16 * 1024 * 1024;
export const DEFAULT_PASTE_NAME = 'pasted-log.txt';
export const EXPORT_FILE = 'Velkora-Dorer-report.json';

export interface BatchInput {
  filename: string;
  raw_text: string;
}

export interface ChosenFile {
  name: string;
  size: number;
  bytes: () => Promise<ArrayBuffer>;
}

// The page's own failures travel as these codes; the back end's codes pass unchanged.
export class PageFailure extends Error {}

const encoder = new TextEncoder();
export function utf8Length(text: string): number {
  return encoder.encode(text).length;
}

// Strict UTF-8: any invalid sequence refuses the file; a leading byte-order mark is dropped.
export function decodeStrictUtf8(bytes: ArrayBuffer): string | null {
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

// The inputs after adding the chosen files, all of them or none.
export async function addFiles(current: readonly BatchInput[], files: readonly ChosenFile[]): Promise<BatchInput[]> {
  if (current.length + files.length > MAX_BATCH_INPUTS || files.some((file) => file.size > MAX_INPUT_BYTES)) {
    throw new PageFailure('files');
  }
  const added: BatchInput[] = [];
  for (const file of files) {
    const text = decodeStrictUtf8(await file.bytes());
    if (text === null) throw new PageFailure('files');
    added.push({ filename: file.name, raw_text: text });
  }
  const total = [...current, ...added].reduce((sum, input) => sum + utf8Length(input.raw_text), 0);
  if (total > MAX_BATCH_BYTES) throw new PageFailure('files');
  return [...current, ...added];
}

// The inputs after adding a paste, or null when a page limit refuses it.
export function addPaste(current: readonly BatchInput[], paste: string, filename: string): BatchInput[] | null {
  if (current.length >= MAX_BATCH_INPUTS || utf8Length(paste) > MAX_INPUT_BYTES) return null;
  return [...current, { filename: filename === '' ? DEFAULT_PASTE_NAME : filename, raw_text: paste }];
}

export function exportObject(batch: unknown, inventory: unknown): Record<string, unknown> {
  return { batch: batch ?? null, inventory, original_image_bytes_included: false, repair_verified: false };
}

export function failureCode(failure: unknown): string {
  if (failure instanceof PageFailure) return failure.message;
  const absence = programAbsenceOf(failure);
  if (absence !== null) return absence;
  if (typeof failure === 'string') return failure;
  if (failure instanceof Error) return failure.message;
  return String(failure);
}

// A key found nowhere reads as the generic failure; an empty text is shown empty.
export function pText(lang: string, key: string): string {
  return dictionaryText(lang, key) ?? dictionaryText(lang, 'p.error.generic') ?? '';
}

// The same lookup where an empty text also falls back (the guided and research views).
export function pTextOrGeneric(lang: string, key: string): string {
  return dictionaryText(lang, key) || (dictionaryText(lang, 'p.error.generic') ?? '');
}

// A program that did not answer is said as such, whatever the view's own texts are.
export function errorText(lang: string, code: string): string {
  return programAbsenceLine(lang, code) ?? pTextOrGeneric(lang, `p.error.${code}`);
}

export function emptyInventory(): Fields {
  return { artifacts: [], sources: [], boards: [], assets: [], points: [], readiness: [], measurements: [] };
}

export function recordsOf(value: unknown, field: string): Fields[] {
  return listOf(objectOf(value)?.[field])
    .map(objectOf)
    .filter((entry): entry is Fields => entry !== null);
}

export function selectedArtifact(inventory: Fields, batch: Fields | null, sha: string): Fields | null {
  if (sha === '') return null;
  return (
    recordsOf(inventory, 'artifacts').find((a) => textOf(a.sha256) === sha) ??
    recordsOf(batch, 'observations').find((a) => textOf(a.sha256) === sha) ??
    null
  );
}

export function firstObservationSha(batch: unknown): string {
  return textOf(recordsOf(batch, 'observations')[0]?.sha256);
}

export function shownOrUnknown(value: unknown, unknown: string): string {
  if (value === undefined || value === null || value === '') return unknown;
  return typeof value === 'string' ? value : JSON.stringify(value);
}
