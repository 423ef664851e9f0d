// The interface languages, their locale files and which of them can be chosen.
// Vietnamese is the default language; English is the base every other language is laid
// over, so a text missing from a language shows in English rather than not at all.
import enDictionary from '../locales/en.json';
import viDictionary from '../locales/vi.json';
import enPhrases from '../locales/phrases.en.json';
import viPhrases from '../locales/phrases.vi.json';

export type TextMap = Readonly<Record<string, string>>;

export interface LanguageRow {
  id: string;
  native: string;
  english: string;
}

// Menu order.
export const LANGUAGE_TABLE: readonly LanguageRow[] = [
  { id: 'vi', native: 'Tiếng Việt', english: 'Vietnamese' },
  { id: 'en', native: 'English', english: 'English' },
  { id: 'es', native: 'Español', english: 'Spanish' },
  { id: 'fr', native: 'Français', english: 'French' },
  { id: 'de', native: 'Deutsch', english: 'German' },
  { id: 'pt', native: 'Português', english: 'Portuguese' },
  { id: 'it', native: 'Italiano', english: 'Italian' },
  { id: 'ru', native: 'Русский', english: 'Russian' },
  { id: 'zh-CN', native: '简体中文', english: 'Simplified Chinese' },
  { id: 'ja', native: '日本語', english: 'Japanese' },
  { id: 'ko', native: '한국어', english: 'Korean' },
  { id: 'th', native: 'ไทย', english: 'Thai' },
  { id: 'id', native: 'Bahasa Indonesia', english: 'Indonesian' },
  { id: 'hi', native: 'हिन्दी', english: 'Hindi' },
];

export const DEFAULT_LANGUAGE = 'vi';
export const BASE_LANGUAGE = 'en';

// One interface dictionary (key to text) and one phrase map (source phrase to text).
export interface LocaleFiles {
  dictionary: TextMap;
  phrases: TextMap;
}

// The locale files compiled into the page. A language joins the menu by adding its two
// complete files here; an incomplete pair keeps it out (see isLanguageAvailable).
export const LOCALE_FILES: Readonly<Record<string, LocaleFiles>> = {
  vi: { dictionary: viDictionary, phrases: viPhrases },
  en: { dictionary: enDictionary, phrases: enPhrases },
};

export interface LanguageListEntry extends LanguageRow {
  available: boolean;
}

function coversEveryText(own: TextMap, base: TextMap): boolean {
  return Object.keys(base).every((key) => Object.hasOwn(own, key) && typeof own[key] === 'string' && own[key] !== '');
}

// A language can be chosen only when it has its own files and they give a non-empty text
// for every English key and every English source phrase. Half-translated languages would
// otherwise show a patchwork of two languages.
export function isLanguageAvailable(id: string, files: Readonly<Record<string, LocaleFiles>>): boolean {
  const own = Object.hasOwn(files, id) ? files[id] : undefined;
  const base = files[BASE_LANGUAGE];
  if (!own || !base) return false;
  return coversEveryText(own.dictionary, base.dictionary) && coversEveryText(own.phrases, base.phrases);
}

export function buildLanguageList(files: Readonly<Record<string, LocaleFiles>>): LanguageListEntry[] {
  return LANGUAGE_TABLE.map((row) => ({ ...row, available: isLanguageAvailable(row.id, files) }));
}

// Every language of the table gets a dictionary: English first, its own texts over it.
export function mergeDictionaries(files: Readonly<Record<string, LocaleFiles>>): Record<string, TextMap> {
  const base = files[BASE_LANGUAGE]?.dictionary ?? {};
  const merged: Record<string, TextMap> = {};
  for (const row of LANGUAGE_TABLE) {
    const own = Object.hasOwn(files, row.id) ? files[row.id].dictionary : {};
    merged[row.id] = Object.freeze({ ...base, ...own });
  }
  return merged;
}

// Built once when the page loads and never recomputed while it runs.
export const mergedDictionaries: Readonly<Record<string, TextMap>> = mergeDictionaries(LOCALE_FILES);
export const languageList: readonly LanguageListEntry[] = buildLanguageList(LOCALE_FILES);

export function isAvailableLanguage(id: string, list: readonly LanguageListEntry[] = languageList): boolean {
  return list.some((row) => row.id === id && row.available);
}

export function phraseMap(id: string): TextMap | undefined {
  return Object.hasOwn(LOCALE_FILES, id) ? LOCALE_FILES[id].phrases : undefined;
}
