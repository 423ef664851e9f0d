// What the language menu says when the texts of a chosen language did not come: the data
// file's code when the program answered for the page, or, when no program did, the line
// that says so in the page's language (the same as the footer's), which goes once the
// program answers again.
import type { ProgramPresence } from '../bridge';
import { dataFailureShown, type DataFailure } from '../servedData';
import { inBoth } from './localization';

export type LanguageFailure = DataFailure;

const COULD_NOT_LOAD = inBoth('The language texts could not be loaded', 'Không tải được văn bản của ngôn ngữ này');

export function languageFailureLine(lang: string, failure: LanguageFailure | null, presence: ProgramPresence): string | null {
  return dataFailureShown(lang, failure, presence, COULD_NOT_LOAD)?.line ?? null;
}
