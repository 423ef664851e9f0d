import { describe, expect, it } from 'vitest';
import en from '../locales/en.json';
import phrasesEn from '../locales/phrases.en.json';
import phrasesVi from '../locales/phrases.vi.json';
import vi from '../locales/vi.json';
import { DICTIONARY_KEY_FAMILIES, DICTIONARY_KEY_TOTAL, dictionaryKeys } from './dictionaryKeys';
import { LOCALE_FILES, languageList } from './languages';

describe('the dictionary key list', () => {
  it.each(DICTIONARY_KEY_FAMILIES.map((family) => [family.prefix || 'plain', family] as const))(
    'family %s holds its declared number of keys, all under its prefix',
    (_, family) => {
      const keys = family.groups.flatMap(([prefix, segments]) => segments.map((segment) => prefix + segment));
      expect(keys).toHaveLength(family.count);
      for (const [prefix] of family.groups) expect(prefix.startsWith(family.prefix)).toBe(true);
      if (family.prefix === '') expect(keys.every((key) => !key.includes('.'))).toBe(true);
    },
  );

  it('adds up to the full list without duplicates', () => {
    const keys = dictionaryKeys();
    expect(keys).toHaveLength(DICTIONARY_KEY_TOTAL);
    expect(new Set(keys).size).toBe(DICTIONARY_KEY_TOTAL);
  });

  it('is exactly the English dictionary, in dictionary order', () => {
    expect(Object.keys(en)).toEqual(dictionaryKeys());
  });
});

describe('every language that claims to be available', () => {
  const available = languageList.filter((row) => row.available);

  it('includes the two complete languages', () => {
    expect(available.map((row) => row.id)).toEqual(['vi', 'en']);
  });

  it.each(available.map((row) => [row.id] as const))('%s has a non-empty text for every key and phrase', (id) => {
    const files = LOCALE_FILES[id];
    const missingKeys = dictionaryKeys().filter((key) => !files.dictionary[key]);
    const missingPhrases = Object.keys(phrasesEn).filter((source) => !files.phrases[source]);
    expect(missingKeys).toEqual([]);
    expect(missingPhrases).toEqual([]);
    expect(Object.keys(files.dictionary)).toEqual(dictionaryKeys());
  });

  it.each([
    ['en', en],
    ['vi', vi],
  ] as const)('%s texts are plain single-line text', (_, dictionary) => {
    const offending = Object.entries(dictionary).filter(([, value]) => /[\n\r<>{}]/.test(value) || value !== value.trim());
    expect(offending).toEqual([]);
  });
});

describe('dictionary texts that carry a limit or a fixed wording', () => {
  it.each([
    ['analyze', 'Analyze Dorer', 'Đọc Dorer'],
    ['error.large', 'The input exceeds the 2 MiB limit.', 'Nội dung vượt quá giới hạn 2 MiB.'],
    ['error.filename', 'The filename exceeds the 256-character limit.', 'Tên tệp quá dài, tối đa 256 ký tự.'],
    ['storageError', 'Storage is unavailable on this device. Export a copy of your data.', 'Không lưu được trên thiết bị này. Hãy xuất bản sao dữ liệu.'],
    ['in.error.IMAGE_DIMENSION_LIMIT', 'Image exceeds 24 megapixels. Reduce its dimensions and try again.', 'Ảnh vượt 24 triệu điểm ảnh. Giảm kích thước rồi thử lại.'],
    ['d.unknown', 'Unknown', 'Chưa rõ'],
    ['rec.state.COMPLETE_INPUT', 'Complete structure within supplied input', 'Đủ cấu trúc trong dữ liệu đã cung cấp'],
  ] as const)('%s', (key, english, vietnamese) => {
    expect(en[key as keyof typeof en]).toBe(english);
    expect(vi[key as keyof typeof vi]).toBe(vietnamese);
  });

  it('gives every update code the same text in the update panel and the workflow view', () => {
    const updateCodes = dictionaryKeys().filter((key) => key.startsWith('u.UPDATE_'));
    expect(updateCodes).toHaveLength(20);
    for (const key of updateCodes) {
      const workflowKey = 'd.error.' + key.slice('u.'.length);
      expect(en[workflowKey as keyof typeof en]).toBe(en[key as keyof typeof en]);
      expect(vi[workflowKey as keyof typeof vi]).toBe(vi[key as keyof typeof vi]);
    }
  });
});

describe('the phrase maps', () => {
  it('hold the same 188 source phrases in the same order', () => {
    expect(Object.keys(phrasesEn)).toHaveLength(188);
    expect(Object.keys(phrasesVi)).toEqual(Object.keys(phrasesEn));
  });

  it.each(['—', 'iPhone14,3', '· OCR', '· PARSED_DORER_STRING', 'MiB', 'Tessaro', 'Velkora · Tessaro', 'Velkora Tessaro'])(
    '%j reads the same in every map',
    (source) => {
      expect(phrasesEn[source as keyof typeof phrasesEn]).toBe(source);
      expect(phrasesVi[source as keyof typeof phrasesVi]).toBe(source);
    },
  );

  it('gives the date locale of each language under en-GB', () => {
    expect(phrasesEn['en-GB']).toBe('en-GB');
    expect(phrasesVi['en-GB']).toBe('vi-VN');
  });

  it('keeps fragments with trailing blanks apart from their trimmed twins', () => {
    expect(phrasesVi['Suspected: ']).toMatch(/ $/);
    expect(phrasesVi['Suspected:']).not.toMatch(/ $/);
  });

  it('maps Vietnamese sources to themselves in Vietnamese and to their English text in English', () => {
    expect(phrasesVi['Đóng tra mã']).toBe('Đóng tra mã');
    expect(phrasesEn['Đóng tra mã']).toBe('Close lookup');
    expect(phrasesEn['Expert ·']).toBe('Expert ·');
    expect(phrasesVi['Expert ·']).toBe('Chi tiết ·');
  });
});
