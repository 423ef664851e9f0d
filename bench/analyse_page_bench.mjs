// The analyse page through the real program in Chromium: "paste-analyze" pressed to the
// result committed and to the result drawn on screen for a typical 100 KB report (the report
// of reader_bench.cpp), and to the page's own "parser_ipc" and "ui_paint" timing events,
// beside the bare analyze_dorer_local call through the bridge in the same run; the page's
// first download (bundle, its static chunks, stylesheet), each chunk fetched on demand and
// each data file;
// every byte the first load transfers (all requests, data files included, as the browser
// received them: compressed where the program sent them so), cold and on a reload;
// the first render through the bridge, cold and warm (warm also with English stored, whose
// texts are fetched before the first paint), warm beside the bare load of index.html (its
// scripts blocked) in the same run; and how long the knowledge file takes to arrive.
// Timed figures are min / median of interleaved runs with their reference; the machine's
// load average is printed with them, since a shared machine inflates every absolute time
// and only the ratios compare. Not part of `make test`.
//   node bench/analyse_page_bench.mjs [BUILD_DIR] [RUNS]
// With "--beside REFERENCE_BUILD_DIR" it times only the press to the result and a reload's
// bytes, for both programs side by side in one browser, their presses interleaved.
import { readdir, readFile } from 'node:fs/promises';
import { cpus, loadavg } from 'node:os';
import path from 'node:path';
import { gzipSync } from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { newProfileContext, startProgramWith } from '../web/e2e/harness.mjs';
import { installFrameTiming } from './frame_timing.mjs';
import { typicalReport } from './typical_report.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const besideAt = process.argv.indexOf('--beside');
const referenceDir = besideAt > 0 ? path.resolve(process.argv[besideAt + 1]) : null;
const positional = besideAt > 0 ? process.argv.slice(2).filter((_, i) => i !== besideAt - 2 && i !== besideAt - 1) : process.argv.slice(2);
const buildDir = path.resolve(positional[0] ?? path.join(root, 'build/release'));
const runs = Number(positional[1] ?? 21);
const program = path.join(buildDir, 'app/velkora-tessaro');
const dist = path.join(buildDir, 'web/dist');

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const ms = (value) => `${value.toFixed(1)} ms`;
const minMedian = (values) => `${ms(Math.min(...values))} / ${ms(median(values))}`;
const load = () => loadavg().map((value) => value.toFixed(1)).join(' ');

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

// Counts what the browser receives while `load` runs: every request, its bytes as they
// came over the wire (headers and the body as sent, compressed or not) and how many of
// them were kept from an earlier load (served from the browser's cache).
async function transferred(page, load, { emptyCache = false, identity = false } = {}) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Network.enable');
  if (emptyCache) await cdp.send('Network.clearBrowserCache');
  // The reference: the same load when the browser takes no compressed answers.
  if (identity) await cdp.send('Network.setExtraHTTPHeaders', { headers: { 'Accept-Encoding': 'identity' } });
  const seen = new Map();
  cdp.on('Network.requestWillBeSent', (e) => seen.set(e.requestId, { url: e.request.url, bytes: 0, cached: false }));
  cdp.on('Network.requestServedFromCache', (e) => {
    if (seen.has(e.requestId)) seen.get(e.requestId).cached = true;
  });
  cdp.on('Network.responseReceived', (e) => {
    if (seen.has(e.requestId) && (e.response.fromDiskCache || e.response.fromMemoryCache)) seen.get(e.requestId).cached = true;
  });
  cdp.on('Network.loadingFinished', (e) => {
    if (seen.has(e.requestId)) seen.get(e.requestId).bytes = e.encodedDataLength;
  });
  await load();
  // The knowledge file comes once the analyse page stands; wait for the network to settle.
  await page.waitForLoadState('networkidle');
  await cdp.detach();
  const requests = [...seen.values()];
  return {
    requests: requests.length,
    cached: requests.filter((r) => r.cached).length,
    bytes: requests.reduce((sum, r) => sum + r.bytes, 0),
    largest: requests.sort((a, b) => b.bytes - a.bytes).slice(0, 5).map((r) => `${new URL(r.url).pathname} ${r.bytes}`),
  };
}

// A result keeps drawing for a while after it is shown (the case card comes with its status
// about 100 ms later, and the compositor rasters both). A press is timed only once that has
// settled, on this page and on the other program's page of an interleaved run: a press on a
// page still drawing the last result times the overlap, and in a side-by-side run one
// program's trailing work would land in the other's figures.
const SETTLE_MS = 500;

