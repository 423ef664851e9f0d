import { afterEach, describe, expect, it, vi } from 'vitest';
import type { TextStorage } from '../storage';
import { buildLanguageList, isLanguageAvailable, mergeDictionaries, type LocaleFiles } from './languages';
import {
  applyLanguage,
  chooseInitialLanguage,
  contentLanguage,
  dataTextIn,
  dictionaryText,
  LANGUAGE_CHANGE_EVENT,
  text,
  translatePhrase,
  translatePhraseIn,
  translatorFor,
  warningKeyFor,
} from './localization';

function storageOf(values: Record<string, string>): TextStorage {
  return {
    getItem: (key) => (Object.hasOwn(values, key) ? values[key] : null),
    setItem: () => {},
    removeItem: () => {},
  };
}

const english: LocaleFiles = { dictionary: { a: 'A', b: 'B' }, phrases: { Retry: 'Retry' } };
const complete = (dictionary: Record<string, string>, phrases: Record<string, string>): LocaleFiles => ({ dictionary, phrases });

describe('availability of a language', () => {
  it.each([
    ['complete files', complete({ a: 'a', b: 'b' }, { Retry: 'r' }), true],
    ['a missing key', complete({ a: 'a' }, { Retry: 'r' }), false],
    ['an empty text', complete({ a: 'a', b: '' }, { Retry: 'r' }), false],
    ['a missing phrase', complete({ a: 'a', b: 'b' }, {}), false],
    ['an empty phrase', complete({ a: 'a', b: 'b' }, { Retry: '' }), false],
  ])('with %s: %s', (_, own, expected) => {
    expect(isLanguageAvailable('ko', { en: english, ko: own })).toBe(expected);
  });

  it('needs files of its own', () => {
    expect(isLanguageAvailable('fr', { en: english })).toBe(false);
  });

  it('lists every row of the table and marks only complete languages', () => {
    const list = buildLanguageList({ en: english, vi: complete({ a: 'a', b: 'b' }, { Retry: 'r' }), ko: complete({ a: 'a' }, { Retry: 'r' }) });
    expect(list).toHaveLength(14);
    expect(list.filter((row) => row.available).map((row) => row.id)).toEqual(['vi', 'en']);
    expect(list.map((row) => row.id)).toEqual(['vi', 'en', 'es', 'fr', 'de', 'pt', 'it', 'ru', 'zh-CN', 'ja', 'ko', 'th', 'id', 'hi']);
  });
});

describe('merged dictionaries', () => {
  it('lay each language over English, and give a language without files the English texts', () => {
    const merged = mergeDictionaries({ en: english, de: complete({ a: 'Ä' }, {}) });
    expect(merged.de).toEqual({ a: 'Ä', b: 'B' });
    expect(merged.fr).toEqual({ a: 'A', b: 'B' });
    expect(Object.keys(merged)).toHaveLength(14);
  });

  it('answer nothing for a key no language has, and keep back-end spellings case-sensitive', () => {
    expect(dictionaryText('vi', 'format.IpsTwoObject')).toBe('JSON hai đối tượng');
    expect(dictionaryText('vi', 'format.ipstwoobject')).toBeUndefined();
    expect(dictionaryText('en', 'family.unknown_family')).toBeUndefined();
  });
});

describe('chooseInitialLanguage', () => {
  const list = buildLanguageList({ en: english, vi: complete({ a: 'a', b: 'b' }, { Retry: 'r' }), ko: complete({ a: 'a', b: 'b' }, { Retry: 'r' }), de: complete({ a: 'a', b: 'b' }, { Retry: 'r' }) });

  it.each([
    ['nothing stored', {}, 'vi'],
    ['a language without files', { 'vkr.dorer.language': 'fr' }, 'vi'],
    ['an id outside the table', { 'vkr.dorer.language': 'xx' }, 'vi'],
    ['an incomplete language', { 'vkr.dorer.language': 'hi' }, 'vi'],
    ['an empty current key and an older one', { 'vkr.dorer.language': '', vkr_lang: 'ko' }, 'ko'],
    ['the current key before the older ones', { 'vkr.dorer.language': 'de', vkr_dorer_lang: 'en' }, 'de'],
    ['the first older key before the second', { vkr_dorer_lang: 'en', vkr_lang: 'ko' }, 'en'],
    ['a first non-empty value that is unavailable', { 'vkr.dorer.language': 'fr', vkr_lang: 'ko' }, 'vi'],
  ])('with %s', (_, stored, expected) => {
    expect(chooseInitialLanguage(storageOf(stored), list)).toBe(expected);
  });

  it('starts in Vietnamese when storage cannot be read', () => {
    const broken: TextStorage = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {},
      removeItem: () => {},
    };
    expect(chooseInitialLanguage(broken, list)).toBe('vi');
    expect(chooseInitialLanguage(null, list)).toBe('vi');
  });
});

