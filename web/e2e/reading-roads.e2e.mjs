// What the technician's page reads of texts that are not one whole report, in Chromium
// against the real program at 1366 × 768, in Vietnamese and in English: a text or a
// screenshot of more than one panic report says so in one line, never that it holds no
// panic, and draws nothing from one of the reports, on the owner's result too; a phone
// screenshot of a report without its panic header line reads as its text pasted does; an
// iOS 12 report, its header written seconds after its body, reads as one report pasted,
// opened, photographed and in the owner's guided check; a report among a shop's papers (a
// ticket, an intake line, a ticket or chat exported as JSON, spreadsheet rows and CSV, a log of
// JSON lines, a webhook's payload) reads as its file.
// With VKR_E2E_SHOTS=FOLDER the views are saved there.
//   node e2e/reading-roads.e2e.mjs PROGRAM
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { openPageIn, readPasted, runTestsOnAnalysePage, setLanguage, shotWhenAsked, startProgramWith, testList, whenRead } from './harness.mjs';

const program = process.argv[2];
const report = (name) => readFile(new URL(`../src/knowledge/fixtures/reports/${name}`, import.meta.url), 'utf8');
const dictionary = async (lang) => JSON.parse(await readFile(new URL(`../src/locales/${lang}.json`, import.meta.url), 'utf8'));
// The phone screenshots the build renders beside the program's folder: reports as text, and
// reports as the phone shows them (its JSON, wrapped at the screen's width).
const BUILD = path.dirname(path.dirname(path.resolve(program)));
const SCREENSHOTS = path.join(BUILD, 'ocr-screenshots');
const PHONE_VIEWS = path.join(BUILD, 'ocr-phone-views');
// Reports photographed in screenshots that overlap, and the reports they show.
const SCROLLED_VIEWS = path.join(BUILD, 'ocr-scrolled-views');
const phoneViewReport = (name) => readFile(new URL(`../../app/src/input_runtime/phone_views/${name}`, import.meta.url), 'utf8');
const scrolledShots = (set, count) => Array.from({ length: count }, (_, index) => path.join(SCROLLED_VIEWS, `${set}-${index + 1}.png`));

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
    for (const name of [
      'several-quoted.txt',
      'several-quoted-panics.txt',
      'several-incidents.txt',
      'several-files-12-1.ips',
      'several-files-tg0b-mic1-12-1.ips',
      'several-files-mic1-wifid-12-1.ips',
      'several-files-one-panic-12-1.ips',
      // A second panic given from its watchdog line on; two panics of one phone apart only in
      // their cpu, caller and crash count; their two first lines alone.
      'several-second-from-watchdog.txt',
      'several-one-phone.txt',
      'several-first-lines.txt',
      // Yesterday's first line quoted above today's panic text; a chat of two panics of one
      // phone, the second with more lines than the first.
      'several-yesterday-first-line.txt',
      'several-chat-one-phone.txt',
    ]) {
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

// What the technician reads of one report: the phone and family line, the line that says
// where the model came from, the sensor line and, in Vietnamese, the card's alert.
async function readingShown(page) {
  await resultText(page);
  const text = async (selector) => ((await page.$(selector)) ? page.textContent(selector) : null);
  return {
    device: await text('[data-testid="technician-device"]'),
    model: await text('[data-testid="model-source"]'),
    sensors: await text('[data-testid="technician-watchdog-evidence"]'),
    alert: await text('[data-testid="sr-alert"] h3'),
    input: await text('[data-testid="input-classification"]'),
  };
}

// One report seen again, or with the technician's note after it: the JSON values and panic
// lines it shows more of are no second report, and it reads as the report's own file.
test('one report pasted with a note, below its quoted opening line, with a doubled header or twice reads as its file', async () => {
  const { page } = opened;
  const shapes = [
    'thermal-mic1-prs0-12-1-note-count.ips',
    'thermal-mic1-prs0-12-1-note-quoted.ips',
    'thermal-mic1-prs0-12-1-quoted-opening.txt',
    'thermal-mic1-prs0-12-1-doubled-header.ips',
    'thermal-mic1-prs0-12-1-pasted-twice.ips',
  ];
  const shown = {};
  const files = {};
  for (const lang of ['vi', 'en']) {
    await setLanguage(page, lang);
    await read(page, await report('thermal-mic1-prs0-12-1.ips'));
    const file = await readingShown(page);
    assert.ok(file.device?.includes('iPhone 11') && file.sensors?.includes('mic1'), `${lang}: ${JSON.stringify(file)}`);
    for (const name of shapes) {
      await read(page, await report(name));
      shown[`${lang} ${name}`] = await readingShown(page);
      files[`${lang} ${name}`] = file;
      await shotWhenAsked(page, `one-report-${name.replace(/^thermal-mic1-prs0-12-1-|\..*$/g, '')}-${lang}`);
    }
  }
  assert.deepEqual(shown, files);
});

// A report picked with the file chooser, read under its own name.
async function readOpened(page, name, text) {
  await markShownResult(page);
  await page.click('[data-testid="input-mode-FILE"]');
  await page.setInputFiles('[data-testid="input-file"]', { name, mimeType: 'text/plain', buffer: Buffer.from(text) });
  await newResult(page);
}

// One report beside what identifies no report (the customer's words in quotes or a tray number
// above it, its own first line quoted with the poster's words, a note that says "panic cpu" or
// names one of its sensors, a forum post around it, notes under it naming another incident, a
// repair date and a build) or seen in chat screenshots that overlap, seven bar lines between
// them, in either order: it reads as its file (its panic text, for the chat), pasted and opened.
const BESIDE_ITS_FILE = [
  ['i2c-10-6-note-above-number.ips', 'i2c-10-6.ips'],
  ['thermal-mic2-12-1-note-above-quoted.ips', 'thermal-mic2-12-1.ips'],
  ['thermal-mic2-12-1-quote-words.txt', 'thermal-mic2-12-1.ips'],
  ['thermal-mic2-12-1-note-panic-cpu.txt', 'thermal-mic2-12-1.ips'],
  ['thermal-mic1-prs0-12-1-note-sensor.txt', 'thermal-mic1-prs0-12-1.ips'],
  ['thermal-12-5-quote-sensor-line.txt', 'thermal-12-5.ips'],
  ['thermal-mic2-chat-overlap.txt', 'thermal-mic2-fragment.txt'],
  ['thermal-mic2-chat-overlap-reversed.txt', 'thermal-mic2-fragment.txt'],
  ['watchdog-backboardd-12-1-4-iphone7-forum-post.txt', 'watchdog-backboardd-12-1-4-iphone7.ips'],
  ['thermal-mic2-13-2-ios18-notes.ips', 'thermal-mic2-13-2-ios18.ips'],
];

// Each text of `table` reads on the page as the file beside it, on every road `roadsOf` gives
// it, in vi and en, and never says it holds several reports or no panic.
async function readsAsItsFile(table, roadsOf, shotPrefix) {
  const { page } = opened;
  const shown = {};
  const files = {};
  for (const lang of ['vi', 'en']) {
    await setLanguage(page, lang);
    const words = await dictionary(lang);
    for (const [name, file] of table) {
      await read(page, await report(file));
      const { input: fileInput, ...alone } = await readingShown(page);
      assert.ok(alone.device, `${lang} ${file}: ${JSON.stringify(alone)}`);
      const roads = { pasted: async () => read(page, await report(name)), opened: async () => readOpened(page, name, await report(name)) };
      for (const road of roadsOf(name)) {
        await roads[road]();
        const { input, ...reading } = await readingShown(page);
        shown[`${lang} ${name} ${road}`] = reading;
        files[`${lang} ${name} ${road}`] = alone;
        for (const said of [words['in.severalReports'], words['in.classification.NO_DORER']]) {
          assert.notEqual(input, said, `${lang} ${name} ${road}: the input line (the file's: ${fileInput})`);
        }
        await shotWhenAsked(page, `${shotPrefix}-${name.replace(/\..*$/, '')}-${road}-${lang}`);
      }
    }
  }
  assert.deepEqual(shown, files);
}

test('one report under a note, below a quote of its own lines, or in screenshots that overlap reads as its file', async () => {
  // A note above the report's JSON is also opened as a file beside the file itself.
  await readsAsItsFile(BESIDE_ITS_FILE, (name) => (name.endsWith('.ips') ? ['pasted', 'opened'] : ['pasted']), 'beside-its-file');
});

// A shop's papers around one report: a repair ticket's printout or an intake line above it,
// each dated as a shop writes a date; a support ticket or a Telegram chat exported as JSON, the
// report in one of its messages' strings; a spreadsheet row copied as it stands, the report's
// cell beside a note; Excel's CSV (commas) and a European sheet's (semicolons, cells before the
// report's); a Viber chat history exported as CSV; a helpdesk's log of JSON lines; a webhook's
// log whose payload string holds the ticket's JSON. Each reads as the report's file, its phone
// and the line that says where the model came from, pasted and opened.
const SHOP_PAPERS = [
  ['smc-8plus-16-7-repair-ticket.txt', 'smc-8plus-16-7.ips'],
  ['watchdog-backboardd-14-8-iphone7-intake.txt', 'watchdog-backboardd-14-8-iphone7.txt'],
  ['smc-8plus-16-7-ticket-export.txt', 'smc-8plus-16-7.ips'],
  ['thermal-mic2-12-1-telegram-export.txt', 'thermal-mic2-12-1.ips'],
  ['thermal-mic1-prs0-12-1-spreadsheet-row.txt', 'thermal-mic1-prs0-12-1.ips'],
  ['smc-8plus-16-7-excel-csv-row.txt', 'smc-8plus-16-7.ips'],
  ['thermal-mic1-prs0-12-1-european-csv-row.txt', 'thermal-mic1-prs0-12-1.ips'],
  ['smc-8plus-16-7-viber-csv-export.txt', 'smc-8plus-16-7.ips'],
  ['smc-8plus-16-7-json-lines-export.txt', 'smc-8plus-16-7.ips'],
  ['smc-8plus-16-7-webhook-payload-export.txt', 'smc-8plus-16-7.ips'],
];

test("a shop's papers around one report read as the report's file, pasted and opened", async () => {
  await readsAsItsFile(SHOP_PAPERS, () => ['pasted', 'opened'], 'shop-papers');
});

// The kernel's own nested panic, a second panic line inside the report's panic text: one
// report, its phone and family read, no several-reports line.
test('a report holding its own nested panic reads as one report, pasted and opened', async () => {
  const { page } = opened;
  const name = 'thermal-mic2-12-1-nested-panic.ips';
  for (const lang of ['vi', 'en']) {
    await setLanguage(page, lang);
    const words = await dictionary(lang);
    await read(page, await report('thermal-mic2-12-1.ips'));
    const file = await readingShown(page);
    for (const readIt of [async () => read(page, await report(name)), async () => readOpened(page, name, await report(name))]) {
      await readIt();
      const reading = await readingShown(page);
      assert.equal(reading.device, file.device, lang);
      assert.notEqual(reading.input, words['in.severalReports'], lang);
      assert.equal(await page.$('[data-testid="technician-several-reports"]'), null, lang);
      if (lang === 'vi') assert.notEqual(reading.alert, words['in.severalReports'], lang);
    }
  }
});

// iOS 12 watchdog reports as phones write them, the header's time 18, 12 and 3 s after the
// body's, and the family each is recognised as: pasted and opened, each reads as one whole
// report, its phone and the watchdog's family (the technician's line names a thermalmonitord
// time-out by the watchdog's family too).
const IOS12_REPORTS = [
  ['watchdog-backboardd-12-4-1-iphone5s.ips', 'iPhone 5s', 'USERSPACE_WATCHDOG'],
  ['watchdog-backboardd-12-1-4-iphone7.ips', 'iPhone 7', 'USERSPACE_WATCHDOG'],
  ['watchdog-thermalmonitord-12-3-1-iphone8.ips', 'iPhone 8', 'THERMAL_WATCHDOG'],
];

test('an iOS 12 watchdog report, its header seconds after its body, reads as one report with its family, pasted and opened', async () => {
  const { page } = opened;
  for (const lang of ['vi', 'en']) {
    await setLanguage(page, lang);
    const words = await dictionary(lang);
    for (const [name, phone] of IOS12_REPORTS) {
      for (const [road, readIt] of [
        ['pasted', async () => read(page, await report(name))],
        ['opened', async () => readOpened(page, name, await report(name))],
      ]) {
        await readIt();
        const reading = await readingShown(page);
        const label = `${lang} ${name} ${road}: ${JSON.stringify(reading)}`;
        assert.equal(reading.input, words['in.classification.FULL_LOG'], label);
        assert.ok(reading.device?.includes(phone) && reading.device.endsWith(` · ${words['family.USERSPACE_WATCHDOG']}`), label);
        assert.equal(await page.$('[data-testid="technician-several-reports"]'), null, label);
        if (lang === 'vi') assert.notEqual(reading.alert, words['in.severalReports'], label);
        await shotWhenAsked(page, `ios12-${name.replace(/\..*$/, '')}-${road}-${lang}`);
      }
    }
  }
});

// A photo of a forum post or a customer's message that holds two reports of one phone.
test('a screenshot of two reports says so as their text pasted does, and merges nothing of them', async () => {
  const { page } = opened;
  // A file viewer's two entries of one phone, every token that tells them apart misread by
  // the engine: its read text is pasted as well.
  const viewer = path.join(PHONE_VIEWS, 'file_viewer_two_entries-light.png');
  const viewerText = await readByOcr(page, await readFile(viewer));
  for (const lang of ['vi', 'en']) {
    await setLanguage(page, lang);
    await read(page, await report('thermal-mic2-12-1.ips'));
    for (const [file, label] of [
      [path.join(SCREENSHOTS, 'several-files-tg0b-12-1-light.png'), 'several-files-tg0b-12-1'],
      [path.join(SCREENSHOTS, 'several-files-tg0b-mic1-12-1-light.png'), 'several-files-tg0b-mic1-12-1'],
      [viewer, 'file-viewer-two-entries'],
    ]) {
      await markShownResult(page);
      await page.click('[data-testid="input-mode-IMAGE"]');
      await page.setInputFiles('[data-testid="input-image"]', { name: `${label}.png`, mimeType: 'image/png', buffer: await readFile(file) });
      await newResult(page);
      await assertSeveralReportsSaid(page, lang, `${label}-screenshot`);
    }
    await read(page, viewerText);
    await assertSeveralReportsSaid(page, lang, 'file-viewer-two-entries-read-text');
  }
});

// A report too long for one screen, photographed in screenshots that overlap (the phone's view
// at a larger text size, the panic's first line among the lines both show): their read texts
// pasted together read as the report's file, its model where the view shows one. (The owner's
// check below also reads a chat's screenshots without that line among them.)
test('one report in screenshots that overlap, their read texts pasted together, reads as its file', async () => {
  const { page } = opened;
  const sets = [{ set: 'thermal_view_first_line', screens: 2, file: 'thermal_sensor.ips', model: true }];
  const texts = {};
  for (const { set, screens } of sets) {
    const parts = [];
    for (const shot of scrolledShots(set, screens)) parts.push(await readByOcr(page, await readFile(shot)));
    texts[set] = parts.join('\n');
  }
  const compared = (reading, model, line) => ({
    device: model ? reading.device : reading.device?.split(' · ').pop(),
    several: reading.input === line,
  });
  const shown = {};
  const files = {};
  for (const lang of ['vi', 'en']) {
    await setLanguage(page, lang);
    const line = (await dictionary(lang))['in.severalReports'];
    for (const { set, file, model } of sets) {
      await read(page, await phoneViewReport(file));
      files[`${lang} ${set}`] = compared(await readingShown(page), model, line);
      await read(page, texts[set]);
      shown[`${lang} ${set}`] = compared(await readingShown(page), model, line);
      await shotWhenAsked(page, `overlap-${set}-read-text-${lang}`);
    }
  }
  assert.deepEqual(shown, files);
  for (const file of Object.values(files)) assert.ok(file.device && !file.several, JSON.stringify(file));
});

// The screenshot goes through the photo's own road; its text, read by the same OCR through
// the bridge, is then pasted, and the two readings are compared. The time-out copied from
// its debugger message on, and the phone's own view of its report, whose model the photo's
// other passes read where the pasted text misreads it: there the family is compared. The
// phone's view of an iOS 12 watchdog report, its header 12 s after its body, reads as one
// report of its family, never as several or as no panic.
test('a screenshot of a watchdog time-out without its panic line, or of an iOS 12 watchdog report, reads as its text pasted does', async () => {
  for (const [file, shot, compared, family] of [
    [path.join(SCREENSHOTS, 'wdt_message_labels-light.png'), 'wdt-screenshot', (line) => line, 'WATCHDOG_UNSPECIFIED'],
    [path.join(PHONE_VIEWS, 'wdt_timeout-dark.png'), 'wdt-phone-view', (line) => line.split(' · ').pop(), 'WATCHDOG_UNSPECIFIED'],
    [path.join(PHONE_VIEWS, 'ios12_watchdog-light.png'), 'ios12-phone-view', (line) => line.split(' · ').pop(), 'USERSPACE_WATCHDOG'],
  ]) {
    await readsAsItsTextPasted(await readFile(file), shot, compared, family);
  }
});

async function readsAsItsTextPasted(picture, shot, compared, family) {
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
    assert.ok(fromPhoto.endsWith(` · ${words[`family.${family}`]}`), `${shot} ${lang}: ${fromPhoto}`);
    await shotWhenAsked(page, `${shot}-${lang}`);

    await read(page, await readByOcr(page, picture));
    await resultText(page);
    assert.equal(compared(await page.textContent('[data-testid="technician-device"]')), compared(fromPhoto), `${shot} ${lang}`);
  }
}

