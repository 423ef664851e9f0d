// The analyse page through the real program in Chromium: "paste-analyze" pressed to the
// result on screen for a typical 100 KB report (the report of reader_bench.cpp), split by
// the page's own "parser_ipc" and "ui_paint" timing events, beside the bare
// analyze_dorer_local call through the bridge in the same run; the size of the page
// bundle and of each data file the page loads on demand; the first render through the
// bridge, cold and warm (warm also with English stored, whose texts are fetched before the
// first paint); and how long the knowledge file takes to arrive. Not part of `make test`.
//   node bench/analyse_page_bench.mjs [BUILD_DIR] [RUNS]
import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { gzipSync } from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { newProfileContext, startProgramWith } from '../web/e2e/harness.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const buildDir = path.resolve(process.argv[2] ?? path.join(root, 'build/release'));
const runs = Number(process.argv[3] ?? 21);
const program = path.join(buildDir, 'app/velkora-tessaro');
const dist = path.join(buildDir, 'web/dist');

// The same shape as typical_report() in reader_bench.cpp.
function typicalReport() {
  const header =
    '{"bug_type":"210","timestamp":"2024-03-11 09:14:52.00 +0700","os_version":"iPhone OS 16.1.1 (20B101)",' +
    '"roots_installed":0,"incident_id":"5E0A6B8C-3F2D-4D1E-9A7B-2C4E6F8A0B1D"}';
  let panic =
    'panic(cpu 3 caller 0xfffffff02a1c3f58): userspace watchdog timeout: no successful checkins from ' +
    'thermalmonitord in 180 seconds\\nservice: thermalmonitord (2 induced crashes)\\nMissing sensor(s): TG0B ' +
    'TG1B\\nDebugger message: panic\\nMemory ID: 0x6\\nOS release type: User\\nOS version: 20B101\\n' +
    'Kernel version: Darwin Kernel Version 22.1.0: Thu Oct  6 19:34:16 PDT 2022; ' +
    'root:xnu-8792.42.7~1/RELEASE_ARM64_T8110\\n';
  for (let i = 0; i < 40; i += 1) panic += '\\t\\t  lr: 0xfffffff02352a5c8  fp: 0xffffffeb4493b650\\n';
  panic += 'loaded kexts:\\n';
  for (let i = 0; i < 60; i += 1) panic += `com.apple.driver.AppleDriver${i}\\t1.0.${i}\\n`;
  let body =
    '{"build":"iPhone OS 16.1.1 (20B101)","product":"iPhone14,2","incident":' +
    '"5E0A6B8C-3F2D-4D1E-9A7B-2C4E6F8A0B1D","crashReporterKey":"3f1c9e0a7b2d4c6e",' +
    `"panicString":"${panic}","processByPid":{`;
  for (let pid = 0; body.length < 90 * 1024; pid += 1) {
    if (pid > 0) body += ',';
    body +=
      `"${pid}":{"id":${pid},"name":"process${pid}","threadById":{"${1000 + pid}":{"id":${1000 + pid},` +
      '"state":["TH_WAIT","TH_UNINT"],"userFrames":[[0,12345],[0,23456],[1,34567]],"kernelFrames":[[0,98765],[0,87654]]}}}';
  }
  body += '},"binaryImages":[';
  for (let i = 0; body.length < 100 * 1024; i += 1) {
    if (i > 0) body += ',';
    body += `["1B3E0F4C-2D9A-8E7F-6A5B-4C3D2E1F0A${10 + (i % 90)}",${(18446744005107630080n - BigInt(i) * 16384n).toString()},"T"]`;
  }
  body += '],"osVersion":{"isEmbedded":true,"train":"iPhone OS 16.1.1","releaseType":"User","build":"20B101"}}';
  return `${header}\n${body}\n`;
}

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

async function bundleSize() {
  const script = await readFile(path.join(dist, 'assets/index-CY6niDq9.js'));
  const styles = await readFile(path.join(dist, 'assets/index-BSfmWhjA.css'));
  const data = [];
  for (const name of (await readdir(path.join(dist, 'data'))).sort()) {
    const bytes = await readFile(path.join(dist, 'data', name));
    data.push({ name, bytes: bytes.length, gzip: gzipSync(bytes).length });
  }
  return { script, styles, data };
}

const size = await bundleSize();
console.log(
  `page bundle: script ${kib(size.script.length)} (gzip ${kib(gzipSync(size.script).length)}) + stylesheet ${kib(size.styles.length)} ` +
    `(gzip ${kib(gzipSync(size.styles).length)}) = ${kib(size.script.length + size.styles.length)} ` +
    `(${size.script.length + size.styles.length} bytes; gzip ${kib(gzipSync(size.script).length + gzipSync(size.styles).length)})`,
);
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
