// What the page says and records agrees with the report and with what the technician
// pressed, end to end against the real program: headline against detail, the facts of the
// detail section, the quick fix's record, a second report of the same phone, the messages
// of the analyse page, stand-in pictures, recent cases and the waits that follow a restart
// or an analysis.
//   node e2e/trust.e2e.mjs PROGRAM
// VKR_E2E_SHOTS=folder also writes the screenshots the closing note shows.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { dictionaryOf, openPageIn, paste, runTests, setLanguage, startProgramWith, testList } from './harness.mjs';

const program = process.argv[2];
const SHOTS = process.env.VKR_E2E_SHOTS ?? '';
const report = (name) => readFile(new URL(`../src/knowledge/fixtures/reports/${name}`, import.meta.url), 'utf8');

const { tests, test } = testList();
let instance;
let tech;


const textOf = async (page, selector) => ((await page.textContent(selector)) ?? '').replace(/\s+/g, ' ').trim();

// A picture of one element, without the page's sticky bar over it.
async function shot(page, name, selector) {
  if (!SHOTS) return;
  await page.addStyleTag({ content: '.top-nav-bar { position: static !important; }' });
  if (selector) await page.locator(selector).first().screenshot({ path: `${SHOTS}/${name}.png` });
  else await page.screenshot({ path: `${SHOTS}/${name}.png` });
}

async function newDevice(page) {
  await page.click('[data-nav="analyze"]');
  if (await page.$('[data-testid="sr-new-device"]')) await page.click('[data-testid="sr-new-device"]');
}

// ---- headline, family, card and quick fix tell one story ----

// [report, the headline's title, the technician detail's panic type, the quick fix's first step]
const FAMILIES = [
  ['kernel-instruction-13-2.ips', 'LỆNH KERNEL KHÔNG HỢP LỆ (UNDEFINED INSTRUCTION)', 'Lệnh kernel không hợp lệ', 'group:inspect'],
  ['data-abort-12-1.ips', 'LỖI TRUY CẬP BỘ NHỚ KERNEL', 'Lỗi truy cập bộ nhớ kernel (data abort)', null],
  ['initproc-14-5.ips', 'TIẾN TRÌNH KHỞI ĐỘNG (LAUNCHD) ĐÃ DỪNG', null, null],
  ['springboard-12-5.ips', 'TIẾN TRÌNH HỆ THỐNG KHÔNG PHẢN HỒI', 'Tiến trình hệ thống không phản hồi (watchdog)', null],
  ['smc-d73.ips', null, null, null],
  ['aop-12-3.ips', 'LỖI BỘ XỬ LÝ CẢM BIẾN (AOP)', null, null],
  ['i2c-11-2.ips', 'GIÁN ĐOẠN GIAO TIẾP I2C', null, null],
];

test('each family: the headline names what the panic line says, and no part is proposed under an unknown group', async () => {
  const { page } = tech;
  for (const [name, title, family, firstStep] of FAMILIES) {
    await newDevice(page);
    await paste(page, await report(name));
    await page.waitForSelector('[data-testid="smart-repair"] [data-testid="sr-alert"]');
    // The plan behind the inspection card is drawn when its disclosure opens.
    await page.click('[data-testid="technician-detail"] > summary');
    await page.waitForSelector('[data-testid="technician-device"]', { state: 'attached' });
    const alert = await textOf(page, '[data-testid="sr-alert"]');
    const device = await textOf(page, '[data-testid="technician-device"]');
    const cards = await page.$$('[data-testid="sr-hero"], [data-testid="sr-card"]');
    if (title) assert.ok(alert.includes(title), `${name}: headline ${alert}`);
    if (family) assert.ok(device.endsWith(family), `${name}: panic type ${device}`);
    // A headline that gives up on the group never sits above a proposed part.
    if (cards.length > 0) assert.doesNotMatch(alert, /CHƯA XÁC ĐỊNH NHÓM/, `${name}: ${alert}`);
    // The kernel headline speaks of memory only for a memory access.
    if (/Undefined kernel instruction/.test(await report(name))) assert.doesNotMatch(alert, /BỘ NHỚ/);
    if (firstStep) assert.equal(await page.getAttribute('[data-testid="sr-actions"] [data-testid="qf-action"]', 'data-action'), firstStep, name);
  }
  await newDevice(page);
  await paste(page, await report('initproc-14-5.ips'));
  await page.waitForSelector('[data-testid="sr-hero"]');
  assert.match(await textOf(page, '[data-testid="sr-hero"]'), /NAND/);
  await shot(page, 'item1-initproc-vi-after', '[data-testid="smart-repair"]');
});

