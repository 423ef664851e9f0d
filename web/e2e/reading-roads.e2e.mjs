// What the technician's page reads of texts that are not one whole report, in Chromium
// against the real program at 1366 × 768, in Vietnamese and in English: a text or a
// screenshot of more than one panic report says so in one line, never that it holds no
// panic, and draws nothing from one of the reports; a phone screenshot of a report without
// its panic header line reads as its text pasted does.
// With VKR_E2E_SHOTS=FOLDER the views are saved there.
//   node e2e/reading-roads.e2e.mjs PROGRAM
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { readPasted, runTestsOnAnalysePage, setLanguage, shotWhenAsked, testList, whenRead } from './harness.mjs';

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
  return whenRead(page, () =>
    page.waitForFunction(
      () => {
        const stage = document.querySelector('[data-testid="auto-reader-stage"]')?.textContent ?? '';
        return stage !== '' && !/Đang|Extracting|Checking/.test(stage) && document.querySelector('[data-testid="quick-repair"]:not([data-seen])');
      },
      null,
      { timeout: 120_000 },
    ),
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

// What a reading drawn from one of the reports would show: the input line's "whole report",
// a card or result naming the panic, and the tokens of either report.
const DRAWN_FROM_ONE_REPORT = ['PHÁT HIỆN LỖI', 'TIẾN TRÌNH HỆ THỐNG', 'CẦN BIẾT THÊM', 'Missing sensor', 'SYSTEM PROCESS', 'no part is indicated', 'thermalmonitord', 'wifid', 'TG0B', 'TGOB', 'mic1', 'mic2', 'Prs0'];

// The reading shown says the several-reports line on the input line, as the card's alert in
// Vietnamese or the result in English, and on the quick-fix page; nothing of it says no
// panic or names what one of the reports shows.
async function assertSeveralReportsSaid(page, lang, label) {
  const words = await dictionary(lang);
  const line = words['in.severalReports'];
  assert.equal(await page.textContent('[data-testid="input-classification"]'), line, `${lang} ${label}`);
  if (lang === 'vi') assert.equal(await page.textContent('[data-testid="sr-alert"] h3'), line, label);
  else assert.equal(await page.textContent('[data-testid="technician-several-reports"]'), line, label);
  await resultText(page);
  const shown = await page.textContent('.result-section');
  const wrong = [words['in.classification.NO_DORER'], words['in.classification.FULL_LOG'], words['in.classification.EXCERPT'], 'CHƯA ĐỌC ĐƯỢC DORER', 'CHƯA TÌM THẤY DORER HỢP LỆ', 'Dorer type undetermined', 'Chưa xác định loại Dorer'];
  for (const said of [...wrong, ...DRAWN_FROM_ONE_REPORT]) assert.ok(!shown.includes(said), `${lang} ${label}: ${said} in ${shown}`);
  assert.equal(await page.$('[data-testid="technician-device"]'), null, `${lang} ${label}: a device and panic line`);
  await shotWhenAsked(page, `several-${label}-${lang}`);
  // The quick fix goes on from no earlier reading either.
  await page.click('[data-nav="fix"]');
  await page.waitForSelector('[data-testid="quick-fix"]');
  assert.equal(await page.textContent('[data-testid="qf-several-reports"]'), line, `${lang} ${label}: the quick fix`);
  const fix = await page.textContent('[data-testid="quick-fix"]');
  for (const said of ['⚠', ...DRAWN_FROM_ONE_REPORT]) assert.ok(!fix.includes(said), `${lang} ${label}: the quick fix says ${said}: ${fix}`);
  await shotWhenAsked(page, `several-${label}-quick-fix-${lang}`);
  await page.click('[data-nav="analyze"]');
}

test('a text of more than one panic report says so in one line and draws nothing from one of them', async () => {
  const { page } = opened;
  for (const lang of ['vi', 'en']) {
    await setLanguage(page, lang);
    // A reading of one report first: the quick fix has a step of its own to go on with.
    await read(page, await report('thermal-mic2-12-1.ips'));
    for (const name of ['several-quoted.txt', 'several-incidents.txt', 'several-files-12-1.ips', 'several-files-tg0b-mic1-12-1.ips', 'several-files-mic1-wifid-12-1.ips']) {
      await read(page, await report(name));
      await assertSeveralReportsSaid(page, lang, name.replace(/\..*$/, ''));
    }
    // One report again: the quick fix goes on with it.
    await read(page, await report('thermal-mic2-12-1.ips'));
    await page.click('[data-nav="fix"]');
    await page.waitForSelector('[data-testid="quick-fix"] .qf-alert');
    assert.equal(await page.$('[data-testid="qf-several-reports"]'), null, lang);
    await page.click('[data-nav="analyze"]');
  }
});

// A fresh repair session whose first reading is a text of two whole reports: the quick fix
// has no earlier reading to go on with, and still says why rather than that no panic was read.
test('the quick fix of a session whose first reading holds several reports says so and offers no step', async () => {
  const { page } = opened;
  for (const [lang, goAnalyze] of [
    ['vi', '→ Đọc Dorer'],
    ['en', '→ Analyse report'],
  ]) {
    // The reload starts the page with no repair session.
    await setLanguage(page, lang);
    await read(page, await report('several-files-mic1-wifid-12-1.ips'));
    await page.click('[data-nav="fix"]');
    await page.waitForSelector('[data-testid="quick-fix"]');
    const shown = await page.$eval('[data-testid="quick-fix"]', (fix) => ({
      status: fix.getAttribute('data-status'),
      parts: [...fix.querySelectorAll('[data-testid]')].map((part) => [part.getAttribute('data-testid'), part.textContent]),
    }));
    assert.deepEqual(
      shown,
      {
        status: 'SEVERAL_REPORTS',
        parts: [
          ['qf-several-reports', (await dictionary(lang))['in.severalReports']],
          ['qf-go-analyze', goAnalyze],
        ],
      },
      lang,
    );
    await page.click('[data-nav="analyze"]');
  }
});

// A photo of a forum post or a customer's message that holds two reports of one phone.
test('a screenshot of two reports says so as their text pasted does, and merges nothing of them', async () => {
  const { page } = opened;
  for (const lang of ['vi', 'en']) {
    await setLanguage(page, lang);
    await read(page, await report('thermal-mic2-12-1.ips'));
    for (const name of ['several-files-tg0b-12-1', 'several-files-tg0b-mic1-12-1']) {
      const picture = await readFile(path.join(SCREENSHOTS, `${name}-light.png`));
      await markShownResult(page);
      await page.click('[data-testid="input-mode-IMAGE"]');
      await page.setInputFiles('[data-testid="input-image"]', { name: `${name}.png`, mimeType: 'image/png', buffer: picture });
      await newResult(page);
      await assertSeveralReportsSaid(page, lang, `${name}-screenshot`);
    }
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
