import { describe, expect, it } from 'vitest';
import en from '../locales/en.json';
import phrasesEn from '../locales/phrases.en.json';
import phrasesVi from '../locales/phrases.vi.json';
import vi from '../locales/vi.json';
import { englishPartName } from '../repair/partNames';
import { PART_NAMES } from '../repair/planTables';
import { buildLanguageList, languageList, localeFiles } from './languages';
import { dataText } from './localization';

const englishKeys = Object.keys(en);

// The dictionary's families in file order, each with its number of keys. A key's family is
// its first dotted segment; plain camelCase keys form the family ''. Adding, dropping or
// moving a key changes this table, which is the point: the keys stay as they are fixed.
const KEY_FAMILIES: ReadonlyArray<readonly [prefix: string, count: number]> = [
  ['', 150], ['error.', 10], ['warn.', 8], ['family.', 36], ['format.', 4], ['p.', 161], ['g.', 45],
  ['r.', 34], ['theme.', 5], ['d.', 150], ['u.', 45], ['f.', 154], ['in.', 83], ['m15.', 82],
  ['fault.', 30], ['ann.', 21], ['pack.', 45], ['link.', 9], ['backup.', 26], ['dpi.', 14],
  ['sidebar.', 2], ['ocr.', 58], ['rec.', 16], ['failure.', 10],
];

function familyOf(key: string): string {
  const dot = key.indexOf('.');
  return dot < 0 ? '' : key.slice(0, dot + 1);
}

// Phrases that read the same in every language (the product's name among them), and the
// locale each language formats its dates with.
const SELF_MAPPED_PHRASES = ['—', 'iPhone14,3', '· OCR', '· PARSED_DORER_STRING', 'MiB', 'Tessaro', 'Velkora · Tessaro', 'Velkora Tessaro'];
const DATE_LOCALES: Readonly<Record<string, string>> = {
  vi: 'vi-VN', en: 'en-GB', es: 'es-ES', de: 'de-GB', 'zh-CN': 'zh-CN', ko: 'ko-KR', hi: 'hi-IN',
};

// What a translation must carry over unchanged: numbers, file types, units and codes. A
// token counts when the English and the Vietnamese text both have it, so a word that only
// English writes in capitals is left to each language; "AI" is written KI or IA.
const TOKEN = /\d+(?:[.,]\d+)*|(?<![\p{L}\d])\.[a-z0-9]{2,5}\b|(?<![\p{L}\d_])[A-Za-z0-9]*[A-Z][A-Za-z0-9]*(?:[_/.-][A-Za-z0-9]+)*(?![\p{L}\d_])/gu;
const LOCALISED_ABBREVIATIONS = new Set(['AI']);

function sharedTokens(english: string, vietnamese: string): string[] {
  const inVietnamese = new Set(vietnamese.match(TOKEN) ?? []);
  const isInvariant = (token: string) => /[\d_.]/.test(token) || /^[A-Z][A-Z0-9]+$/.test(token) || /[a-z][A-Z]/.test(token);
  return [...new Set(english.match(TOKEN) ?? [])].filter(
    (token) => inVietnamese.has(token) && isInvariant(token) && !LOCALISED_ABBREVIATIONS.has(token),
  );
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

  it('adds up to 1198 keys', () => {
    expect(englishKeys).toHaveLength(1198);
    expect(new Set(englishKeys).size).toBe(1198);
    expect(KEY_FAMILIES.reduce((sum, [, count]) => sum + count, 0)).toBe(1198);
  });
});