// ---- the detail section ----

test('the detail section lists the panic line, its addresses, the panicked task, build and time, and marks the fault it says it marks', async () => {
  const { page } = tech;
  await newDevice(page);
  await paste(page, await report('data-abort-12-1.ips'));
  await page.waitForSelector('[data-testid="smart-repair"] [data-testid="sr-alert"]');
  await page.click('[data-section="detail"] .sr-section-head');
  await page.waitForSelector('[data-testid="sr-facts"]');
  const facts = await page.$$eval('[data-testid="sr-facts"] > div', (rows) => rows.map((row) => `${row.querySelector('dt')?.textContent} ${row.querySelector('dd')?.textContent}`));
  // The panic line itself stands in the raw-line box, with its message marked.
  assert.deepEqual(facts, [
    'caller 0xfffffff0217a2c10',
    'pc 0xfffffff021b4a1c8',
    'far 0x0000000000000010',
    'Tác vụ bị panic pid 95: backboardd',
    'Bản iOS iOS 17.2 (21C62)',
    'Thời điểm sự cố 2026-03-10 10:00:00.00 +0700',
  ]);
  assert.equal(await textOf(page, '[data-section="detail"] .sr-raw code'), 'panic(cpu 1 caller 0xfffffff0217a2c10): Kernel data abort. at pc 0xfffffff021b4a1c8, lr 0xfffffff021b4a0f4 (saved state: 0xffffffed3b1e3530)');
  assert.equal(await textOf(page, '[data-section="detail"] .sr-raw mark'), 'Kernel data abort');
  assert.match(await textOf(page, '[data-section="detail"]'), /Màu đỏ đánh dấu lỗi trong Dorer/);
  await shot(page, 'item2-detail-vi-after', '[data-section="detail"]');
});

// ---- the quick fix records what was pressed ----

test('the quick fix records no part quality nobody stated and does not repeat a connector look answered "nothing abnormal"', async () => {
  const { page } = tech;
  await newDevice(page);
  await paste(page, await report('smc-d28.ips'));
  await page.waitForSelector('[data-testid="sr-actions"] [data-testid="qf-action"]');
  // Inspection found something, the fix step is answered: only the result is recorded.
  await page.click('[data-nav="fix"]');
  await page.waitForSelector('[data-testid="quick-fix"] [data-testid="qf-action"][data-kind="inspect"]');
  await page.click('[data-testid="quick-fix"] [data-testid="qf-outcome"][data-result="ABNORMAL"]');
  await page.waitForSelector('[data-testid="quick-fix"] [data-testid="qf-action"][data-kind="fix_connection"]');
  await page.click('[data-testid="quick-fix"] [data-testid="qf-outcome"][data-result="STILL_FAILING"]');
  await page.waitForSelector('[data-testid="quick-fix"] [data-testid="qf-action"]:not([data-kind="fix_connection"])');
  await page.click('[data-testid="qf-details"] summary');
  const history = await textOf(page, '[data-testid="qf-history"]');
  assert.match(history, /vẫn lỗi/);
  assert.doesNotMatch(history, /linh kiện gốc gắn lại/);
  const download = page.waitForEvent('download');
  await page.click('[data-testid="qf-export"]');
  const feedback = JSON.parse(await readFile(await (await download).path(), 'utf8'));
  assert.deepEqual(
    feedback.actions.map((a) => [a.kind, a.result, a.part_quality]),
    [
      ['inspect', 'ABNORMAL', null],
      ['fix_connection', 'STILL_FAILING', null],
    ],
  );
  await shot(page, 'item3-quick-fix-history-vi-after', '[data-testid="quick-fix"]');

  // A panic of no known family with group guidance: the group look answered "nothing
  // abnormal" is not followed by the same look again.
  await newDevice(page);
  await paste(page, await report('kernel-instruction-13-2.ips'));
  await page.waitForSelector('[data-testid="sr-actions"] [data-testid="qf-action"][data-action="group:inspect"]');
  await page.click('[data-testid="sr-actions"] [data-testid="qf-outcome"][data-result="NORMAL"]');
  await page.waitForSelector('[data-testid="sr-actions"] [data-testid="qf-action"][data-action="evidence"]');
});

