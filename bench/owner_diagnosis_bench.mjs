// The owner diagnosis pages through the real program in Chromium, owner mode: the last
// keystroke in the fast diagnosis page to its preview reply on screen for a typical 100 KB
// report, beside the bare fast_preview call through the bridge in the same run; the batch
// analysis of 32 such reports from the button to the artifacts on screen; and the session
// list and restore with 100 stored sessions (answered by a scripted fast service in the
// test, so this figure is the page's own share). Not part of `make test`.
//   node bench/owner_diagnosis_bench.mjs [BUILD_DIR] [RUNS]
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { newProfileContext, startProgramWith } from '../web/e2e/harness.mjs';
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
  const screen = [];
  const bare = [];
  for (let i = 0; i < runs; i += 1) {
    await page.fill(field, report.slice(0, -1));
    await page.waitForTimeout(500);
    const elapsed = await page.evaluate(
      async ([selector, last]) => {
        const area = document.querySelector(selector);
        document.querySelector('[data-testid="fast-error"]')?.remove();
        const started = performance.now();
        area.value += last;
        area.dispatchEvent(new Event('input', { bubbles: true }));
        await new Promise((resolve) => {
          const seen = () => document.querySelector('[data-testid="fast-result"], [data-testid="fast-error"]');
          const poll = () => (seen() ? resolve() : requestAnimationFrame(poll));
          poll();
        });
        return performance.now() - started;
      },
      [field, report.at(-1)],
    );
    screen.push(elapsed);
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
  const onScreen = median(screen);
  const call = median(bare);
  console.log(`keystroke to preview on screen: ${ms(onScreen)} (debounce 350 ms + ${ms(onScreen - 350)}); bare fast_preview: ${ms(call)}; page share over the call: ${ms(onScreen - 350 - call)}; ratio (screen - debounce) / call: ${((onScreen - 350) / call).toFixed(2)}`);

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

  // 3. The session list and a restore with 100 stored sessions (scripted service).
  const sessions = Array.from({ length: 100 }, (_, n) => ({ session_id: `fast-session-${String(n).padStart(4, '0')}`, model: 'iPhone14,2' }));
  const stored = { session_id: sessions[99].session_id, revision: 3, engine_state: 'ACTIVE', stage: 'EXTERNAL_FAULT_ISOLATION', next_test: 'PORT_HISTORY', hypotheses: [], history: [], source_text: report, snapshot: { intake: { symptom: 'RESTART', source_type: 'RAW_DORER_LOG', revision: null, danger: false } } };
  await page.route('**/__vkr/invoke/fast_action', (route) => {
    const { action } = route.request().postDataJSON();
    const value = action === 'fast_list' ? { sessions } : stored;
    return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ ok: true, value }) });
  });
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
  console.log(`session list of 100 and restore of the stored session (scripted service), first showing to on screen: ${ms(median(restores))}`);
} finally {
  await profile.close();
  await owner.stop();
}
