// The one translation module: how views obtain their texts, by dictionary key, by source
// phrase through the phrase maps, or as one of the two forms of a built-in bilingual text.
// Also the start-up choice of language, the language event, and the mapping of the back
// end's parse warnings to message keys.
import type enDictionary from '../locales/en.json';
import { englishPartName } from '../repair/partNames';
import { pageStorage, readStoredText, type TextStorage } from '../storage';
import { sendWindowEvent, type WindowEventName } from '../windowEvents';
import {
  BASE_LANGUAGE,
  DEFAULT_LANGUAGE,
  isAvailableLanguage,
  languageList,
  mergedDictionary,
  dataTextMap,
  phraseMap,
  type LanguageListEntry,
  type TextMap,
} from './languages';

export const LANGUAGE_KEY = 'vkr.dorer.language';
// Older builds stored the language under these; they are read, never written.
const OLDER_LANGUAGE_KEYS = ['vkr_dorer_lang', 'vkr_lang'] as const;

export const LANGUAGE_CHANGE_EVENT = 'vkr-language-change' satisfies WindowEventName;

// The first non-empty stored id, if it names an available language; otherwise Vietnamese.
export function chooseInitialLanguage(
  storage: TextStorage | null = pageStorage(),
  list: readonly LanguageListEntry[] = languageList,
): string {
  for (const key of [LANGUAGE_KEY, ...OLDER_LANGUAGE_KEYS]) {
    const stored = readStoredText(key, storage);
    if (stored) return isAvailableLanguage(stored, list) ? stored : DEFAULT_LANGUAGE;
  }
  return DEFAULT_LANGUAGE;
}

// Used by translatePhrase where no document exists.
let rememberedLanguage = chooseInitialLanguage();

export function rememberedLanguageId(): string {
  return rememberedLanguage;
}

function documentElement(): { lang: string; setAttribute?: (name: string, value: string) => void } | null {
  const doc = (globalThis as { document?: Document }).document;
  return doc?.documentElement ?? null;
}

// Makes the id the page's language everywhere outside the shell's own state: the module's
// memory, the document's lang attribute (which translatePhrase reads) and every listener
// of the language event (components rendered outside the shell's tree).
export function applyLanguage(id: string): void {
  rememberedLanguage = id;
  const root = documentElement();
  if (root) root.lang = id;
  sendWindowEvent(LANGUAGE_CHANGE_EVENT, id);
}

// Every key of the English dictionary, which every other language lays its texts over. A
// key written in the code is checked against it by the compiler.
export type TextKey = keyof typeof enDictionary;

// The text of a key in the language's merged dictionary, or undefined when no language
// has the key. This is the lookup for keys built from back-end values, which the compiler
// cannot check; views choose their own fallback key from there.
// A language whose files are not on the page reads the base language's texts, else the
// bundled default's.
export function dictionaryText(lang: string, key: string): string | undefined {
  const dictionary = mergedDictionary(lang) ?? mergedDictionary(BASE_LANGUAGE) ?? mergedDictionary(DEFAULT_LANGUAGE) ?? {};
  return Object.hasOwn(dictionary, key) ? dictionary[key] : undefined;
}

export function text(lang: string, key: TextKey): string {
  return dictionaryText(lang, key) ?? '';
}

// The phrase lookup for a given language. An entry of the language's own map wins, even an
// empty one; then the caller's Vietnamese text for Vietnamese; then the English map; then
// the source as passed.
export function translatePhraseIn(
  mapOf: (lang: string) => TextMap | undefined,
  lang: string,
  source: string,
  vietnamese?: string,
): string {
  const own = mapOf(lang);
  if (own && Object.hasOwn(own, source)) return own[source];
  if (lang === 'vi' && vietnamese !== undefined) return vietnamese;
  const english = mapOf(BASE_LANGUAGE);
  if (english && Object.hasOwn(english, source)) return english[source];
  return source;
}

// A phrase in the given language; views inside the shell get it through their translator.
export function phrase(lang: string, source: string, vietnamese?: string): string {
  return translatePhraseIn(phraseMap, lang, source, vietnamese);
}

// For components outside the shell's tree only: the language is the document's lang
// attribute, so they follow the shell without being handed the language.
export function pageLanguage(): string {
  return documentElement()?.lang || rememberedLanguage;
}

export function translatePhrase(source: string, vietnamese?: string): string {
  return phrase(pageLanguage(), source, vietnamese);
}

