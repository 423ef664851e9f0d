// What the technician's result says, read in Chromium against the real program at
// 1366 × 768: a panic known only by its family named once in the page's language, card
// sections and buttons that lead somewhere, and no Vietnamese on the other languages' pages.
// With VKR_E2E_SHOTS=FOLDER the views are saved there.
//   node e2e/card-texts.e2e.mjs PROGRAM
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { paste, readPasted, runTestsOnAnalysePage, shotWhenAsked, setLanguage, testList } from './harness.mjs';

const program = process.argv[2];
const report = (name) => readFile(new URL(`../src/knowledge/fixtures/reports/${name}`, import.meta.url), 'utf8');
const testdata = (name) => readFile(new URL(`../../prototype-core/src/reader_analysis/testdata/${name}`, import.meta.url), 'utf8');
// Letters that only Vietnamese writes among the page's languages.
const VIETNAMESE = /[ăâđêôơưạảấầẩẫậắằẳẵặẹẻẽếềểễệỉịọỏốồổỗộớờởỡợụủứừửữựỳỵỷỹ]/i;

// The card's quick-fix block stands once a reading is shown.
const QUICK_FIX = '[data-testid="quick-repair"]';

// The result's model picker has the focus, stands in view and was opened `times` times in
// all (its list's opening is counted by a wrapper the test puts on the page). The picker
// scrolls smoothly into view, taking what time it takes: the wait is for it to stand there.
async function assertPickerOpened(page, times) {
  const picker = '[data-testid="model-picker"] select';
  try {
    await page.waitForFunction((selector) => {
      const select = document.querySelector(selector);
      const box = select?.getBoundingClientRect();
      return select !== null && document.activeElement === select && box.top >= 0 && box.bottom <= innerHeight;
    }, picker);
  } catch (error) {
    const stood = await page.$eval(picker, (select) => ({ focused: document.activeElement === select, ...select.getBoundingClientRect().toJSON(), height: innerHeight }));
    assert.fail(`the picker stands in view with the focus: ${JSON.stringify(stood)}; ${error.message}`);
  }
  assert.equal(await page.evaluate(() => window.__pickerOpened), times);
}

const { tests, test } = testList();
const opened = {};

test('the quick fix names a panic known only by its family once, in the words of the page', async () => {
  const { page } = opened;
  const gpu = await report('gpu-14-5.ips');
  try {
    for (const [lang, title] of [
      ['vi', 'DORER LỖI GPU'],
      ['en', 'GPU PANIC'],
      ['de', 'GPU-DORER'],
      ['ko', 'GPU DORER'],
    ]) {
      await setLanguage(page, lang);
      await readPasted(page, gpu, QUICK_FIX);
      await page.click('[data-nav="fix"]');
      await page.waitForSelector('[data-testid="quick-fix"] .qf-alert');
      assert.equal(await page.textContent('[data-testid="quick-fix"] .qf-alert'), `⚠ ${title}`, lang);
      if (lang === 'en') await shotWhenAsked(page, 'quick-fix-title-en');
      await page.click('[data-testid="qf-new-device"]');
    }
  } finally {
    await setLanguage(page, 'vi');
  }
});

