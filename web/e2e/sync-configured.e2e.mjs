// The case-sync panel of a build that names a sync server: the same program built with the
// loopback address (velkora-tessaro-sync-configured, beside PROGRAM), where nothing
// answers. The panel shows the notice and one styled choice per scope, saves a consent
// and shows it in its status; nothing here reaches a server.
//   node e2e/sync-configured.e2e.mjs PROGRAM
import assert from 'node:assert/strict';
import { access } from 'node:fs/promises';
import path from 'node:path';
import { chooseLanguage, newProfileContext, runTests, setLanguage, startProgramWith, testList } from './harness.mjs';

const program = path.join(path.dirname(process.argv[2]), 'velkora-tessaro-sync-configured');
const SHOTS = process.env.VKR_E2E_SHOTS ?? '';

const { tests, test } = testList();
let instance;
let browser;
let page;

async function shot(name) {
  if (SHOTS) await page.screenshot({ path: `${SHOTS}/${name}.png` });
}

async function openSettings(lang, theme) {
  await setLanguage(page, lang, { 'vkr.dorer.theme': theme });
  await page.click('[data-nav="settings"]');
  await page.waitForSelector('[data-testid="sync-panel"] [data-testid="sync-scope-DIAG"]');
  await page.$eval('[data-testid="sync-panel"]', (el) => el.scrollIntoView());
}

test('the configured panel shows the notice and one styled choice per scope', async () => {
  await openSettings('vi', 'dark');
  assert.equal(await page.$('[data-testid="sync-not-configured"]'), null);
  await page.waitForSelector('[data-testid="sync-beta-notice"]');
  const scopes = await page.$$eval('.os-scope', (labels) =>
    labels.map((label) => {
      const style = getComputedStyle(label);
      return { id: label.querySelector('input')?.getAttribute('data-testid'), display: style.display, border: style.borderTopStyle };
    }),
  );
  assert.deepEqual(
    scopes.map((s) => s.id),
    ['sync-scope-DIAG', 'sync-scope-OUTCOME', 'sync-scope-PERF'],
  );
  // Each choice is laid out as a box of its own, not run together as inline text.
  for (const scope of scopes) {
    assert.equal(scope.display, 'flex', scope.id);
    assert.equal(scope.border, 'solid', scope.id);
  }
  await shot('sync-configured-vi-dark');
  await openSettings('vi', 'light');
  await shot('sync-configured-vi-light');
  await openSettings('en', 'dark');
  await shot('sync-configured-en-dark');
});

test('a consent is saved and shown in the status; nothing is sent to a server that does not answer', async () => {
  await openSettings('en', 'light');
  const save = '[data-testid="sync-consent-save"]';
  assert.equal(await page.isDisabled(save), true, 'nothing to save before a choice');
  await page.check('[data-testid="sync-scope-DIAG"]');
  await page.check('[data-testid="sync-scope-OUTCOME"]');
  await page.click(save);
  await page.waitForFunction(() => /Saved/.test(document.querySelector('[data-testid="sync-message"]')?.textContent ?? ''));
  // The message still standing follows a change of language.
  await chooseLanguage(page, 'vi');
  assert.equal(await page.textContent('[data-testid="sync-message"]'), 'Đã lưu lựa chọn. Cảm ơn anh/chị đã chia sẻ!');
  await chooseLanguage(page, 'en');
  assert.equal(await page.textContent('[data-testid="sync-message"]'), 'Saved. Thank you for sharing!');
  const status = await page.evaluate(async () => {
    const r = await fetch('/__vkr/invoke/sync_action', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ action: 'status', data: {} }) });
    return r.json();
  });
  assert.equal(status.ok, true);
  assert.equal(status.value.configured, true);
  assert.deepEqual(status.value.scopes, ['DIAG', 'OUTCOME']);
  await page.reload();
  await page.click('[data-nav="settings"]');
  await page.waitForSelector('[data-testid="sync-scope-DIAG"]');
  assert.equal(await page.isChecked('[data-testid="sync-scope-DIAG"]'), true);
  assert.equal(await page.isChecked('[data-testid="sync-scope-PERF"]'), false);
  await page.$eval('[data-testid="sync-panel"]', (el) => el.scrollIntoView());
  await shot('sync-configured-en-light-consented');
});

await runTests(tests, {
  setup: async () => {
    await access(program).catch(() => {
      throw new Error(`no configured build at ${program}`);
    });
    instance = await startProgramWith(program);
    browser = await newProfileContext({ viewport: { width: 1150, height: 900 } });
    page = browser.context.pages()[0] ?? (await browser.context.newPage());
    await page.goto(instance.launchUrl);
    await page.waitForSelector('[data-testid="input-mode-PASTE"]');
  },
  teardown: async () => {
    await browser?.close();
    await instance?.stop();
  },
});
