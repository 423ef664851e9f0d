import { describe, expect, it } from 'vitest';
import { dataTextMap } from '../i18n/languages';
import { dataText } from '../i18n/localization';
import { decodeSensorValue } from '../knowledge/codebook';
import { SERVED_LANGUAGES } from '../pageDataFiles.mjs';
import type { LookupQuery } from './dorerLookup';
import {
  codebookEntryForModel,
  FAMILY_CHOICES,
  keywordSearch,
  lookupCodeForModel,
  lookupDorerCode,
  LookupQueryParser,
  LOOKUP_MODELS,
  modelsForValue,
  sensorDirections,
  pictureKindOf,
  picturesShownAbove,
  sensorEntryForModel,
} from './dorerLookup';

const BAD_NUMBER = 'Mã số không hợp lệ: chỉ nhận số thập phân không dấu hoặc hex dạng 0x… (không âm, không thập phân, không khoảng trắng).';
const BAD_KEYWORD = 'Chỉ nhận mã số hoặc từ khóa kỹ thuật (chữ, số, dấu - _ : ! . ( )).';

// The fault-group choices read in one language on every page: a language whose own table
// names one of them names all of them, and none is left in Vietnamese. Names without a
// marked letter (AOP, I2C) read the same everywhere.
describe('the fault-group choices', () => {
  const worded = FAMILY_CHOICES.map(([, label]) => label).filter((label) => /[\u00C0-\u024F\u1E00-\u1EFF]/u.test(label));
  it.each(SERVED_LANGUAGES.filter((lang) => lang !== 'vi'))('are all in the language of the %s page', (lang) => {
    expect(worded.filter((label) => dataText(lang, label) === label)).toEqual([]);
    const own = dataTextMap(lang) ?? {};
    const saidByOwn = worded.filter((label) => Object.hasOwn(own, label));
    expect(saidByOwn.length === 0 || saidByOwn.length === worded.length, `${lang} names ${saidByOwn.join(', ')} only`).toBe(true);
  });
});

describe('the query parser', () => {
  it.each<[string, LookupQuery]>([
    ['0x1800', { kind: 'number', value: 6144n, radix: 16, decimal: '6144', hex: '0x1800' }],
    ['6144', { kind: 'number', value: 6144n, radix: 10, decimal: '6144', hex: '0x1800' }],
    ['  0x1f ', { kind: 'number', value: 31n, radix: 16, decimal: '31', hex: '0x1F' }],
    ['0012', { kind: 'number', value: 12n, radix: 10, decimal: '12', hex: '0xC' }],
    ['18446744073709551615', { kind: 'number', value: 18446744073709551615n, radix: 10, decimal: '18446744073709551615', hex: '0xFFFFFFFFFFFFFFFF' }],
    ['0XFFFFFFFFFFFFFFFF', { kind: 'number', value: 18446744073709551615n, radix: 16, decimal: '18446744073709551615', hex: '0xFFFFFFFFFFFFFFFF' }],
    ['18446744073709551616', { kind: 'invalid', reason: 'Giá trị vượt 64-bit; không quy đổi.' }],
    ['0x10000000000000000', { kind: 'invalid', reason: 'Giá trị vượt 64-bit; không quy đổi.' }],
    ['', { kind: 'empty' }],
    ['   ', { kind: 'empty' }],
    ['a'.repeat(81), { kind: 'invalid', reason: 'Chuỗi quá dài.' }],
    ['Prs0', { kind: 'keyword', text: 'Prs0' }],
    ['port enable failed: 0x2 (i2c3)', { kind: 'keyword', text: 'port enable failed: 0x2 (i2c3)' }],
    ...['-5', '+7', '1.5', '1e5', '.', '0xZZ', '0x', '12 34'].map((q): [string, LookupQuery] => [q, { kind: 'invalid', reason: BAD_NUMBER }]),
    ...['é', 'a/b', '<b>x</b>', '_!'].map((q): [string, LookupQuery] => [q, { kind: 'invalid', reason: BAD_KEYWORD }]),
  ])('%j', (query, parsed) => expect(LookupQueryParser(query)).toEqual(parsed));
});