// ---- a second report of the same phone ----

async function sameDevice(page, name) {
  await page.click('[data-testid="sr-same-device"]');
  await page.waitForFunction(() => document.querySelector('[data-testid="fast-raw"]')?.value === '');
  await paste(page, await report(name));
}

test('a second report of the same phone keeps the repair in either order, also when the technician goes to the quick fix and back', async () => {
  const { page } = tech;
  // [first report, second report, the change line, the panics of the session]
  const orders = [
    ['springboard-12-5.ips', 'thermal-12-5.ips', /^Log này cũ hơn panic mới nhất của phiên/, 1],
    ['thermal-12-5.ips', 'springboard-12-5.ips', /^Dorer của máy này đã THAY ĐỔI/, 2],
  ];
  // Back on the analyse page the report shown is read again: the checks wait until that
  // reading stands on the page (each reading shown is announced once it is painted).
  await page.evaluate(() => {
    window.__readingsShown = 0;
    addEventListener('vkr-reader-stage-timing', (event) => {
      if (event.detail?.stage === 'ui_paint') window.__readingsShown += 1;
    });
  });
  for (const [first, second, change, panics] of orders) {
    await newDevice(page);
    await paste(page, await report(first));
    await page.waitForSelector('[data-testid="sr-actions"] [data-testid="qf-action"]');
    await page.click('[data-testid="sr-actions"] [data-testid="qf-outcome"][data-result="NORMAL"]');
    await page.waitForFunction(() => / · 1 thao tác/.test(document.querySelector('[data-testid="sr-session"]')?.textContent ?? ''));
    const id = (await textOf(page, '[data-testid="sr-session"]')).slice(0, 22);
    await sameDevice(page, second);
    await page.waitForSelector('[data-testid="sr-compare"]');
    assert.match(await textOf(page, '[data-testid="sr-compare"]'), change);
    for (let round = 0; round < 2; round += 1) {
      const bar = await textOf(page, '[data-testid="sr-session"]');
      assert.ok(bar.startsWith(`${id}`) && bar.includes(`· ${panics} lần lỗi · 1 thao tác`), `${first} then ${second}: ${bar}`);
      const shown = await page.evaluate(() => window.__readingsShown);
      await page.click('[data-nav="fix"]');
      await page.waitForSelector('[data-testid="quick-fix"]');
      await page.click('[data-nav="analyze"]');
      await page.waitForFunction((before) => window.__readingsShown > before && document.querySelector('[data-testid="sr-session"]') !== null, shown);
    }
    if (panics === 1) {
      assert.ok(await page.$('[data-testid="sr-not-latest"]'), 'the older report is shown as not the latest');
      await shot(page, 'item4-older-report-vi-after', '[data-testid="smart-repair"]');
    }
  }
});

// ---- messages that fit ----

