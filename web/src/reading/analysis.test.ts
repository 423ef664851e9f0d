import { describe, expect, it } from 'vitest';
import { reply } from '../knowledge/fixtures/replies';
import { expertRows, readerStageText, recognitionCompleteness, warningKeys, type AnalysisResult } from './analysis';

function row(result: AnalysisResult, key: string, method: 'PASTE' | 'IMAGE' = 'PASTE', lang = 'en'): string | undefined {
  return expertRows(result, method, lang).find((r) => r.key === key)?.value;
}

const match = (family: string) => ({ matches: [{ family }, { family: 'LATER' }] });

describe('expert summary rows', () => {
  it('fills the six rows in order and shows unknown for empty values', () => {
    const rows = expertRows({ device_model: 'iPhone 12', incident_id: 'ABC', timestamp: '' }, 'PASTE', 'vi');
    expect(rows.map((r) => r.key)).toEqual(['model', 'os', 'family', 'format', 'incident', 'timestamp']);
    expect(rows.map((r) => r.value)).toEqual(['iPhone 12', 'Chưa xác định', 'Chưa xác định', 'Chưa xác định', 'ABC', 'Chưa xác định']);
  });

  it('prefers the device identifier over the model name', () => {
    expect(row({ device_identifier: 'iPhone13,2', device_model: 'iPhone 12' }, 'model')).toBe('iPhone13,2');
  });

  it.each([
    ['a conflicting OCR reading', { ocr_observation: { group: 'CONFLICT', recognition: match('SMC') }, dorer_family: 'sep' }, 'Unknown'],
    ['the OCR recognition first', { ocr_observation: { group: 'SMC', recognition: match('AOP') }, recognition: match('SEP') }, 'AOP'],
    ['the report recognition when the observation has none', { ocr_observation: { group: 'SMC' }, recognition: match('SEP') }, 'SEP'],
    ['the report recognition without an observation', { recognition: match('WATCHDOG') }, 'WATCHDOG'],
    ['the panic family when nothing matched', { recognition: { matches: [] }, dorer_family: 'thermal_missing_sensor' }, 'Thermal monitoring: missing sensor response'],
    ['a panic family without a text', { dorer_family: 'made_up' }, 'Unknown'],
    ['no family at all', {}, 'Unknown'],
  ])('family from %s', (_, result, expected) => {
    expect(row(result, 'family')).toBe(expected);
  });

  // An older text report's "OS version:" line holds the build alone: it is shown as the
  // build, never as the iOS version, and a version read elsewhere in the report takes the row.
  it.each(['16A405', '20D67', '21E237', '17B102', '16H22', '17C54'])('a bare build %s on the OS line is the build', (build) => {
    const rows = expertRows({ os_version: build, device_info: { ios_version: null, ios_build: build } }, 'PASTE', 'en');
    expect(rows.map((r) => r.key)).toEqual(['model', 'f.build', 'family', 'format', 'incident', 'timestamp']);
    expect(rows[1].value).toBe(build);
  });

  it.each([
    ['a captured legacy reply', reply('legacy-build-11-8'), 'f.build', '16A405'],
    ['a version typed above the body', { os_version: ' 21C62 ', device_info: { ios_version: '17.2', ios_build: '21C62' } }, 'os', '17.2'],
    ['a whole OS line', { os_version: 'iPhone OS 15.8.3 (19H386)', device_info: { ios_version: '15.8.3' } }, 'os', 'iPhone OS 15.8.3 (19H386)'],
    ['a version alone', { os_version: '17.2' }, 'os', '17.2'],
  ])('the OS row of %s', (_, result, key, value) => {
    expect(expertRows(result, 'PASTE', 'en')[1]).toEqual({ key, value });
  });

  it.each([
    ['IpsTwoObject', 'PASTE', 'Two-object JSON'],
    ['ipstwoobject', 'PASTE', 'Unknown'],
    ['', 'PASTE', 'Unknown'],
    ['IpsTwoObject', 'IMAGE', 'Photo of a log (OCR)'],
  ] as const)('format %j with %s input', (format, method, expected) => {
    expect(row({ format }, 'format', method)).toBe(expected);
  });
});

