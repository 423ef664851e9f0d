// Size of the page bundle before and after the knowledge datasets: the page as built
// today (no view imports the knowledge module yet), the page with the matching pipeline
// and its datasets, and the page with the pipeline but its datasets emptied. Minified as
// the page build minifies; gzip sizes beside the raw bytes.
//   node bench/knowledge_bundle_size.mjs
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', 'web');
const { build } = createRequire(path.join(webDir, 'package.json'))('esbuild');

const DATASETS = /(knowledge[\\/]data[\\/].*|prototype-core[\\/]data[\\/](device-names|community-catalog))\.json$/;

async function bundle(contents, emptyDatasets) {
  const plugins = emptyDatasets
    ? [{
        name: 'empty-datasets',
        setup(b) {
          b.onLoad({ filter: DATASETS }, (args) => ({
            contents: /board-table|technician-hints|partner-rules/.test(args.path) ? '[]' : '{"records":[],"models":[],"groups":[],"components":{},"common_checks":[],"missing_sensor_headlines":[],"codebook_confidence":{},"reported_case_notes":{}}',
            loader: 'json',
          }));
        },
      }]
    : [];
  const result = await build({
    stdin: { contents, resolveDir: path.join(webDir, 'src'), sourcefile: 'entry.ts', loader: 'ts' },
    bundle: true,
    minify: true,
    format: 'esm',
    target: 'es2022',
    jsx: 'automatic',
    jsxImportSource: 'preact',
    external: ['/assets/*'],
    loader: { '.svg': 'empty' },
    outdir: path.join(webDir, 'dist-size'),
    write: false,
    logLevel: 'silent',
    plugins,
  });
  const js = result.outputFiles.find((f) => !f.path.endsWith('.css')).contents;
  return { bytes: js.length, gzip: gzipSync(js).length };
}

const page = "import './main.tsx';";
const withKnowledge = `${page} export { matchDorerLocally } from './knowledge/localMatching';`;
const rows = [
  ['page as built', await bundle(page, false)],
  ['page + knowledge, datasets emptied', await bundle(withKnowledge, true)],
  ['page + knowledge with datasets', await bundle(withKnowledge, false)],
];
for (const [name, size] of rows) {
  console.log(`${name.padEnd(38)} ${String(size.bytes).padStart(9)} B   gzip ${String(size.gzip).padStart(8)} B`);
}
const [, code, full] = rows.map(([, s]) => s);
console.log(`datasets add ${full.bytes - code.bytes} B (gzip ${full.gzip - code.gzip} B); knowledge in all ${full.bytes - rows[0][1].bytes} B (gzip ${full.gzip - rows[0][1].gzip} B)`);
