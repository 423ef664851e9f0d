// The key of the report a reading shows: one key for one report however it arrives (pasted,
// a file, a photo, several photos), so that it is one repair session and one case. The key is
// made from the report's identity (reportIdentity.ts); a reading whose identity agrees with
// a report the page has already keyed takes that report's key, so a value OCR damaged (and
// the page could not read) does not make the same report another one.
//
// The page remembers the reports it keyed while it lives, as the repair session and the case
// card do; nothing is stored. The case journal keeps the keys, so a key is made from the
// identity alone, the same in every later run: from the incident identifier where it was read
// (each report has its own), else from every field read.
import { dorerTextOf, type Report } from '../knowledge/values';
import { IDENTITY_FIELDS, isKnown, reportIdentityOf, sameReport, type IdentityField, type ReportIdentity } from './reportIdentity';

interface KnownReport {
  key: string;
  identity: ReportIdentity;
}

// As many reports as the case journal keeps cases.
const MOST_KNOWN = 200;
let known: KnownReport[] = [];
let keyed = new WeakMap<object, string | null>();

// Two 32-bit FNV-1a hashes over UTF-16 code units, from two offset bases: 64 bits, so that
// two reports' keys do not meet. Written as two groups of eight hex digits apart, the key
// reads as no device identifier to the journal's identifier scan (which refuses, for
// instance, a run of 15 digits).
class KeyHash {
  private a = 2166136261;
  private b = 3735928559;

  add(unit: number): void {
    this.a = Math.imul(this.a ^ unit, 16777619) >>> 0;
    this.b = Math.imul(this.b ^ unit, 16777619) >>> 0;
  }

  key(): string {
    return `report:${this.a.toString(16).padStart(8, '0')}:${this.b.toString(16).padStart(8, '0')}`;
  }
}

function keyOfText(text: string): string {
  const hash = new KeyHash();
  for (let i = 0; i < text.length; i += 1) hash.add(text.charCodeAt(i));
  return hash.key();
}

function describe(identity: ReportIdentity, fields: readonly IdentityField[]): string {
  return fields
    .filter((field) => identity[field] !== undefined)
    .map((field) => `${field}=${identity[field]}`)
    .join('\n');
}

function keyFor(identity: ReportIdentity): string {
  const byIncident = identity.incident !== undefined ? keyOfText(describe(identity, ['incident'])) : null;
  // Two readings of one incident that differ in another field are two reports (a hand-made
  // text can be that): the second is keyed by everything it shows.
  if (byIncident !== null && !known.some((report) => report.key === byIncident)) return byIncident;
  return keyOfText(describe(identity, IDENTITY_FIELDS));
}

// A reading with no identity field (a panic text whose panic line OCR lost) is known by its
// panic text without its blanks and line breaks, its letters in upper case and the letters
// OCR reads for digits folded, as its identity's values are. One pass, no copy: the text may
// be 2 MiB.
const FOLDED_UNIT: Readonly<Record<number, number>> = { 0x4f: 0x30, 0x49: 0x31, 0x4c: 0x31, 0x53: 0x35, 0x42: 0x38 };
const isBlank = (unit: number): boolean =>
  (unit >= 0x09 && unit <= 0x0d) || unit === 0x20 || unit === 0xa0 || unit === 0x1680 || (unit >= 0x2000 && unit <= 0x200a) ||
  unit === 0x2028 || unit === 0x2029 || unit === 0x202f || unit === 0x205f || unit === 0x3000 || unit === 0xfeff;

function textKey(text: string): string {
  const hash = new KeyHash();
  hash.add(0);
  for (let i = 0; i < text.length; i += 1) {
    let unit = text.charCodeAt(i);
    if (isBlank(unit)) continue;
    if (unit >= 0x61 && unit <= 0x7a) unit -= 0x20;
    hash.add(FOLDED_UNIT[unit] ?? unit);
  }
  return hash.key();
}

function resolve(identity: ReportIdentity): string {
  const same = known.find((report) => sameReport(report.identity, identity));
  if (same) {
    // What this reading shows that the earlier did not (an incident OCR damaged there) tells
    // the next report apart from it.
    for (const field of IDENTITY_FIELDS) if (same.identity[field] === undefined && identity[field] !== undefined) same.identity[field] = identity[field];
    return same.key;
  }
  const key = keyFor(identity);
  known.push({ key, identity: { ...identity } });
  if (known.length > MOST_KNOWN) known = known.slice(known.length - MOST_KNOWN);
  return key;
}

// The identity read last, by the texts it was read from: the result view, the inspection
// card and the case card each ask for the key of one reading, whose panic text may be most
// of a 2 MiB text, and a view may hand a copy of the reply.
let lastRead: { texts: readonly unknown[]; identity: ReportIdentity } | null = null;

function identityOf(report: Report, text: string): ReportIdentity {
  const texts = [text, report.incident_id, report.device_identifier, report.ocr_observation];
  if (lastRead !== null && lastRead.texts.every((read, i) => read === texts[i])) return lastRead.identity;
  const identity = reportIdentityOf(report);
  lastRead = { texts, identity };
  return identity;
}

// The key of the report a reply read; none when it read no panic text or several reports.
// A reply keeps its key however often a view asks.
export function reportKeyOf(report: Report): string | null {
  const cached = keyed.get(report);
  if (cached !== undefined) return cached;
  const text = dorerTextOf(report);
  let key: string | null = null;
  if (text.trim() !== '') {
    const identity = identityOf(report, text);
    key = isKnown(identity) ? resolve(identity) : textKey(text);
  }
  keyed.set(report, key);
  return key;
}

// For tests: the page as it starts.
export function forgetKnownReports(): void {
  known = [];
  keyed = new WeakMap();
  lastRead = null;
}