describe('lookupDorerCode', () => {
  it('gives the same entries for a code in decimal and in hex, one per model', () => {
    const hex = lookupDorerCode('0x1800');
    expect(lookupDorerCode('6144').entries).toEqual(hex.entries);
    expect(hex.mode).toBe('DIAGNOSIS');
    expect(hex.entries.map((e) => e.model)).toEqual(['iPhone14,2', 'iPhone14,3', 'iPhone14,4', 'iPhone14,5']);
    expect(hex.note).toMatch(/^Chưa chọn model/);
  });

  it.each([
    ['0', null, null, 'Giá trị 0 nghĩa là không có cảm biến báo lỗi ở vị trí đó.'],
    ['00', null, null, 'Giá trị 0 nghĩa là không có cảm biến báo lỗi ở vị trí đó.'],
    ['9007199254740992', null, null, 'Đã quy đổi; giá trị này nằm ngoài bảng mã sensor.'],
    ['18446744073709551615', null, null, 'Đã quy đổi; giá trị này nằm ngoài bảng mã sensor.'],
    ['6144', null, 'AOP', 'Mã số chỉ được tra theo S.sensor array của SMC. Đã quy đổi, không chẩn đoán.'],
    ['0x7', null, null, 'Đã quy đổi chính xác; chưa có ánh xạ đã xác minh cho giá trị này ở model nào. Không suy linh kiện.'],
    ['x', null, null, 'Chưa có quy tắc phù hợp.'],
    ['1.5', null, null, BAD_NUMBER],
  ])('%s (model %s, family %s) has no entries and says so', (query, model, family, note) => {
    expect(lookupDorerCode(query, model, family)).toMatchObject({ mode: 'NONE', entries: [], hits: [], note });
  });

  it('reads a chosen model on its own, also where nothing maps', () => {
    const r = lookupDorerCode('0x7', 'iPhone14,5', 'SMC');
    expect(r.mode).toBe('DIAGNOSIS');
    expect(r.entries).toHaveLength(1);
    expect(r.entries[0]).toMatchObject({ model: 'iPhone14,5', tier: 'NONE' });
  });

  it('lists a sensor token per model that names it, with general hits, and as a plain keyword under SMC', () => {
    const r = lookupDorerCode('prs0');
    expect(r.mode).toBe('DIAGNOSIS');
    expect(r.entries.length).toBeGreaterThan(1);
    expect(r.entries.every((e) => e.status === 'SENSOR_REFERENCE' && e.tier === 'REFERENCE' && e.cards.length <= 4)).toBe(true);
    expect(r.hits.every((h) => h.general)).toBe(true);
    expect(r.entries[0].cards[0].reasons).toEqual(['Missing sensor Prs0']);
    const smc = lookupDorerCode('prs0', null, 'SMC');
    expect(smc.entries).toEqual([]);
    expect(smc.hits.every((h) => h.family === 'SMC')).toBe(true);
    expect(lookupDorerCode('prs0', 'iPhone12,1').hits).toEqual([]);
  });

  it('draws each part kind once down the list: later cards of the same kind are told the picture is above', () => {
    const { entries } = lookupDorerCode('prs0');
    const above = picturesShownAbove(entries);
    const shown = entries.flatMap((entry, e) => entry.cards.filter((_, c) => !above[e][c]).map((card) => pictureKindOf(card.label)));
    expect(shown[0]).toBe('charging_port_flex');
    expect(new Set(shown).size).toBe(shown.length);
    expect(above[0][0]).toBe(false);
    expect(above.slice(1).every((cards) => cards.some((flag) => flag))).toBe(true);
    expect(pictureKindOf('Socket pin main')).toBe('label:Socket pin main');
  });

  it('searches keywords among hints and rules, at most 40, model-bound hits kept to the chosen model', () => {
    const r = lookupDorerCode('SCMto');
    expect(r.mode).toBe('SEARCH');
    expect(r.hits.length).toBeGreaterThan(0);
    expect(keywordSearch('s')).toEqual([]);
    expect(keywordSearch('e').length).toBeLessThanOrEqual(40);
    for (const hit of keywordSearch('mic', 'iPhone12,1')) expect(hit.general || hit.models.includes('iPhone12,1')).toBe(true);
  });
});

