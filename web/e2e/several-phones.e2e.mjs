// A chat that holds two phones' reports (an SMC panic of an iPhone 15 Pro Max, then a wifid
// watchdog of an iPhone 14) is no phone's case, in Chromium against the real programs, in
// Vietnamese and in English: the technician's page of a build that shares cases (sharing
// consented) says the several-reports line once, keeps the text, names neither phone, asks for
// no model, folds out no procedure and has no case card (two panics quoted without a phone's
// model alike), and nothing of the text reaches the case journal, the recent cases or the data
// waiting to be sent, while a report of one phone beside it is recorded as ever; the
// owner's guided inspection says the line with no device card, log time or atlas button, and
// the owner's earlier workflow shows no phone of such a text and opens no session of one.
// With VKR_E2E_SHOTS=FOLDER the views are saved there.
//   node e2e/several-phones.e2e.mjs PROGRAM
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { chooseLanguage, dictionaryOf, openPageIn, readPasted, runTests, setLanguage, shotWhenAsked, showPage, startProgramWith, testList } from './harness.mjs';

const program = process.argv[2];
const sharingProgram = path.join(path.dirname(program), 'velkora-tessaro-sync-configured');
const report = (name) => readFile(new URL(`../src/knowledge/fixtures/reports/${name}`, import.meta.url), 'utf8');
// What a reading drawn from one of the two reports would name: either phone, its model, its
// panic or the time it was written.
const EITHER_PHONE = ['iPhone 15 Pro Max', 'iPhone16,2', 'iPhone 14', 'iPhone14,7', 'SMC', 'wifid', '17.5.1', '17.4.1', '2024-06-03'];
// The case card's run starts 1.5 s after a result is shown.
const CASE_RUN_DELAY_MS = 1500;

const { tests, test } = testList();

async function syncCall(page, action, data = {}) {
  const reply = await page.evaluate(
    async ([name, given]) => {
      const r = await fetch('/__vkr/invoke/sync_action', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ action: name, data: given }) });
      return r.json();
    },
    [action, data],
  );
  assert.equal(reply.ok, true, `${action}: ${JSON.stringify(reply)}`);
  return reply.value;
}

function assertNamesNeither(shown, where) {
  for (const said of EITHER_PHONE) assert.ok(!shown.includes(said), `${where}: ${said} in ${shown}`);
}

