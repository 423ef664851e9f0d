// Bundles the page into one script and one stylesheet. The executable embeds the output,
// so the bundle must be deterministic: no hashes or timestamps from the build itself.
import { build } from 'esbuild';
import { copyFile, mkdir } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const outDir = path.resolve(process.argv[2] ?? path.join(webDir, 'dist'));

await mkdir(path.join(outDir, 'assets'), { recursive: true });
await build({
  entryPoints: [path.join(webDir, 'src/main.tsx')],
  bundle: true,
  minify: true,
  format: 'esm',
  target: 'es2022',
  jsx: 'automatic',
  jsxImportSource: 'preact',
  outfile: path.join(outDir, 'assets/index.js'),
  logLevel: 'warning',
});
await copyFile(path.join(webDir, 'index.html'), path.join(outDir, 'index.html'));
