// The back end's notes on a report it could read only in part, in the page's language. The
// parser writes its notes in Vietnamese, which the data texts translate like any other; the
// fragment reader writes its one note in English. A note no table knows (a code such as
// MULTIPLE_PANICS_NO_FIELD_MERGE, which reads the same in every language) shows as it came.
import { inBoth, type Translator } from '../i18n/localization';

const FRAGMENT_NOTE = inBoth(
  'PARTIAL_TEXT_FRAGMENT: Literal fields only; malformed/truncated input remains Unsupported. Not a verified raw Dorer report.',
  'PARTIAL_TEXT_FRAGMENT: Chỉ đọc các trường nguyên văn; đầu vào sai định dạng/bị cắt vẫn là Unsupported. Không phải report Dorer gốc đã xác minh.',
);

export function warningText(t: Translator, warning: string): string {
  if (warning === FRAGMENT_NOTE.en) return t.phrase(FRAGMENT_NOTE.en, FRAGMENT_NOTE.vi);
  return t.data(warning);
}
