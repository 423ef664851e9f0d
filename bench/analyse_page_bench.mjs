// The analyse page through the real program in Chromium: "paste-analyze" pressed to the
// result on screen for a typical 100 KB report (the report of reader_bench.cpp), split by
// the page's own "parser_ipc" and "ui_paint" timing events, beside the bare
// analyze_dorer_local call through the bridge in the same run; the page's first download
// (bundle, its static chunks, stylesheet), each chunk fetched on demand and each data file;
// the first render through the bridge, cold and warm (warm also with English stored, whose
// texts are fetched before the first paint); and how long the knowledge file takes to arrive. Not part of `make test`.
//   node bench/analyse_page_bench.mjs [BUILD_DIR] [RUNS]
import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { gzipSync } from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { newProfileContext, startProgramWith } from '../web/e2e/harness.mjs';
import { typicalReport } from './typical_report.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const buildDir = path.resolve(process.argv[2] ?? path.join(root, 'build/release'));
const runs = Number(process.argv[3] ?? 21);
const program = path.join(buildDir, 'app/velkora-tessaro');
const dist = path.join(buildDir, 'web/dist');

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const ms = (value) => `${value.toFixed(1)} ms`;

// Records when the analyse page's input panel first appears, measured in the page.
const FIRST_RENDER_PROBE = () => {
  const seen = () => {
    if (document.querySelector('[data-testid="input-mode-PASTE"]')) {
      window.__firstRenderMs = performance.now();
      return true;
    }
    return false;
  };
  new MutationObserver((_, observer) => seen() && observer.disconnect()).observe(document, { childList: true, subtree: true });
};

async function firstRender(page) {
  await page.waitForFunction(() => window.__firstRenderMs !== undefined);
  return page.evaluate(() => window.__firstRenderMs);
}

async function bench(ownerMode) {
  const instance = await startProgramWith(program, { ownerMode });
  const browser = await newProfileContext({ viewport: { width: 1150, height: 780 } });
  try {
    const page = browser.context.pages()[0] ?? (await browser.context.newPage());
    await page.addInitScript(FIRST_RENDER_PROBE);
    await page.goto(instance.launchUrl);
    const cold = await firstRender(page);
    const warm = [];
    const knowledge = [];
    for (let i = 0; i < 7; i += 1) {
      await page.reload();
      warm.push(await firstRender(page));
      // The analyse page asks for the datasets once it stands: from the request to the parsed
      // datasets on the page (resource timing, then the parse as the loader does it).
      await page.waitForFunction(() => performance.getEntriesByName(new URL('/data/knowledge.json', location.href).href).length > 0);
      knowledge.push(
        await page.evaluate(async () => {
          const entry = performance.getEntriesByName(new URL('/data/knowledge.json', location.href).href)[0];
          const text = await (await fetch('/data/knowledge.json')).text();
          const parseStart = performance.now();
          JSON.parse(text);
          return { fetch: entry.responseEnd - entry.startTime, parse: performance.now() - parseStart };
        }),
      );
    }
    const english = [];
    await page.evaluate(() => localStorage.setItem('vkr.dorer.language', 'en'));
    for (let i = 0; i < 7; i += 1) {
      await page.reload();
      english.push(await firstRender(page));
    }
    await page.evaluate(() => localStorage.setItem('vkr.dorer.language', 'vi'));
    await page.reload();
    await firstRender(page);
    const report = typicalReport();
    await page.click('[data-testid="input-mode-PASTE"]');
    await page.fill('[data-testid="fast-raw"]', report);
    await page.waitForSelector('[data-testid="read-summary"]');
    const rows = [];
    for (let i = 0; i < runs; i += 1) {
      const row = await page.evaluate(async (text) => {
        const events = [];
        const record = (event) => events.push(event.detail);
        window.addEventListener('vkr-reader-stage-timing', record);
        const bridge = await import('/assets/index-CY6niDq9.js');
        const bareStart = performance.now();
        await bridge.callCommand('analyze_dorer_local', { rawText: text, sourceFilename: null });
        const bare = performance.now() - bareStart;
        const pressed = performance.now();
        document.querySelector('[data-testid="paste-analyze"]').click();
        while (!events.some((e) => e.stage === 'ui_paint')) await new Promise((resolve) => setTimeout(resolve, 1));
        window.removeEventListener('vkr-reader-stage-timing', record);
        const ipc = events.find((e) => e.stage === 'parser_ipc');
        const paint = events.find((e) => e.stage === 'ui_paint');
        return { bare, ipc: ipc.duration_ms, paint: paint.duration_ms, total: paint.analysis_total_ms, pressedToPaint: performance.now() - pressed };
      }, report);
      rows.push(row);
    }
    return {
      cold,
      warm: median(warm),
      english: median(english),
      knowledgeFetch: median(knowledge.map((k) => k.fetch)),
      knowledgeParse: median(knowledge.map((k) => k.parse)),
      rows,
      bytes: report.length,
    };
  } finally {
    await browser.close();
    await instance.stop();
  }
}

