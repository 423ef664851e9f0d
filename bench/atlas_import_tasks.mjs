// The page's longest main-thread task while a board photo is imported, from the choice of
// the file until its first tile is drawn: a 4000 x 3000 progressive JPEG (the build's
// stand-in photo tool) through the owner atlas workspace, in Debian's Chromium at 1150 x 780,
// long tasks seen by a PerformanceObserver. Two programs side by side (say, before and after
// a change), their runs interleaved; min and median of RUNS (default 5) for each. With
// VKR_TRACE=1, each run's longest tasks are also broken down from a Chromium trace
// (what ran inside them: script, style, layout, paint, image decoding). Not part of `make test`.
//   node bench/atlas_import_tasks.mjs PROGRAM_A [PROGRAM_B] [RUNS]
import { execFile } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { newProfileContext, startProgramWith } from '../web/e2e/harness.mjs';

const args = process.argv.slice(2);
const runs = /^\d+$/.test(args.at(-1) ?? '') ? Number(args.pop()) : 5;
const programs = args.length > 0 ? args : ['build/release/app/velkora-tessaro'];
const traced = process.env.VKR_TRACE === '1';
const scratch = await mkdtemp(path.join(os.tmpdir(), 'vkr-import-tasks-'));
const photo = path.join(scratch, 'board.jpg');
const photoTool = path.resolve(path.dirname(programs[0]), '../tools/board_photos/vkr_board_photo');

// The trace's main-thread tasks of at least `ms`, each with the time of what ran inside it.
function taskBreakdown(events, ms) {
  // The page's main thread: of the renderers' main threads, the busiest.
  const mains = events.filter((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  const onThread = (m) => events.filter((e) => e.pid === m.pid && e.tid === m.tid && e.ph === 'X');
  const onMain = mains.map(onThread).sort((a, b) => b.length - a.length)[0] ?? [];
  const tasks = onMain.filter((e) => /(^|::)RunTask$/.test(e.name) && e.dur >= ms * 1000);
  return tasks.map((task) => {
    const inside = {};
    for (const e of onMain) {
      if (e === task || /(^|::)RunTask$/.test(e.name) || e.ts < task.ts || e.ts + (e.dur ?? 0) > task.ts + task.dur) continue;
      const name = e.name === 'FunctionCall' ? `FunctionCall ${e.args?.data?.functionName || '?'} ${path.basename(e.args?.data?.url ?? '')}` : e.name;
      inside[name] = (inside[name] ?? 0) + e.dur / 1000;
    }
    const top = Object.entries(inside).sort((a, b) => b[1] - a[1]).slice(0, 8).map(([name, t]) => `${name} ${t.toFixed(0)}`);
    return `${(task.dur / 1000).toFixed(0)} ms: ${top.join('; ')}`;
  });
}

// The page's script functions by time spent in them (self time, from the sampling profile).
function scriptTime(profile) {
  const self = new Map();
  const gaps = profile.timeDeltas;
  const byId = new Map(profile.nodes.map((node) => [node.id, node]));
  profile.samples.forEach((id, i) => {
    const frame = byId.get(id).callFrame;
    const name = `${frame.functionName || '(anonymous)'} ${path.basename(frame.url)}:${frame.lineNumber + 1}:${frame.columnNumber + 1}`;
    self.set(name, (self.get(name) ?? 0) + (gaps[i + 1] ?? 0) / 1000);
  });
  return [...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, 15).map(([name, ms]) => `script ${ms.toFixed(0)} ms: ${name}`);
}

async function oneImport(program, run) {
  const owner = await startProgramWith(program, { ownerMode: true });
  const profile = await newProfileContext({ viewport: { width: 1150, height: 780 } });
  try {
    const page = await profile.context.newPage();
    await page.goto(owner.launchUrl);
    await page.waitForSelector('[data-nav="atlas"]');
    await page.evaluate(() => {
      localStorage.setItem('vkr.dorer.language', 'en');
      localStorage.setItem('vkr15.case', 'BENCH');
    });
    await page.reload();
    await page.click('[data-nav="atlas"]');
    await page.waitForSelector('[data-testid="manual-atlas"]:not([hidden])');
    await page.fill('[data-testid="m15-model"]', 'iPhone14,3');
    await page.click('[data-testid="manual-atlas"] details.atlas-panel > summary');
    const fields = page.locator('[data-testid="manual-atlas"] details.atlas-panel .atlas-grid input');
    await fields.nth(0).fill('bench camera');
    await fields.nth(1).fill('own photo');
    await page.check('[data-testid="m15-declare"]');
    await page.waitForTimeout(500);
    let cdp = null;
    const traceEvents = [];
    if (traced) {
      cdp = await profile.context.newCDPSession(page);
      cdp.on('Tracing.dataCollected', (event) => traceEvents.push(...event.value));
      await cdp.send('Profiler.enable');
      await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
      await cdp.send('Profiler.start');
      await cdp.send('Tracing.start', {
        categories: 'devtools.timeline,disabled-by-default-devtools.timeline,v8.execute,blink.user_timing',
        transferMode: 'ReportEvents',
      });
    }
    await page.evaluate(() => {
      window.__tasks = [];
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.__tasks.push(entry.duration);
      }).observe({ type: 'longtask' });
    });
    const started = Date.now();
    await page.setInputFiles('[data-testid="m15-files"]', photo);
    await page.waitForFunction(
      () => {
        const image = document.querySelector('[data-testid="atlas-tiles"] img[data-atlas-surface]');
        return image && image.complete && image.naturalWidth > 0;
      },
      null,
      { timeout: 120_000 },
    );
    const firstTileMs = Date.now() - started;
    // Tasks still running when the tile arrived are counted too.
    await page.waitForTimeout(500);
    const tasks = await page.evaluate(() => window.__tasks);
    let breakdown = [];
    if (cdp) {
      const done = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
      await cdp.send('Tracing.end');
      await done;
      breakdown = taskBreakdown(traceEvents, 50);
      const { profile } = await cdp.send('Profiler.stop');
      breakdown.push(...scriptTime(profile));
    }
    return { longest: Math.max(0, ...tasks), count: tasks.length, firstTileMs, breakdown, run };
  } finally {
    await profile.close();
    await owner.stop();
  }
}

const results = programs.map(() => []);
try {
  await promisify(execFile)(photoTool, ['4000', '3000', 'progressive', photo]);
  for (let run = 0; run < runs; run += 1) {
    for (const [index, program] of programs.entries()) results[index].push(await oneImport(program, run));
  }
} finally {
  await rm(scratch, { recursive: true, force: true });
}
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
console.log(`4000 x 3000 progressive JPEG imported through the atlas workspace, ${runs} interleaved runs each`);
for (const [index, program] of programs.entries()) {
  const longest = results[index].map((r) => r.longest);
  const first = results[index].map((r) => r.firstTileMs);
  console.log(`${program}`);
  console.log(`  longest task  min ${Math.min(...longest).toFixed(0)} ms  median ${median(longest).toFixed(0)} ms  (all: ${longest.map((v) => v.toFixed(0)).join(' ')})`);
  console.log(`  long tasks    median ${median(results[index].map((r) => r.count))}`);
  console.log(`  first tile    min ${Math.min(...first)} ms  median ${median(first)} ms`);
  if (traced) for (const r of results[index]) for (const line of r.breakdown) console.log(`  run ${r.run}: ${line}`);
}