test('the analyse page says only what fits: no stage line over an empty result, no session bar over a report without a panic, no retry for a refused input', async () => {
  const { page } = tech;
  await newDevice(page);
  await paste(page, await report('board-only.txt'));
  await page.waitForFunction(() => /^Đã xử lý/.test(document.querySelector('[data-testid="auto-reader-stage"]')?.textContent ?? ''));
  // The clear button, confirmed in its dialog.
  await page.click('.input-actions .ghost-button');
  await page.click('.modal-actions .danger-button');
  await page.waitForTimeout(800);
  assert.equal(await page.$('[data-testid="auto-reader-stage"]'), null, 'no stage line once the input is cleared');

  // A report without a panic, read while a repair is open.
  await paste(page, await report('springboard-12-5.ips'));
  await page.waitForSelector('[data-testid="sr-session"]');
  await paste(page, 'Incident Identifier: 1A2B3C4D\nHardware Model: iPhone12,5\nnothing else here');
  await page.waitForTimeout(1500);
  const card = await page.$('[data-testid="smart-repair"]');
  if (card) {
    assert.equal(await card.getAttribute('data-state'), 'NONE');
    assert.equal(await page.$('[data-testid="sr-session"]'), null, 'no session bar of the phone on the bench');
    await shot(page, 'item5-no-panic-vi-after', '[data-testid="smart-repair"]');
  }

  // A file over the limit: the message, and no retry that would only fail again.
  await page.fill('[data-testid="fast-raw"]', '');
  await page.click('[data-testid="input-mode-FILE"]');
  await page.setInputFiles('[data-testid="input-file"]', { name: 'big.ips', mimeType: 'text/plain', buffer: Buffer.alloc(10 * 1024 * 1024 + 1, 97) });
  await page.waitForSelector('[data-testid="input-error"]');
  assert.equal(await page.$('[data-testid="input-retry"]'), null);
  await shot(page, 'item5-oversize-vi-after', '.dorer-input-panel');
});

// ---- stand-in pictures ----

test('stand-in pictures are captioned as illustrations, and the Prs0 lookup draws each part kind once', async () => {
  const { page } = tech;
  await newDevice(page);
  await paste(page, await report('smc-d28.ips'));
  await page.waitForSelector('[data-testid="sr-owner-photo"]');
  assert.equal(await page.getAttribute('[data-testid="sr-owner-photo"]', 'data-stand-in'), '1');
  assert.equal(await textOf(page, '[data-testid="sr-owner-photo"] figcaption'), 'Hình minh họa · không phải ảnh chụp linh kiện thật');
  assert.doesNotMatch(await textOf(page, '[data-testid="smart-repair"]'), /Ảnh VKR · đúng model/);
  await shot(page, 'item6-card-photo-vi-after', '[data-testid="sr-hero"]');

  await page.click('[data-nav="lookup"]');
  await page.fill('[data-testid="pl-query"]', 'Prs0');
  await page.waitForSelector('[data-testid="pl-entry"]');
  await page.waitForSelector('[data-testid="pl-entry"] [data-testid="sr-drawing-above"]');
  const entries = await page.$$('[data-testid="pl-entry"]');
  assert.ok(entries.length > 10, `${entries.length} entries`);
  const pictures = await page.$$('[data-testid="pl-entry"] [data-testid="sr-owner-photo"], [data-testid="pl-entry"] [data-testid="triage-photo"]');
  const notes = await page.$$('[data-testid="pl-entry"] [data-testid="sr-drawing-above"]');
  const cards = await page.$$('[data-testid="pl-entry"] [data-testid="pl-card"]');
  // One picture per part kind (the charging flex on every model, one other part on one).
  const height = await page.evaluate(() => document.documentElement.scrollHeight);
  assert.ok(pictures.length <= 3, `${pictures.length} pictures; the page ${height} px high over ${entries.length} entries`);
  assert.equal(notes.length, cards.length - pictures.length);
  await shot(page, 'item6-lookup-prs0-vi-after');
});

// ---- recent cases ----

async function recordedCase(page, name) {
  const put = page.waitForResponse((r) => r.url().endsWith('/sync_action') && r.request().postDataJSON()?.action === 'journal_put');
  await paste(page, await report(name));
  await page.waitForSelector('[data-testid="sync-case-card"][data-case]', { state: 'attached' });
  await put;
}

