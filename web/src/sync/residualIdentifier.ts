// The page's last look for identifiers before an event leaves for the back end: the same
// categories in the same order as the back end's scan, so that a text the page lets through
// is normally not refused there. Every step runs in time linear in the text: the e-mail
// search is anchored on each "@" (the pattern run as a search goes quadratic on a long run
// of address characters), and the serial pattern matches its blank run once.

export type IdentifierKind = 'IMEI' | 'UDID' | 'EMAIL' | 'PHONE' | 'SERIAL';

const IMEI_CANDIDATE = /(?<![0-9A-Za-z])(\d{15})(?![0-9A-Za-z])/g;
const UDID_HEX_40 = /(?<![0-9a-fA-F])[0-9a-fA-F]{40}(?![0-9a-fA-F])/;
const UDID_8_16 = /(?<![0-9A-Fa-f])[0-9A-Fa-f]{8}-[0-9A-Fa-f]{16}(?![0-9A-Fa-f])/;
const PHONE = /(?<![0-9A-Za-z.])(?:\+84|0)(?:3|5|7|8|9)\d{8}(?![0-9A-Za-z])/;
// `\s*(?:[:=]|is)?\s*` written as `\s*(?:(?:[:=]|is)\s*)?`: the same matches, one blank run.
const SERIAL = /(?:serial(?:[ _-]?number)?|srlnum|srnm)["']?\s*(?:(?:[:=]|is)\s*)?["']?[A-Z0-9]{8,14}(?![A-Z0-9])/iu;

// Every second digit from the right, starting with the second, is doubled (9 taken off a
// double above 9); the digits pass when the sum is divisible by 10.
export function luhnValid(digits: string): boolean {
  let sum = 0;
  for (let i = digits.length - 1, doubled = false; i >= 0; i -= 1, doubled = !doubled) {
    let d = digits.charCodeAt(i) - 48;
    if (doubled) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
    sum += d;
  }
  return sum % 10 === 0;
}

// ---- e-mail: (?iu)[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,} --------------------------------
// Case-insensitive with Unicode folding, [A-Z] also takes U+017F (long s) and U+212A
// (Kelvin sign), which fold to ASCII letters.
function foldedLetter(code: number): string | null {
  if (code >= 97 && code <= 122) return String.fromCharCode(code);
  if (code >= 65 && code <= 90) return String.fromCharCode(code + 32);
  if (code === 0x017f) return 's';
  if (code === 0x212a) return 'k';
  return null;
}
const isDigit = (code: number) => code >= 48 && code <= 57;
const isLocalChar = (code: number) =>
  foldedLetter(code) !== null || isDigit(code) || code === 46 || code === 95 || code === 37 || code === 43 || code === 45;
const isDomainChar = (code: number) => foldedLetter(code) !== null || isDigit(code) || code === 46 || code === 45;

// Where the address whose "@" stands at `at` ends: after the letters that follow the last dot
// with two letters or more after it (and something before it); null when there is none.
function addressEnd(text: string, at: number): number | null {
  let end: number | null = null;
  for (let i = at + 1; i < text.length && isDomainChar(text.charCodeAt(i)); i += 1) {
    if (text.charCodeAt(i) !== 46 || i === at + 1) continue;
    let j = i + 1;
    while (j < text.length && foldedLetter(text.charCodeAt(j)) !== null) j += 1;
    if (j - (i + 1) >= 2) end = j;
  }
  return end;
}

const MAKER_LABELS = ['.apple', '.appie', '.app1e'];

// root@ + [A-Za-z0-9.-]+ + . + the maker's name (or its l misread as i or 1) + .com, any case.
function isBuildHostAddress(address: string): boolean {
  let folded = '';
  for (let i = 0; i < address.length; i += 1) {
    const code = address.charCodeAt(i);
    const letter = foldedLetter(code);
    if (letter !== null) folded += letter;
    else if (code < 0x80) folded += address[i];
    else return false;
  }
  if (!folded.startsWith('root@') || !folded.endsWith('.com')) return false;
  const host = folded.slice('root@'.length, folded.length - '.com'.length);
  return MAKER_LABELS.some(
    (label) => host.length > label.length && host.endsWith(label) && /^[a-z0-9.-]+$/.test(host.slice(0, -label.length)),
  );
}

// The first address, left to right (each search starting where the last match ended), that
// is not the build host's. The local parts before successive "@"s never overlap.
function hasReportableEmail(text: string): boolean {
  let from = 0;
  for (let at = text.indexOf('@', from); at !== -1; at = text.indexOf('@', at + 1)) {
    if (at < from) continue;
    let begin = at;
    while (begin > from && isLocalChar(text.charCodeAt(begin - 1))) begin -= 1;
    if (begin === at) continue;
    const end = addressEnd(text, at);
    if (end === null) continue;
    if (!isBuildHostAddress(text.slice(begin, end))) return true;
    from = end;
  }
  return false;
}

export function findResidualIdentifier(text: string): IdentifierKind | null {
  for (const match of text.matchAll(IMEI_CANDIDATE)) {
    if (luhnValid(match[1])) return 'IMEI';
  }
  if (UDID_HEX_40.test(text) || UDID_8_16.test(text)) return 'UDID';
  if (hasReportableEmail(text)) return 'EMAIL';
  if (PHONE.test(text)) return 'PHONE';
  if (SERIAL.test(text)) return 'SERIAL';
  return null;
}