// A picture's text as the program's OCR reads it, through the page's bridge.
function readByOcr(page, picture) {
  return page.evaluate(async (base64) => {
    const bridge = await import(document.querySelector('script[type="module"][src]').getAttribute('src'));
    const read = await bridge.callCommand('input_action', { action: 'ocr', data: { job_id: 'same-text', base64, rotation: 0 } });
    return read.layout_text;
  }, picture.toString('base64'));
}

// ---- The owner's guided check (its own program, in owner mode) ----

const fast = (selector) => `[data-testid="fast-diagnosis"] ${selector}`;

// The guided check's page in a language chosen in its menu, without a reload: what it shows
// stays, in the new language's words.
async function chooseLanguage(page, lang) {
  await page.click('[data-testid="language-menu-button"]');
  await page.click(`[role="option"][lang="${lang}"]`);
}

// Marks the preview shown now, so that a wait can tell the next one from it.
function markShownPreview(page) {
  return page.evaluate(() => document.querySelector('[data-testid="fast-result"]')?.setAttribute('data-seen', ''));
}
function newPreview(page) {
  return page.waitForSelector(fast('[data-testid="fast-result"]:not([data-seen])'), { timeout: 120_000 });
}

// A text pasted into the guided check, previewed as a report.
async function previewText(page, text) {
  await markShownPreview(page);
  await page.click(fast('[data-testid="fast-new"]'));
  await page.click(fast('[data-testid="input-mode-PASTE"]'));
  await page.fill(fast('[data-testid="fast-raw"]'), text);
  await newPreview(page);
}

