// The repair views end to end against the real program: the inspection card and the quick
// fix over the page's repair session, the panic-code lookups, and the case card and sync
// panel against `sync_action` of a build without a sync server. Two program instances: one
// as a technician has it, one with VKR_OWNER_MODE=1 for the floating lookup.
//   node e2e/repair.e2e.mjs PROGRAM
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { chooseLanguage, openPageIn, paste, readPasted, runTests, setLanguage, startProgramWith, testList, whenRead } from './harness.mjs';

const program = process.argv[2];
const VIEWPORT = { viewport: { width: 1150, height: 780 } };
const SHOTS = process.env.VKR_E2E_SHOTS ?? '';
const report = (name) => readFile(new URL(`../src/knowledge/fixtures/reports/${name}`, import.meta.url), 'utf8');
// The phone screenshots the build renders beside the program's folder.
const SCREENSHOTS = path.join(path.dirname(path.dirname(path.resolve(program))), 'ocr-screenshots');

const { tests, test } = testList();
let technician;
let owner;
let tech;
let own;


async function shot(page, name) {
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/${name}.png` });
}

async function theme(page, value) {
  await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), value);
}

// ---- Technician mode: inspection card and quick fix ----

test('in Vietnamese a report with cards opens a live inspection card; the quick fix records, undoes and exports', async () => {
  const { page } = tech;
  await paste(page, await report('thermal-12-5.ips'));
  await page.waitForSelector('[data-testid="smart-repair"][data-state="SPECIFIC"] [data-testid="sr-actions"] [data-testid="qf-action"]');
  assert.match(await page.textContent('[data-testid="sr-session"]'), /^Phiên sửa chữa [\w-]{6} · 1 lần lỗi · 0 thao tác/);
  assert.match(await page.textContent('[data-testid="sr-model-status"]'), /✓ Model đọc từ log/);
  await theme(page, 'dark');
  await shot(page, 'inspection-card-vi-dark');
  await theme(page, 'light');
  await shot(page, 'inspection-card-vi-light');
  await theme(page, 'dark');
  await page.click('[data-testid="sr-open-fix"]');
  await page.waitForSelector('[data-testid="quick-fix"][data-status="READY"] [data-testid="qf-action"]');
  const action = await page.getAttribute('[data-testid="quick-fix"] [data-testid="qf-action"]', 'data-action');
  await page.click('[data-testid="quick-fix"] [data-testid="qf-outcome"][data-result="NORMAL"]');
  await page.waitForFunction((before) => document.querySelector('[data-testid="quick-fix"] [data-testid="qf-action"]')?.getAttribute('data-action') !== before, action);
  await page.click('[data-testid="qf-details"] summary');
  assert.match(await page.textContent('[data-testid="qf-history"]'), /— không thấy bất thường$/);
  await page.click('[data-testid="qf-undo"]');
  await page.waitForSelector('[data-testid="qf-history"] li.qf-voided');
  assert.match(await page.textContent('[data-testid="qf-history"]'), /\(đã hủy\)$/);
  assert.equal(await page.getAttribute('[data-testid="quick-fix"] [data-testid="qf-action"]', 'data-action'), action, 'undo goes back to the step');
  await shot(page, 'quick-fix-vi-dark');
  await theme(page, 'light');
  await shot(page, 'quick-fix-vi-light');
  await theme(page, 'dark');
  const download = page.waitForEvent('download');
  await page.click('[data-testid="qf-export"]');
  const file = await download;
  assert.equal(file.suggestedFilename(), 'VKR-sua-nhanh-phan-hoi.json');
  const text = await readFile(await file.path(), 'utf8');
  const feedback = JSON.parse(text);
  assert.equal(feedback.schema, 'VKR-QUICKFIX-FEEDBACK/1');
  assert.match(feedback.session_token, /^S\d+$/);
  assert.equal(feedback.model, 'iPhone12,5');
  assert.equal(feedback.panics, 1);
  assert.deepEqual(
    feedback.actions.map((a) => [a.action, a.result, a.voided]),
    [[action, 'NORMAL', true]],
  );
  assert.match(feedback.exported_at, /^\d{4}-\d{2}-\d{2}$/);
  assert.doesNotMatch(text, /panicString|thermalmonitord|\d{2}:\d{2}:\d{2}/);
  assert.equal(text, `${JSON.stringify(feedback, null, 2)}`);
});

test('"Máy mới" empties the quick fix and the analyse page', async () => {
  const { page } = tech;
  await page.click('[data-nav="fix"]');
  await page.waitForSelector('[data-testid="quick-fix"][data-status]:not([data-status="NO_SESSION"])');
  await page.click('[data-testid="qf-new-device"]');
  await page.waitForSelector('[data-testid="input-mode-PASTE"]');
  assert.equal(await page.$eval('[data-testid="fast-raw"]', (field) => field.value), '');
  assert.equal(await page.$('[data-testid="smart-repair"]'), null);
  await page.click('[data-nav="fix"]');
  await page.waitForSelector('[data-testid="quick-fix"][data-status="NO_SESSION"]');
  await page.click('[data-testid="qf-go-analyze"]');
  await page.waitForSelector('[data-testid="fast-raw"]');
});

test('a report of another model on the same bench shows the conflict, whose button starts a new case', async () => {
  const { page } = tech;
  await paste(page, await report('thermal-12-5.ips'));
  await page.waitForSelector('[data-testid="sr-actions"]');
  await page.click('[data-testid="sr-same-device"]');
  await page.waitForFunction(() => document.querySelector('[data-testid="fast-raw"]')?.value === '');
  await paste(page, await report('smc-d28.ips'));
  await page.waitForSelector('[data-testid="sr-conflict"]');
  assert.match(await page.textContent('[data-testid="sr-conflict"]'), /\(iPhone12,5.* → iPhone14,8.*\)\. Không gộp vào phiên cũ\./);
  assert.equal(await page.$('[data-testid="sr-actions"]'), null, 'a held report drives no quick fix');
  await page.click('[data-testid="sr-confirm-new-case"]');
  await page.waitForSelector('[data-testid="sr-actions"]');
  assert.equal(await page.$('[data-testid="sr-conflict"]'), null);
  assert.match(await page.textContent('[data-testid="sr-session"]'), / · 1 lần lỗi · 0 thao tác/);
});

test('in English the inspection card is not shown', async () => {
  const { page } = tech;
  await setLanguage(page, 'en');
  try {
    // The card would stand with the result it belongs to: the reading is over first.
    await readPasted(page, await report('thermal-12-5.ips'), '[data-testid="read-summary"]');
    assert.equal(await page.$('[data-testid="smart-repair"]'), null);
  } finally {
    await setLanguage(page, 'vi');
  }
});

// ---- A second report of the same phone ----

// An empty bench: no repair session, an empty analyse page.
async function newDevice(page) {
  await page.click('[data-nav="analyze"]');
  await page.click('[data-testid="input-mode-PASTE"]');
  // A report left on the page is read again on the way back: its card offers the button.
  if ((await page.inputValue('[data-testid="fast-raw"]')) !== '') await page.click('[data-testid="sr-new-device"]');
  await page.waitForFunction(() => document.querySelector('[data-testid="fast-raw"]')?.value === '');
}

// A report pasted over whatever the field holds and the Analyse button pressed, as a
// technician does; then the card once every analysis the page planned is over.
async function pasteAndAnalyse(page, text) {
  await paste(page, text);
  await page.click('[data-testid="paste-analyze"]');
  await page.waitForTimeout(1000);
  await page.waitForFunction(() => {
    const stage = document.querySelector('[data-testid="auto-reader-stage"]')?.textContent ?? '';
    return stage !== '' && !/Đang/.test(stage) && document.querySelector('[data-testid="sr-session"]') !== null;
  });
}

// What the card says of the report's place in the repair, in a few words: the note it
// shows, whether the repair session is still the one of the first report, and its panics.
async function placeInRepair(page, firstSession) {
  const seen = await page.evaluate(() => {
    const text = (id) => document.querySelector(`[data-testid="${id}"]`)?.textContent ?? '';
    return { session: text('sr-session'), compare: text('sr-compare'), replaced: text('sr-replaced') };
  });
  const notes = [
    [/^Log này trùng/, 'duplicate'],
    [/^Log này cũ hơn/, 'older'],
    [/THAY ĐỔI/, 'changed'],
    [/GIỐNG/, 'same signature'],
  ];
  const note = notes.find(([pattern]) => pattern.test(seen.compare))?.[1] ?? (seen.compare === '' ? 'no note' : seen.compare);
  const panics = /· (\d+) lần lỗi/.exec(seen.session)?.[1] ?? '?';
  const session = seen.session.slice(0, 22) === firstSession ? 'same session' : 'new session';
  return `${note}${seen.replaced === '' ? '' : ' + replaced notice'} · ${session} · ${panics} panic(s)`;
}

// thermal-12-5 is dated 2026-03-03 and springboard-12-5 2026-03-04, both of one iPhone12,5.
const redated = (text, date) => text.replace(/"timestamp": "[^"]+"/, `"timestamp": "${date} 09:00:00.00 +0700"`);

test('a second report of the same phone follows the session rules, with and without "new panic of this phone", ten runs alike', async () => {
  const { page } = tech;
  const thermal = await report('thermal-12-5.ips');
  const springboard = await report('springboard-12-5.ips');
  // [what is done, first report, pressed "new panic of this phone", second report, the outcome]
  const cases = [
    ['another panic pasted over the report', thermal, false, springboard, 'no note + replaced notice · new session · 1 panic(s)'],
    ['a copy dated earlier pasted over the report', thermal, false, redated(thermal, '2026-03-01'), 'no note · same session · 1 panic(s)'],
    ['a copy dated earlier after the button', thermal, true, redated(thermal, '2026-03-01'), 'duplicate · same session · 1 panic(s)'],
    ['a copy dated later after the button', thermal, true, redated(thermal, '2026-03-09'), 'duplicate · same session · 1 panic(s)'],
    ['a newer panic after the button', thermal, true, springboard, 'changed · same session · 2 panic(s)'],
    ['an older panic after the button', springboard, true, thermal, 'older · same session · 1 panic(s)'],
  ];
  const outcomes = cases.map(() => []);
  for (let run = 0; run < 10; run += 1) {
    for (const [index, [, first, pressed, second]] of cases.entries()) {
      await newDevice(page);
      await pasteAndAnalyse(page, first);
      const firstSession = (await page.textContent('[data-testid="sr-session"]')).slice(0, 22);
      if (pressed) {
        await page.click('[data-testid="sr-same-device"]');
        await page.waitForFunction(() => document.querySelector('[data-testid="fast-raw"]')?.value === '');
      }
      await pasteAndAnalyse(page, second);
      outcomes[index].push(await placeInRepair(page, firstSession));
    }
  }
  // A case that goes astray in one run is told with every run of every case, so that a
  // flaky case shows which runs differed and what the others did meanwhile.
  const runs = cases
    .map(([what], index) => `  ${what}:${outcomes[index].map((o, run) => `\n    run ${run + 1}: ${o}`).join('')}`)
    .join('\n');
  for (const [index, [what, , , , expected]] of cases.entries()) {
    assert.deepEqual(outcomes[index], Array(10).fill(expected), `${what}: "${expected}" expected in every run\n${runs}`);
  }
  // The notice of a replaced session names the session that ended.
  await newDevice(page);
  await pasteAndAnalyse(page, thermal);
  const ended = (await page.textContent('[data-testid="sr-session"]')).slice(15, 21);
  await pasteAndAnalyse(page, springboard);
  assert.match(await page.textContent('[data-testid="sr-replaced"]'), new RegExp(`phiên ${ended} \\(1 lần lỗi, 0 thao tác\\) đã đóng`));
});

// Waits until a new reading of the analyse page stands, once its input is given by `give`.
async function readingOf(page, give) {
  await page.evaluate(() => document.querySelector('[data-testid="smart-repair"]')?.setAttribute('data-seen', ''));
  await give();
  await whenRead(page, () =>
    page.waitForFunction(
      () => {
        const stage = document.querySelector('[data-testid="auto-reader-stage"]')?.textContent ?? '';
        return stage !== '' && !/Đang/.test(stage) && document.querySelector('[data-testid="smart-repair"]:not([data-seen]) [data-testid="sr-session"]');
      },
      null,
      { timeout: 120_000 },
    ),
  );
}

// The report's screenshot reads its caller address with O for 0 and loses its incident over
// a wrapped line: it is still the report pasted, in the same repair session and case.
test('a report pasted and its phone screenshot chosen, in either order, are one repair session and one case', async () => {
  const { page } = tech;
  assert.equal((await syncCall(page, 'status')).ok, true, 'the sync command answers');
  const pasted = () => paste(page, thermalText);
  const photographed = async () => {
    await page.click('[data-testid="input-mode-IMAGE"]');
    await page.setInputFiles('[data-testid="input-image"]', { name: 'thermal.png', mimeType: 'image/png', buffer: picture });
  };
  const thermalText = await report('thermal-12-5.ips');
  const picture = await readFile(path.join(SCREENSHOTS, 'thermal-12-5-light.png'));
  const cases = [];
  const onRequest = (request) => {
    const body = request.url().endsWith('/sync_action') ? request.postDataJSON() : null;
    if (body?.action === 'journal_put' && typeof body.data?.data?.dorer_key === 'string') cases.push(body.data.case_id);
  };
  page.on('request', onRequest);
  try {
    for (const [order, first, second] of [
      ['text, then screenshot', pasted, photographed],
      ['screenshot, then text', photographed, pasted],
    ]) {
      if (await page.$('[data-testid="sr-new-device"]')) await page.click('[data-testid="sr-new-device"]');
      cases.length = 0;
      await readingOf(page, first);
      const session = (await page.textContent('[data-testid="sr-session"]')).slice(0, 22);
      await page.waitForSelector('[data-testid="sync-case-card"][data-case]');
      const caseId = await page.getAttribute('[data-testid="sync-case-card"]', 'data-case');
      await page.waitForTimeout(2000);
      await readingOf(page, second);
      assert.equal((await page.textContent('[data-testid="sr-session"]')).slice(0, 22), session, order);
      assert.equal(await page.$('[data-testid="sr-replaced"]'), null, `${order}: no notice of a new session`);
      await page.waitForSelector('[data-testid="sync-case-card"][data-case]');
      assert.equal(await page.getAttribute('[data-testid="sync-case-card"]', 'data-case'), caseId, order);
      await page.waitForTimeout(2000);
      assert.deepEqual([...new Set(cases)], [caseId], `${order}: one case recorded`);
    }
  } finally {
    page.off('request', onRequest);
    await page.click('[data-testid="input-mode-PASTE"]');
  }
});

// Outside Vietnamese no card shows the repair session, so the notice that a reading ended
// it stands in the technician view, without a name the page never showed. The new panic is
// the iPhone 11's second microphone, which the page names one way wherever it says it.
test('on the English page a report of another panic that ends the repair session says so, and names the microphone one way', async () => {
  const { page } = tech;
  const thermal = await report('thermal-12-5.ips');
  const mic2 = await report('thermal-mic2-12-1.ips');
  await newDevice(page);
  await setLanguage(page, 'en');
  // A new text takes the last result away at once (its stage line goes a moment later):
  // a result standing beside the settled stage line is the new text's.
  const settled = () =>
    page.waitForFunction(() => {
      const stage = document.querySelector('[data-testid="auto-reader-stage"]')?.textContent ?? '';
      return /^(Complete|Processed)/.test(stage) && document.querySelector('[data-testid="quick-repair"]') !== null;
    });
  try {
    await paste(page, thermal);
    await page.click('[data-testid="paste-analyze"]');
    await settled();
    assert.equal(await page.$('[data-testid="sr-replaced"]'), null);
    await paste(page, mic2);
    await page.click('[data-testid="paste-analyze"]');
    await settled();
    await page.waitForSelector('[data-testid="sr-replaced"]', { timeout: 10000 });
    assert.equal(
      await page.textContent('[data-testid="sr-replaced"]'),
      'This panic was not added to the open repair session, so a new repair session started; the earlier session was closed.',
    );
    const said = async (selector) => (await page.$$eval(selector, (all) => all.map((element) => element.textContent))).join('\n');
    for (const [place, selector] of [
      ['group line', '[data-testid="technician-group-guidance"] .technician-group > p'],
      ['card', '[data-testid="technician-component"] strong'],
      ['step', '[data-testid="technician-repair-steps"] li'],
    ]) {
      assert.match(await said(selector), /Microphone 2 on charging flex/, place);
    }
    assert.doesNotMatch(await page.textContent('[data-testid="quick-repair"]'), /Microphone on charging flex/);
  } finally {
    await setLanguage(page, 'vi');
  }
});

// ---- Technician mode: lookup page ----

test('the lookup page converts a code, lists entries per model, and keyword hits', async () => {
  const { page } = tech;
  await page.click('[data-nav="lookup"]');
  await page.fill('[data-testid="pl-query"]', '0x1800');
  await page.waitForSelector('[data-testid="pl-convert"]');
  assert.match(await page.textContent('[data-testid="pl-convert"]'), /Thập phân 6144 ⇄ Hex 0x1800/);
  const count = Number(await page.getAttribute('[data-testid="pl-count"]', 'data-count'));
  assert.ok(count > 0);
  assert.equal((await page.$$('[data-testid="pl-entry"]')).length, count);
  await shot(page, 'lookup-vi-dark');
  await theme(page, 'light');
  await shot(page, 'lookup-vi-light');
  await theme(page, 'dark');
  await page.fill('[data-testid="pl-query"]', '18446744073709551616');
  await page.waitForFunction(() => document.querySelector('[data-testid="pl-note"]')?.textContent === 'Giá trị vượt 64-bit; không quy đổi.');
  await page.fill('[data-testid="pl-query"]', '<b>x</b>');
  await page.waitForFunction(() => /^Chỉ nhận mã số/.test(document.querySelector('[data-testid="pl-note"]')?.textContent ?? ''));
  assert.equal(await page.$('[data-testid="pl-note"] b'), null);
  await page.fill('[data-testid="pl-query"]', 'SCMto');
  await page.waitForSelector('[data-testid="pl-hits"] [data-testid="pl-hit"]');
  await page.click('[data-testid="pl-clear"]');
  assert.equal(await page.inputValue('[data-testid="pl-query"]'), '');
  assert.equal(await page.$('[data-testid="dorer-lookup-open"]'), null, 'no floating lookup for a technician');
});

// ---- Case card and sync panel (a build without a sync server) ----

test('the case card saves an outcome on this PC, and the sync panel lists the case with its result', async () => {
  const { page } = tech;
  const status = await page.evaluate(async () => {
    const r = await fetch('/__vkr/invoke/sync_action', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ action: 'status', data: {} }) });
    return r.json();
  });
  if (!status.ok) {
    // Without the sync command both views stay empty.
    await paste(page, await report('thermal-12-5.ips'));
    await page.waitForSelector('[data-testid="smart-repair"]');
    await page.waitForTimeout(2000);
    assert.equal(await page.$('[data-testid="sync-case-card"]'), null);
    await page.click('[data-nav="settings"]');
    assert.equal(await page.$('[data-testid="sync-panel"]'), null);
    return;
  }
  assert.equal(status.value.configured, false);
  // The card records the case in the journal 1.5 s after the report is shown; an outcome
  // needs the case there.
  const recorded = page.waitForResponse((r) => r.url().endsWith('/sync_action') && r.request().postDataJSON()?.action === 'journal_put');
  await paste(page, await report('springboard-12-5.ips'));
  await page.waitForSelector('[data-testid="sync-case-card"][data-case]');
  await recorded;
  await page.click('[data-testid="sync-case-toggle"]');
  await page.waitForSelector('[data-testid="sync-outcome-status"]');
  assert.equal(await page.$('[data-testid="sync-outcome-save"]'), null, 'no save before a status is chosen');
  await page.click('[data-testid="sync-outcome-status"] [data-value="FIXED"]');
  await page.click('[data-testid="sync-outcome-form"] details summary');
  await page.fill('[data-testid="sync-outcome-method"]', 'x@y.com490154203237518');
  await page.click('[data-testid="sync-outcome-save"]');
  await page.waitForSelector('[data-testid="sync-outcome-message"].os-warn');
  assert.equal(await page.textContent('[data-testid="sync-outcome-message"]'), 'Xóa thông tin định danh (IMEI, Serial, SĐT, email) khỏi phần ghi chú.');
  await page.fill('[data-testid="sync-outcome-method"]', 'thay cáp sạc');
  await page.click('[data-testid="sync-outcome-save"]');
  await page.waitForSelector('[data-testid="sync-outcome-message"].os-ok');
  assert.equal(await page.textContent('[data-testid="sync-outcome-message"]'), 'Đã lưu trên máy này (ca này chẩn đoán trước khi bật chia sẻ nên không gửi).');
  // The message still standing follows a change of language.
  await chooseLanguage(page, 'en');
  assert.equal(await page.textContent('[data-testid="sync-outcome-message"]'), 'Saved on this PC only (this case was diagnosed before sharing was turned on, so it is never sent).');
  await chooseLanguage(page, 'vi');
  assert.match(await page.textContent('[data-testid="sync-case-card"]'), /Đã lưu: Đã sửa xong/);
  await page.click('[data-nav="settings"]');
  await page.waitForSelector('[data-testid="sync-panel"] [data-testid="sync-not-configured"]');
  await page.waitForSelector('[data-testid="sync-journal"] li');
  const line = await page.textContent('[data-testid="sync-journal"] li');
  assert.match(line, /iPhone12,5/);
  assert.match(line, /Đã sửa xong/);
  await page.$eval('[data-testid="sync-panel"]', (el) => el.scrollIntoView());
  await shot(page, 'sync-panel-vi-dark');
  await theme(page, 'light');
  await shot(page, 'sync-panel-vi-light');
  await theme(page, 'dark');
});

test('a part pressed on the English page stays chosen when the page turns Vietnamese with the form open, and is saved under its one label', async () => {
  const { page } = tech;
  assert.equal((await syncCall(page, 'status')).ok, true, 'the sync command answers');
  await setLanguage(page, 'en');
  try {
    const recorded = page.waitForResponse((r) => r.url().endsWith('/sync_action') && r.request().postDataJSON()?.data?.data?.model === 'iPhone12,1');
    await paste(page, await report('thermal-mic2-12-1.ips'));
    await page.waitForSelector('[data-testid="sync-case-card"][data-case]');
    await recorded;
    const caseId = await page.getAttribute('[data-testid="sync-case-card"]', 'data-case');
    await page.click('[data-testid="sync-case-toggle"]');
    await page.click('[data-testid="sync-outcome-status"] [data-value="FIXED"]');
    const parts = '[data-testid="sync-outcome-component"] button';
    const chosen = () => page.$$eval(`${parts}[aria-pressed="true"]`, (buttons) => buttons.map((button) => button.textContent));
    await page.click(`${parts}:text-is("Microphone 2 on charging flex")`);
    assert.deepEqual(await chosen(), ['Microphone 2 on charging flex']);
    await chooseLanguage(page, 'vi');
    assert.deepEqual(await chosen(), ['Mic 2 trên cụm cáp sạc'], 'the part pressed in English is chosen on the Vietnamese page');
    const saved = page.waitForRequest((r) => r.url().endsWith('/sync_action') && r.postDataJSON()?.action === 'journal_outcome');
    await page.click('[data-testid="sync-outcome-save"]');
    assert.equal((await saved).postDataJSON().data.outcome.component, 'Mic 2 trên cụm cáp sạc');
    await page.waitForSelector('[data-testid="sync-outcome-message"].os-ok');
    const entry = (await syncCall(page, 'journal_list')).value.find((row) => row.case_id === caseId);
    assert.equal(entry?.data?.outcome?.component, 'Mic 2 trên cụm cáp sạc');
  } finally {
    await setLanguage(page, 'vi');
  }
});

// The case card's part buttons and what the page says of the parts around them (the group
// lines, the cards, the steps), for a report read on the page in its language.
async function partsOn(page, name) {
  const recorded = page.waitForResponse((r) => r.url().endsWith('/sync_action') && r.request().postDataJSON()?.action === 'journal_put');
  await readPasted(page, await report(name), '[data-testid="sync-case-card"][data-case]');
  await recorded;
  const detail = await page.$('[data-testid="technician-detail"]:not([open]) > summary');
  if (detail) await detail.click();
  await page.click('[data-testid="sync-case-toggle"]');
  await page.click('[data-testid="sync-outcome-status"] [data-value="FIXED"]');
  const buttons = await page.$$eval('[data-testid="sync-outcome-component"] button', (all) => all.map((button) => button.textContent));
  const said = async (selector) => (await page.$$eval(selector, (all) => all.map((element) => element.textContent))).join('\n');
  const shown = {
    // Every button but the last, "Other".
    buttons: buttons.slice(0, -1),
    groups: await said('[data-testid="technician-group-guidance"] .technician-group > p'),
    cards: await said('[data-testid="technician-component"] strong'),
    steps: await said('[data-testid="technician-repair-steps"] li'),
  };
  await page.click('[data-testid="sync-case-toggle"]');
  return shown;
}

test('the case card offers each part a list names and one microphone, and says each part as the group lines, cards, steps and the inspection card do', async () => {
  const { page } = tech;
  assert.equal((await syncCall(page, 'status')).ok, true, 'the sync command answers');
  try {
    await setLanguage(page, 'en');
    // An iPhone 12 whose only guidance lists the flexes that carry a microphone.
    const listed = await partsOn(page, 'thermal-mic2-13-2.ips');
    assert.deepEqual(listed.buttons, ['Charging flex assembly', 'Power-button flex']);
    assert.match(listed.groups, /Flexes carrying a microphone: charging flex assembly, power-button flex/);
    // An iPhone 11: the second microphone, and the flexes that carry a microphone.
    const mic2 = await partsOn(page, 'thermal-mic2-12-1.ips');
    assert.deepEqual(mic2.buttons, ['Microphone 2 on charging flex', 'Charging flex assembly', 'Power-button flex']);
    // backboardd, an I2C bus and the battery sensors: one English name a part on the page.
    for (const [name, buttons] of [
      ['backboardd-13-2.ips', ['Display', 'Peripheral interface']],
      ['i2c-10-6.ips', ['Connector / I2C path', 'Peripheral interface']],
      ['thermal-12-5.ips', ['Battery / battery-data path', 'Pressure sensor on charging flex', 'Charging flex assembly', 'Board-side battery connector']],
    ]) {
      const shown = await partsOn(page, name);
      assert.deepEqual(shown.buttons, buttons, name);
      const said = [shown.groups, shown.cards, shown.steps].join('\n').toLowerCase();
      for (const button of shown.buttons) assert.ok(said.includes(button.toLowerCase()), `${name}: ${button} in ${said}`);
      for (const other of ['Screen', 'Peripheral link', 'Socket/I2C line', 'battery data line', 'Battery socket on the logic board']) {
        assert.ok(!said.includes(other.toLowerCase()), `${name}: ${other} in ${said}`);
      }
    }
    await setLanguage(page, 'vi');
    // Two cards on the charging flex: the inspection card names the flex as its button does.
    const flex = await partsOn(page, 'thermal-mic1-prs0-13-2.ips');
    assert.deepEqual(flex.buttons, ['Micro trên cáp sạc', 'Cảm biến áp suất trên cáp sạc', 'Cụm cáp sạc', 'Cáp nút nguồn']);
    assert.equal(await page.textContent('[data-testid="sr-hero"] .sr-card-label'), 'Cụm cáp sạc');
    assert.equal(await page.textContent('[data-testid="sr-hero"] .sr-card-english'), 'Charging flex assembly');
    assert.ok(!(await page.textContent('[data-testid="smart-repair"]')).includes('Cụm cáp chân sạc'));
  } finally {
    await setLanguage(page, 'vi');
  }
});

async function syncCall(page, action, data = {}) {
  return page.evaluate(
    async ([action, data]) => {
      const r = await fetch('/__vkr/invoke/sync_action', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ action, data }) });
      return r.json();
    },
    [action, data],
  );
}

test('a report replaced within 1.5 s, or left at once for the quick fix, is not recorded in the case journal; the report that stays is', async () => {
  const { page } = tech;
  assert.equal((await syncCall(page, 'status')).ok, true, 'the sync command answers');
  const recorded = [];
  const onRequest = (request) => {
    if (!request.url().endsWith('/sync_action')) return;
    const body = request.postDataJSON();
    if (body?.action === 'journal_put' && typeof body.data?.data?.dorer_key === 'string') recorded.push(body.data.data.model);
  };
  const aop = await report('aop-12-3.ips');
  const i2c = await report('i2c-11-2.ips');
  const initproc = await report('initproc-14-5.ips');
  // The models of the three reports.
  const mine = () => [...new Set(recorded.filter((model) => ['iPhone12,3', 'iPhone11,2', 'iPhone14,5'].includes(model)))].sort();
  await newDevice(page);
  page.on('request', onRequest);
  try {
    await paste(page, aop);
    await page.waitForSelector('[data-testid="sync-case-card"][data-case]');
    await paste(page, i2c);
    await page.waitForSelector('[data-testid="sync-case-card"][data-case]');
    await paste(page, initproc);
    await page.waitForSelector('[data-testid="sync-case-card"][data-case]');
    // Longer than the card's wait before it records.
    await page.waitForTimeout(2500);
    assert.deepEqual(mine(), ['iPhone14,5'], 'only the report that stayed was recorded');
    await paste(page, aop);
    await page.waitForSelector('[data-testid="sync-case-card"][data-case]');
    await page.click('[data-nav="fix"]');
    await page.waitForSelector('[data-testid="quick-fix"]');
    await page.waitForTimeout(2500);
    assert.deepEqual(mine(), ['iPhone14,5'], 'a report left at once for the quick fix was not recorded');
  } finally {
    page.off('request', onRequest);
  }
});

const DICTIONARIES = Object.fromEntries(
  await Promise.all(['vi', 'en', 'es', 'de', 'zh-CN', 'ko', 'hi'].map(async (lang) => [lang, JSON.parse(await readFile(new URL(`../src/locales/${lang}.json`, import.meta.url), 'utf8'))])),
);

// Each served language's page: the settings page's first recent case, and that case as
// the journal holds it.
async function firstRecentCaseOnEachPage(page, look) {
  const journal = (await syncCall(page, 'journal_list')).value;
  assert.ok(Array.isArray(journal) && journal.length > 0, 'cases were recorded');
  try {
    for (const [lang, dictionary] of Object.entries(DICTIONARIES)) {
      await setLanguage(page, lang);
      await page.click('[data-nav="settings"]');
      await page.waitForSelector('[data-testid="sync-journal"] li');
      await look(lang, dictionary, await page.textContent('[data-testid="sync-journal"] li'), journal[0]);
    }
  } finally {
    await setLanguage(page, 'vi');
  }
}

// The panel's own texts are Vietnamese or English, and so are its dates and families: a
// Vietnamese date on the Vietnamese page, an American one on every other.
test('recent cases show their date as written in Vietnam on the Vietnamese page and in the United States on every other page', async () => {
  const { page } = tech;
  await firstRecentCaseOnEachPage(page, async (lang, _dictionary, line, { created_at: createdAt }) => {
    const locale = lang === 'vi' ? 'vi-VN' : 'en-US';
    const day = await page.evaluate(([seconds, locale]) => new Date(seconds * 1000).toLocaleDateString(locale, { year: 'numeric', month: '2-digit', day: '2-digit' }), [createdAt, locale]);
    assert.ok(line.split(' · ')[0].includes(day), `${lang}: "${line}" does not show the day as ${day}`);
  });
});

// The panel reads in Vietnamese or English, and names a family as the result page does in
// that language, never by its code.
test('recent cases name their family as the result page does, in the panel\'s language, on every language\'s page', async () => {
  const { page } = tech;
  await firstRecentCaseOnEachPage(page, async (lang, _dictionary, line, { data }) => {
    const named = DICTIONARIES[lang === 'vi' ? 'vi' : 'en'][`family.${data.family}`];
    assert.ok(line.includes(` · ${named}`), `${lang}: "${line}" does not name the family as "${named}"`);
    const code = data.family.replaceAll('_', ' ');
    if (!named.includes(code)) assert.ok(!line.includes(code), `${lang}: "${line}" names the family by its code`);
  });
});

// ---- Owner mode: floating lookup ----

test('owner mode: the floating lookup searches, imports a local codebook that survives a reload, and removes it', async () => {
  const { page } = own;
  await page.click('[data-testid="dorer-lookup-open"]');
  await page.fill('[data-testid="dorer-lookup-query"]', '0x400000');
  const hex = Number(await page.getAttribute('[data-testid="lookup-count"]', 'data-count'));
  await page.fill('[data-testid="dorer-lookup-query"]', '4194304');
  assert.equal(Number(await page.getAttribute('[data-testid="lookup-count"]', 'data-count')), hex);
  assert.ok(hex > 0);
  const entries = [
    { id: 'mine-1', code: 'ZXQ-OWN-1', dorer_family: 'SMC', confidence: 'LOW', models: ['iPhone14,5'], suspects: ['<img src=x onerror=alert(1)>'], checks: ['Quan sát'], sources: [{ title: 't', url: 'https://x.invalid/' }] },
    { id: 'mine-2', code: 'ZXQ-OWN-2', dorer_family: 'AOP', confidence: 'LOW', models: ['iPhone 14 Pro'], suspects: ['Loa'], checks: ['Nghe thử'] },
  ];
  const chooser = page.locator('[data-testid="lookup-import"]');
  await chooser.setInputFiles({ name: 'bad.json', mimeType: 'application/json', buffer: Buffer.from('{not json') });
  await page.waitForFunction(() => /^Không thể nhập: /.test(document.querySelector('[data-testid="lookup-message"]')?.textContent ?? ''));
  await chooser.setInputFiles({ name: 'big.json', mimeType: 'application/json', buffer: Buffer.alloc(1_000_001, 32) });
  await page.waitForFunction(() => document.querySelector('[data-testid="lookup-message"]')?.textContent === 'Không thể nhập: File vượt quá 1 MB');
  await chooser.setInputFiles({ name: 'mine.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify({ entries })) });
  await page.waitForFunction(() => document.querySelector('[data-testid="lookup-message"]')?.textContent === 'Đã nhập 2 dòng. Lưu cục bộ trên máy này; không gửi lên mạng.');
  await page.fill('[data-testid="dorer-lookup-query"]', 'zxq-own');
  await page.waitForSelector('[data-testid="lookup-record"][data-record-id="LOCAL:mine-1"]');
  assert.equal(await page.$('[data-testid="lookup-results"] img'), null, 'imported texts are text');
  await page.reload();
  await page.click('[data-testid="dorer-lookup-open"]');
  await page.fill('[data-testid="dorer-lookup-query"]', 'zxq-own');
  assert.equal(Number(await page.getAttribute('[data-testid="lookup-count"]', 'data-count')), 2);
  await page.click('[data-testid="lookup-remove-import"]');
  await page.waitForFunction(() => document.querySelector('[data-testid="lookup-count"]')?.getAttribute('data-count') === '0');
  assert.equal(await page.evaluate(() => localStorage.getItem('vkr18_dorer_codebook_local_v1')), null);
  await page.click('[data-testid="dorer-lookup-close"]');
  await page.waitForSelector('[data-testid="dorer-lookup-open"]');
  assert.equal(await page.evaluate(() => document.querySelectorAll('#vkr18-r09-lookup-root').length), 1);
});

await runTests(tests, {
  setup: async () => {
    [technician, owner] = await Promise.all([startProgramWith(program), startProgramWith(program, { ownerMode: true })]);
    tech = await openPageIn(technician, 'vi', VIEWPORT);
    own = await openPageIn(owner, 'vi', VIEWPORT);
  },
  teardown: async () => {
    await tech?.close();
    await own?.close();
    await technician?.stop();
    await owner?.stop();
  },
});
