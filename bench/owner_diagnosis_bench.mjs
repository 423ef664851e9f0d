// The owner diagnosis pages through the real program in Chromium, owner mode: the last
// keystroke in the fast diagnosis page to its preview committed and drawn on screen for a
// typical 100 KB report, beside the bare fast_preview call through the bridge in the same run; the batch
// analysis of 32 such reports from the button to the artifacts on screen; and the session
// list and restore with 100 sessions stored by the program's fast service. Not part of `make test`.
//   node bench/owner_diagnosis_bench.mjs [BUILD_DIR] [RUNS]
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { newProfileContext, startProgramWith } from '../web/e2e/harness.mjs';
import { installFrameTiming } from './frame_timing.mjs';
import { typicalReport } from './typical_report.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const buildDir = path.resolve(process.argv[2] ?? path.join(root, 'build/release'));
const runs = Number(process.argv[3] ?? 9);
const program = path.join(buildDir, 'app/velkora-tessaro');
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(1)} ms`;

const owner = await startProgramWith(program, { ownerMode: true });
const profile = await newProfileContext({ viewport: { width: 1150, height: 780 } });
try {
  const page = await profile.context.newPage();
  await page.goto(owner.launchUrl);
  await page.waitForSelector('[data-nav="guided"]');
  const report = typicalReport();

  // 1. Keystroke to preview on screen, and the bare call.
  await page.click('[data-nav="guided"]');
  const field = '[data-testid="fast-diagnosis"] [data-testid="fast-raw"]';
  await page.waitForSelector(field);
  // From the moment the reply of a preview asked after the keystroke has been read whole, the
  // next change of the fast diagnosis view is that reply's (the input folds away at least) and
  // is timed committed and drawn. A late reply to the preview of the text before is not it
  // (the view drops it unshown).
  await page.evaluate(installFrameTiming);
  await page.evaluate(() => {
    const original = window.fetch;
    window.fetch = async (url, init) => {
      const asked = performance.now();
      const response = await original(url, init);
      if (String(url).endsWith('/fast_action') && String(init?.body).includes('"fast_preview"')) {
        await response.clone().text();
        if (asked >= window.keystrokeAt) window.previewRead?.(window.vkrBenchFrameTiming({ scope: '[data-testid="fast-diagnosis"]' }));
      }
      return response;
    };
  });
  const shown = [];
  const bare = [];
  for (let i = 0; i < runs; i += 1) {
    // A preview folds the input away; open it again as the technician would.
    await page.$eval('[data-testid="fast-diagnosis"] details.fast-input', (d) => { d.open = true; });
    await page.fill(field, report.slice(0, -1));
    await page.waitForTimeout(500);
    shown.push(
      await page.evaluate(
        async ([selector, last]) => {
          const area = document.querySelector(selector);
          const read = new Promise((resolve) => {
            window.previewRead = resolve;
          });
          const started = performance.now();
          window.keystrokeAt = started;
          area.value += last;
          area.dispatchEvent(new Event('input', { bubbles: true }));
          const frame = await (await read);
          window.previewRead = undefined;
          window.keystrokeAt = undefined;
          if (!document.querySelector('[data-testid="fast-result"]')) throw new Error('no preview on screen');
          return { committed: frame.committed - started, drawn: frame.drawn - started };
        },
        [field, report.at(-1)],
      ),
    );
    bare.push(
      await page.evaluate(async (text) => {
        const started = performance.now();
        await fetch('/__vkr/invoke/fast_action', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ action: 'fast_preview', data: { raw_text: text, source_type: 'RAW_DORER_LOG', symptom: 'UNKNOWN', model_override: null, revision: null, danger: false }, adminToken: null }),
        }).then((r) => r.json());
        return performance.now() - started;
      }, report),
    );
  }
  const call = median(bare);
  console.log(`bare fast_preview: ${ms(Math.min(...bare))} / ${ms(call)} (min / median)`);
  for (const [key, what] of [['committed', 'committed (main thread done with its frame, not yet on screen)'], ['drawn', 'drawn (on screen)']]) {
    const times = shown.map((row) => row[key]);
    console.log(
      `keystroke to the preview ${what}: ${ms(Math.min(...times))} / ${ms(median(times))} (min / median), slowest ${ms(Math.max(...times))}; ` +
        `after the debounce of 350 ms: ${ms(median(times) - 350)}, / bare call ${((median(times) - 350) / call).toFixed(2)} (median)`,
    );
  }

  // 2. analyze_batch of 32 reports of 100 KB.
  await page.click('[data-nav="knowledge"]');
  await page.waitForSelector('[data-testid="batch-files"]');
  const batchTimes = [];
  for (let i = 0; i < Math.min(runs, 3); i += 1) {
    await page.reload();
    await page.click('[data-nav="knowledge"]');
    await page.waitForSelector('[data-testid="batch-files"]');
    const files = Array.from({ length: 32 }, (_, n) => ({ name: `r${n}.ips`, mimeType: 'text/plain', buffer: Buffer.from(report.replace('3f1c9e0a7b2d4c6e', `3f1c9e0a7b2d${String(1000 + n + i * 32)}`)) }));
    await page.setInputFiles('[data-testid="batch-files"]', files);
    await page.waitForFunction(() => document.querySelector('[data-testid="batch-count"]')?.textContent.endsWith(' 32'));
    batchTimes.push(
      await page.evaluate(async () => {
        const started = performance.now();
        document.querySelector('[data-testid="batch-analyze"]').click();
        await new Promise((resolve) => {
          const poll = () => (document.querySelector('[data-testid="batch-groups"]') && document.querySelector('[data-testid="knowledge-artifact"]') ? resolve() : requestAnimationFrame(poll));
          poll();
        });
        return performance.now() - started;
      }),
    );
  }
  console.log(`analyze_batch of 32 x ${Math.round(report.length / 1024)} KB, button to artifacts on screen: ${ms(median(batchTimes))} (runs: ${batchTimes.map((t) => t.toFixed(0)).join(', ')})`);

  // 3. The session list and a restore with 100 sessions stored through the program.
  const started = await page.evaluate(async (text) => {
    const ids = [];
    for (let n = 0; n < 100; n += 1) {
      const response = await fetch('/__vkr/invoke/fast_action', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ action: 'fast_start', data: { raw_text: text.replace('3f1c9e0a7b2d4c6e', `3f1c9e0a7b2d${1000 + n}`), source_type: 'RAW_DORER_LOG', symptom: 'UNKNOWN', model_override: null, revision: null, danger: false, input_bundle_id: null }, adminToken: null }),
      }).then((r) => r.json());
      if (!response.ok) throw new Error(JSON.stringify(response));
      ids.push(response.value.session_id);
    }
    return ids;
  }, report);
  const stored = { session_id: started.at(-1) };
  const restores = [];
  for (let i = 0; i < runs; i += 1) {
    await page.evaluate((id) => localStorage.setItem('vkr14.session', id), stored.session_id);
    await page.reload();
    await page.waitForSelector('[data-nav="guided"]');
    restores.push(
      await page.evaluate(async () => {
        const started = performance.now();
        document.querySelector('[data-nav="guided"]').click();
        await new Promise((resolve) => {
          const poll = () => (document.querySelectorAll('[data-testid="fast-sessions"] option').length === 101 && document.querySelector('[data-testid="fast-result"]')?.dataset.session ? resolve() : requestAnimationFrame(poll));
          poll();
        });
        return performance.now() - started;
      }),
    );
  }
  console.log(`session list of 100 and restore of the stored session, first showing to on screen: ${ms(median(restores))}`);
} finally {
  await profile.close();
  await owner.stop();
}