// Screenshots given to the guided check: confirmed as one case when there are several, read,
// the read text confirmed as reviewed, then previewed.
async function previewPhotos(page, files) {
  await markShownPreview(page);
  await page.click(fast('[data-testid="fast-new"]'));
  await page.click(fast('[data-testid="input-mode-IMAGE"]'));
  const pictures = await Promise.all(files.map(async (file) => ({ name: path.basename(file), mimeType: 'image/png', buffer: await readFile(file) })));
  await page.setInputFiles(fast('[data-testid="input-image"]'), pictures);
  if (files.length > 1) await page.check(fast('[data-testid="input-same-case"] input'));
  await page.click(fast('[data-testid="input-ocr"]'));
  await page.check(fast('[data-testid="input-reviewed"] input'), { timeout: 120_000 });
  await newPreview(page);
}

// What the guided check reads of one report: the phone, the recognised family and the
// signatures it matched (the missing-sensor one among them).
async function checkReading(page) {
  const findings = fast('[data-testid="recognition-findings"]');
  return {
    device: await page.textContent(fast('[data-testid="device-card"] h3')),
    family: await page.getAttribute(findings, 'data-family'),
    signatures: await page.$$eval(`${findings} .finding-match code`, (codes) => codes.map((code) => code.textContent)),
    several: (await page.$(fast('[data-testid="fast-several-reports"]'))) !== null,
  };
}

