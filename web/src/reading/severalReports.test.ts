import { describe, expect, it } from 'vitest';
import { reply, type ReplyName } from '../knowledge/fixtures/replies';
import { matchDorerLocally } from '../knowledge/localMatching';
import { dorerTextOf } from '../knowledge/values';
import en from '../locales/en.json';
import vi from '../locales/vi.json';
import { InspectionHeadline } from '../repair/inspectionHeadline';
import { joinsRepairSession } from '../repair/inspectionReading';
import { buildTechnicianPlan } from '../repair/technicianPlan';
import { panicKeyOf } from '../sync/caseCard';
import { classificationLine } from './inputRules';
import { holdsSeveralReports } from './severalReports';

const LINE = { vi: vi['in.severalReports'], en: en['in.severalReports'] };
// What the page said of these texts before: no panic, or a sensor line it could not read.
const NO_PANIC_TEXTS = [vi['in.classification.NO_DORER'], en['in.classification.NO_DORER'], 'CHƯA ĐỌC ĐƯỢC DORER', 'CHƯA TÌM THẤY DORER HỢP LỆ'];

function reading(name: ReplyName) {
  const local = matchDorerLocally(reply(name));
  const plan = buildTechnicianPlan(local.effective, local.matches, true);
  return { local, plan, headline: InspectionHeadline(local.effective, plan) };
}

// Real replies of the reader and of the photo's road to texts of two panic reports each. The
// back end's judgement is the one sign the page reads; some of these texts show no other
// (two panic texts quoted from their `panic(` lines, whose watchdog fields alone would say
// so; two whole reports of which only the second has no panic text, whose JSON values alone
// would).
const SEVERAL_REPORTS: readonly (readonly [shape: string, name: ReplyName])[] = [
  ['two quoted panic texts', 'several-quoted'],
  ['two thermal panics quoted each from its panic( line', 'several-quoted-panics'],
  ['the missing-sensor lines of two incidents', 'several-incidents'],
  ['two whole reports of one microphone', 'several-files-12-1'],
  ['two whole reports of one battery sensor', 'several-files-tg0b-12-1'],
  ['a battery sensor report, then a microphone and pressure sensor one', 'several-files-tg0b-mic1-12-1'],
  ['a microphone and pressure sensor report, then a wifid watchdog', 'several-files-mic1-wifid-12-1'],
  ['two whole reports of which only the first has a panic text', 'several-files-one-panic-12-1'],
  ['a screenshot of two reports through the photo road', 'several-files-tg0b-mic1-12-1.ocr'],
  ['a second panic given from its watchdog line on', 'several-second-from-watchdog'],
  ['two panics of one phone quoted, apart only in cpu, caller and crash count', 'several-one-phone'],
  ['two first lines of one phone, apart only in cpu and caller', 'several-first-lines'],
  ["yesterday's first line quoted, then today's panic text", 'several-yesterday-first-line'],
  ['a chat with two panics of one phone, the second with more lines', 'several-chat-one-phone'],
  ['two whole reports of two phones', 'several-phones'],
  ["a chat of two phones' reports, a message between them", 'several-phones-chat'],
  ["a photo of a chat's export holding two phones' reports, their panic lines read past a cpu read as ®", 'several-phones-slack-export.ocr'],
  ["a photo of a chat's export holding one phone's .ips and another's text report", 'several-phones-telegram-export.ocr'],
];

// One report seen again (pasted twice, a doubled header, screenshots that overlap, a copy cut
// and then whole, its sensors written again under it, in a spreadsheet cell's quoting) or beside
// what identifies no report (a note, a quote of its own lines): the JSON values or panic lines
// these texts show more of are no second report, and each reads as the report's own file (its
// panic text alone, for a chat's screenshots).
const ONE_REPORT_READS_AS_ITS_FILE: readonly (readonly [shape: string, name: ReplyName, file: ReplyName])[] = [
  ['one report with a count noted after it', 'thermal-mic1-prs0-12-1-note-count', 'thermal-mic1-prs0-12-1'],
  ['one report with a quoted phrase noted after it', 'thermal-mic1-prs0-12-1-note-quoted', 'thermal-mic1-prs0-12-1'],
  ['one report below its quoted opening line', 'thermal-mic1-prs0-12-1-quoted-opening', 'thermal-mic1-prs0-12-1'],
  ['one report with its header line doubled', 'thermal-mic1-prs0-12-1-doubled-header', 'thermal-mic1-prs0-12-1'],
  ['one report pasted twice, once with CR LF', 'thermal-mic1-prs0-12-1-pasted-twice', 'thermal-mic1-prs0-12-1'],
  ['an iPhone X i2c report under a tray number', 'i2c-10-6-note-above-number', 'i2c-10-6'],
  ["a report under the customer's words in quotes", 'thermal-mic2-12-1-note-above-quoted', 'thermal-mic2-12-1'],
  ["a report under its first line quoted and the poster's words with digits", 'thermal-mic2-12-1-quote-words', 'thermal-mic2-12-1'],
  ['a report under a note that says panic cpu', 'thermal-mic2-12-1-note-panic-cpu', 'thermal-mic2-12-1'],
  ['a report under a note naming one of its sensors', 'thermal-mic1-prs0-12-1-note-sensor', 'thermal-mic1-prs0-12-1'],
  ['a report under a post quoting its first line and sensor line', 'thermal-12-5-quote-sensor-line', 'thermal-12-5'],
  ['chat screenshots of its panic text overlapping, seven bar lines between', 'thermal-mic2-chat-overlap', 'thermal-mic2-fragment'],
  ['the same screenshots joined in the other order', 'thermal-mic2-chat-overlap-reversed', 'thermal-mic2-fragment'],
  ['an iOS 12 watchdog report quoted in a forum post', 'watchdog-backboardd-12-1-4-iphone7-forum-post', 'watchdog-backboardd-12-1-4-iphone7'],
  ['a report under notes naming another incident, a repair date and a build', 'thermal-mic2-13-2-ios18-notes', 'thermal-mic2-13-2-ios18'],
  ['a report with its two sensors written under it, each on a line of its own', 'thermal-mic1-prs0-13-2-ios18-sensor-lines', 'thermal-mic1-prs0-13-2-ios18'],
  ['a copy cut in its panic text, then the whole copy on the same line', 'thermal-mic1-prs0-13-2-ios18-cut-then-whole', 'thermal-mic1-prs0-13-2-ios18'],
  ['a report copied out of a spreadsheet cell', 'thermal-mic1-prs0-13-2-ios18-spreadsheet-cell', 'thermal-mic1-prs0-13-2-ios18'],
];