// The built-in data (part and group names, checks, hints, the quick fix's steps) and the
// views that show it are written in Vietnamese. Every other language reads each text
// through its own table, keyed by the Vietnamese text, else through the English table, so
// that no Vietnamese reaches another language's page where a table has the text. A key
// with numbered blanks ("Kiểm tra {0}") is a template: it matches a text that has anything
// in its blanks, and the parts found there are looked up in their turn, in the same table:
// one table says the whole text, so that a sentence never names its part in another
// language than its own words. A table that cannot say every part leaves the text to the next.
// The page's own table, then the English one. The English table says a part of the
// plan's part table ("Màn hình", "Pin / đường dữ liệu pin") by that table alone, wherever
// the part stands (a group line, a step, a button), so that one part has one English name
// on a page.
function tablesIn(mapOf: (lang: string) => TextMap | undefined, lang: string): DataTables[] {
  const english = englishTables(mapOf);
  const own = lang === BASE_LANGUAGE ? undefined : mapOf(lang);
  return [...(own ? [{ map: own, english: english?.map }] : []), ...(english ? [english] : [])];
}

function englishTables(mapOf: (lang: string) => TextMap | undefined): DataTables | undefined {
  const map = mapOf(BASE_LANGUAGE);
  return map && { map, english: map, names: englishPartName };
}

export function dataTextIn(mapOf: (lang: string) => TextMap | undefined, lang: string, vietnamese: string): string {
  if (lang === 'vi' || vietnamese === '') return vietnamese;
  for (const tables of tablesIn(mapOf, lang)) {
    const shown = lookUpData(tables, vietnamese.trim(), 0);
    if (shown !== undefined) return shown;
  }
  return vietnamese;
}

export function dataText(lang: string, vietnamese: string): string {
  return dataTextIn(dataTextMap, lang, vietnamese);
}

// A label whose one blank holds a list ("Dấu hiệu liên quan: {0}", the signs joined by
// `separator`). Joined first, an item past the second would be read as a part of a part,
// where templates are no longer tried, and an item holding the separator would be cut at
// the wrong place; so each item is looked up on its own, but as in any sentence one table
// says the label and every item, or the next table is asked.
export function dataListIn(
  mapOf: (lang: string) => TextMap | undefined,
  lang: string,
  label: string,
  items: readonly string[],
  separator: string,
): string {
  const vietnamese = label.replace('{0}', () => items.join(separator));
  if (lang === 'vi') return vietnamese;
  for (const tables of tablesIn(mapOf, lang)) {
    const shownLabel = lookUpData(tables, label, 0);
    const shownItems = items.map((item) => lookUpPart(tables, item, 1));
    if (shownLabel !== undefined && shownItems.every((item) => item !== undefined)) {
      return shownLabel.replace('{0}', () => shownItems.join(separator));
    }
  }
  return vietnamese;
}

interface DataTemplate {
  pattern: RegExp;
  blanks: number[];
  text: string;
}

const templatesOf = new WeakMap<TextMap, DataTemplate[]>();

function templates(map: TextMap): DataTemplate[] {
  let list = templatesOf.get(map);
  if (!list) {
    list = [];
    for (const [key, text] of Object.entries(map)) {
      if (!/\{\d\}/.test(key)) continue;
      const blanks: number[] = [];
      const source = key
        .split(/(\{\d\})/)
        .map((part) => {
          const blank = /^\{(\d)\}$/.exec(part);
          if (!blank) return part.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
          blanks.push(Number(blank[1]));
          return '(.*?)';
        })
        .join('');
      list.push({ pattern: new RegExp(`^${source}$`, 'su'), blanks, text });
    }
    // The longest fixed wording first: the most specific template wins.
    list.sort((a, b) => b.pattern.source.length - a.pattern.source.length);
    templatesOf.set(map, list);
  }
  return list;
}

// The table a text is looked up in, and the English table, which says every name of the
// built-in data that is not the same in every language; for the English table also the
// part names it says before its own entries.
interface DataTables {
  map: TextMap;
  english: TextMap | undefined;
  names?: (text: string) => string | null;
}

// Letters with a mark, which only the Vietnamese of the built-in data writes.
const MARKED_LETTER = /[\u00C0-\u00D6\u00D8-\u00F6\u00F8-\u024F\u1E00-\u1EFF]/u;

// A part that reads the same in every language (a model, a code, a number of seconds):
// it holds no marked letter, and the English table does not say it otherwise either.
// Vietnamese names without a mark ("Anten WiFi", "IC audio") are said by the English
// table; a sentence of a table that cannot say them is left to the next table whole.
function isNeutralPart(tables: DataTables, part: string, depth: number): boolean {
  if (MARKED_LETTER.test(part)) return false;
  const { map, english } = tables;
  if (english === undefined || english === map) return true;
  const said = lookUpData({ map: english, english, names: englishPartName }, part, depth);
  return said === undefined || said === part;
}

