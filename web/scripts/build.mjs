// Builds the page folder that the executable embeds: the bundle, its chunks and the
// stylesheet, each named by its content, the application page that names them, the
// drawings, the two picture manifests, and the data files the page loads when it needs
// them (the knowledge datasets, the texts of the languages other than the default one).
// The stand-in pictures are drawn afterwards by a host tool from the list written here.
// Everything is deterministic: the names come from the content alone, no timestamps.
//
//   node scripts/build.mjs OUT_DIR [STANDIN_LIST] [SEALED_CATALOG]
//
// SEALED_CATALOG: the feedback catalog as the program embeds it, each record with its
// source digest (the build writes it); without it the source catalog is served, whose
// records carry no digest, so the feedback form then offers no candidate.
import { build } from 'esbuild';
import { createHash } from 'node:crypto';
import { cp, mkdir, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { ILLUSTRATION_BYTE_LIMIT, ILLUSTRATION_RIGHTS, isEligibleIllustrationEntry, isPlainSvgText } from '../src/repair/illustrationRules.mjs';
import {
  assembleDataFile,
  bundleDefines,
  coversEveryText,
  DATA_FOLDER,
  KNOWLEDGE_PARTS,
  localeDataName,
  localeParts,
  SERVED_LANGUAGES,
} from '../src/pageDataFiles.mjs';
import { ILLUSTRATIONS, PHOTO_HEIGHT, PHOTO_WIDTH, PHOTOS, photoManifest, photoPath } from './triage-photos.mjs';

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const outDir = path.resolve(process.argv[2] ?? path.join(webDir, 'dist'));
const standinList = path.resolve(process.argv[3] ?? path.join(outDir, '..', 'standins.txt'));

const sealedCatalog = process.argv[4] ? path.resolve(process.argv[4]) : null;
const catalogPart = KNOWLEDGE_PARTS.find(([member]) => member === 'community_catalog')[1];
const readJson = async (part) =>
  JSON.parse(await readFile(part === catalogPart && sealedCatalog ? sealedCatalog : path.join(webDir, part), 'utf8'));

function sha256(bytes) {
  return createHash('sha256').update(bytes).digest('hex');
}

// What the page must fetch before its first screen: the bundle, the chunks it imports
// statically and the stylesheet. The rest (owner mode, lookups, settings, quick fix)
// comes in chunks when its page first opens.
export const FIRST_DOWNLOAD_LIMIT = 450_000;

// Every script and the stylesheet are named by their content, so a changed file is never
// served from an old copy and the browser may keep each one for good; the application page,
// which names the bundle and the stylesheet, is never kept.
const CHUNK_PATTERN = /^assets\/chunk-[A-Z0-9]{8}\.js$/;
const ENTRY_PATTERN = /^assets\/index-[A-Z0-9]{8}\.(js|css)$/;

async function bundle() {
  const result = await build({
    entryPoints: [path.join(webDir, 'src/main.tsx')],
    bundle: true,
    minify: true,
    format: 'esm',
    splitting: true,
    target: 'es2022',
    jsx: 'automatic',
    jsxImportSource: 'preact',
    outdir: outDir,
    entryNames: 'assets/index-[hash]',
    chunkNames: 'assets/chunk-[hash]',
    // Module scripts are always read as UTF-8, so texts stay as written instead of as
    // escapes (a Vietnamese text would grow by half).
    charset: 'utf8',
    define: bundleDefines(await readJson(catalogPart)),
    // Drawings are served beside the bundle under their own fixed names.
    external: ['/assets/*'],
    metafile: true,
    absWorkingDir: webDir,
    write: false,
    logLevel: 'warning',
  });
  const sizes = new Map();
  const entry = {};
  for (const file of result.outputFiles) {
    const rel = path.relative(outDir, file.path);
    sizes.set(rel, file.contents.length);
    const entryKind = ENTRY_PATTERN.exec(rel)?.[1];
    if (entryKind) {
      entry[entryKind] = rel;
    } else if (!CHUNK_PATTERN.test(rel)) {
      // A stylesheet of a lazy chunk would never be linked by the page: every stylesheet
      // is imported from the start (main.tsx) so that it lands in the one stylesheet.
      throw new Error(`unexpected bundle output ${rel}`);
    }
    await writeFile(path.join(outDir, rel), file.contents);
  }
  if (!entry.js || !entry.css) throw new Error('the bundle build gave no script or no stylesheet');
  checkFirstDownload(result.metafile, sizes, entry);
  return entry;
}

// The bundle, every chunk reached from it through static imports, and the stylesheet.
function checkFirstDownload(metafile, sizes, entry) {
  // The metafile names outputs relative to the web folder.
  const outputs = new Map(Object.entries(metafile.outputs).map(([key, output]) => [path.relative(outDir, path.resolve(webDir, key)), output]));
  const first = new Set();
  const visit = (rel) => {
    if (first.has(rel)) return;
    first.add(rel);
    for (const imported of outputs.get(rel).imports) {
      if (imported.kind === 'import-statement' && !imported.external) visit(path.relative(outDir, path.resolve(webDir, imported.path)));
    }
  };
  visit(entry.js);
  const bytes = [...first].reduce((sum, rel) => sum + sizes.get(rel), 0) + sizes.get(entry.css);
  if (bytes > FIRST_DOWNLOAD_LIMIT) {
    throw new Error(`the page's first download is ${bytes} bytes (${[...first].join(', ')} and the stylesheet), over ${FIRST_DOWNLOAD_LIMIT}`);
  }
}

async function writeDataFile(name, parts) {
  await writeFile(path.join(outDir, DATA_FOLDER, `${name}.json`), JSON.stringify(await assembleDataFile(parts, readJson)));
}

// The data files. A language ships only complete: every English key and phrase has a text.
async function dataFiles() {
  await mkdir(path.join(outDir, DATA_FOLDER), { recursive: true });
  await writeDataFile('knowledge', KNOWLEDGE_PARTS);
  const english = await assembleDataFile(localeParts('en'), readJson);
  for (const id of SERVED_LANGUAGES) {
    const own = await assembleDataFile(localeParts(id), readJson);
    if (!coversEveryText(own.dictionary, english.dictionary) || !coversEveryText(own.phrases, english.phrases)) {
      throw new Error(`language ${id} lacks texts of the English files`);
    }
    await writeDataFile(localeDataName(id), localeParts(id));
  }
}

async function illustrationManifest() {
  const folder = path.join(outDir, 'triage-illustrations');
  const digests = new Map();
  for (const name of (await readdir(folder)).filter((n) => n.endsWith('.svg')).sort()) {
    const bytes = await readFile(path.join(folder, name));
    const text = bytes.toString('utf8');
    // The page checks every drawing again with the same rule; one it would refuse never ships.
    if (bytes.length > ILLUSTRATION_BYTE_LIMIT || !isPlainSvgText(text)) {
      throw new Error(`illustration ${name} is not plain line art within ${ILLUSTRATION_BYTE_LIMIT} bytes`);
    }
    digests.set(name, sha256(bytes));
  }
  const assets = ILLUSTRATIONS.map(([componentId, file]) => {
    if (!digests.has(file)) throw new Error(`missing illustration ${file}`);
    return {
      component_id: componentId,
      path: `/triage-illustrations/${file}`,
      sha256: digests.get(file),
      rights: ILLUSTRATION_RIGHTS,
      illustration_only: true,
      exact_model: false,
      technical_mapping: false,
    };
  });
  const refused = assets.find((entry) => !isEligibleIllustrationEntry(entry));
  if (refused) throw new Error(`illustration entry ${refused.component_id} would be refused by the page`);
  await writeFile(path.join(folder, 'index.json'), JSON.stringify({ schema_version: 1, assets }, null, 2) + '\n');
}

async function photoManifestAndStandins() {
  await mkdir(path.join(outDir, 'triage-images'), { recursive: true });
  const manifest = photoManifest();
  await writeFile(path.join(outDir, 'triage-images/index.json'), JSON.stringify(manifest, null, 2) + '\n');
  const lines = ['png 256 256 dorer-logo.png Velkora Tessaro logo'];
  for (const [model, slugs] of PHOTOS) {
    for (const slug of slugs) {
      lines.push(`jpg ${PHOTO_WIDTH} ${PHOTO_HEIGHT} ${photoPath(model, slug).slice(1)} ${model} ${slug}`);
    }
  }
  await mkdir(path.dirname(standinList), { recursive: true });
  await writeFile(standinList, lines.join('\n') + '\n');
}

// The application page with the built names of the bundle and the stylesheet.
async function applicationPage({ js, css }) {
  const page = await readFile(path.join(webDir, 'index.html'), 'utf8');
  const named = page.replace('src="/assets/index.js"', `src="/${js}"`).replace('href="/assets/index.css"', `href="/${css}"`);
  if (!named.includes(`src="/${js}"`) || !named.includes(`href="/${css}"`)) {
    throw new Error('index.html does not load /assets/index.js and /assets/index.css');
  }
  await writeFile(path.join(outDir, 'index.html'), named);
}

await rm(outDir, { recursive: true, force: true });
await mkdir(path.join(outDir, 'assets'), { recursive: true });
await cp(path.join(webDir, 'public'), outDir, { recursive: true });
await applicationPage(await bundle());
await illustrationManifest();
await photoManifestAndStandins();
await dataFiles();