// The panel's lines as the journal holds its cases: the first twenty in the journal's order,
// each the day it was recorded, the model and the family as the result page names it.
// The days are written as in Vietnam on the Vietnamese page and as in the United States on
// every other page, whatever the locale of the computer (here German, for the program and
// the browser alike).
test('recent cases: the journal\'s first cases in its order, each its day, model and family, dated by the page\'s language and not the computer\'s', async () => {
  const german = await startProgramWith(program, { environment: { LANG: 'de_DE.UTF-8', LC_ALL: 'de_DE.UTF-8' } });
  const opened = await openPageIn(german, 'vi', { viewport: { width: 1150, height: 900 }, locale: 'de-DE' });
  const { page } = opened;
  try {
    await recordedCase(page, 'initproc-14-5.ips');
    // The same report read again after a reload of the page: the journal keeps one case.
    await page.reload();
    await page.waitForSelector('[data-testid="input-mode-PASTE"]');
    await recordedCase(page, 'initproc-14-5.ips');
    await newDevice(page);
    await recordedCase(page, 'springboard-12-5.ips');
    const journal = await page.evaluate(async () => (await (await fetch('/__vkr/invoke/sync_action', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ action: 'journal_list', data: {} }) })).json()).value);
    assert.equal(journal.length, 2, JSON.stringify(journal));
    for (const [lang, locale] of [['vi', 'vi-VN'], ['en', 'en-US']]) {
      const words = await dictionaryOf(lang);
      if (lang !== 'vi') await setLanguage(page, lang);
      await page.click('[data-nav="settings"]');
      await page.waitForSelector('[data-testid="sync-journal"] li');
      const lines = await page.$$eval('[data-testid="sync-journal"] li', (all) => all.map((li) => li.textContent ?? ''));
      const expected = journal.map(({ created_at: at, data }) => {
        const day = new Date(at * 1000).toLocaleDateString(locale, { year: 'numeric', month: '2-digit', day: '2-digit' });
        return `${day} · ${data.model} · ${words[`family.${data.family}`]} `;
      });
      assert.equal(lines.length, expected.length, lines.join('\n'));
      lines.forEach((line, i) => assert.ok(line.startsWith(expected[i]), `${lang}: "${line}" is not "${expected[i]}…"`));
      assert.ok(lines.some((line) => line.includes(` · iPhone14,5 · ${words['family.OTHER_DORER']} `)), lines.join('\n'));
      assert.ok(lines.every((line) => !/[A-Z]+_[A-Z]+|OTHER DORER/.test(line)), `${lang}: a family code in ${lines.join('\n')}`);
      await page.$eval('[data-testid="sync-journal"]', (el) => el.scrollIntoView());
      await shot(page, `recent-cases-${lang}`, '[data-testid="sync-journal"]');
    }
  } finally {
    await opened.close();
    await german.stop();
  }
});

// ---- an outcome saved at once ----

test('an outcome saved right after the analysis waits for the case to be recorded instead of failing', async () => {
  const { page } = tech;
  // A busy machine: the card's record of the case reaches the program 3 s late, so the
  // outcome is surely pressed before the case is in the journal.
  const slowRecord = async (route) => {
    if (route.request().postDataJSON()?.action === 'journal_put') await new Promise((resolve) => setTimeout(resolve, 3000));
    await route.continue();
  };
  await page.route('**/__vkr/invoke/sync_action', slowRecord);
  try {
    await newDevice(page);
    await paste(page, await report('port-enable-13-2.ips'));
    await page.waitForSelector('[data-testid="sync-case-card"][data-case]');
    // The technician is quick: report, status and save in one go.
    await page.evaluate(async () => {
      const drawn = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      const press = async (selector) => {
        for (let i = 0; i < 50 && !document.querySelector(selector); i += 1) await drawn();
        document.querySelector(selector).click();
        await drawn();
      };
      await press('[data-testid="sync-case-toggle"]');
      await press('[data-testid="sync-outcome-status"] [data-value="IN_PROGRESS"]');
      await press('[data-testid="sync-outcome-save"]');
    });
    await page.waitForSelector('[data-testid="sync-outcome-message"]', { timeout: 15_000 });
    const message = await textOf(page, '[data-testid="sync-outcome-message"]');
    assert.doesNotMatch(message, /JOURNAL_NOT_FOUND/);
    assert.match(message, /^Đã lưu trên máy này/);
    assert.match(await textOf(page, '[data-testid="sync-case-card"]'), /Đã lưu: Đang sửa/);
    await shot(page, 'item8-outcome-at-once-vi-after', '[data-testid="sync-case-card"]');
  } finally {
    await page.unroute('**/__vkr/invoke/sync_action', slowRecord);
  }
});

await runTests(tests, {
  setup: async () => {
    instance = await startProgramWith(program);
    tech = await openPageIn(instance, 'vi', { viewport: { width: 1150, height: 900 } });
  },
  teardown: async () => {
    await tech?.close();
    await instance?.stop();
  },
});