// A blank's part as the table says it, with the blanks around it kept: the sentence that
// follows a part may begin right after the part's own trailing blank.
function lookUpPart(tables: DataTables, part: string, depth: number): string | undefined {
  const [, before, core, after] = /^(\s*)(.*?)(\s*)$/su.exec(part) ?? ['', '', part, ''];
  const shown = core === '' ? '' : lookUpData(tables, core, depth);
  if (shown !== undefined) return before + shown + after;
  return isNeutralPart(tables, core, depth) ? part : undefined;
}

// A name inside a sentence may be written in lower case ("với cáp sạc"): it reads as the
// name itself, started in lower case unless it starts with an abbreviation.
function inSentence(written: string, shown: string): string {
  if (written === '' || written[0] === written[0].toUpperCase()) return shown;
  return shown.length > 1 && shown[1] === shown[1].toUpperCase() ? shown : shown[0].toLowerCase() + shown.slice(1);
}

function lookUpData(tables: DataTables, text: string, depth: number): string | undefined {
  const { map, names } = tables;
  const named = names?.(text) ?? null;
  // A label written in lower case reads in lower case, as the table's own entries did.
  if (named !== null) return inSentence(text, named);
  if (Object.hasOwn(map, text)) return map[text];
  if (depth > 0 && text !== '' && text[0] !== text[0].toUpperCase()) {
    const capital = text[0].toUpperCase() + text.slice(1);
    if (Object.hasOwn(map, capital)) return inSentence(text, map[capital]);
  }
  if (depth > 2) return undefined;
  for (const { pattern, blanks, text: shown } of templates(map)) {
    const found = pattern.exec(text);
    if (!found) continue;
    const parts: string[] = [];
    const said = blanks.every((blank, index) => {
      const part = lookUpPart(tables, found[index + 1], depth + 1);
      if (part !== undefined) parts[blank] = part;
      return part !== undefined;
    });
    // A template whose parts the table cannot say leaves the text to a more general one,
    // which cuts it at another place ("{0} Chưa thay linh kiện.").
    if (said) return shown.replace(/\{(\d)\}/g, (_, n: string) => parts[Number(n)] ?? '');
  }
  return undefined;
}

// Bilingual built-in data carries a Vietnamese and an English form; every language other
// than Vietnamese reads the English one.
export function contentLanguage(lang: string): 'vi' | 'en' {
  return lang === 'vi' ? 'vi' : 'en';
}

export interface Bilingual {
  vi: string;
  en: string;
}

// A text in both forms, English first as a view writes its phrases.
export const inBoth = (en: string, vi: string): Bilingual => ({ en, vi });

export function bilingual(lang: string, texts: Bilingual): string {
  return texts[contentLanguage(lang)];
}

// Everything a view shows in one language, so that no view picks a language itself.
export interface Translator {
  readonly lang: string;
  text(key: TextKey): string;
  phrase(source: string, vietnamese?: string): string;
  bi(texts: Bilingual): string;
  data(vietnamese: string): string;
  dataList(label: string, items: readonly string[], separator: string): string;
}

const translators = new Map<string, Translator>();

// One translator per language for the life of the page, so views can compare it by identity.
export function translatorFor(lang: string): Translator {
  let translator = translators.get(lang);
  if (!translator) {
    translator = {
      lang,
      text: (key) => text(lang, key),
      phrase: (source, vietnamese) => phrase(lang, source, vietnamese),
      bi: (texts) => bilingual(lang, texts),
      data: (vietnamese) => dataText(lang, vietnamese),
      dataList: (label, items, separator) => dataListIn(dataTextMap, lang, label, items, separator),
    };
    translators.set(lang, translator);
  }
  return translator;
}

// The back end writes its parse warnings as Vietnamese sentences; views show the message
// of the key instead. The tests run in order on the exact text; the first that holds wins.
const WARNING_RULES: ReadonlyArray<readonly [test: (warning: string) => boolean, key: TextKey]> = [
  [(w) => w.startsWith('Object 2'), 'warn.body'],
  [(w) => w.startsWith('File chứa'), 'warn.objects'],
  [(w) => w.startsWith('Không nhận diện'), 'warn.format'],
  [(w) => w.startsWith('Không tìm thấy panic'), 'warn.dorer'],
  [(w) => w.includes('model/identifier'), 'warn.model'],
  [(w) => w.includes('phiên bản iOS'), 'warn.os'],
  [(w) => w.includes('Dorer String:'), 'warn.legacy'],
];

export function warningKeyFor(warning: string): TextKey {
  for (const [test, key] of WARNING_RULES) if (test(warning)) return key;
  return 'warn.other';
}
