// The back end's notes on a report it could read only in part, in both languages. The
// parser writes its notes in Vietnamese and the fragment reader its note in English; the
// expert view shows each in the page's language. A note not listed here (a code such as
// MULTIPLE_PANICS_NO_FIELD_MERGE, which reads the same in every language) shows as it came.
import { inBoth, type Bilingual, type Translator } from '../i18n/localization';

const FIXED: readonly Bilingual[] = [
  inBoth(
    'Object 2 (the Dorer report body) could not be parsed -- only the metadata of object 1 was recovered. This file cannot be diagnosed.',
    'Object 2 (nội dung report Dorer) không parse được -- chỉ khôi phục được metadata ở object 1. Không thể chẩn đoán từ file này.',
  ),
  inBoth(
    'The file format was not recognised. It is not valid JSON and holds none of the fields of an older text panic log.',
    'Không nhận diện được định dạng file. Không phải JSON hợp lệ và không tìm thấy các trường panic log dạng text cũ.',
  ),
  inBoth('No panic string was found in the file.', 'Không tìm thấy panic string trong file.'),
  inBoth(
    'The file has no "Dorer String:" line -- the panic text is read from the "dorer(" line on.',
    'File không có dòng "Dorer String:" -- đọc nội dung panic bắt đầu từ dòng "dorer(".',
  ),
  inBoth('The device model/identifier could not be determined from the file.', 'Không xác định được model/identifier máy từ file.'),
  inBoth('The iOS version could not be determined from the file.', 'Không xác định được phiên bản iOS từ file.'),
  inBoth(
    'PARTIAL_TEXT_FRAGMENT: Literal fields only; malformed/truncated input remains Unsupported. Not a verified raw Dorer report.',
    'PARTIAL_TEXT_FRAGMENT: Chỉ đọc các trường nguyên văn; đầu vào sai định dạng/bị cắt vẫn là Unsupported. Không phải report Dorer gốc đã xác minh.',
  ),
];

// The one note that carries a number: how many JSON values the file held.
const MANY_VALUES = /^File chứa (\d+) JSON object, chỉ dùng 2 object đầu tiên\.$/u;

function warningInBoth(warning: string): Bilingual {
  const fixed = FIXED.find((texts) => texts.vi === warning || texts.en === warning);
  if (fixed) return fixed;
  const many = MANY_VALUES.exec(warning);
  if (many) return inBoth(`The file holds ${many[1]} JSON objects; only the first 2 are used.`, warning);
  return inBoth(warning, warning);
}

export function warningText(t: Translator, warning: string): string {
  const texts = warningInBoth(warning);
  return t.phrase(texts.en, texts.vi);
}