test("a chat of two phones' reports on the technician's page is no case: nothing is drawn of a phone, journalled or queued", async () => {
  const instance = await startProgramWith(sharingProgram);
  const opened = await openPageIn(instance, 'vi', { viewport: { width: 1366, height: 768 } });
  try {
    const { page } = opened;
    // Time flows as ever, and a case card's run can be brought on without waiting for it.
    await page.clock.install();
    await showPage(page, 'settings');
    await page.check('[data-testid="sync-scope-DIAG"]');
    await page.check('[data-testid="sync-scope-OUTCOME"]');
    await page.click('[data-testid="sync-consent-save"]');
    await page.waitForSelector('[data-testid="sync-message"]');
    assert.deepEqual((await syncCall(page, 'status')).scopes, ['DIAG', 'OUTCOME']);
    const chat = await report('several-phones-chat.txt');
    // Two panics quoted from their first lines: a reply that names no model, where a page
    // that took the text for one report of an unknown phone would ask for its model.
    const quoted = await report('several-quoted.txt');
    for (const lang of ['vi', 'en']) {
      await setLanguage(page, lang, { 'vkr.dorer.theme': lang === 'vi' ? 'dark' : 'light' });
      const line = (await dictionaryOf(lang))['in.severalReports'];
      for (const [name, text] of [['chat', chat], ['quoted', quoted]]) {
        await readPasted(page, text, '[data-testid="quick-repair"]');
        assert.equal(await page.textContent('[data-testid="input-classification"]'), line, `${lang} ${name}`);
        assert.equal(await page.inputValue('[data-testid="fast-raw"]'), text, `${lang} ${name}: the text stays in the input`);
        // Nor does the Vietnamese card fold out a section of a case (its history or its
        // details), nor the result a procedure of a report or a model to choose.
        for (const view of ['.sr-device', '.sr-section', 'technician-device', 'model-source', 'model-picker', 'sync-case-card', 'technician-detail', 'bench-sop']) {
          const selector = view.startsWith('.') ? view : `[data-testid="${view}"]`;
          assert.ok(!(await page.$(selector)), `${lang} ${name}: ${view} is drawn`);
        }
        const shown = await page.textContent('.result-section');
        assert.equal(shown.split(line).length - 1, 1, `${lang} ${name}: the line once in ${shown}`);
        assertNamesNeither(shown, `${lang} ${name}`);
        await shotWhenAsked(page, `several-phones-${name}-${lang}`);
        // Were the text a case, its card would now record it.
        await page.clock.fastForward(CASE_RUN_DELAY_MS + 100);
      }
    }
    // A report of one phone beside it is its case, as ever: recorded and queued.
    const queued = page.waitForResponse((r) => r.url().endsWith('/sync_action') && r.request().postDataJSON()?.data?.data?.case_queued === true);
    await readPasted(page, await report('smc-d73.ips'), '[data-testid="sync-case-card"][data-case]');
    await page.clock.fastForward(CASE_RUN_DELAY_MS + 100);
    await queued;
    const caseId = await page.getAttribute('[data-testid="sync-case-card"]', 'data-case');
    const journal = await syncCall(page, 'journal_list');
    assert.deepEqual(
      journal.map((row) => [row.case_id, row.data.model, row.data.family]),
      [[caseId, 'iPhone15,2', 'SMC']],
    );
    const pending = await syncCall(page, 'export_pending');
    assert.deepEqual(
      pending.map(({ event }) => [event?.type, event?.case_id, event?.payload?.model]),
      [['CASE', caseId, 'iPhone15,2']],
    );
    // The recent cases list that one case alone.
    await showPage(page, 'settings');
    await page.waitForSelector('[data-testid="sync-journal"] li');
    const recent = await page.$$eval('[data-testid="sync-journal"] li', (items) => items.map((item) => item.getAttribute('data-case')));
    assert.deepEqual(recent, [caseId]);
  } finally {
    await opened.close();
    await instance.stop();
  }
});

// The guided inspection's result area as it stands after a preview.
const fast = (selector) => `[data-testid="fast-diagnosis"] ${selector}`;

async function preview(page, text) {
  await page.evaluate(() => document.querySelector('[data-testid="fast-result"]')?.setAttribute('data-seen', ''));
  await page.click(fast('[data-testid="fast-new"]'));
  await page.click(fast('[data-testid="input-mode-PASTE"]'));
  await page.fill(fast('[data-testid="fast-raw"]'), text);
  await page.waitForSelector(fast('[data-testid="fast-result"]:not([data-seen])'), { timeout: 120_000 });
}

test("the owner's guided inspection of the chat says the line and shows no phone's card, log time or atlas button", async () => {
  const owner = await startProgramWith(program, { ownerMode: true });
  const opened = await openPageIn(owner, 'vi', { viewport: { width: 1366, height: 768 } });
  try {
    const { page } = opened;
    // A new inspection over an unsaved one asks first.
    page.on('dialog', (dialog) => dialog.accept());
    await page.click('[data-nav="guided"]');
    await page.waitForSelector(fast('[data-testid="fast-raw"]'));
    // A report of one phone: its card, its time and its board, as ever.
    await preview(page, await report('smc-d73.ips'));
    assert.match(await page.textContent(fast('[data-testid="device-card"]')), /iPhone15,2/);
    const time = `${(await dictionaryOf('vi'))['in.timestamp']}: 2026-03-01 10:00:00.00 +0700`;
    assert.ok((await page.textContent(fast('[data-testid="fast-result"]'))).includes(time), time);
    assert.ok(await page.$(fast('[data-testid="fast-atlas"]')), 'the atlas button');
    await preview(page, await report('several-phones-chat.txt'));
    for (const lang of ['vi', 'en']) {
      if (lang === 'en') await chooseLanguage(page, 'en');
      const words = await dictionaryOf(lang);
      await page.waitForFunction(([selector, said]) => document.querySelector(selector)?.textContent === said, [fast('[data-testid="fast-several-reports"]'), words['in.severalReports']]);
      for (const view of ['device-card', 'fast-atlas', 'fast-panic']) assert.ok(!(await page.$(fast(`[data-testid="${view}"]`))), `${lang}: ${view} is drawn`);
      const shown = await page.textContent(fast('[data-testid="fast-result"]'));
      for (const said of [words['in.timestamp'], words['f.atlas']]) assert.ok(!shown.includes(said), `${lang}: ${said}`);
      assertNamesNeither(shown, `${lang} guided inspection`);
      await page.evaluate(() => document.querySelector('[data-testid="fast-several-reports"]')?.scrollIntoView({ block: 'center' }));
      await shotWhenAsked(page, `several-phones-guided-${lang}`);
    }
  } finally {
    await opened.close();
    await owner.stop();
  }
});