// One press of "paste-analyze" on `report`, beside the bare analyze_dorer_local call just
// before it: the bare call, the page's timing events, the result committed and the result
// drawn (frame_timing.mjs: the arrival of the result's summary), in milliseconds from the
// press. A report the page has answered is not sent again when pressed, so the input is
// emptied first (its result goes with it) and the report put back just before the press,
// which then analyses it at once instead of after the pause that follows typing.
// Between the two, the least any press can take: the same call, then the wait for the next
// display frame that a press makes before it shows its result, then a one-character element
// put on the page in that frame, drawn. It renders nothing of a result, so what a press
// takes beyond it is the result's own frame.
// The wait for the figures adds no work to the page: it ends on the events themselves.
async function pressOnce(page, report) {
  await page.fill('[data-testid="fast-raw"]', '');
  await page.waitForTimeout(SETTLE_MS);
  await page.evaluate(installFrameTiming);
  return page.evaluate(async ({ text, settle }) => {
    const events = [];
    const bridge = await import(document.querySelector('script[type="module"][src]').getAttribute('src'));
    const call = () => bridge.callCommand('analyze_dorer_local', { rawText: text, sourceFilename: null });
    const bareStart = performance.now();
    await call();
    const bare = performance.now() - bareStart;
    const floorStart = performance.now();
    await call();
    // A change in the next frame: the probe times its own one-character marker, put on the
    // page in the same task.
    const floorFrame = await new Promise((resolve) =>
      requestAnimationFrame(() => {
        resolve(window.vkrBenchFrameTiming({ scope: 'body' }));
        document.body.dataset.benchFloor = '';
      }),
    );
    delete document.body.dataset.benchFloor;
    await new Promise((resolve) => setTimeout(resolve, settle));
    // The report back in the input, as a paste puts it there. The page plans its analysis in
    // an effect, which runs after the frame that shows the change: a press before it would be
    // overtaken by that plan. Two frames on, the plan stands and the pause before a change is
    // analysed on its own is still far off.
    const field = document.querySelector('[data-testid="fast-raw"]');
    field.value = text;
    field.dispatchEvent(new Event('input', { bubbles: true }));
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 0))));
    let finish;
    const timed = new Promise((resolve) => {
      finish = resolve;
    });
    const record = (event) => {
      events.push(event.detail);
      if (events.some((e) => e.stage === 'ui_paint') && events.some((e) => e.stage === 'parser_ipc')) finish();
    };
    window.addEventListener('vkr-reader-stage-timing', record);
    const shown = window.vkrBenchFrameTiming({ scope: '.result-section', entering: '[data-testid="read-summary"]' });
    const pressed = performance.now();
    document.querySelector('[data-testid="paste-analyze"]').click();
    let timer;
    const late = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`no timing events within 10 s: ${JSON.stringify(events)}`)), 10_000);
    });
    let frame;
    try {
      [frame] = await Promise.all([shown, Promise.race([timed, late])]);
    } finally {
      clearTimeout(timer);
      window.removeEventListener('vkr-reader-stage-timing', record);
    }
    const ipc = events.find((e) => e.stage === 'parser_ipc');
    const paint = events.find((e) => e.stage === 'ui_paint');
    return {
      bare,
      floor: floorFrame.drawn - floorStart,
      ipc: ipc.duration_ms,
      paint: paint.duration_ms,
      total: paint.analysis_total_ms,
      committed: frame.committed - pressed,
      drawn: frame.drawn - pressed,
    };
  }, { text: report, settle: SETTLE_MS });
}

// The figures of a press to its result, as printed.
const RESULT_FIGURES = [
  ['committed', 'committed (main thread done with its frame, not yet on screen)'],
  ['drawn', 'drawn (on screen)'],
];
const FLOOR_FIGURE = 'the bare call, its next frame and one character drawn (the least a press takes)';

