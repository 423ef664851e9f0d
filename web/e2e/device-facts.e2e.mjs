// The device facts as the page shows them, end to end against the real program: an older
// text report whose OS line holds only the build, and a phone screenshot whose one reading
// of the model is garbled and offered for confirmation. Two program instances: one as a
// technician has it, one with VKR_OWNER_MODE=1.
//   node e2e/device-facts.e2e.mjs PROGRAM
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { openPageIn, paste, runTests, startProgramWith, testList } from './harness.mjs';

const program = process.argv[2];
const report = (name) => readFile(new URL(`../src/knowledge/fixtures/reports/${name}`, import.meta.url), 'utf8');

const { tests, test } = testList();
let technician;
let owner;
let tech;
let ownerPage;

const textOf = async (page, selector) => ((await page.textContent(selector)) ?? '').replace(/\s+/g, ' ').trim();

async function newDevice(page) {
  await page.click('[data-nav="analyze"]');
  if (await page.$('[data-testid="sr-new-device"]')) await page.click('[data-testid="sr-new-device"]');
}

// ---- a build on the OS line ----

test('"OS version: 16A405" is shown as the build, never as the iOS version', async () => {
  const legacy = await report('legacy-build-11-8.txt');
  const { page } = tech;
  await newDevice(page);
  await paste(page, legacy);
  await page.waitForSelector('[data-testid="smart-repair"] [data-testid="sr-alert"]');
  assert.doesNotMatch(await textOf(page, '[data-testid="smart-repair"] .sr-device'), /iOS/);
  await page.click('[data-section="detail"] .sr-section-head');
  await page.waitForSelector('[data-testid="sr-facts"]');
  const facts = await page.$$eval('[data-testid="sr-facts"] > div', (rows) => rows.map((row) => `${row.querySelector('dt')?.textContent} ${row.querySelector('dd')?.textContent}`));
  assert.ok(facts.includes('Bản dựng iOS 16A405'), facts.join(' | '));
  assert.ok(!facts.some((fact) => fact.startsWith('Bản iOS')), facts.join(' | '));

  const own = ownerPage.page;
  await paste(own, legacy);
  await own.waitForSelector('[data-testid="read-summary"]');
  await own.click('[data-testid="read-expert"] > summary');
  const rows = await own.$$eval('[data-testid="read-expert"] .expert-row', (items) => items.map((row) => [row.querySelector('dt')?.textContent, row.querySelector('dd')?.textContent]));
  assert.deepEqual(rows[1], ['iOS build', '16A405']);
  assert.ok(!rows.some(([label]) => label === 'iOS version'), JSON.stringify(rows));
  await own.click('[data-testid="reader-expert"]');
  const card = await own.$$eval('[data-testid="device-card"] .fact-grid dd', (cells) => cells.map((cell) => cell.textContent));
  assert.deepEqual(card, ['iPhone11,8', 'Not in log', '16A405']);
});

// ---- a model read once from a photo ----

// What the real Tesseract read in one pass over a phone screenshot of a userspace-watchdog
// report, rendered in DejaVu Sans by scripts/render-ocr-screenshots: the product line's
// "iPhone12,8" came out as "iPhonel2,8". The OCR call answers this reading, as a job of one
// pass would; everything after it is the real program's.
const READING = [
  '9:41',
  '< Analytics Data se_wdt.ips',
  '{"bug_type":"210","timestamp":"2024-05-02',
  '14:21:07.00 +0700","os_version":"iPhone OS 17.4.1',
  '(21E237)","roots_installed":0,"incident_id":"3C5E7A9B-',
  '1D2F-4A6C-8E0B-2D4F6A8COE1A"}',
  '{',
  '"build" : "iPhone OS 17.4.1 (21E237)",',
  '"product" : "iPhonel2,8",',
  '"socid" : "0x00008030",',
  '"incident" : "3C5E7A9B-1D2F-4A6C-8E0B-',
  '2D4F6A8COE1A",',
  '"date" : "2024-05-02 14:21:07.55 +0700",',
  '"panicString" : "panic(cpu 0 caller',
  'Oxfffffff0270b8c2c): userspace watchdog timeout: no',
  'successful checkins from backboardd in 120',
  'seconds\\nservice: backboardd (1 induced',
  'crashes)\\nDebugger message: panic\\nMemory ID:',
  '0x6\\nOS release type: User\\nOS version:',
  '21E237\\nKernel version: Darwin Kernel Version',
  '23.4.0\\n"',
  't',
].join('\n');