test('the Vietnamese card leads somewhere: sections with something in them, a model button that opens the picker, and no request for what was given', async () => {
  const { page } = opened;
  // Every section the card draws opens onto more than its heading.
  for (const text of [await testdata('forced_reset_151.ips'), await testdata('wdt_body_without_its_start.txt')]) {
    await readPasted(page, text, QUICK_FIX);
    await page.waitForSelector('[data-testid="smart-repair"]');
    const heads = await page.$$('[data-testid="smart-repair"] .sr-section-head');
    assert.ok(heads.length >= 2);
    for (const head of heads) {
      const title = await head.textContent();
      await head.click();
      const body = await page.$eval('[data-testid="smart-repair"] .sr-section.open', (section) => section.querySelector('.sr-section-body')?.innerText.trim() ?? '');
      assert.notEqual(body, '', `"${title}" opens onto its heading alone`);
      await head.click();
    }
  }
  // A whole .ips report was just read: the card's block of missing data is there, and it
  // does not ask for a whole report.
  await readPasted(page, await testdata('forced_reset_151.ips'), QUICK_FIX);
  const missing = await page.$('[data-testid="smart-repair"] [data-testid="sr-missing"]');
  assert.ok(missing, 'the card shows what data is missing');
  assert.doesNotMatch(await missing.innerText(), /Dorer Log đầy đủ/);
  await shotWhenAsked(page, 'card-forced-reset-vi');

  // A text without a panic: the status line does not point at guidance that is not there.
  await paste(page, 'Máy tự khởi động lại khi sạc, không có log.');
  await page.waitForSelector('[data-testid="input-classification"]');
  await page.waitForFunction(() => /Đã xử lý|Hoàn tất/.test(document.querySelector('[data-testid="auto-reader-stage"]')?.textContent ?? ''));
  // The guide's section itself, which stands closed: its contents are drawn only when opened.
  await page.waitForSelector('[data-testid="smart-repair"][data-state="NONE"] [data-section="detail"]');
  assert.equal(await page.$('[data-testid="smart-repair"] [data-section="guide"]'), null, 'a guide section with nothing in it');
  assert.doesNotMatch(await page.textContent('[data-testid="auto-reader-stage"]'), /hướng kiểm tra/);
  await shotWhenAsked(page, 'no-panic-status-vi');

  // A report without a model: its model button brings the picker into view, focused and opened.
  await page.evaluate(() => {
    window.__pickerOpened = 0;
    const open = HTMLSelectElement.prototype.showPicker;
    HTMLSelectElement.prototype.showPicker = function showPicker() {
      window.__pickerOpened += 1;
      return open?.call(this);
    };
  });
  await readPasted(page, 'panic(cpu 0 caller 0xfffffff01d2c3b40): SMC PANIC - ASSERT @SMCFirmware.c:712\nDebugger message: panic\nMemory ID: 0x6\n', QUICK_FIX);
  await page.evaluate(() => window.scrollTo(0, 0));
  const button = page.locator('[data-testid="qf-outcome"]', { hasText: 'Chọn model ở Đọc Dorer' });
  await button.scrollIntoViewIfNeeded();
  await button.click();
  await assertPickerOpened(page, 1);
  await shotWhenAsked(page, 'model-button-vi');

  // The same button on the quick-fix page leads to the analyse page, to the same picker.
  await page.click('[data-nav="fix"]');
  await page.locator('[data-testid="quick-fix"] [data-testid="qf-outcome"]', { hasText: 'Chọn model ở Đọc Dorer' }).click();
  await page.waitForFunction(() => document.querySelector('[data-nav="analyze"]')?.getAttribute('aria-current') === 'page');
  await assertPickerOpened(page, 2);
  await shotWhenAsked(page, 'model-button-from-quick-fix-vi');
});

test('a legacy report of an exited launchd shows no Vietnamese on the English, German and Korean pages', async () => {
  const { page } = opened;
  const text = await report('initproc-legacy-12-1.txt');
  try {
    for (const lang of ['en', 'de', 'ko']) {
      await setLanguage(page, lang);
      await readPasted(page, text, QUICK_FIX);
      await page.waitForSelector('[data-testid="technician-repair-steps"]');
      const shown = await page.evaluate(() => document.querySelector('.result-section').innerText);
      const line = shown.split('\n').find((l) => VIETNAMESE.test(l));
      assert.equal(line, undefined, `${lang}: ${line}`);
      if (lang === 'en') await shotWhenAsked(page, 'legacy-initproc-en');
    }
  } finally {
    await setLanguage(page, 'vi');
  }
});

await runTestsOnAnalysePage(tests, program, opened);
