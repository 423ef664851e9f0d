// What the technician's page reads of texts that are not one whole report, in Chromium
// against the real program at 1366 × 768, in Vietnamese and in English: a text of more than
// one panic report says so in one line and never that it holds no panic, and a phone
// screenshot of a report without its panic header line reads as its text pasted does.
// With VKR_E2E_SHOTS=FOLDER the views are saved there.
//   node e2e/reading-roads.e2e.mjs PROGRAM
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { readPasted, runTestsOnAnalysePage, setLanguage, shotWhenAsked, testList } from './harness.mjs';

const program = process.argv[2];
const report = (name) => readFile(new URL(`../src/knowledge/fixtures/reports/${name}`, import.meta.url), 'utf8');
const dictionary = async (lang) => JSON.parse(await readFile(new URL(`../src/locales/${lang}.json`, import.meta.url), 'utf8'));
// The phone screenshots the build renders beside the program's folder: reports as text, and
// reports as the phone shows them (its JSON, wrapped at the screen's width).
const BUILD = path.dirname(path.dirname(path.resolve(program)));
const SCREENSHOTS = path.join(BUILD, 'ocr-screenshots');
const PHONE_VIEWS = path.join(BUILD, 'ocr-phone-views');

const { tests, test } = testList();
const opened = {};

// Marks the result shown now, so that a wait can tell the next one from it.
function markShownResult(page) {
  return page.evaluate(() => document.querySelector('[data-testid="quick-repair"]')?.setAttribute('data-seen', ''));
}

// Waits until the reading of the input has ended and a new result stands.
function newResult(page) {
  return page.waitForFunction(
    () => {
      const stage = document.querySelector('[data-testid="auto-reader-stage"]')?.textContent ?? '';
      return stage !== '' && !/Đang|Extracting|Checking/.test(stage) && document.querySelector('[data-testid="quick-repair"]:not([data-seen])');
    },
    null,
    { timeout: 120_000 },
  );
}

async function read(page, text) {
  await markShownResult(page);
  await readPasted(page, text, '[data-testid="quick-repair"]:not([data-seen])');
}

// The result as it stands, the Vietnamese technician's details opened.
async function resultText(page) {
  const detail = await page.$('[data-testid="technician-detail"]:not([open]) > summary');
  if (detail) await detail.click();
  return page.textContent('.analyze-page');
}

test('a text of more than one panic report says so in one line, never that it holds no panic', async () => {
  const { page } = opened;
  for (const lang of ['vi', 'en']) {
    await setLanguage(page, lang);
    const words = await dictionary(lang);
    const line = words['in.severalReports'];
    const noPanic = [words['in.classification.NO_DORER'], 'CHƯA ĐỌC ĐƯỢC DORER', 'CHƯA TÌM THẤY DORER HỢP LỆ', 'Dorer type undetermined', 'Chưa xác định loại Dorer'];
    for (const name of ['several-quoted.txt', 'several-incidents.txt']) {
      await read(page, await report(name));
      assert.equal(await page.textContent('[data-testid="input-classification"]'), line, `${lang} ${name}`);
      if (lang === 'vi') assert.equal(await page.textContent('[data-testid="sr-alert"] h3'), line, name);
      else assert.equal(await page.textContent('[data-testid="technician-several-reports"]'), line, name);
      const shown = await resultText(page);
      for (const said of noPanic) assert.ok(!shown.includes(said), `${lang} ${name}: ${said}`);
      await shotWhenAsked(page, `several-${name.replace(/\..*$/, '')}-${lang}`);
    }
    // Two whole files: the first report is read, and its unread sensor line is said to come
    // from the second.
    await read(page, await report('several-files-12-1.ips'));
    const shown = await resultText(page);
    assert.ok(shown.includes(line), `${lang}: ${shown}`);
    assert.ok(!shown.includes('Có dòng Missing sensor nhưng chưa đọc được token'), lang);
    assert.ok(!shown.includes('sensor evidence is not reliable enough'), lang);
    await shotWhenAsked(page, `several-files-${lang}`);
  }
});

// The screenshot goes through the photo's own road; its text, read by the same OCR through
// the bridge, is then pasted, and the two readings are compared. The time-out copied from
// its debugger message on, and the phone's own view of its report, whose model the photo's
// other passes read where the pasted text misreads it: there the family is compared.
test('a screenshot of a watchdog time-out without its panic line reads as its text pasted does', async () => {
  for (const [file, shot, compared] of [
    [path.join(SCREENSHOTS, 'wdt_message_labels-light.png'), 'wdt-screenshot', (line) => line],
    [path.join(PHONE_VIEWS, 'wdt_timeout-dark.png'), 'wdt-phone-view', (line) => line.split(' · ').pop()],
  ]) {
    await readsAsItsTextPasted(await readFile(file), shot, compared);
  }
});

async function readsAsItsTextPasted(picture, shot, compared) {
  const { page } = opened;
  for (const lang of ['vi', 'en']) {
    await setLanguage(page, lang);
    const words = await dictionary(lang);
    await markShownResult(page);
    await page.click('[data-testid="input-mode-IMAGE"]');
    await page.setInputFiles('[data-testid="input-image"]', { name: 'wdt.png', mimeType: 'image/png', buffer: picture });
    await newResult(page);
    // Read from a photo, the text still asks for review.
    assert.equal(await page.textContent('[data-testid="input-classification"]'), words['in.classification.OCR_REQUIRES_REVIEW'], lang);
    await resultText(page);
    const fromPhoto = await page.textContent('[data-testid="technician-device"]');
    assert.ok(fromPhoto.endsWith(` · ${words['family.WATCHDOG_UNSPECIFIED']}`), `${shot} ${lang}: ${fromPhoto}`);
    await shotWhenAsked(page, `${shot}-${lang}`);

    const text = await page.evaluate(async (base64) => {
      const bridge = await import(document.querySelector('script[type="module"][src]').getAttribute('src'));
      const read = await bridge.callCommand('input_action', { action: 'ocr', data: { job_id: 'same-text', base64, rotation: 0 } });
      return read.layout_text;
    }, picture.toString('base64'));
    await read(page, text);
    await resultText(page);
    assert.equal(compared(await page.textContent('[data-testid="technician-device"]')), compared(fromPhoto), `${shot} ${lang}`);
  }
}

await runTestsOnAnalysePage(tests, program, opened);
