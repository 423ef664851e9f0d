// The repair views through the real program in Chromium: a keystroke of the floating
// lookup with a full local codebook (1,500 entries) to its results on screen, and the
// largest pending export (2,000 events of 32 KiB) shown in the sync panel, whose reply is
// served to the page in place of a configured sync server's. Not part of `make test`.
//   node bench/repair_views_bench.mjs [BUILD_DIR] [RUNS]
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { newProfileContext, startProgramWith } from '../web/e2e/harness.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const buildDir = path.resolve(process.argv[2] ?? path.join(root, 'build/release'));
const runs = Number(process.argv[3] ?? 15);
const program = path.join(buildDir, 'app/velkora-tessaro');

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const codebook = Array.from({ length: 1500 }, (_, i) => ({
  id: `bench-${i}`,
  code: `0x${(i * 4099).toString(16)}`,
  dorer_family: i % 2 ? 'SMC' : 'AOP',
  confidence: 'LOW',
  models: ['iPhone14,5', 'iPhone 14 Pro', 'iPhone15,2'],
  suspects: ['Cụm cáp chân sạc', 'Pin / đường dữ liệu pin'],
  checks: ['Quan sát connector', 'Thử linh kiện tốt', 'So sánh Dorer mới'],
  note: 'Ghi chú kỹ thuật viên '.repeat(10),
}));

// A full codebook that still fits the stored limit (1,000,000 characters).
if (JSON.stringify(codebook).length > 1_000_000) throw new Error('the bench codebook is over the stored limit');

const instance = await startProgramWith(program, { ownerMode: true });
const browser = await newProfileContext({ viewport: { width: 1150, height: 780 } });
try {
  const page = browser.context.pages()[0] ?? (await browser.context.newPage());
  await page.addInitScript((stored) => localStorage.setItem('vkr18_dorer_codebook_local_v1', stored), JSON.stringify(codebook));
  await page.goto(instance.launchUrl);
  await page.waitForSelector('[data-testid="dorer-lookup-open"]');
  await page.click('[data-testid="dorer-lookup-open"]');
  const field = page.locator('[data-testid="dorer-lookup-query"]');
  const keystroke = [];
  for (let i = 0; i < runs; i += 1) {
    await field.fill(i % 2 ? 'iphone 14 c' : 'bench-1');
    await page.waitForTimeout(50);
    // From the key event to the frame after the count changed.
    const ms = await page.evaluate(
      (key) =>
        new Promise((resolve) => {
          const input = document.querySelector('[data-testid="dorer-lookup-query"]');
          const count = document.querySelector('[data-testid="lookup-count"]');
          const before = count.textContent;
          const start = performance.now();
          setTimeout(() => resolve(Number.NaN), 3000);
          const watch = new MutationObserver(() => {
            if (count.textContent === before) return;
            watch.disconnect();
            requestAnimationFrame(() => resolve(performance.now() - start));
          });
          watch.observe(count, { childList: true, subtree: true, characterData: true });
          input.value += key;
          input.dispatchEvent(new InputEvent('input', { bubbles: true }));
        }),
      i % 2 ? 'a' : '2',
    );
    keystroke.push(ms);
  }
  console.log(`floating lookup keystroke to results, 1,500 local entries: median ${median(keystroke).toFixed(1)} ms, max ${Math.max(...keystroke).toFixed(1)} ms (${runs} runs; target < 50 ms)`);

  // The largest pending export: 2,000 events whose payload is 32 KiB each.
  const events = Array.from({ length: 2000 }, (_, i) => ({
    event_id: `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`,
    type: 'CASE',
    at: '2026-01-01T00:00:00.000Z',
    payload: { note: 'x'.repeat(32 * 1024 - 200), n: i },
  }));
  const pendingReply = JSON.stringify({ ok: true, value: events });
  const status = { enabled: true, configured: true, scopes: ['DIAG'], pending: 2000, pending_bytes: 2000 * 32 * 1024, queue_warn: true, last_ok: 0, sent_total: 0, rejected_total: 0 };
  await page.route('**/__vkr/invoke/sync_action', async (route) => {
    const { action } = route.request().postDataJSON();
    const body = action === 'export_pending' ? pendingReply : JSON.stringify({ ok: true, value: action === 'status' ? status : action === 'journal_list' ? [] : {} });
    await route.fulfill({ status: 200, contentType: 'application/json', body });
  });
  await page.keyboard.press('Escape');
  await page.click('[data-testid="dorer-lookup-close"]');
  await page.click('[data-nav="settings"]');
  await page.waitForSelector('[data-testid="sync-export"]');
  const shown = [];
  for (let i = 0; i < 3; i += 1) {
    // A fresh panel each time: it keeps the last export on screen until the next.
    await page.click('[data-nav="analyze"]');
    await page.click('[data-nav="settings"]');
    await page.waitForSelector('[data-testid="sync-export"]');
    const result = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const start = performance.now();
          let longest = 0;
          const observer = new PerformanceObserver((list) => {
            for (const entry of list.getEntries()) longest = Math.max(longest, entry.duration);
          });
          observer.observe({ type: 'longtask', buffered: false });
          const done = () => {
            const pre = document.querySelector('[data-testid="sync-pending-view"]');
            if (pre && document.querySelector('[data-testid="sync-message"]')?.textContent.startsWith('2000')) {
              requestAnimationFrame(() => {
                observer.disconnect();
                resolve({ ms: performance.now() - start, chars: pre.textContent.length, longest, scrollable: pre.scrollHeight > pre.clientHeight, height: pre.clientHeight });
              });
            } else setTimeout(done, 5);
          };
          document.querySelector('[data-testid="sync-export"]').click();
          done();
        }),
    );
    shown.push(result);
    await page.waitForTimeout(200);
  }
  // The reply's own transfer into the page (served through the browser's interception, not
  // the program's bridge), for comparison.
  const transfer = await page.evaluate(async () => {
    const start = performance.now();
    const r = await fetch('/__vkr/invoke/sync_action', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ action: 'export_pending', data: {} }) });
    await r.json();
    return performance.now() - start;
  });
  console.log(`  of which the reply's transfer and parse alone: ${transfer.toFixed(0)} ms`);
  const last = shown.at(-1);
  console.log(
    `pending export of 2,000 x 32 KiB shown in the panel: median ${median(shown.map((s) => s.ms)).toFixed(0)} ms; ` +
      `${(last.chars / 1048576).toFixed(1)} MiB of text in a ${last.height}px scrolling block (scrollable: ${last.scrollable}); longest main-thread task ${last.longest.toFixed(0)} ms`,
  );
} finally {
  await browser.close();
  await instance.stop();
}