describe('a text of more than one panic report', () => {
  it.each(SEVERAL_REPORTS)('%s: one line says so, and nothing is drawn from one of the reports', (_shape, name) => {
    const { local, plan, headline } = reading(name);
    expect(holdsSeveralReports(local.effective)).toBe(true);
    expect(dorerTextOf(local.effective)).toBe('');
    // The Vietnamese card: the line alone, joining no repair.
    expect(headline).toMatchObject({ state: 'NONE', kicker: '', title: LINE.vi, value: null, summary: '', facts: [], family: null });
    // No family, part, guide or step, in either language's plan.
    expect(local.matches).toEqual([]);
    for (const vietnamese of [true, false]) {
      expect(buildTechnicianPlan(local.effective, local.matches, vietnamese)).toEqual({ cards: [], groupGuidance: [], steps: [], family: 'UNKNOWN', next: null });
    }
    expect(plan.family).toBe('UNKNOWN');
    // No phone's case: nothing joins the repair session or keys a case to record, whatever
    // headline it were given (the one of a report of one phone included).
    for (const given of [headline, reading('thermal-12-5').headline]) expect(joinsRepairSession(local.effective, given)).toBe(false);
    expect(panicKeyOf(local.effective)).toBeNull();
    // The input line says so, whatever the text's classification ("full log" for whole files).
    for (const lang of ['vi', 'en'] as const) {
      for (const classification of ['FULL_LOG', 'NO_DORER', 'OCR_REQUIRES_REVIEW']) {
        expect(classificationLine(classification, holdsSeveralReports(reply(name)), lang)).toEqual({ text: LINE[lang], tone: 'warning' });
      }
    }
    for (const said of [headline.kicker, headline.title, headline.summary]) expect(NO_PANIC_TEXTS).not.toContain(said);
  });

  it.each([
    ['a whole report', 'thermal-12-5'],
    ['a whole report of one microphone', 'thermal-mic2-12-1'],
    ['a data abort', 'data-abort-12-1'],
    ['a fragment of one report', 'thermal-mic2-fragment'],
    ['a screenshot of one report', 'thermal-mic2-12-1.ocr'],
    ['a report holding its own nested panic', 'thermal-mic2-12-1-nested-panic'],
    // iOS 12 watchdog reports as phones write them: the header's time 18, 12 and 3 s after the body's.
    ['an iPhone 5s backboardd watchdog of iOS 12.4.1', 'watchdog-backboardd-12-4-1-iphone5s'],
    ['an iPhone 7 backboardd watchdog of iOS 12.1.4', 'watchdog-backboardd-12-1-4-iphone7'],
    ['an iPhone 8 thermalmonitord watchdog of iOS 12.3.1', 'watchdog-thermalmonitord-12-3-1-iphone8'],
  ] as const)('%s keeps its texts', (_shape, name) => {
    const single = reading(name);
    expect(holdsSeveralReports(single.local.effective)).toBe(false);
    expect(dorerTextOf(single.local.effective)).not.toBe('');
    expect(single.headline.state).not.toBe('NONE');
    expect(single.headline.title).not.toBe(LINE.vi);
    expect(single.headline.facts).not.toContain(LINE.vi);
    expect(single.plan.family).not.toBe('UNKNOWN');
    expect(joinsRepairSession(single.local.effective, single.headline)).toBe(true);
    expect(panicKeyOf(single.local.effective)).not.toBeNull();
  });

  it.each(ONE_REPORT_READS_AS_ITS_FILE)('%s reads as its file', (_shape, name, file) => {
    const alone = reading(file);
    const beside = reading(name);
    expect(holdsSeveralReports(beside.local.effective)).toBe(false);
    expect(beside.plan).toEqual(alone.plan);
    expect(beside.headline).toEqual(alone.headline);
    expect(beside.local.matches).toEqual(alone.local.matches);
    expect(alone.plan.family).not.toBe('UNKNOWN');
  });

  it('an input without a panic, and one still being read, as before', () => {
    expect(classificationLine('NO_DORER', false, 'en')).toEqual({ text: en['in.classification.NO_DORER'], tone: 'warning' });
    expect(classificationLine('FULL_LOG', false, 'vi')).toEqual({ text: vi['in.classification.FULL_LOG'], tone: 'found' });
    expect(classificationLine('', false, 'vi')).toBeNull();
    const none = InspectionHeadline({ dorer_string: '', parse_warnings: ['other'] }, {});
    expect([none.kicker, none.title]).toEqual(['CHƯA ĐỌC ĐƯỢC DORER', 'CHƯA TÌM THẤY DORER HỢP LỆ']);
  });
});
