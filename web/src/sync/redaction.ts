// Customer identifiers out of every text the page shares: the rows run in order over the
// text as the earlier rows left it, each replacing its matches with a tag that names what
// was there. A labelled row keeps its label and replaces only the value.
import { asText, cutUnits } from '../repair/text';
import { emailAddressSpans, findResidualIdentifier, isBuildHostAddress, luhnValid, numberRuns, type IdentifierKind } from './residualIdentifier';

export type RedactionKind = 'IMEI' | 'SERIAL' | 'ECID' | 'UDID' | 'SESSION_ID' | 'EMAIL' | 'PHONE' | 'USER_PATH';
export type RedactionCounts = Partial<Record<RedactionKind, number>>;

export interface RedactionResult {
  text: string;
  redactions: RedactionCounts;
  residual: IdentifierKind | null;
}

interface RedactionRow {
  kind: RedactionKind;
  // Replaces the row's matches; `count` counts one replacement of the kind (the row's own
  // unless named) and gives its tag.
  apply: (text: string, count: (kind?: RedactionKind) => string) => string;
}

const tagOf = (kind: RedactionKind) => `[REDACTED:${kind}]`;

// One label, an optional quotation mark, blanks, an optional ":", "=" or "is", blanks and
// an optional quotation mark, all kept as group 1; the value is group 2. The blanks after
// the label are taken as one run followed by an optional separator and more blanks: two
// plain runs around an optional separator make the engine try every split of a long run
// (seconds on 20,000 blanks) for the same matches.
function labelled(labels: readonly string[], value: string): RegExp {
  return new RegExp(`((?:${labels.join('|')})["']?\\s*(?:(?:[:=]|is)\\s*)?["']?)(${value})`, 'giu');
}

function labelledRow(kind: RedactionKind, labels: readonly string[], value: string): RedactionRow {
  const pattern = labelled(labels, value);
  return { kind, apply: (text, count) => text.replace(pattern, (_whole, label: string) => label + count()) };
}

function wholeRow(kind: RedactionKind, pattern: RegExp): RedactionRow {
  return { kind, apply: (text, count) => text.replace(pattern, () => count()) };
}

// A row found by a walk over the text rather than by its pattern (the walk finds the same
// spans, left to right and apart).
function spanRow(kind: RedactionKind, spans: (text: string) => Iterable<[number, number]>, keep?: (match: string) => boolean): RedactionRow {
  return {
    kind,
    apply: (text, count) => {
      let out = '';
      let last = 0;
      for (const [begin, end] of spans(text)) {
        if (keep?.(text.slice(begin, end))) continue;
        out += text.slice(last, begin) + count();
        last = end;
      }
      return last === 0 ? text : out + text.slice(last);
    },
  };
}

// The e-mail row, `[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,}` without regard to case, found
// by its "@"s: as a search the pattern restarts at every letter of a long run of address
// characters and goes quadratic. The build host of the phone maker's reports stays.
const EMAIL_ROW = spanRow('EMAIL', emailAddressSpans, isBuildHostAddress);

// Three rows in one walk: `(?<![0-9a-fA-F])[0-9a-fA-F]{40}(?![0-9a-fA-F])` (UDID), then
// `(?<![0-9A-Fa-f])[0-9A-Fa-f]{8}-[0-9A-Fa-f]{16}(?![0-9A-Fa-f])` (UDID), then
// `(?<![0-9A-Za-z])\d{15}(?![0-9A-Za-z])` (IMEI, kept when the digits fail the Luhn check).
// Their matches never overlap, and a tag, bracketed, neither joins nor splits a run of
// digits or letters around it, so the spans the first walk finds are those each row would
// find after the one before it.
const NUMBER_ROWS: RedactionRow = {
  kind: 'UDID',
  apply: (text, count) => {
    const runs = numberRuns(text);
    const spans: [number, number, RedactionKind][] = [
      ...runs.hex40.map(([s, e]): [number, number, RedactionKind] => [s, e, 'UDID']),
      ...runs.hex8Dash16.map(([s, e]): [number, number, RedactionKind] => [s, e, 'UDID']),
      ...runs.fifteenDigits.filter(([s, e]) => luhnValid(text.slice(s, e))).map(([s, e]): [number, number, RedactionKind] => [s, e, 'IMEI']),
    ];
    if (spans.length === 0) return text;
    const tags = spans.map(([, , kind]) => count(kind));
    const order = spans.map((_, k) => k).sort((a, b) => spans[a][0] - spans[b][0]);
    let out = '';
    let last = 0;
    for (const k of order) {
      out += text.slice(last, spans[k][0]) + tags[k];
      last = spans[k][1];
    }
    return out + text.slice(last);
  },
};

export const REDACTION_RULES: readonly RedactionRow[] = [
  labelledRow('IMEI', ['imei\\d?', 'meid', 'international mobile equipment identity'], '[0-9A-Fa-f]{14,16}'),
  labelledRow('SERIAL', ['serial(?:[ _-]?number)?', 'srlnum', 'srnm', 'serial_number', '"serial"', 'sn'], '[A-Z0-9]{8,14}'),
  labelledRow('ECID', ['ecid', 'uniquechipid', 'unique chip id'], '(?:0x)?[0-9A-Fa-f]{8,20}'),
  labelledRow('UDID', ['udid', 'unique device id', 'uniquedeviceid', 'crashreporterkey', '"crashReporterKey"'], '[0-9A-Fa-f-]{24,45}'),
  labelledRow(
    'SESSION_ID',
    ['boot session uuid', 'incident identifier', 'incident_id', '"incident"', 'incident id'],
    '[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}',
  ),
  NUMBER_ROWS,
  EMAIL_ROW,
  wholeRow('PHONE', /(?<![0-9A-Za-z.])(?:\+84|0)(?:3|5|7|8|9)\d{8}(?![0-9A-Za-z])/g),
  {
    kind: 'USER_PATH',
    apply: (text, count) => text.replace(/([A-Za-z]:\\Users\\)[^\\\s"']+/g, (_whole, folder: string) => folder + count()),
  },
];

// Any value as the text to redact: nothing for null and undefined, else its text form.
function redactionText(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'string') return value;
  try {
    return String(value);
  } catch {
    return asText(value);
  }
}

export function redactIdentifiers(value: unknown, maximum?: number): RedactionResult {
  let text = redactionText(value);
  const redactions: RedactionCounts = {};
  for (const row of REDACTION_RULES) {
    const count = (kind: RedactionKind = row.kind) => {
      redactions[kind] = (redactions[kind] ?? 0) + 1;
      return tagOf(kind);
    };
    text = row.apply(text, count);
  }
  if (typeof maximum === 'number' && Number.isFinite(maximum) && maximum >= 0) text = cutUnits(text, maximum);
  return { text, redactions, residual: findResidualIdentifier(text) };
}