describe('translatePhraseIn', () => {
  const maps: Record<string, Record<string, string>> = {
    en: { Retry: 'Retry', 'Đóng tra mã': 'Close lookup', 'Suspected:': 'Suspected:' },
    vi: { Retry: 'Thử lại', 'Đóng tra mã': 'Đóng tra mã', 'Expert ·': 'Chi tiết ·', Blank: '' },
    de: { Retry: 'Wiederholen' },
  };
  const mapOf = (lang: string) => maps[lang];

  it.each([
    ['vi', 'Retry', 'Thử lại', 'Thử lại'],
    ['en', 'Retry', 'Thử lại', 'Retry'],
    ['de', 'Retry', undefined, 'Wiederholen'],
    ['vi', 'Quick fix', 'Sửa nhanh', 'Sửa nhanh'],
    ['de', 'Quick fix', 'Sửa nhanh', 'Quick fix'],
    ['en', 'Đóng tra mã', undefined, 'Close lookup'],
    ['vi', 'Đóng tra mã', undefined, 'Đóng tra mã'],
    ['de', 'Đóng tra mã', undefined, 'Close lookup'],
    ['vi', 'Expert ·', undefined, 'Chi tiết ·'],
    ['vi', 'Blank', 'ignored', ''],
    ['en', 'Suspected: ', undefined, 'Suspected: '],
    ['fr', 'Retry', 'Thử lại', 'Retry'],
  ])('in %s, %j with %j gives %j', (lang, source, vietnamese, expected) => {
    expect(translatePhraseIn(mapOf, lang, source, vietnamese)).toBe(expected);
  });
});

describe('the page language', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it('is set on the document and announced, and translatePhrase follows it', () => {
    const root = { lang: 'vi' };
    const events: Array<[string, unknown]> = [];
    vi.stubGlobal('document', { documentElement: root });
    vi.stubGlobal('dispatchEvent', (event: CustomEvent) => {
      events.push([event.type, event.detail]);
      return true;
    });
    expect(translatePhrase('Retry', 'Thử lại')).toBe('Thử lại');
    applyLanguage('en');
    expect(root.lang).toBe('en');
    expect(events).toEqual([[LANGUAGE_CHANGE_EVENT, 'en']]);
    expect(translatePhrase('Retry', 'Thử lại')).toBe('Retry');
    expect(translatePhrase('Đóng tra mã')).toBe('Close lookup');
  });

  it('is remembered for use where there is no document', () => {
    applyLanguage('en');
    expect(translatePhrase('Sửa nhanh')).toBe('Sửa nhanh');
    expect(translatePhrase('Retry', 'Thử lại')).toBe('Retry');
    applyLanguage('vi');
    expect(translatePhrase('Retry', 'Thử lại')).toBe('Thử lại');
  });
});

describe('a translator', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it.each([
    ['vi', 'Đọc Dorer', 'Thử lại', 'Sửa nhanh', 'một'],
    ['en', 'Analyze Dorer', 'Retry', 'Quick fix', 'one'],
    ['de', 'Dorer analysieren', 'Wiederholen', 'Quick fix', 'one'],
    ['fr', 'Analyze Dorer', 'Retry', 'Quick fix', 'one'],
  ])('in %s gives keys, phrases and bilingual texts of that language', (lang, key, mapped, unmapped, bilingual) => {
    const t = translatorFor(lang);
    expect(t.text('analyze')).toBe(key);
    expect(t.phrase('Retry', 'Thử lại')).toBe(mapped);
    expect(t.phrase('Quick fix', 'Sửa nhanh')).toBe(unmapped);
    expect(t.bi({ vi: 'một', en: 'one' })).toBe(bilingual);
  });

  // Views inside the shell draw before the document's language catches up with a change;
  // their phrases must already be in the new language then.
  it('does not wait for the document language', () => {
    vi.stubGlobal('document', { documentElement: { lang: 'vi' } });
    expect(translatorFor('en').phrase('Retry', 'Thử lại')).toBe('Retry');
    expect(translatePhrase('Retry', 'Thử lại')).toBe('Thử lại');
  });

  it('is one object per language', () => {
    expect(translatorFor('en')).toBe(translatorFor('en'));
    expect(translatorFor('en')).not.toBe(translatorFor('vi'));
  });

  it('takes only keys of the English dictionary', () => {
    // @ts-expect-error: a misspelt key does not compile
    expect(text('en', 'analyse')).toBe('');
    // @ts-expect-error: nor does one for the translator
    expect(translatorFor('en').text('no.such.key')).toBe('');
  });
});

