// What identifies the report a reading shows, and whether two readings show one report: the
// repair session and the case journal know a report by this, never by its panic text as
// read. A phone screenshot read by OCR shows the report a paste shows with some glyphs
// misread (a kernel address's 0 as O, "a1c" as "alc", "TG0B" as "TGOB") and line breaks
// where the screen wrapped, so its text hashes apart from the paste's; its identity does not.
//
// The fields are those the back end's report count compares, read from what the reply
// carries: the incident identifier and the model the report writes (its `product`, which the
// reader alone fills), and from the panic text its panic line (cpu, caller
// address, message), its watchdog's service, time-out and crash count, its missing sensors,
// its boot session and kernel slide. Values are folded as the count folds them (the letters
// O, I, L, S and B that OCR reads for 0, 1, 1, 5 and 8); a value cut or damaged (an
// identifier short of its glyphs, an address with a glyph no hex number has) is not read, so
// it never tells two readings apart. The reply's `timestamp` is left out: it is the header's
// time, or the body's where no header was read, and real reports write those seconds apart.
import { dorerTextOf, holdsSeveralReports, objectOf, ocrObservationOf, textOf, type Report } from '../knowledge/values';

export type IdentityField = 'incident' | 'product' | 'cpu' | 'caller' | 'message' | 'service' | 'seconds' | 'crashes' | 'sensors' | 'boot' | 'slide';

export type ReportIdentity = Partial<Record<IdentityField, string>>;

export const IDENTITY_FIELDS: readonly IdentityField[] = ['incident', 'product', 'cpu', 'caller', 'message', 'service', 'seconds', 'crashes', 'sensors', 'boot', 'slide'];

// ---- reading -------------------------------------------------------------------------------

// Glyphs as a number reads them: upper case, the letters OCR reads for digits folded.
function folded(glyphs: string): string {
  return glyphs.toUpperCase().replace(/O/g, '0').replace(/[IL]/g, '1').replace(/S/g, '5').replace(/B/g, '8');
}

const isHex = (glyphs: string): boolean => /^[0-9A-F]+$/.test(glyphs);

// 32 hex glyphs through the hyphens, blanks and line breaks of a wrapped identifier.
function identifierOf(raw: string): string | undefined {
  const glyphs = folded(raw.replace(/[-\s]/g, ''));
  return glyphs.length === 32 && isHex(glyphs) ? glyphs : undefined;
}

