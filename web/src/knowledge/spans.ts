// Byte spans that the back end reports are UTF-8 offsets into the panic text. A span counts
// only when those bytes decode, strictly, to exactly the raw text the back end gives for
// it: a span out of range, inside a character or over other text is ignored.
import { isSafeWhole, memoByText } from './values';

const encoder = new TextEncoder();
const strictDecoder = new TextDecoder('utf-8', { fatal: true });

export const utf8Of = memoByText((text) => encoder.encode(text));

export function utf8Length(text: string): number {
  return utf8Of(text).length;
}

// The text at [start, end) of the panic text, or null when the span is not a whole one.
export function textAtSpan(text: string, start: unknown, end: unknown, limit?: number): string | null {
  if (!isSafeWhole(start) || !isSafeWhole(end)) return null;
  const bytes = utf8Of(text);
  const upper = limit === undefined ? bytes.length : Math.min(limit, bytes.length);
  if (start < 0 || start >= end || end > upper) return null;
  try {
    return strictDecoder.decode(bytes.subarray(start, end));
  } catch {
    return null;
  }
}

export function spanHolds(text: string, start: unknown, end: unknown, raw: unknown, limit?: number): boolean {
  return typeof raw === 'string' && textAtSpan(text, start, end, limit) === raw;
}
