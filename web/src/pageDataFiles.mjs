// Which data files the program serves beside the bundle, what each holds and where its
// parts come from. The page build writes them from this table and the page loads them by
// it, so the two cannot drift apart. Paths of the parts are relative to the web folder.

export const DATA_FOLDER = 'data';

// The knowledge datasets, one file: every matcher needs all of them at once.
export const KNOWLEDGE_PARTS = [
  ['community_catalog', '../prototype-core/data/community-catalog.json'],
  ['recipes', 'src/knowledge/data/recipes.json'],
  ['partner_rules', 'src/knowledge/data/partner-rules.json'],
  ['technician_hints', 'src/knowledge/data/technician-hints.json'],
  ['case_claims', 'src/knowledge/data/case-claims.json'],
  ['codebook', 'src/knowledge/data/codebook.json'],
  ['community_notes', 'src/knowledge/data/community-notes.json'],
];

// Every shipped language is a served file, the default one included: its texts are fetched
// beside the bundle (the page asks for them with the script) and are on the page before
// the first paint; any other language is loaded when it is chosen. A language joins by
// adding its id here once its two locale files are complete.
export const DEFAULT_LANGUAGE = 'vi';
// The page build's file list (web/CMakeLists.txt) reads the next line as it is written:
// one line, quoted ids.
export const SERVED_LANGUAGES = ['vi', 'en', 'es', 'de', 'zh-CN', 'ko', 'hi'];

export function localeDataName(id) {
  return `locale-${id}`;
}

export function localeParts(id) {
  return [
    ['dictionary', `src/locales/${id}.json`],
    ['phrases', `src/locales/phrases.${id}.json`],
    // The built-in data and the views that show it are written in Vietnamese; this table
    // gives the language's own text for each, keyed by the Vietnamese text.
    ['data', `src/locales/data.${id}.json`],
  ];
}

export function dataPath(name) {
  return `/${DATA_FOLDER}/${name}.json`;
}

// A language's texts are complete when they give a non-empty text for every text of the
// base language: a half-translated language would show a patchwork of two.
export function coversEveryText(own, base) {
  return Object.keys(base).every((key) => Object.hasOwn(own, key) && typeof own[key] === 'string' && own[key] !== '');
}

// One data file from its parts; `readJson` reads a part by its path.
export async function assembleDataFile(parts, readJson) {
  const file = {};
  for (const [member, part] of parts) file[member] = await readJson(part);
  return file;
}

// Constants the bundle carries beside the data files.
export function bundleDefines(catalog) {
  return { VKR_CATALOG_VERSION: JSON.stringify(catalog?.version ?? null) };
}
