// Finding a literal token of a dataset row in a panic text. Pasted text must hold the
// token as written, blanks aside; OCR text may differ only inside closed glyph classes
// (0/O/o, 1/I/l/|/i, a slash read as V), and such a find is marked.
import { escapePattern, literalSource } from './wording';
import { memoByText, objectOrNull, type Report } from './values';

export interface LiteralFind {
  raw: string;
  start_utf16: number;
  end_utf16: number;
  source: 'PARSED_DORER_STRING';
  ocr_tolerant?: true;
}

const WORD_CHAR = /[A-Za-z0-9_]/;

export function isOcrLikeInput(report: Report): boolean {
  return objectOrNull(report.ocr_observation) !== null || report.format === 'OCR' || report.source_type === 'USER_INTERPRETATION';
}

export function blankTolerantPattern(text: string): string {
  return literalSource(text, (chunk) => escapePattern(chunk).replace(/ +/g, '\\s*'));
}

const SLASH_GROUP = '(?:\\\\\\/|[\\\\\\/V|])';

function ocrChunk(chunk: string): string {
  let out = '';
  for (let i = 0; i < chunk.length; i += 1) {
    const ch = chunk[i];
    if (/\s/.test(ch)) {
      while (i + 1 < chunk.length && /\s/.test(chunk[i + 1])) i += 1;
      out += '\\s*';
    } else if (ch === '\\' && chunk[i + 1] === '/') {
      out += SLASH_GROUP;
      i += 1;
    } else if (ch === '/' || ch === '\\') {
      out += SLASH_GROUP;
    } else if ('Il1|i'.includes(ch)) {
      out += '[Il1|i]';
    } else if ('Oo0'.includes(ch)) {
      out += '[Oo0]';
    } else {
      out += escapePattern(ch);
    }
  }
  return out;
}

export function ocrTolerantPattern(text: string): string {
  return literalSource(text, ocrChunk);
}

interface CompiledToken {
  exact: RegExp;
  tolerant: RegExp | null;
  checkLeft: boolean;
}

const compiled = new Map<string, CompiledToken>();

// Patterns of a token, compiled the first time the token is seen. The datasets compile
// theirs when they are first read (see `compileTokens`), not token by token mid-match.
function compiledToken(token: string): CompiledToken {
  const known = compiled.get(token);
  if (known) return known;
  const trimmed = token.trim();
  const left = trimmed !== '' && WORD_CHAR.test(trimmed[0]);
  const right = trimmed !== '' && WORD_CHAR.test(trimmed[trimmed.length - 1]);
  const before = left ? '(?<![A-Za-z0-9_])' : '';
  const after = right ? '(?![A-Za-z0-9_])' : '';
  const exact = new RegExp(before + blankTolerantPattern(trimmed) + after, 'gi');
  // In the tolerant search a capital V right after a letter may be a misread slash, so
  // the left condition is checked by hand (a case-insensitive pattern cannot ask for "V").
  const tolerant = trimmed.length >= 6 ? new RegExp(ocrTolerantPattern(trimmed) + after, 'gi') : null;
  const entry = { exact, tolerant, checkLeft: left };
  compiled.set(token, entry);
  return entry;
}

export function compileTokens(tokens: Iterable<string>): void {
  for (const token of tokens) compiledToken(token);
}

function leftBoundaryHolds(text: string, at: number): boolean {
  if (at === 0 || !WORD_CHAR.test(text[at - 1])) return true;
  return text[at - 1] === 'V' && at >= 2 && /[A-Za-z]/.test(text[at - 2]);
}

function find(raw: string, at: number, tolerant: boolean): LiteralFind {
  const item: LiteralFind = { raw, start_utf16: at, end_utf16: at + raw.length, source: 'PARSED_DORER_STRING' };
  if (tolerant) item.ocr_tolerant = true;
  return item;
}

// Finds already made in a text, by token and tolerance: several rows of the datasets
// search the same token (the SMC gate of every sensor-value rule asks for "SMC DORER").
const findsIn = memoByText(() => new Map<string, LiteralFind | null>());

export function findLiteralToken(text: string, token: string, ocrTolerance: boolean): LiteralFind | null {
  if (typeof text !== 'string' || typeof token !== 'string' || token.trim() === '') return null;
  const finds = findsIn(text);
  const key = (ocrTolerance ? 'T' : 'E') + token;
  if (finds.has(key)) {
    const known = finds.get(key) ?? null;
    return known && { ...known };
  }
  const found = searchToken(text, token, ocrTolerance);
  finds.set(key, found);
  return found && { ...found };
}

function searchToken(text: string, token: string, ocrTolerance: boolean): LiteralFind | null {
  const { exact, tolerant, checkLeft } = compiledToken(token);
  exact.lastIndex = 0;
  const hit = exact.exec(text);
  if (hit) return find(hit[0], hit.index, false);
  if (!ocrTolerance || !tolerant) return null;
  tolerant.lastIndex = 0;
  for (let m = tolerant.exec(text); m; m = tolerant.exec(text)) {
    if (!checkLeft || leftBoundaryHolds(text, m.index)) return find(m[0], m.index, true);
    tolerant.lastIndex = m.index + 1;
  }
  return null;
}
