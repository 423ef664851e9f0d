import { describe, expect, it } from 'vitest';
import { translatorFor } from '../i18n/localization';
import { reply, type ReplyName } from '../knowledge/fixtures/replies';
import { localisedText } from '../reading/replyFields';
import { betaTargetCheck, betaTargetName, firstCheckText, shownSuggestions, triageSuggestions } from './triageCard';

const target = (id: string, status = 'BOARD_COMPONENT_REFERENCE_UNVERIFIED') => ({ id, status });

describe('triage suggestions', () => {
  it.each([
    ['no targets or candidates', {}, []],
    ['board references only from the targets', { investigation_targets: [target('a'), target('b', 'OTHER')] }, ['a']],
    [
      'candidates only without a board reference',
      { investigation_targets: [target('a', 'OTHER')], component_candidates: [target('c', 'COMPONENT_CANDIDATE_REVIEWED'), target('d', 'X'), target('e', 'COMPONENT_CANDIDATE_UNVERIFIED')] },
      ['c', 'e'],
    ],
    ['targets before candidates', { investigation_targets: [target('a')], component_candidates: [target('c', 'COMPONENT_CANDIDATE_REVIEWED')] }, ['a']],
    ['lists that are not lists', { investigation_targets: 'x', component_candidates: null }, []],
  ])('%s', (_, triage, ids) => {
    expect(triageSuggestions(triage).map((s) => s.id)).toEqual(ids);
  });

  it('shows two of three outside the expert view and all three inside it', () => {
    const three = triageSuggestions({ investigation_targets: [target('a'), target('b'), target('c')] });
    expect(shownSuggestions(three, false)).toHaveLength(2);
    expect(shownSuggestions(three, true)).toHaveLength(3);
  });
});

describe('beta investigation texts', () => {
  const check = (text: string) => ({ id: 'BETA_OTHER', next_check: { vi: text, en: text } });

  it.each([
    [149, 149],
    [150, 150],
    [151, 150],
  ])('a check of %i characters shows %i', (length, shown) => {
    const text = 'ạ'.repeat(length);
    const result = betaTargetCheck(check(text), 'vi');
    expect(Array.from(result)).toHaveLength(shown);
    if (length > 150) expect(result).toBe('ạ'.repeat(147) + '...');
  });

  it('drops the blanks before the cut mark', () => {
    expect(betaTargetCheck(check('a'.repeat(140) + '       ' + 'b'.repeat(10)), 'en')).toBe('a'.repeat(140) + '...');
  });

  it('uses the fixed wording of the three reviewed targets and falls back to Vietnamese', () => {
    expect(betaTargetCheck({ id: 'BETA_IPHONE14PROMAX_AOP_I2CSCM0_POWER_FLEX', next_check: { en: 'ignored' } }, 'en')).toBe(
      'Check the power-button flex, connector and repair history.',
    );
    expect(betaTargetCheck({ id: 'X', next_check: { vi: 'Chỉ tiếng Việt' } }, 'en')).toBe('Chỉ tiếng Việt');
    expect(betaTargetName({ id: 'X', component_name: { vi: 'Cáp' } }, 'ja')).toBe('Cáp');
    expect(betaTargetName({ id: 'X' }, 'en')).toBe('X');
  });
});

// The SMC check's English title carries its value sentence in Vietnamese (the back end writes
// it so in both titles); the English page reads all of it in English, the Vietnamese page
// as written.
describe('the first safe check of an SMC report in the page language', () => {
  const VIETNAMESE_ONLY = /[ăâđêôơưĂÂĐÊÔƠƯàèìòùÀÈÌÒÙãĩõũÃĨÕŨýÝ\u1EA0-\u1EF9]/u;
  const TITLE = (sentence: string) => ({
    en: `SMC signature recorded. ${sentence} Review original IPS SMC BSC failure, target/... and sensor arrays; confirm model, restart timing, repair/liquid history and repeated logs. No defective component identified; no disassembly.`,
    vi: `Log ghi nhận dấu hiệu SMC. ${sentence} Đối chiếu các dòng SMC BSC failure, target/... và sensor array trong IPS gốc.`,
  });
  const said = (lang: string, title: unknown) => translatorFor(lang).data(localisedText(title, lang));

  it.each<[string, string]>([
    ['Sensor array có giá trị hoặc nhãn chưa rõ; cần đối chiếu ký tự trong IPS gốc.', 'The sensor array has values or labels that are unclear; compare the characters with the original IPS.'],
    ['Có nhiều giá trị hoặc bitmask gộp; không được suy ra linh kiện từ các bit.', 'There are several values or a combined bitmask; no part may be inferred from the bits.'],
    ['Giá trị sensor S ghi nhận: 0x8000000000000000 (chỉ là giá trị số, không phải mã linh kiện).', 'Sensor S value recorded: 0x8000000000000000 (a number only, not a part code).'],
    ['Chưa trích xuất rõ giá trị sensor array S.', 'No clear sensor array S value has been extracted.'],
  ])('%s', (sentence, english) => {
    const title = TITLE(sentence);
    expect(said('en', title)).toBe(title.en.replace(sentence, english));
    expect(said('vi', title)).toBe(title.vi);
  });

  it.each<ReplyName>(['smc-d28', 'smc-d37-charge-port', 'smc-d37-front-sensor', 'smc-d73'])('%s: no Vietnamese on the English page', (name) => {
    const check = reply(name).smart_triage.first_safe_check;
    for (const lang of ['en', 'de']) expect(said(lang, check.title)).not.toMatch(VIETNAMESE_ONLY);
    expect(firstCheckText(translatorFor('en'), check)).toBe(said('en', check.title));
    expect(firstCheckText(translatorFor('vi'), check)).toBe(check.title.vi);
  });
});