// Brings what the guided check read into view for a shot: the photo's findings, else the
// several-reports line, else the signatures recognised, below the sticky navigation bar.
async function shotOfCheck(page, name) {
  await page.evaluate(() => {
    const shown = ['ocr-findings', 'fast-several-reports', 'recognition-findings']
      .map((id) => document.querySelector(`[data-testid="fast-diagnosis"] [data-testid="${id}"]`))
      .find((element) => element !== null);
    shown?.scrollIntoView({ block: 'start' });
    window.scrollBy(0, -170);
  });
  await shotWhenAsked(page, name);
}

// The guided check's several-reports line in `lang`: where the panic would stand and on the
// input line, once in the result (a photo's findings do not say it again); nothing of either
// report.
async function assertCheckSaysSeveral(page, lang, label, photo) {
  const words = await dictionary(lang);
  const line = words['in.severalReports'];
  // The view stands in the page's language before what it says is read.
  await page.waitForFunction(([selector, said]) => document.querySelector(selector)?.textContent === said, [fast('.fast-grid h3'), words['f.signals']]);
  await shotOfCheck(page, `owner-several-${label}-${lang}`);
  const text = async (selector) => ((await page.$(fast(selector))) ? page.textContent(fast(selector)) : null);
  assert.equal(await text('[data-testid="fast-several-reports"]'), line, `${lang} ${label}: where the panic would stand`);
  assert.equal(await text('[data-testid="input-classification"]'), line, `${lang} ${label}: the input line`);
  if (photo) assert.ok((await page.$(fast('[data-testid="ocr-findings"]'))) !== null, `${lang} ${label}: the photo's findings`);
  const result = await page.textContent(fast('[data-testid="fast-result"]'));
  assert.equal(result.split(line).length - 1, 1, `${lang} ${label}: the line once in ${result}`);
  assert.equal(await page.$(fast('[data-testid="fast-panic"]')), null, `${lang} ${label}: a panic line`);
  assert.equal(await page.getAttribute(fast('[data-testid="recognition-findings"]'), 'data-family'), 'INSUFFICIENT', `${lang} ${label}`);
  const shown = await page.textContent(fast('[data-testid="fast-result"]'));
  for (const said of ['TG0B', 'TGOB', 'mic1', 'mic2', 'Prs0']) assert.ok(!shown.includes(said), `${lang} ${label}: ${said} in ${shown}`);
}