describe('recognitionCompleteness', () => {
  it.each([
    [{ dorer_string: 'panic(cpu 0 caller 0x1)', parse_warnings: [] }, 'COMPLETE_INPUT'],
    [{ dorer_string: 'panic(cpu 0 caller 0x1)' }, 'COMPLETE_INPUT'],
    [{ dorer_string: 'panic(cpu 0 caller 0x1)', parse_warnings: ['Object 2 ...'] }, 'PARTIAL_LOG'],
    [{ dorer_string: '', parse_warnings: [] }, 'INSUFFICIENT_DATA'],
    [{ dorer_string: null, parse_warnings: ['x'] }, 'INSUFFICIENT_DATA'],
  ])('%j is %s', (result, expected) => {
    expect(recognitionCompleteness(result)).toBe(expected);
  });
});

describe('warnings and stages', () => {
  it('maps warnings to message keys and ignores entries that are not text', () => {
    expect(warningKeys({ parse_warnings: ['Không xác định được phiên bản iOS từ file.', 42, 'other'] })).toEqual(['warn.os', 'warn.other']);
    expect(warningKeys({ parse_warnings: 'not a list' })).toEqual([]);
  });

  it('speaks Vietnamese only in Vietnamese', () => {
    expect(readerStageText('DONE', 'vi')).toBe('Hoàn tất');
    expect(readerStageText('DONE', 'de')).toBe('Complete');
    expect(readerStageText('', 'vi')).toBe('');
    // No inspection card stands below the result outside Vietnamese.
    expect(readerStageText('REVIEW', 'en')).toBe('Processed — see the result below.');
  });

  // The line may point at guidance only where a panic text gives some.
  it.each([
    ['a text without a panic', { dorer_string: '', parse_warnings: ['x'] }, 'vi', 'Đã xử lý — xem kết quả bên dưới.'],
    ['a blank panic text', { dorer_string: ' \n' }, 'vi', 'Đã xử lý — xem kết quả bên dưới.'],
    ['a photo that gave no panic text', { ocr_observation: { readability: 'PARTIAL', parsed: { dorer_string: '' } } }, 'vi', 'Đã xử lý — xem kết quả bên dưới.'],
    ['a cut report', { dorer_string: 'panic(cpu 0 caller 0x1): SMC PANIC', parse_warnings: ['cut'] }, 'vi', 'Đã xử lý — xem hướng kiểm tra bên dưới.'],
    ['a photo with a panic text', { ocr_observation: { readability: 'PARTIAL', parsed: { dorer_string: 'panic(cpu 0)' } } }, 'vi', 'Đã xử lý — xem hướng kiểm tra bên dưới.'],
    ['a text without a panic, in English', { dorer_string: '' }, 'en', 'Processed — see the result below.'],
  ] as const)('the review line for %s', (_name, result, lang, line) => {
    expect(readerStageText('REVIEW', lang, result)).toBe(line);
    expect(readerStageText('DONE', lang, result)).toBe(lang === 'vi' ? 'Hoàn tất' : 'Complete');
  });
});

// The owner's expert block of what is not one whole report: two phones' reports in one text
// name neither phone, and a fragment whose model the block shows is not also said to lack one.
describe('the expert block of two phones and of a fragment', () => {
  it.each(['vi', 'en'])('%s: two phones: no model, version, family, incident or time of one; the several-reports line, not a code', (lang) => {
    const result = reply('several-phones');
    const rows = Object.fromEntries(expertRows(result, 'PASTE', lang).map((r) => [r.key, r.value]));
    const unknown = lang === 'vi' ? 'Chưa xác định' : 'Unknown';
    expect([rows.model, rows.os, rows.family, rows.incident, rows.timestamp]).toEqual([unknown, unknown, unknown, unknown, unknown]);
    expect(rows.format).not.toBe(unknown);
    expect(warningKeys(result)).toEqual(['warn.objects', 'in.severalReports']);
  });

  it('a fragment whose model the block shows: its model, and no note that the model is unknown', () => {
    const result = reply('fragment-model-7-2');
    expect(row(result, 'model')).toBe('iPhone7,2');
    expect(warningKeys(result)).toEqual(['warn.os', 'warn.body', 'warn.other']);
    // Without a model shown the note stays.
    expect(warningKeys({ parse_warnings: result.parse_warnings })).toEqual(['warn.model', 'warn.os', 'warn.body', 'warn.other']);
  });
});
