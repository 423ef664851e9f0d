import { describe, expect, it } from 'vitest';
import { translatorFor } from '../i18n/localization';
import { quickFixWhy } from './quickFixWhy';

const SUMMARY = 'SMC báo một hoặc nhiều cảm biến không trả dữ liệu; hướng kiểm tra phụ thuộc đúng model và giá trị sensor.';
const why = (lang: string, reasons: string[], facts: string[] = []) => quickFixWhy(SUMMARY, facts, reasons, translatorFor(lang));

describe('the quick fix explains why in the page language', () => {
  it.each([
    // [case, reasons, the English signs line]
    ['a template holding a template, past the second sign',
      ['Missing sensor(s): mic2', 'SMC BSC failure', 'Thử lại Cụm cáp sạc (với sensor mic2) bằng linh kiện đã kiểm chứng'],
      'Related signs: Missing sensor(s): mic2 · SMC BSC failure · Try the Charging flex assembly (with sensor mic2) again with a verified part'],
    ['a sign that holds the separator',
      ['Cụm cáp sạc (d28) · hướng kiểm tra đã duyệt cho model này', 'Giá trị sensor: 0x40'],
      'Related signs: Charging flex assembly (d28) · reviewed direction to check for this model · Sensor value: 0x40'],
    ['a single sign', ['Giá trị sensor: 0x40'], 'Related signs: Sensor value: 0x40'],
  ])('%s', (_case, reasons, english) => {
    const [summary, signs] = why('en', reasons);
    expect(summary).toBe('The SMC reports that one or more sensors return no data; the directions to check depend on the exact model and the sensor value.');
    expect(signs).toBe(english);
    // Vietnamese shows the signs as they are, joined.
    expect(why('vi', reasons)[1]).toBe(`Dấu hiệu liên quan: ${reasons.join(' · ')}`);
  });

  it('says the label and every sign in one language', () => {
    // German has its label and the report's own words, but not the check past them: the
    // whole line is English rather than a German label over English signs.
    expect(why('de', ['SMC BSC failure'])[1]).toBe('Zugehörige Hinweise: SMC BSC failure');
    expect(why('de', ['SMC BSC failure', 'Thử lại Cụm cáp sạc (với sensor mic2) bằng linh kiện đã kiểm chứng'])[1]).toBe(
      'Related signs: SMC BSC failure · Try the Charging flex assembly (with sensor mic2) again with a verified part',
    );
  });

  it('shows the facts each in the language, and only the paragraphs it has', () => {
    expect(why('en', [], ['Không check-in trong 180 giây', 'Missing sensor: mic2'])).toEqual([
      'The SMC reports that one or more sensors return no data; the directions to check depend on the exact model and the sensor value.',
      'No check-in for 180 seconds · Missing sensor: mic2',
    ]);
    expect(quickFixWhy('', [], [], translatorFor('en'))).toEqual([]);
  });
});
