// The back end's notes on a report it could read only in part, in the page's language. The
// parser writes its notes in Vietnamese, which the data texts translate like any other; the
// fragment reader writes its one note in English. A note no table knows (a code such as
// MULTIPLE_PANICS_NO_FIELD_MERGE, which reads the same in every language) shows as it came.
import { inBoth, warningKeyFor, type Translator } from '../i18n/localization';
import { PANICS_NOT_MERGED, REPORTS_NOT_MERGED } from '../knowledge/values';
import { severalReportsLine } from './severalReports';

const FRAGMENT_NOTE = inBoth(
  'PARTIAL_TEXT_FRAGMENT: Literal fields only; malformed/truncated input remains Unsupported. Not a verified raw Dorer report.',
  'PARTIAL_TEXT_FRAGMENT: Chỉ đọc các trường nguyên văn; đầu vào sai định dạng/bị cắt vẫn là Unsupported. Không phải report Dorer gốc đã xác minh.',
);

export function warningText(t: Translator, warning: string): string {
  if (warning === FRAGMENT_NOTE.en) return t.phrase(FRAGMENT_NOTE.en, FRAGMENT_NOTE.vi);
  return t.data(warning);
}

export interface ShownReading {
  // The text holds several reports (the back end's judgement).
  several: boolean;
  // The view shows a model of the report.
  modelShown: boolean;
}

// The notes a view lists, each in the page's language and each once. Of a text of several
// reports the back end's marks say what the page says of it everywhere, not their codes; a
// model the view shows is not also said to be undetermined.
export function shownWarnings(t: Translator, warnings: readonly string[], { several, modelShown }: ShownReading): string[] {
  const texts = warnings
    .filter((warning) => !(modelShown && warningKeyFor(warning) === 'warn.model'))
    .map((warning) => (several && (warning === REPORTS_NOT_MERGED || warning === PANICS_NOT_MERGED) ? severalReportsLine(t.lang) : warningText(t, warning)));
  return [...new Set(texts)];
}
