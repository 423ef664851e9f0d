import { describe, expect, it } from 'vitest';
import { text, translatorFor } from '../i18n/localization';
import { SHIPPED_LANGUAGES } from '../i18n/languages';
import { reply, type ReplyName } from '../knowledge/fixtures/replies';
import { matchDorerLocally } from '../knowledge/localMatching';
import en from '../locales/en.json';
import vi from '../locales/vi.json';
import { InspectionHeadline } from '../repair/inspectionHeadline';
import { quickFixWhy } from '../repair/quickFixWhy';
import { buildTechnicianPlan } from '../repair/technicianPlan';
import { unlocalisedText } from '../repair/technicianView';
import { classificationLine } from './inputRules';
import { holdsUnmergedReports, watchdogOfSeveralPanics } from './severalReports';

const LINE = { vi: vi['in.severalReports'], en: en['in.severalReports'] };
// What the page said of these texts before: no panic, or a sensor line it could not read.
const NO_PANIC_TEXTS = [vi['in.classification.NO_DORER'], en['in.classification.NO_DORER'], 'CHƯA ĐỌC ĐƯỢC DORER', 'CHƯA TÌM THẤY DORER HỢP LỆ'];
const UNREAD_SENSOR_LINE = 'Có dòng Missing sensor nhưng chưa đọc được token';

function reading(name: ReplyName) {
  const local = matchDorerLocally(reply(name));
  const plan = buildTechnicianPlan(local.effective, local.matches, true);
  return { effective: local.effective, headline: InspectionHeadline(local.effective, plan) };
}

// Real replies of the reader to three texts of two panic reports each; the input line shows
// the classification the input check gives each text.
describe('a text of more than one panic report', () => {
  it.each([
    ['two quoted panic texts', 'several-quoted', 'NO_DORER'],
    ['the missing-sensor lines of two incidents', 'several-incidents', 'NO_DORER'],
  ] as const)('%s: one line says so, in the page language, instead of "no panic"', (_shape, name, classification) => {
    const { effective, headline } = reading(name);
    expect(holdsUnmergedReports(effective)).toBe(true);
    // The Vietnamese card: the line alone, joining no repair.
    expect(headline).toMatchObject({ state: 'NONE', kicker: '', title: LINE.vi, summary: '', facts: [] });
    for (const lang of ['vi', 'en'] as const) {
      expect(classificationLine(classification, true, lang)).toEqual({ text: LINE[lang], tone: 'warning' });
    }
    for (const said of [headline.kicker, headline.title, headline.summary]) expect(NO_PANIC_TEXTS).not.toContain(said);
  });

  it('two whole report files: the unread sensor line is said to come from the second report', () => {
    const { effective, headline } = reading('several-files-12-1');
    expect(holdsUnmergedReports(effective)).toBe(false);
    expect(watchdogOfSeveralPanics(effective)).toBe(true);
    // The first report is still read; its sensors are not, and the card says why.
    expect(headline.kicker).toBe('PHÁT HIỆN LỖI · WATCHDOG');
    expect(headline.facts).toContain(LINE.vi);
    expect(headline.facts).not.toContain(UNREAD_SENSOR_LINE);
    expect(unlocalisedText(effective, 'vi')).toBe(LINE.vi);
    expect(unlocalisedText(effective, 'en')).toBe(LINE.en);
  });

  // The quick fix shows the card's facts through the data tables: the line must read there
  // as the input line says it, in each language.
  it.each(SHIPPED_LANGUAGES)('two whole report files: the quick fix says so in %s', (lang) => {
    const { headline } = reading('several-files-12-1');
    const [facts] = quickFixWhy('', headline.facts, [], translatorFor(lang));
    expect(facts.split(' · ')).toContain(text(lang, 'in.severalReports'));
  });

  it('every other input keeps its texts', () => {
    const single = reading('thermal-12-5');
    expect(holdsUnmergedReports(single.effective)).toBe(false);
    expect(watchdogOfSeveralPanics(single.effective)).toBe(false);
    expect(single.headline.title).not.toBe(LINE.vi);
    expect(single.headline.facts).not.toContain(LINE.vi);
    // An input without a panic, and one still being read, as before.
    expect(classificationLine('NO_DORER', false, 'en')).toEqual({ text: en['in.classification.NO_DORER'], tone: 'warning' });
    expect(classificationLine('FULL_LOG', false, 'vi')).toEqual({ text: vi['in.classification.FULL_LOG'], tone: 'found' });
    expect(classificationLine('', false, 'vi')).toBeNull();
    const none = InspectionHeadline({ dorer_string: '', parse_warnings: ['other'] }, {});
    expect([none.kicker, none.title]).toEqual(['CHƯA ĐỌC ĐƯỢC DORER', 'CHƯA TÌM THẤY DORER HỢP LỆ']);
  });
});