// Runs `steps` on the guided check of a program of its own in owner mode, in Vietnamese.
async function onOwnersCheck(steps) {
  const owner = await startProgramWith(program, { ownerMode: true });
  let opened;
  try {
    opened = await openPageIn(owner, 'vi', { viewport: { width: 1366, height: 768 } });
    const { page } = opened;
    // A new check over an unsaved one asks first.
    page.on('dialog', (dialog) => dialog.accept());
    await page.click('[data-nav="guided"]');
    await page.waitForSelector(fast('[data-testid="fast-raw"]'));
    await steps(page);
  } finally {
    await opened?.close();
    await owner.stop();
  }
}

// One report: its file, the same report with the technician's note after it, and reports
// photographed in screenshots that overlap (confirmed as one case), each beside its file.
test("the owner's guided check reads one report with a note, or in screenshots that overlap, as its file", () =>
  onOwnersCheck(async (page) => {
    const shown = {};
    const files = {};
    await previewText(page, await report('thermal-mic1-prs0-12-1.ips'));
    files.note = await checkReading(page);
    await previewText(page, await report('thermal-mic1-prs0-12-1-note-count.ips'));
    shown.note = await checkReading(page);
    await shotOfCheck(page, 'owner-one-report-note-count-vi');
    for (const { set, screens, file, model } of [
      { set: 'thermal_view_first_line', screens: 2, file: 'thermal_sensor.ips', model: true },
      { set: 'smc_chat_no_first_line', screens: 2, file: 'smc_panic.ips', model: false },
    ]) {
      await previewText(page, await phoneViewReport(file));
      const { device, ...reading } = await checkReading(page);
      files[set] = model ? { device, ...reading } : reading;
      await previewPhotos(page, scrolledShots(set, screens));
      const photos = await checkReading(page);
      if (!model) delete photos.device;
      shown[set] = photos;
      await shotOfCheck(page, `owner-overlap-${set}-vi`);
    }
    // The photos' group, in the language chosen after they were read.
    await chooseLanguage(page, 'en');
    const group = (await dictionary('en'))[`ocr.group.${await page.getAttribute(fast('[data-testid="ocr-findings"]'), 'data-group')}`];
    await page.waitForFunction(([selector, said]) => document.querySelector(selector)?.textContent === said, [fast('[data-testid="ocr-findings"] p strong'), group]);
    await shotOfCheck(page, 'owner-overlap-smc_chat_no_first_line-en');
    assert.deepEqual(shown, files);
    assert.ok(files.note.signatures.includes('SIG-MISSING-SENSOR') && files.thermal_view_first_line.family === 'THERMAL_WATCHDOG', JSON.stringify(files));
  }));