// The owner's earlier step-by-step workflow of a chat of two phones' reports: the facts say the
// line alone, with no device card and no model to confirm; a model typed and confirmed anyway
// opens no session of one phone.
test("the owner's earlier workflow of a text of several reports shows no phone and opens no session", async () => {
  const owner = await startProgramWith(program, { ownerMode: true });
  const opened = await openPageIn(owner, 'vi', { viewport: { width: 1366, height: 900 } });
  try {
    const { page } = opened;
    const texts = [
      ['zalo', await report('several-phones-zalo.txt'), 'iPhone14,8', ['iPhone14,8', 'iPhone 14 Plus', '18.2.1', '22C161', 'iPhone13,2', '21G93']],
    ];
    const workflow = (selector) => `[data-testid="diagnostic-workflow"] ${selector}`;
    for (const lang of ['vi', 'en']) {
      await setLanguage(page, lang, { 'vkr.dorer.theme': lang === 'vi' ? 'light' : 'dark' });
      const words = await dictionaryOf(lang);
      await page.click('[data-nav="guided"]');
      await page.click('details.previous-workflow > summary');
      await page.waitForSelector(workflow('[data-testid="workflow-raw"]'));
      // The saved sessions are listed first.
      await page.waitForFunction(() => !document.querySelector('[data-testid="workflow-refresh"]')?.disabled);
      for (const [name, text, model, phone] of texts) {
        await page.fill(workflow('[data-testid="workflow-raw"]'), text);
        await page.click(workflow('[data-testid="workflow-parse"]'));
        await page.waitForSelector(workflow('[data-testid="workflow-several-reports"]'));
        assert.equal(await page.textContent(workflow('[data-testid="workflow-several-reports"]')), words['in.severalReports'], `${lang} ${name}`);
        for (const view of ['device-card', 'workflow-panic', 'workflow-fact-model']) assert.ok(!(await page.$(workflow(`[data-testid="${view}"]`))), `${lang} ${name}: ${view} is drawn`);
        assert.equal(await page.inputValue(workflow('[data-testid="workflow-model"]')), '', `${lang} ${name}: the model box`);
        const shown = await page.textContent('[data-testid="diagnostic-workflow"]');
        assert.equal(shown.split(words['in.severalReports']).length - 1, 1, `${lang} ${name}: the line once`);
        for (const said of phone) assert.ok(!shown.includes(said), `${lang} ${name}: ${said} in ${shown}`);
        await page.locator('[data-testid="diagnostic-workflow"]').scrollIntoViewIfNeeded();
        await shotWhenAsked(page, `several-phones-workflow-${name}-${lang}`);
        // The phone's model typed and confirmed all the same.
        await page.fill(workflow('[data-testid="workflow-model"]'), model);
        await page.check(workflow('[data-testid="workflow-identity"]'));
        await page.click(workflow('[data-testid="workflow-create"]'));
        await page.waitForSelector(workflow('[data-testid="workflow-error"]'));
        assert.equal(await page.textContent(workflow('[data-testid="workflow-error"]')), words['d.error.SINGLE_REPORT_REQUIRED'], `${lang} ${name}`);
        assert.ok(!(await page.$(workflow('[data-testid="workflow-session"]'))), `${lang} ${name}: a session is shown`);
        const listed = await page.evaluate(async () => {
          const r = await fetch('/__vkr/invoke/prototype_dispatch', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ request: { action: 'workflow_list', data: {} } }) });
          return r.json();
        });
        assert.deepEqual(listed, { ok: true, value: { sessions: [] } }, `${lang} ${name}`);
      }
      await page.click('details.previous-workflow > summary');
    }
  } finally {
    await opened.close();
    await owner.stop();
  }
});

await runTests(tests);
