// Where the system's texts say "Dorer", real reports say "panic" ("SMC PANIC", "AOP panic").
// Every pattern the page runs over report text is built through this module, so each
// occurrence of the word also matches "panic" written in the same capitalisation.

const DORER = /dorer/gi;
const PANIC = 'panic';

// "panic" with the letter case of the given spelling of "dorer", letter by letter.
function panicLike(dorer: string): string {
  let out = '';
  for (let i = 0; i < PANIC.length; i += 1) {
    const lower = dorer[i] === dorer[i].toLowerCase();
    out += lower ? PANIC[i] : PANIC[i].toUpperCase();
  }
  return out;
}

// A regular-expression source in which every "dorer" also accepts "panic".
export function withPanicWording(source: string): string {
  return source.replace(DORER, (word) => `(?:${word}|${panicLike(word)})`);
}

export function reportPattern(source: string, flags = ''): RegExp {
  return new RegExp(withPanicWording(source), flags);
}

// A pattern source for a literal text, each piece turned into pattern syntax by `piece`;
// an occurrence of "dorer" becomes the alternation of both wordings, each turned the same
// way (so that glyph-tolerant forms stay glyph-tolerant).
export function literalSource(text: string, piece: (chunk: string) => string): string {
  let out = '';
  let last = 0;
  for (const match of text.matchAll(DORER)) {
    const at = match.index ?? 0;
    out += piece(text.slice(last, at));
    out += `(?:${piece(match[0])}|${piece(panicLike(match[0]))})`;
    last = at + match[0].length;
  }
  return out + piece(text.slice(last));
}

const SPECIAL = /[.*+?^${}()|[\]\\/-]/g;

export function escapePattern(text: string): string {
  return text.replace(SPECIAL, '\\$&');
}

// A case-sensitive containment test that honours both wordings.
export function containsWording(haystack: string, needle: string): boolean {
  if (!/dorer/i.test(needle)) return haystack.includes(needle);
  return reportPattern(escapePattern(needle)).test(haystack);
}
