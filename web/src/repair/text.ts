// Text helpers of the repair and sync views. Lengths and cuts count UTF-16 code units, as
// the page's strings do.

// The first `max` code units, never ending on the high half of a surrogate pair: the back
// end's JSON reader refuses a lone surrogate, so half an emoji at a cut would sink a whole
// event. The text stays within `max`.
export function cutUnits(text: string, max: number): string {
  if (text.length <= max) return text;
  let end = Math.max(0, Math.floor(max));
  const last = end > 0 ? text.charCodeAt(end - 1) : 0;
  if (last >= 0xd800 && last <= 0xdbff) end -= 1;
  return text.slice(0, end);
}

// A text as one line of single blanks, in one Unicode form: how a label reads whatever the
// spaces and composition it was typed with.
export function collapsedText(text: string): string {
  return text.normalize('NFC').replace(/\s+/g, ' ').trim();
}

// The key that tells two labels one: the collapsed text in lower case.
export function labelKey(text: string): string {
  return collapsedText(text).toLowerCase();
}

// A text closed as a sentence: a full stop added only where it does not already end in a
// full stop, a question or exclamation mark, or an ellipsis.
export function asSentence(text: string): string {
  const trimmed = text.trimEnd();
  return /[.!?…]$/u.test(trimmed) ? trimmed : `${trimmed}.`;
}

// A value as text: strings as they are, numbers and booleans in their usual form,
// anything else (missing, objects, lists) as the empty text.
export function asText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean' || typeof value === 'bigint') return String(value);
  return '';
}

// Whole words of any script: a letter, digit or underscore on either side breaks the word.
// Sources are pattern syntax valid under the Unicode flag.
export function wordsPattern(sources: readonly string[], flags = 'iu'): RegExp {
  return new RegExp(`(?<![\\p{L}\\p{N}_])(?:${sources.join('|')})(?![\\p{L}\\p{N}_])`, flags);
}

// Freezes a memoised result, so that one view cannot change it under another. The result
// may hold dataset records (bench notes); those are never changed either.
export function freezeDeep<T>(value: T): T {
  if (typeof value !== 'object' || value === null || Object.isFrozen(value)) return value;
  Object.freeze(value);
  for (const inner of Object.values(value as object)) freezeDeep(inner);
  return value;
}

// A cache keyed by two objects, held no longer than either of them: the memo of a pure
// function of two read-only records.
export function pairCache<A extends object, B extends object, V>(): (a: A, b: B, make: () => V) => V {
  const outer = new WeakMap<A, WeakMap<B, V>>();
  return (a, b, make) => {
    let inner = outer.get(a);
    if (!inner) {
      inner = new WeakMap();
      outer.set(a, inner);
    }
    if (inner.has(b)) return inner.get(b) as V;
    const value = make();
    inner.set(b, value);
    return value;
  };
}