async function bench(ownerMode) {
  const instance = await startProgramWith(program, { ownerMode });
  const browser = await newProfileContext({ viewport: { width: 1150, height: 780 } });
  try {
    const page = browser.context.pages()[0] ?? (await browser.context.newPage());
    await page.addInitScript(FIRST_RENDER_PROBE);
    let cold;
    const coldLoad = await transferred(page, async () => {
      await page.goto(instance.launchUrl);
      cold = await firstRender(page);
    });
    const warmLoad = await transferred(page, async () => {
      await page.reload();
      await firstRender(page);
    });
    // Loads with an empty browser cache, compressed and not, interleaved.
    const emptyCache = { br: [], identity: [] };
    for (let i = 0; i < 5; i += 1) {
      for (const identity of [false, true]) {
        let render;
        const load = await transferred(page, async () => {
          await page.reload();
          render = await firstRender(page);
        }, { emptyCache: true, identity });
        emptyCache[identity ? 'identity' : 'br'].push({ ...load, render });
      }
    }
    // The bare load of index.html, warm: the same document in a second tab of the same
    // browser, its scripts blocked, from the start of the navigation to its load event.
    const bare = await browser.context.newPage();
    const bareCdp = await browser.context.newCDPSession(bare);
    await bareCdp.send('Network.enable');
    await bareCdp.send('Network.setBlockedURLs', { urls: ['*.js'] });
    await bare.goto(new URL('/', instance.launchUrl).href);
    const bareLoads = [];
    const warm = [];
    const knowledge = [];
    for (let i = 0; i < runs; i += 1) {
      await bare.reload({ waitUntil: 'load' });
      bareLoads.push(await bare.evaluate(() => performance.getEntriesByType('navigation')[0].loadEventEnd));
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
    await bare.close();
    const rows = [];
    for (let i = 0; i < runs; i += 1) {
      rows.push(await pressOnce(page, report));
    }
    return {
      cold,
      coldLoad,
      warmLoad,
      emptyCache,
      warm,
      bareLoads,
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

// This build and the reference side by side: a page of each program, each in a browser of
// its own (the two programs' session cookies share the host), on the same report; each round
// presses both, in turns that swap each round.
async function beside(ownerMode) {
  const builds = [
    ['this build', program],
    ['reference', path.join(referenceDir, 'app/velkora-tessaro')],
  ];
  const opened = [];
  try {
    const report = typicalReport();
    const sides = [];
    for (const [name, executable] of builds) {
      const instance = await startProgramWith(executable, { ownerMode });
      const browser = await newProfileContext({ viewport: { width: 1150, height: 780 } });
      opened.push({ instance, browser });
      const page = browser.context.pages()[0] ?? (await browser.context.newPage());
      await page.goto(instance.launchUrl);
      await page.waitForSelector('[data-testid="input-mode-PASTE"]');
      await page.waitForLoadState('networkidle');
      const reload = await transferred(page, async () => {
        await page.reload();
        await page.waitForSelector('[data-testid="input-mode-PASTE"]');
      });
      await page.click('[data-testid="input-mode-PASTE"]');
      await page.fill('[data-testid="fast-raw"]', report);
      await page.waitForSelector('[data-testid="read-summary"]');
      sides.push({ name, page, reload, rows: [] });
    }
    for (let i = 0; i < runs; i += 1) {
      for (const side of i % 2 ? [...sides].reverse() : sides) side.rows.push(await pressOnce(side.page, report));
    }
    console.log(`\n${ownerMode ? 'owner' : 'technician'} mode, ${(report.length / 1024).toFixed(1)} KiB report, ${runs} interleaved runs each:`);
    for (const { name, rows, reload } of sides) {
      const column = (key) => rows.map((row) => row[key]);
      const ratio = (key) => `${(Math.min(...column(key)) / Math.min(...column('bare'))).toFixed(2)} / ${(median(column(key)) / median(column('bare'))).toFixed(2)}`;
      console.log(`  ${name}: bare call ${minMedian(column('bare'))}`);
      for (const [key, what] of RESULT_FIGURES) {
        console.log(`  ${name}: press to the result ${what} ${minMedian(column(key))} (slowest ${ms(Math.max(...column(key)))}), / bare ${ratio(key)}`);
      }
      console.log(`  ${name}: ${FLOOR_FIGURE} ${minMedian(column('floor'))}, / bare ${ratio('floor')}`);
      console.log(`  ${name}: press to the ui_paint event ${minMedian(column('total'))}, / bare ${ratio('total')}; a reload transferred ${reload.bytes} bytes in ${reload.requests} requests (largest: ${reload.largest.join(', ')})`);
    }
    console.log(`  load average now: ${load()}`);
  } finally {
    for (const { instance, browser } of opened) {
      await browser.close();
      await instance.stop();
    }
  }
}

if (referenceDir) {
  console.log(`load average at the start (1, 5, 15 min): ${load()} on ${cpus().length} cores`);
  for (const ownerMode of [false, true]) await beside(ownerMode);
  process.exit(0);
}

// The first download is the bundle, every chunk it reaches through static imports and the
// stylesheet; the other chunks come when their page or mode first opens.
const STATIC_CHUNK = /(?:from|import)\s*"\.\/(chunk-[A-Z0-9]{8}\.js)"/g;

// The bundle and the stylesheet under the names the built page asks for.
async function pageFileNames() {
  const page = await readFile(path.join(dist, 'index.html'), 'utf8');
  const script = page.match(/<script[^>]*\ssrc="\/assets\/([^"]+\.js)"/)?.[1];
  const styles = page.match(/<link[^>]*\shref="\/assets\/([^"]+\.css)"/)?.[1];
  if (!script || !styles) throw new Error('the built index.html names no bundle or stylesheet');
  return { script, styles };
}

async function bundleSize() {
  const assets = path.join(dist, 'assets');
  const read = (name) => readFile(path.join(assets, name));
  const names = await pageFileNames();
  const styles = await read(names.styles);
  const first = new Map();
  const visit = async (name) => {
    if (first.has(name)) return;
    const bytes = await read(name);
    first.set(name, bytes);
    for (const [, chunk] of bytes.toString('utf8').matchAll(STATIC_CHUNK)) await visit(chunk);
  };
  await visit(names.script);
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

console.log(`load average at the start (1, 5, 15 min): ${load()} on ${cpus().length} cores`);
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
  console.log(`  first render through the bridge: cold ${ms(result.cold)}; warm with English stored ${ms(result.english)} (median)`);
  console.log(
    `  first meaningful render, warm (navigation start to the analyse page's input panel): ${minMedian(result.warm)} (min / median; goal < 250 ms); ` +
      `bare index.html load, scripts blocked: ${minMedian(result.bareLoads)}; render / bare ${(Math.min(...result.warm) / Math.min(...result.bareLoads)).toFixed(2)} / ` +
      `${(median(result.warm) / median(result.bareLoads)).toFixed(2)}`,
  );
  for (const [name, loads] of Object.entries(result.emptyCache)) {
    const bytes = loads.map((l) => l.bytes);
    const renders = loads.map((l) => l.render);
    console.log(
      `  empty-cache load, ${name === 'br' ? 'compressed (Brotli)' : 'uncompressed reference'}: ${Math.min(...bytes)} / ${median(bytes)} bytes (min / median) ` +
        `in ${loads[0].requests} requests; first render ${ms(Math.min(...renders))} / ${ms(median(renders))}`,
    );
  }
  for (const [name, load] of [['cold', result.coldLoad], ['reload', result.warmLoad]]) {
    console.log(`  ${name} load transferred ${load.bytes} bytes (${kib(load.bytes)}) in ${load.requests} requests, ${load.cached} from the browser's cache; largest: ${load.largest.join(', ')}`);
  }
  console.log(`  knowledge file after the first render: fetched in ${ms(result.knowledgeFetch)}, parsed in ${ms(result.knowledgeParse)}`);
  const column = (key) => result.rows.map((row) => row[key]);
  const least = (key) => Math.min(...column(key));
  const ratio = (key) => `${(least(key) / least('bare')).toFixed(2)} / ${(pick(key) / pick('bare')).toFixed(2)}`;
  console.log(`  bare analyze_dorer_local through the bridge, interleaved with the presses: ${minMedian(column('bare'))} (min / median)`);
  for (const [key, what] of RESULT_FIGURES) {
    console.log(
      `  paste-analyze to the result ${what}: ${minMedian(column(key))}; slowest ${ms(Math.max(...column(key)))}; ` +
        `/ bare ${ratio(key)} (min / median; goal < 2, never over 150 ms)`,
    );
  }
  console.log(`  ${FLOOR_FIGURE}: ${minMedian(column('floor'))}; / bare ${ratio('floor')}`);
  console.log(
    `  paste-analyze to the page's ui_paint event (two frames after the result is set): ${minMedian(column('total'))} (parser_ipc ` +
      `${minMedian(column('ipc'))}, ui_paint ${minMedian(column('paint'))}); slowest ${ms(Math.max(...column('total')))}; / bare ${ratio('total')}`,
  );
  console.log(`  load average now: ${load()}`);
}