describe('every language that claims to be available', () => {
  const available = languageList.filter((row) => row.available);
  const filesOf = (id: string) => {
    const files = localeFiles(id);
    if (!files) throw new Error(`no files for ${id}`);
    return files;
  };

  it('is, in menu order, each language whose files are complete', () => {
    expect(available.map((row) => row.id)).toEqual(['vi', 'en', 'es', 'de', 'zh-CN', 'ko', 'hi']);
    expect(available.map((row) => row.native)).toEqual(['Tiếng Việt', 'English', 'Español', 'Deutsch', '简体中文', '한국어', 'हिन्दी']);
    // The page trusts the build's check; the same rule over the real files agrees with it.
    const files = Object.fromEntries(available.map((row) => [row.id, filesOf(row.id)]));
    expect(buildLanguageList(files).filter((row) => row.available).map((row) => row.id)).toEqual(available.map((row) => row.id));
  });

  describe.each(available.map((row) => [row.id] as const))('%s', (id) => {
    const files = filesOf(id);

    it('has a non-empty text for every key and phrase, in the English order', () => {
      const missingKeys = englishKeys.filter((key) => !files.dictionary[key]);
      const missingPhrases = Object.keys(phrasesEn).filter((source) => !files.phrases[source]);
      expect(missingKeys).toEqual([]);
      expect(missingPhrases).toEqual([]);
      expect(Object.keys(files.dictionary)).toEqual(englishKeys);
      expect(Object.keys(files.phrases)).toEqual(Object.keys(phrasesEn));
    });

    it('writes its texts as plain single lines', () => {
      const offending = Object.entries(files.dictionary).filter(([, value]) => /[\n\r<>{}]/.test(value) || value !== value.trim());
      expect(offending).toEqual([]);
    });

    it('keeps the numbers, units, codes and file types that English and Vietnamese share', () => {
      const lost: string[] = [];
      for (const [english, vietnamese, own] of [
        [en, vi, files.dictionary],
        [phrasesEn, phrasesVi, files.phrases],
      ] as const) {
        for (const [key, text] of Object.entries(english)) {
          const kept = sharedTokens(text, (vietnamese as Record<string, string>)[key]).filter((token) => !own[key].includes(token));
          if (kept.length > 0) lost.push(`${key}: ${kept.join(' ')}`);
        }
      }
      expect(lost).toEqual([]);
    });

    it('holds the fixed phrase rows exactly', () => {
      for (const source of SELF_MAPPED_PHRASES) expect(files.phrases[source], source).toBe(source);
      expect(files.phrases['en-GB']).toBe(DATE_LOCALES[id]);
      expect(Intl.DateTimeFormat.supportedLocalesOf([DATE_LOCALES[id]])).toEqual([DATE_LOCALES[id]]);
    });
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

// The tables of dataset texts: keyed by the Vietnamese text, English the base below every
// other language, so a language's own table only holds texts English also has. No text of
// another language's table is Vietnamese, and every numbered blank of a key comes back in
// its text.
describe('dataset text tables', () => {
  const VIETNAMESE_ONLY = /[ăâđêôơưĂÂĐÊÔƠƯàèìòùÀÈÌÒÙãĩõũÃĨÕŨýÝ\u1EA0-\u1EF9]/u;
  const blanks = (text: string) => [...text.matchAll(/\{\d\}/g)].map((found) => found[0]).sort();
  const tables = Object.fromEntries(
    ['vi', 'en', 'es', 'de', 'zh-CN', 'ko', 'hi'].map((id) => [id, localeFiles(id)?.data ?? {}] as const),
  );

  it('exist for every shipped language, Vietnamese empty and English the fullest', () => {
    expect(Object.keys(tables.vi)).toEqual([]);
    expect(Object.keys(tables.en).length).toBeGreaterThan(500);
    for (const [id, table] of Object.entries(tables)) {
      const extra = Object.keys(table).filter((key) => !Object.hasOwn(tables.en, key) && englishPartName(key) === null);
      expect(extra, id).toEqual([]);
    }
  });

  // English says a part of the plan's part table by that table alone: its own table holds
  // no second name for one ("Screen" beside the buttons' "Display").
  it('leave the English names of the parts to the part table', () => {
    expect(Object.keys(tables.en).filter((key) => englishPartName(key) !== null)).toEqual([]);
    expect(PART_NAMES.map(([vi]) => dataText('en', vi))).toEqual(PART_NAMES.map(([, en]) => en));
    expect(dataText('en', 'Quan sát màn hình (hướng tham khảo)')).toBe('Inspect the display (reference direction)');
  });

  it('never answer in Vietnamese and keep every blank', () => {
    for (const [id, table] of Object.entries(tables)) {
      for (const [key, text] of Object.entries(table)) {
        expect(VIETNAMESE_ONLY.test(text), `${id}: ${key} → ${text}`).toBe(false);
        expect(blanks(text), `${id}: ${key}`).toEqual(blanks(key));
      }
    }
  });
});
