// The interface languages, their locale files and which of them can be chosen.
// Vietnamese is the default language; English is the base every other language is laid
// over, so a text missing from a language shows in English rather than not at all.
// Every shipped language's files are served by the program and loaded through the page's
// data loader: the default language's and the stored choice's before the first paint,
// any other when it is chosen.
import { pageData, type DataLoader } from '../pageData';
import { DEFAULT_LANGUAGE as DEFAULT_ID, coversEveryText, localeDataName, SERVED_LANGUAGES } from '../pageDataFiles.mjs';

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

export const DEFAULT_LANGUAGE = DEFAULT_ID;
export const BASE_LANGUAGE = 'en';

// One interface dictionary (key to text) and one phrase map (source phrase to text).
export interface LocaleFiles {
  dictionary: TextMap;
  phrases: TextMap;
  // Vietnamese text of the built-in data to the language's own (see dataText).
  data?: TextMap;
}

// Every language the program ships: the bundled one and the served ones. The page build
// refuses to ship a language whose files are incomplete (the rule of isLanguageAvailable).
export const SHIPPED_LANGUAGES: readonly string[] = SERVED_LANGUAGES;

// The files of a language once they are on the page.
export function localeFiles(id: string, loader: DataLoader = pageData): LocaleFiles | undefined {
  return loader.loaded(localeDataName(id));
}

// The files a language shows with: its own and, below them, the base language's.
function neededFiles(id: string): string[] {
  return id === DEFAULT_LANGUAGE || id === BASE_LANGUAGE ? [id] : [id, BASE_LANGUAGE];
}

export function isLanguageReady(id: string, loader: DataLoader = pageData): boolean {
  return SHIPPED_LANGUAGES.includes(id) && neededFiles(id).every((need) => localeFiles(need, loader) !== undefined);
}

// Fetches what a shipped language still lacks; fails with the loader's code.
export async function loadLanguage(id: string, loader: DataLoader = pageData): Promise<void> {
  if (!SHIPPED_LANGUAGES.includes(id)) throw new Error(`language ${id} is not shipped`);
  await Promise.all(neededFiles(id).map((need) => loader.load(localeDataName(need))));
}

export interface LanguageListEntry extends LanguageRow {
  available: boolean;
}

// A language ships only when it has its own files and they give a non-empty text for every
// English key and every English source phrase (the page build checks this with the same
// rule). Half-translated languages would otherwise show a patchwork of two languages.
export function isLanguageAvailable(id: string, files: Readonly<Record<string, LocaleFiles>>): boolean {
  const own = Object.hasOwn(files, id) ? files[id] : undefined;
  const base = files[BASE_LANGUAGE];
  if (!own || !base) return false;
  return coversEveryText(own.dictionary, base.dictionary) && coversEveryText(own.phrases, base.phrases);
}

export function buildLanguageList(files: Readonly<Record<string, LocaleFiles>>): LanguageListEntry[] {
  return LANGUAGE_TABLE.map((row) => ({ ...row, available: isLanguageAvailable(row.id, files) }));
}

// A language's dictionary as it shows: English first, its own texts over it.
function laidOver(base: TextMap | undefined, own: TextMap | undefined): TextMap {
  return Object.freeze({ ...base, ...own });
}

// Every language of the table gets a dictionary from the files given.
export function mergeDictionaries(files: Readonly<Record<string, LocaleFiles>>): Record<string, TextMap> {
  const merged: Record<string, TextMap> = {};
  for (const row of LANGUAGE_TABLE) {
    merged[row.id] = laidOver(files[BASE_LANGUAGE]?.dictionary, Object.hasOwn(files, row.id) ? files[row.id].dictionary : undefined);
  }
  return merged;
}

// A shipped language is listed as available; the build has checked its files.
export const languageList: readonly LanguageListEntry[] = LANGUAGE_TABLE.map((row) => ({ ...row, available: SHIPPED_LANGUAGES.includes(row.id) }));

export function isAvailableLanguage(id: string, list: readonly LanguageListEntry[] = languageList): boolean {
  return list.some((row) => row.id === id && row.available);
}

const merged = new Map<string, { own: LocaleFiles; base: LocaleFiles | undefined; dictionary: TextMap }>();

// The dictionary a language shows: English first, its own texts over it; built once per
// pair of loaded files. Undefined while the language's own files are not on the page.
export function mergedDictionary(id: string): TextMap | undefined {
  const own = localeFiles(id);
  if (!own) return undefined;
  const base = localeFiles(BASE_LANGUAGE);
  const known = merged.get(id);
  if (known && known.own === own && known.base === base) return known.dictionary;
  const dictionary = laidOver(base?.dictionary, own.dictionary);
  merged.set(id, { own, base, dictionary });
  return dictionary;
}

export function phraseMap(id: string): TextMap | undefined {
  return localeFiles(id)?.phrases;
}

export function dataTextMap(id: string): TextMap | undefined {
  return localeFiles(id)?.data;
}
