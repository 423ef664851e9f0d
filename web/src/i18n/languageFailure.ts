// What the language menu says when the texts of a chosen language did not come: the data
// file's code when the program answered for the page, or, when no program did, the line
// that says so in the page's language (the same as the footer's), which goes once the
// program answers again.
import { programAbsenceLine, type ProgramPresence } from '../bridge';
import type { DataFailureCode } from '../pageData';
import { phrase } from './localization';

export type LanguageFailure = DataFailureCode | 'PROGRAM_AWAY';

export function languageFailureLine(lang: string, failure: LanguageFailure | null, presence: ProgramPresence): string | null {
  if (failure === null) return null;
  if (failure === 'PROGRAM_AWAY') return programAbsenceLine(lang, presence);
  return `${phrase(lang, 'The language texts could not be loaded', 'Không tải được văn bản của ngôn ngữ này')} (${failure})`;
}