describe('contentLanguage', () => {
  it.each([
    ['vi', 'vi'],
    ['en', 'en'],
    ['de', 'en'],
    ['zh-CN', 'en'],
  ])('%s reads the %s form', (lang, expected) => {
    expect(contentLanguage(lang)).toBe(expected);
  });
});

describe('dataTextIn', () => {
  const maps: Record<string, Record<string, string>> = {
    en: {
      Pin: 'Battery',
      'Cáp sạc': 'Charging flex',
      'IC audio': 'Audio IC',
      'Kiểm tra {0}': 'Check the {0}',
      'Kiểm tra {0} rồi {1}': 'Check the {0}, then the {1}',
      'Thay {0}': 'Replace the {0}',
      'Model chưa rõ.': 'The model is unknown.',
      '{0}Chọn model.': '{0}Choose the model.',
      'Thay pin.': 'Replace the battery.',
      '{0} Chưa thay linh kiện.': '{0} Do not replace parts yet.',
    },
    de: { Pin: 'Akku', 'Kiểm tra {0}': '{0} prüfen' },
  };
  const shown = (lang: string, text: string) => dataTextIn((id) => maps[id], lang, text);

  it.each([
    ['vi', 'Kiểm tra Pin', 'Kiểm tra Pin'],
    ['en', 'Pin', 'Battery'],
    ['de', 'Pin', 'Akku'],
    // A language without its own text reads the English one.
    ['de', 'Cáp sạc', 'Charging flex'],
    ['ko', 'Pin', 'Battery'],
    // Templates, their blanks looked up in turn, the most specific wording first.
    ['en', 'Kiểm tra Pin', 'Check the Battery'],
    ['de', 'Kiểm tra Pin', 'Akku prüfen'],
    ['en', 'Kiểm tra Pin rồi Cáp sạc', 'Check the Battery, then the Charging flex'],
    // A sentence and the part it names come from one table: German words around an English
    // name (or the other way round) are never shown; the English sentence is.
    ['de', 'Kiểm tra Cáp sạc', 'Check the Charging flex'],
    ['de', 'Kiểm tra Pin rồi Cáp sạc', 'Check the Battery, then the Charging flex'],
    // A blank whose part no table has keeps the part as it is, when the part is a model or
    // a code; a part in Vietnamese that no table says leaves the whole text as written.
    ['en', 'Thay iPhone13,2', 'Replace the iPhone13,2'],
    ['en', 'Kiểm tra Cụm cảm biến tiệm cận', 'Kiểm tra Cụm cảm biến tiệm cận'],
    ['de', 'Kiểm tra iPhone13,2', 'iPhone13,2 prüfen'],
    // A Vietnamese name without a marked letter is no model or code: the English table says
    // it, so the German sentence that cannot gives way to the English one.
    ['de', 'Kiểm tra IC audio', 'Check the Audio IC'],
    // The blank after a sentence put before another stays.
    ['en', 'Model chưa rõ. Chọn model.', 'The model is unknown. Choose the model.'],
    // A template whose parts the table cannot say gives way to a more general one.
    ['en', 'Thay pin. Chưa thay linh kiện.', 'Replace the battery. Do not replace parts yet.'],
    // Nothing matches: the text as written, which the page's language test then finds.
    ['en', 'Chưa có', 'Chưa có'],
    ['en', '', ''],
  ])('%s: %j shows %j', (lang, text, expected) => {
    expect(shown(lang, text)).toBe(expected);
  });
});

describe('warningKeyFor', () => {
  it.each([
    ['Object 2 (nội dung report Dorer) không parse được -- chỉ khôi phục được metadata ở object 1.', 'warn.body'],
    ['File chứa 3 JSON object, chỉ dùng 2 object đầu tiên.', 'warn.objects'],
    ['Không nhận diện được định dạng file. Không phải JSON hợp lệ.', 'warn.format'],
    ['Không tìm thấy panic string trong file.', 'warn.dorer'],
    ['Không xác định được model/identifier máy từ file.', 'warn.model'],
    ['Không xác định được phiên bản iOS từ file.', 'warn.os'],
    ['File không có dòng "Dorer String:" -- đọc nội dung panic bắt đầu từ dòng "dorer(".', 'warn.legacy'],
    ['', 'warn.other'],
    ['OBJECT 2 is invalid', 'warn.other'],
    // The first rule that holds decides, in table order.
    ['File chứa model/identifier', 'warn.objects'],
  ])('%j gives %s', (warning, key) => {
    expect(warningKeyFor(warning)).toBe(key);
  });
});