// A forum post that quotes the report's first line and its sensor line and then gives the whole
// report, a note above the report, and a report holding its own nested panic: the guided check
// reads each as the report's file, and never as a cut report. iOS 12 watchdog reports, their
// header seconds after their body, read as one report of their family.
test("the owner's guided check reads a report under a quote of its lines, a note or with its nested panic as its file, and an iOS 12 report as one", () =>
  onOwnersCheck(async (page) => {
    const cut = (await dictionary('vi'))['f.missing.RAW_LOG_CUT'];
    const shown = {};
    const files = {};
    for (const [name, file] of [
      ['thermal-12-5-quote-sensor-line.txt', 'thermal-12-5.ips'],
      ['thermal-mic2-12-1-note-above-quoted.ips', 'thermal-mic2-12-1.ips'],
      ['i2c-10-6-note-above-number.ips', 'i2c-10-6.ips'],
    ]) {
      await previewText(page, await report(file));
      files[name] = await checkReading(page);
      await previewText(page, await report(name));
      shown[name] = await checkReading(page);
      assert.ok(!(await page.textContent(fast('[data-testid="fast-result"]'))).includes(cut), `${name}: read as cut`);
      await shotOfCheck(page, `owner-beside-its-file-${name.replace(/\..*$/, '')}-vi`);
    }
    await previewText(page, await report('thermal-mic2-12-1-nested-panic.ips'));
    const nested = await checkReading(page);
    assert.deepEqual(shown, files);
    assert.ok(files['thermal-12-5-quote-sensor-line.txt'].signatures.includes('SIG-MISSING-SENSOR'), JSON.stringify(files));
    assert.equal(nested.several, false);
    assert.equal(nested.family, files['thermal-mic2-12-1-note-above-quoted.ips'].family);
    for (const [name, phone, family] of IOS12_REPORTS) {
      await previewText(page, await report(name));
      const reading = await checkReading(page);
      assert.ok(!reading.several && reading.family === family && reading.device.includes(phone), `${name}: ${JSON.stringify(reading)}`);
      await shotOfCheck(page, `owner-ios12-${name.replace(/\..*$/, '')}-vi`);
    }
  }));

