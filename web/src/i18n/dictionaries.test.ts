import { describe, expect, it } from 'vitest';
import en from '../locales/en.json';
import phrasesEn from '../locales/phrases.en.json';
import phrasesVi from '../locales/phrases.vi.json';
import vi from '../locales/vi.json';
import { languageList, localeFiles } from './languages';

const englishKeys = Object.keys(en);

// The dictionary's families in file order, each with its number of keys. A key's family is
// its first dotted segment; plain camelCase keys form the family ''. Adding, dropping or
// moving a key changes this table, which is the point: the keys stay as they are fixed.
const KEY_FAMILIES: ReadonlyArray<readonly [prefix: string, count: number]> = [
  ['', 150], ['error.', 6], ['warn.', 8], ['family.', 4], ['format.', 4], ['p.', 161], ['g.', 45],
  ['r.', 34], ['theme.', 5], ['d.', 149], ['u.', 45], ['f.', 152], ['in.', 81], ['m15.', 80],
  ['fault.', 30], ['ann.', 21], ['pack.', 45], ['link.', 9], ['backup.', 22], ['dpi.', 14],
  ['sidebar.', 2], ['ocr.', 58], ['rec.', 16],
];

function familyOf(key: string): string {
  const dot = key.indexOf('.');
  return dot < 0 ? '' : key.slice(0, dot + 1);
}

describe('the English dictionary, which defines every key', () => {
  it.each(KEY_FAMILIES.map(([prefix, count]) => [prefix || 'plain', prefix, count] as const))(
    'family %s holds its fixed number of keys, side by side',
    (_, prefix, count) => {
      const positions = englishKeys.flatMap((key, index) => (familyOf(key) === prefix ? [index] : []));
      expect(positions).toHaveLength(count);
      expect(positions[count - 1] - positions[0]).toBe(count - 1);
    },
  );

  it('has no key outside these families, and the families in this order', () => {
    const order = englishKeys.map(familyOf).filter((family, index, all) => index === 0 || all[index - 1] !== family);
    expect(order).toEqual(KEY_FAMILIES.map(([prefix]) => prefix));
  });

  it('adds up to 1141 keys', () => {
    expect(englishKeys).toHaveLength(1141);
    expect(new Set(englishKeys).size).toBe(1141);
    expect(KEY_FAMILIES.reduce((sum, [, count]) => sum + count, 0)).toBe(1141);
  });
});

describe('every language that claims to be available', () => {
  const available = languageList.filter((row) => row.available);

  it('includes the two complete languages', () => {
    expect(available.map((row) => row.id)).toEqual(['vi', 'en']);
  });

  it.each(available.map((row) => [row.id] as const))('%s has a non-empty text for every key and phrase', (id) => {
    const files = localeFiles(id);
    if (!files) throw new Error(`no files for ${id}`);
    const missingKeys = englishKeys.filter((key) => !files.dictionary[key]);
    const missingPhrases = Object.keys(phrasesEn).filter((source) => !files.phrases[source]);
    expect(missingKeys).toEqual([]);
    expect(missingPhrases).toEqual([]);
    expect(Object.keys(files.dictionary)).toEqual(englishKeys);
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
    const updateCodes = englishKeys.filter((key) => key.startsWith('u.UPDATE_'));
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