const ONE_PASS = {
  raw_text: READING,
  layout_text: READING,
  lines: READING.split('\n').map((text) => ({ text })),
  passes: [{ scale: 0.55, raw_text: READING, layout_text: READING, field_recovery_only: false }],
  duration_ms: 1,
  stage_timing: {},
};

// A real 1 x 1 PNG: the picture itself is not read, the OCR call answers the reading above.
const PICTURE = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

async function readScreenshot(page) {
  await page.route('**/__vkr/invoke/input_action', async (route) => {
    const body = route.request().postDataJSON();
    if (body?.action !== 'ocr') return route.continue();
    return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ ok: true, value: { ...ONE_PASS, job_id: body.data.job_id } }) });
  });
  await page.click('[data-testid="input-mode-IMAGE"]');
  await page.evaluate((base64) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], 'se_wdt.png', { type: 'image/png' }));
    const panel = document.querySelector('.dorer-input-panel');
    panel.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: transfer }));
    panel.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer }));
  }, PICTURE);
  await page.waitForSelector('[data-testid="read-summary"]');
}

test('a model read once from a photo is a candidate everywhere until it is chosen, then the model everywhere; the watchdog facts stand', async () => {
  const page = await tech.context.newPage();
  try {
    await page.goto(`${tech.origin}/`);
    await newDevice(page);
    await readScreenshot(page);
    await page.waitForSelector('[data-testid="smart-repair"] [data-testid="sr-alert"]');
    assert.match(await textOf(page, '[data-testid="model-source"]'), /^Model đọc từ ảnh \("iPhonel2,8"\), cần xác nhận/);
    const device = async () => [
      await textOf(page, '[data-testid="smart-repair"] .sr-device strong'),
      await textOf(page, '[data-testid="sr-model-status"]'),
      await textOf(page, '[data-testid="technician-device"]'),
    ];
    await page.click('[data-testid="technician-detail"] > summary');
    await page.waitForSelector('[data-testid="technician-device"]', { state: 'attached' });
    assert.deepEqual(await device(), ['Chưa xác định model', '⚠ Model đọc từ ảnh 1 lần — cần xác nhận', 'Chưa xác định model · Tiến trình hệ thống không phản hồi (watchdog)']);
    // The step that asks for the model names the candidate as one.
    assert.match(await textOf(page, '[data-testid="smart-repair"]'), /Ảnh chỉ đọc được model một lần \(iPhone SE \(2020\)\), chưa chắc chắn/);
    // The watchdog facts of the same text.
    const alert = await textOf(page, '[data-testid="sr-alert"]');
    assert.match(alert, /backboardd/);
    assert.match(alert, /Không check-in trong 120 giây/);
    assert.match(await textOf(page, '[data-testid="technician-detail"]'), /backboardd/);

    await page.selectOption('[data-testid="model-picker"] select', 'iPhone12,8');
    await page.waitForFunction(() => document.querySelector('[data-testid="sr-model-status"]')?.textContent?.includes('Model do kỹ thuật viên chọn'));
    if (!(await page.$('[data-testid="technician-device"]'))) await page.click('[data-testid="technician-detail"] > summary');
    await page.waitForSelector('[data-testid="technician-device"]', { state: 'attached' });
    assert.deepEqual(await device(), ['iPhone SE (2020)', '✓ Model do kỹ thuật viên chọn', 'iPhone SE (2020) · Tiến trình hệ thống không phản hồi (watchdog)']);
    assert.match(await textOf(page, '[data-testid="sr-alert"]'), /Không check-in trong 120 giây/);
  } finally {
    await page.close();
  }
});

await runTests(tests, {
  setup: async () => {
    [technician, owner] = await Promise.all([startProgramWith(program), startProgramWith(program, { ownerMode: true })]);
    tech = await openPageIn(technician, 'vi');
    ownerPage = await openPageIn(owner, 'en');
  },
  teardown: async () => {
    await tech?.close();
    await ownerPage?.close();
    await technician?.stop();
    await owner?.stop();
  },
});