// A support ticket exported as JSON holding a report and a spreadsheet row holding it in a cell:
// the guided check reads each as the report's file. A repair ticket's printout above a report is
// one report of its phone (words above a report leave the check asking for the raw log, as
// before).
test("the owner's guided check reads a shop's papers around one report as its file", () =>
  onOwnersCheck(async (page) => {
    const shown = {};
    const files = {};
    for (const [name, file] of SHOP_PAPERS.filter(([name]) => /export|row/.test(name))) {
      await previewText(page, await report(file));
      files[name] = await checkReading(page);
      await previewText(page, await report(name));
      shown[name] = await checkReading(page);
      await shotOfCheck(page, `owner-shop-papers-${name.replace(/\..*$/, '')}-vi`);
    }
    assert.deepEqual(shown, files);
    assert.ok(Object.values(files).every((reading) => !reading.several && reading.family !== 'INSUFFICIENT'), JSON.stringify(files));
    await previewText(page, await report('smc-8plus-16-7-repair-ticket.txt'));
    const ticket = await checkReading(page);
    assert.ok(!ticket.several && ticket.device === files['smc-8plus-16-7-ticket-export.txt'].device, JSON.stringify(ticket));
  }));

// The owner's page of two phones' reports in one text (two report files; a chat whose text is
// in no report's format): the result says the several-reports line once, as the technician's
// does, in the page's language, in the quick view and the expert view alike; neither view
// names either phone, a family, a part, a format or a note of one of the reports, nor the
// back end's codes for it.
test("the owner's result of two phones' reports says the several-reports line once and names neither phone", async () => {
  const owner = await startProgramWith(program, { ownerMode: true });
  let ownerOpened;
  try {
    ownerOpened = await openPageIn(owner, 'vi', { viewport: { width: 1366, height: 768 } });
    const { page } = ownerOpened;
    const ONE_REPORT = ['iPhone 12 Pro Max', 'iPhone13,4', 'iPhone 6', 'iPhone7,2', '17.2', '15.7', 'thermalmonitord', 'SpringBoard', 'mic1', 'Prs0', 'MULTIPLE_', 'mâu thuẫn', 'onflict'];
    const CHAT = ['iPhone 15 Pro Max', 'iPhone16,2', 'iPhone 14', 'iPhone14,7', 'SMC', 'wifid', '17.5.1', '17.4.1', '2024-06-03'];
    for (const lang of ['vi', 'en']) {
      await setLanguage(page, lang);
      const words = await dictionary(lang);
      const line = words['in.severalReports'];
      // What the parser notes of the text's form, and the form itself.
      const FORM = ['Không nhận diện được định dạng', 'was not recognised', 'JSON object', words['format.Unsupported'], words['format.IpsTwoObject'], words['warn.format'], words['warn.objects']];
      for (const [name, text, either] of [['files', await report('several-phones.ips'), ONE_REPORT], ['chat', await report('several-phones-chat.txt'), CHAT]]) {
        await readPasted(page, text, '[data-testid="reader-several-reports"]');
        assert.equal(await page.textContent('[data-testid="reader-several-reports"]'), line, `${lang} ${name}: the quick view`);
        for (const view of ['quick', 'expert']) {
          await page.click(`[data-testid="reader-${view}"]`);
          await page.waitForSelector(`[data-testid="reader-${view}"][aria-pressed="true"]`);
          const shown = await page.textContent('.result-section');
          assert.equal(shown.split(line).length - 1, 1, `${lang} ${name} ${view} view: the line once in ${shown}`);
          for (const said of [...either, ...FORM]) assert.ok(!shown.includes(said), `${lang} ${name} ${view} view: ${said} in ${shown}`);
          for (const block of ['reader-expert-view', 'read-expert']) assert.equal(await page.$(`[data-testid="${block}"]`), null, `${lang} ${name} ${view} view: ${block}`);
          await shotWhenAsked(page, `owner-several-phones-${name}-${view}-${lang}`);
        }
        await page.click('[data-testid="reader-quick"]');
      }
    }
    // A fragment whose model the expert view shows is not also said to lack one.
    await readPasted(page, await report('fragment-model-7-2.txt'), '[data-testid="read-summary"]');
    await page.click('[data-testid="reader-expert"]');
    await page.waitForSelector('[data-testid="device-card"]');
    assert.match(await page.textContent('[data-testid="device-card"]'), /iPhone7,2/);
    const notes = await page.$$eval('[data-testid="reader-expert-view"] .warning-list li', (items) => items.map((item) => item.textContent));
    assert.ok(notes.length > 0 && !notes.some((note) => /model\/identifier/.test(note)), notes.join(' | '));
  } finally {
    await ownerOpened?.close();
    await owner.stop();
  }
});

// Two reports, pasted and photographed (a file viewer's two entries, their tokens misread),
// in one language and then in the other, chosen while the check stands.
test("the owner's guided check says the several-reports line where the analyse page does", () =>
  onOwnersCheck(async (page) => {
    await previewText(page, await report('several-quoted-panics.txt'));
    await assertCheckSaysSeveral(page, 'vi', 'quoted-panics', false);
    await chooseLanguage(page, 'en');
    await assertCheckSaysSeveral(page, 'en', 'quoted-panics', false);
    await previewPhotos(page, [path.join(PHONE_VIEWS, 'file_viewer_two_entries-light.png')]);
    await assertCheckSaysSeveral(page, 'en', 'file-viewer-two-entries', true);
    await chooseLanguage(page, 'vi');
    await assertCheckSaysSeveral(page, 'vi', 'file-viewer-two-entries', true);
  }));

await runTestsOnAnalysePage(tests, program, opened);