describe('entries of one model', () => {
  it('gives a conflicting codebook row as one conflict group without cards', () => {
    expect(decodeSensorValue('iPhone15,2', 0x140000n).status).toBe('EVIDENCE_CONFLICT');
    const e = codebookEntryForModel('iPhone15,2', 0x140000n);
    expect(e.tier).toBe('GROUP');
    expect(e.cards).toEqual([]);
    expect(e.groups).toHaveLength(1);
    expect(e.groups[0].conflict).toBe(true);
    expect(e.groups[0].note).toMatch(/^Nguồn ánh xạ khác nhau: .+\. Kiểm tra lần lượt, chưa chọn một linh kiện\.$/);
  });

  it('widens an unmapped value by the reviewed directions, each component key once', () => {
    expect(decodeSensorValue('iPhone16,1', 0x200000n).status).toBe('UNKNOWN');
    const e = lookupCodeForModel('iPhone16,1', 0x200000n);
    expect(e.tier).toBe('REFERENCE');
    expect(e.note).toBe('Chưa có dòng trong bảng mã cho giá trị này; hiển thị hướng kiểm tra đã duyệt (mức tham khảo).');
    expect(e.cards.every((c) => c.reference && c.level === 'CONDITIONAL_REFERENCE')).toBe(true);
    expect(e.cards.at(-1)?.reasons).toEqual(['0x200000 (2097152) · hướng kiểm tra đã duyệt cho model này']);
    expect(e.ruleIds).toContain('PR-9D6EF5FD69E8');
    expect(new Set(e.cards.map((c) => c.label)).size).toBe(e.cards.length);
    const group = lookupCodeForModel('iPhone16,1', 1048576n);
    expect(group.tier).toBe('GROUP');
    expect(group.groups.at(-1)?.note).toBe('Hướng kiểm tra theo nhóm (tham khảo).');
  });

  it('names a composite code and its bits', () => {
    const e = ['0x1800', '0x300000', '0xA1'].flatMap((q) => lookupDorerCode(q).entries).find((entry) => entry.cards.length > 1 && entry.tier === 'CODEBOOK')!;
    expect(e.cards.some((c) => c.bit !== null && c.reasons[0] === `${c.bit} trong ${e.codebook?.hex}`)).toBe(true);
    expect(e.steps).toContain('Mã tổ hợp: kiểm tra cả các cụm của mã này; không khẳng định tất cả đều hỏng.');
  });

  it('lists only known models, sorted with numeric collation', () => {
    const models = modelsForValue(0x300000n);
    expect(models).toEqual([...models].sort((a, b) => a.localeCompare(b, 'en', { numeric: true })));
    expect(LOOKUP_MODELS).toHaveLength(44);
    expect([LOOKUP_MODELS[0].identifier, LOOKUP_MODELS[43].identifier]).toEqual(['iPhone10,1', 'iPhone19,7']);
    expect(sensorEntryForModel('Prs0', 'iPhone19,7')?.cards.every((c) => !/main|NAND|IC\b/.test(c.label))).toBe(true);
  });

  it('never offers board-level work on a card of a sensor lookup', () => {
    const boardWork = /(?<![\p{L}\p{N}_])IC(?![\p{L}\p{N}_])|main|NAND|hàn|thay U\d/iu;
    // The sources of TG0B on this model do name board work ("Socket pin main")...
    const sources = sensorDirections('TG0B').filter((d) => d.general || d.models.includes('iPhone12,8')).flatMap((d) => d.components);
    expect(sources.some((label) => boardWork.test(label))).toBe(true);
    // ...and the lookup's cards keep only what needs no board work.
    const entry = sensorEntryForModel('TG0B', 'iPhone12,8');
    expect(entry?.cards.map((c) => c.label)).toEqual(['Pin']);
    expect(entry?.cards.filter((c) => boardWork.test(c.label))).toEqual([]);
  });
});