const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;

// The first download is the bundle, every chunk it reaches through static imports and the
// stylesheet; the other chunks come when their page or mode first opens.
const STATIC_CHUNK = /(?:from|import)\s*"\.\/(chunk-[A-Z0-9]{8}\.js)"/g;

async function bundleSize() {
  const assets = path.join(dist, 'assets');
  const read = (name) => readFile(path.join(assets, name));
  const styles = await read('index-BSfmWhjA.css');
  const first = new Map();
  const visit = async (name) => {
    if (first.has(name)) return;
    const bytes = await read(name);
    first.set(name, bytes);
    for (const [, chunk] of bytes.toString('utf8').matchAll(STATIC_CHUNK)) await visit(chunk);
  };
  await visit('index-CY6niDq9.js');
  const later = [];
  for (const name of (await readdir(assets)).filter((n) => /^chunk-.*\.js$/.test(n) && !first.has(n)).sort()) {
    later.push({ name, bytes: (await read(name)).length });
  }
  const script = Buffer.concat([...first.values()]);
  const data = [];
  for (const name of (await readdir(path.join(dist, 'data'))).sort()) {
    const bytes = await readFile(path.join(dist, 'data', name));
    data.push({ name, bytes: bytes.length, gzip: gzipSync(bytes).length });
  }
  return { script, styles, first, later, data };
}

const size = await bundleSize();
const firstBytes = size.script.length + size.styles.length;
console.log(
  `first download: script ${kib(size.script.length)} in ${size.first.size} files (gzip ${kib(gzipSync(size.script).length)}) + stylesheet ` +
    `${kib(size.styles.length)} (gzip ${kib(gzipSync(size.styles).length)}) = ${kib(firstBytes)} (${firstBytes} bytes; budget 450,000)`,
);
for (const [name, bytes] of size.first) console.log(`  first: ${name} ${kib(bytes.length)}`);
for (const chunk of size.later) console.log(`  on demand: ${chunk.name} ${kib(chunk.bytes)}`);
console.log(`  on demand in all: ${kib(size.later.reduce((sum, chunk) => sum + chunk.bytes, 0))} in ${size.later.length} chunks`);
for (const file of size.data) console.log(`  data file /data/${file.name}: ${kib(file.bytes)} (gzip ${kib(file.gzip)})`);
for (const ownerMode of [false, true]) {
  const result = await bench(ownerMode);
  const pick = (key) => median(result.rows.map((row) => row[key]));
  console.log(`\n${ownerMode ? 'owner' : 'technician'} mode, ${(result.bytes / 1024).toFixed(1)} KiB report, ${runs} runs (medians):`);
  console.log(`  first render through the bridge: cold ${ms(result.cold)}, warm ${ms(result.warm)}; warm with English stored ${ms(result.english)}`);
  console.log(`  knowledge file after the first render: fetched in ${ms(result.knowledgeFetch)}, parsed in ${ms(result.knowledgeParse)}`);
  console.log(`  paste-analyze to result on screen: ${ms(pick('total'))} (parser_ipc ${ms(pick('ipc'))}, ui_paint ${ms(pick('paint'))})`);
  console.log(`  bare analyze_dorer_local through the bridge: ${ms(pick('bare'))}; page / bare = ${(pick('total') / pick('bare')).toFixed(2)}`);
}
