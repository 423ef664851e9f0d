// A failed action's line in the page's language: first what went wrong and what is taken,
// then, where the failure came with a code, the code in a details line after the panel's
// own words. The panels hold a failure as its text: a code the page raised itself as
// "Error: CODE" (with the decoder's words after a colon, where it has them), a sentence the
// page raised itself as "Error: " and the sentence, a code the back end answered as it came,
// any other text (a parser's message) as it is.
import type { TextKey, Translator } from '../../i18n/localization';

const RAISED = /^Error: ([\s\S]*)$/;
const CODE = /^([A-Z][A-Z0-9_]*)(?:: ([\s\S]*))?$/;

// The codes whose failure the page can say: what went wrong, and what is taken.
const SENTENCES: Readonly<Record<string, TextKey>> = {
  CASE_REQUIRED: 'failure.CASE_REQUIRED',
  PNG_JPEG_ONLY: 'failure.PNG_JPEG_ONLY',
  PNG_JPEG_64MB: 'failure.PNG_JPEG_64MB',
  INVALID_IMAGE: 'failure.INVALID_IMAGE',
  PREVIEW_FAILED: 'failure.PREVIEW_FAILED',
  IMAGE_LIMIT: 'failure.IMAGE_LIMIT',
  JPEG_EXIF_UNSUPPORTED: 'failure.JPEG_EXIF_UNSUPPORTED',
  DUPLICATE_IMAGE: 'failure.DUPLICATE_IMAGE',
  PACK_LIMIT: 'failure.PACK_LIMIT',
};

// The page raises one code in a sense of its own: the same photo twice in one choice, where
// the back end's code says the photo is in the atlas already.
const RAISED_SENTENCES: Readonly<Record<string, TextKey>> = {
  DUPLICATE_IMAGE: 'failure.DUPLICATE_IMAGE_CHOSEN',
};

export interface FailureLineText {
  // What went wrong and what is taken, or null when the page cannot say it.
  sentence: string | null;
  // The code (and the decoder's words), or the failure's own text; empty when there is none.
  details: string;
  // The details are a code.
  coded: boolean;
}

function codeSentence(code: string, raised: boolean): TextKey | null {
  if (raised && Object.hasOwn(RAISED_SENTENCES, code)) return RAISED_SENTENCES[code];
  return Object.hasOwn(SENTENCES, code) ? SENTENCES[code] : null;
}

export function failureLineText(t: Pick<Translator, 'text'>, failure: string): FailureLineText {
  const raised = RAISED.exec(failure);
  const body = raised ? raised[1].trim() : failure;
  const coded = CODE.exec(body);
  if (coded) {
    const key = codeSentence(coded[1], raised !== null);
    return { sentence: key === null ? null : t.text(key), details: body, coded: true };
  }
  // A sentence the page raised is said as it is, in the page's language already.
  if (raised) return { sentence: body, details: '', coded: false };
  return { sentence: null, details: body, coded: false };
}