// A name or a message as it is compared: blanks dropped, lower case, quotes straight, our
// word for a panic as the report's, and the letters OCR takes for digits as those digits.
function wordKey(words: string): string {
  return words
    .replace(/\s+/g, '')
    .toLowerCase()
    .replace(/'/g, '"')
    .replace(/dorer/g, 'panic')
    .replace(/o/g, '0')
    .replace(/[li|]/g, '1');
}

const DIGIT = '[0-9OISBL]';
// A panic line's opener up to its caller, also with its bracket lost or misread
// ("panictepu 1 caller", "pan1c"); its cpu may be a glyph no number has, and is then unknown.
const PANIC_LINE = /(?:dorer|pan[i1l|]c)\s*(?:\(\s*c?|[^\s\w]\s*[a-z]?|[a-z]{1,2})pu\s+(\S{1,3})\s*caller\b/i;
const PRODUCT = new RegExp(`^\\s*i(phone|pad)\\s*(${DIGIT}+)\\s*,\\s*(${DIGIT}+)\\s*$`, 'i');
const CHECK_IN = new RegExp(
  `no\\s+successfu[l1i|]\\s+check[\\s-]?ins?\\s+from\\s+([a-z][\\w.-]*)(?:\\s*\\(\\s*(${DIGIT}+)\\s+induced|\\s+in\\s+(${DIGIT}+)\\s+seconds)`,
  'i',
);
const SERVICE_LINE = new RegExp(`(?<![\\w])service\\s*:\\s*([a-z][\\w.-]*)\\s*\\(\\s*(${DIGIT}+)\\s+induced`, 'i');
const SENSOR_MARKER = /(?<![\w])missing\s+sensor\s*\(\s*s\s*\)\s*[:;]/i;
const BOOT_KEY = /(?<![\w])boot\s+(?:session\s+)?uuid\s*[:;]\s*/i;
const SLIDE_KEY = /(?<![\w])kernel\s+slide\s*[:;]\s*/i;
// The sensors a missing-sensor list names as the back end's vocabulary writes them, folded:
// a name read with O for 0 ("TGOB") is still one of them.
const KNOWN_SENSORS = new Set(['TG0B', 'TG1B', 'TG0V', 'Prs0', 'mic1', 'mic2'].map(folded));

// A hex number at `at` ("0x" or OCR's "Ox", then its glyphs), folded, without "0x", and where
// it ends; none when it holds a glyph no hex number has or `closing` does not follow it.
function hexAt(text: string, at: number, closing: string | null): { value: string; end: number } | null {
  const m = /^\s*[0oO][xX]([0-9A-Za-z]+)[ \t]*/.exec(text.slice(at, at + 64));
  if (!m) return null;
  const value = folded(m[1]);
  if (!isHex(value)) return null;
  let end = at + m[0].length;
  if (closing !== null) {
    if (text[end] !== closing) return null;
    end += 1;
  } else if (end < text.length && !/[\s\\",]/.test(text[end])) {
    return null;
  }
  return { value, end };
}

// Past the closing bracket and colon of a caller address that does not read as one: what the
// panic line says stands after it all the same.
function pastDamagedAddress(text: string, at: number): number | null {
  const m = /^[^()":\\]{0,40}?[)}\]][ \t]*:/.exec(text.slice(at, at + 48));
  return m ? at + m[0].length - 1 : null;
}

// What the panic line says after its address, to its line's end (a real one or an escape) or
// a quote, and no further than a glyph a kernel never writes (a poster's words, an ellipsis).
function messageAt(text: string, at: number): string {
  const m = /^[ \t:]*((?:(?!\\[nrt]|\.\.\.)[^\n\r"\u0080-\uffff])*)/.exec(text.slice(at, at + 4096));
  return m ? wordKey(m[1]) : '';
}

function serviceKey(name: string): string {
  return wordKey(name.replace(/^com\.apple\./i, '').replace(/[.-]+$/, ''));
}

const namesASensor = (word: string): boolean => word.length >= 3 && /^[A-Za-z]/.test(word) && (/\d/.test(word) || KNOWN_SENSORS.has(folded(word)));

// The names of a missing-sensor list after its marker, to its line's end (the list may stand
// alone on the next line, where a screen wrapped it) or to a word that names no sensor.
function sensorsAt(text: string, at: number): string {
  const names: string[] = [];
  const rest = text.slice(at, at + 1024);
  const lines = rest.split(/\n|\\n/);
  const line = lines[0].trim() === '' && lines.length > 1 ? lines[1] : lines[0];
  for (const word of line.split(/[ \t,\r]+/)) {
    if (word === '') continue;
    const name = /^\w+/.exec(word)?.[0] ?? '';
    if (!namesASensor(name) || word.slice(name.length).startsWith(':')) break;
    names.push(folded(name));
    if (name.length !== word.length) break;
  }
  return names.join(' ');
}

// "iPhone12,5" as "IPHONE12,5", OCR's "iPhonel2,5" alike.
function productOf(raw: string): string | undefined {
  const m = PRODUCT.exec(raw);
  return m ? `I${m[1].toUpperCase()}${folded(m[2])},${folded(m[3])}` : undefined;
}

function panicLineFields(text: string, identity: ReportIdentity): void {
  const line = PANIC_LINE.exec(text);
  if (!line) return;
  const cpu = folded(line[1]);
  if (/^\d+$/.test(cpu)) identity.cpu = cpu;
  const after = line.index + line[0].length;
  const caller = hexAt(text, after, ')');
  let end: number | null = null;
  if (caller) {
    identity.caller = caller.value;
    end = caller.end;
  } else {
    end = pastDamagedAddress(text, after);
  }
  if (end === null) return;
  // The report's own panic text ends at a nested panic's line; its message no further.
  const next = PANIC_LINE.exec(text.slice(end));
  const message = messageAt(next ? text.slice(0, end + next.index) : text, end);
  if (message !== '') identity.message = message;
}

function panicTextFields(text: string, identity: ReportIdentity): void {
  panicLineFields(text, identity);
  const checkIn = CHECK_IN.exec(text);
  if (checkIn) {
    identity.service = serviceKey(checkIn[1]);
    if (checkIn[2] !== undefined) identity.crashes = folded(checkIn[2]);
    if (checkIn[3] !== undefined) identity.seconds = folded(checkIn[3]);
  }
  const serviceLine = SERVICE_LINE.exec(text);
  if (serviceLine) {
    identity.service ??= serviceKey(serviceLine[1]);
    identity.crashes ??= folded(serviceLine[2]);
  }
  const sensors = SENSOR_MARKER.exec(text);
  if (sensors) {
    const names = sensorsAt(text, sensors.index + sensors[0].length);
    if (names !== '') identity.sensors = names;
  }
  const boot = BOOT_KEY.exec(text);
  if (boot) {
    const id = identifierOf(/^[0-9A-Za-z-]{0,40}/.exec(text.slice(boot.index + boot[0].length))?.[0] ?? '');
    if (id) identity.boot = id;
  }
  const slide = SLIDE_KEY.exec(text);
  if (slide) {
    const hex = hexAt(text, slide.index + slide[0].length, null);
    if (hex) identity.slide = hex.value;
  }
}

// The identity of the report a reply read; empty for a reply of several reports, which is no
// one report's reading.
export function reportIdentityOf(report: Report): ReportIdentity {
  const identity: ReportIdentity = {};
  if (holdsSeveralReports(report)) return identity;
  const incident = textOf(report.incident_id) || textOf(objectOf(ocrObservationOf(report)?.parsed).incident_id);
  const id = identifierOf(incident);
  if (id) identity.incident = id;
  const product = productOf(textOf(report.device_identifier) || textOf(objectOf(ocrObservationOf(report)?.parsed).device_identifier));
  if (product) identity.product = product;
  panicTextFields(dorerTextOf(report), identity);
  return identity;
}

// ---- comparing -----------------------------------------------------------------------------

// Whether sensor list `part` (names one blank apart) is part of list `whole`: each of its names
// stands there, its last maybe cut at a screen's edge.
function sensorsPartOf(part: string, whole: string): boolean {
  const names = whole.split(' ');
  const wanted = part.split(' ');
  return wanted.every((name, i) => names.includes(name) || (i === wanted.length - 1 && names.some((n) => n.startsWith(name))));
}

function agree(field: IdentityField, a: string, b: string): boolean {
  if (a === b) return true;
  if (field === 'message') return a.startsWith(b) || b.startsWith(a);
  if (field === 'sensors') return sensorsPartOf(a, b) || sensorsPartOf(b, a);
  return false;
}

// A model is written in every report of the phone: it tells two reports apart, never one
// report from the others.
const identifies = (field: IdentityField): boolean => field !== 'product';

// Whether two readings can be one report's: they show a field in common that identifies, and
// no field both show differs. Readings with no such field in common tell nothing, and are
// kept apart.
export function sameReport(a: ReportIdentity, b: ReportIdentity): boolean {
  let shared = false;
  for (const field of IDENTITY_FIELDS) {
    const x = a[field];
    const y = b[field];
    if (x === undefined || y === undefined) continue;
    if (!agree(field, x, y)) return false;
    shared ||= identifies(field);
  }
  return shared;
}

// Whether a reading shows a field that identifies its report.
export function isKnown(identity: ReportIdentity): boolean {
  return IDENTITY_FIELDS.some((field) => identifies(field) && identity[field] !== undefined);
}
