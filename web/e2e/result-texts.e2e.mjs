// What the technician's page says around a reading, in Chromium against the real program at
// 1366 × 768: families and labels in the page's language, a status line and a quick fix
// that agree with what the page shows, the input's messages in their right tone and place,
// and the Analyse button clear of the footer; and, in owner mode, the feedback form's
// empty choice in English. Two program instances: a technician's and an owner's.
// With VKR_E2E_SHOTS=FOLDER the views are saved there, in both languages and themes.
//   node e2e/result-texts.e2e.mjs PROGRAM
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { openTechnicianAndOwner, paste, runTests, setLanguage, testList } from './harness.mjs';

const program = process.argv[2];
const VIEWPORT = { viewport: { width: 1366, height: 768 } };
const SHOTS = process.env.VKR_E2E_SHOTS ?? '';
const report = (name) => readFile(new URL(`../src/knowledge/fixtures/reports/${name}`, import.meta.url), 'utf8');
const testdata = (name) => readFile(new URL(`../../prototype-core/src/reader_analysis/testdata/${name}`, import.meta.url), 'utf8');

const { tests, test } = testList();
let opened;
let tech;
let own;

async function shot(page, name) {
  if (!SHOTS) return;
  for (const theme of ['light', 'dark']) {
    await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
    await page.waitForTimeout(100);
    await page.screenshot({ path: path.join(SHOTS, `${name}-${theme}.png`) });
  }
}

// Reads a report on the analyse page and waits until its result stands, the technician's
// heading among it (opened where it sits in a disclosure).
async function read(page, text) {
  await paste(page, text);
  await page.waitForFunction(() => {
    const stage = document.querySelector('[data-testid="auto-reader-stage"]')?.textContent ?? '';
    return stage !== '' && !/Đang|Extracting|Checking/.test(stage) && document.querySelector('[data-testid="quick-repair"]');
  });
  const detail = await page.$('[data-testid="technician-detail"]:not([open]) > summary');
  if (detail) await detail.click();
  await page.waitForSelector('[data-testid="technician-device"]');
}

// The colour the page draws with a property of its palette, as computed styles give it.
function paletteColour(page, property) {
  return page.evaluate((name) => {
    const probe = document.createElement('span');
    probe.style.color = `var(${name})`;
    document.body.append(probe);
    const colour = getComputedStyle(probe).color;
    probe.remove();
    return colour;
  }, property);
}

// ---- Words of the page's language ----

test('in Vietnamese the result names each family, the panic of an unnamed watchdog and the device of a bus in Vietnamese', async () => {
  const { page } = tech;
  for (const [file, family] of [
    ['data-abort-12-1.ips', 'Lỗi truy cập bộ nhớ kernel (data abort)'],
    ['kernel-instruction-13-2.ips', 'Lệnh kernel không hợp lệ'],
    ['springboard-12-5.ips', 'Tiến trình hệ thống không phản hồi (watchdog)'],
  ]) {
    await read(page, await report(file));
    const heading = await page.textContent('[data-testid="technician-device"]');
    assert.ok(heading.endsWith(` · ${family}`), `${file}: ${heading}`);
  }

  // The device's note stands beside the device, not as a heading over the facts.
  await read(page, await report('i2c-11-2.ips'));
  const note = await page.$eval('[data-testid="sr-alert"] small', (small) => [small.previousElementSibling?.textContent, small.textContent]);
  assert.deepEqual(note, ['display-pmu', 'Thiết bị']);

  await read(page, await testdata('wdt_complete.ips'));
  const title = 'DORER HẾT THỜI GIAN WATCHDOG, KHÔNG NÊU DỊCH VỤ';
  assert.equal(await page.textContent('[data-testid="sr-alert"] h3'), title);
  await shot(page, 'unnamed-watchdog-card-vi');
  await page.click('[data-nav="fix"]');
  await page.waitForSelector('[data-testid="quick-fix"] .qf-alert');
  assert.equal(await page.textContent('[data-testid="quick-fix"] .qf-alert'), `⚠ ${title}`);
  await shot(page, 'unnamed-watchdog-quick-fix-vi');
});

test('a thermal watchdog is headed by its missing sensor whether the report names the service bare or as com.apple.thermalmonitord', async () => {
  const { page } = tech;
  for (const file of ['thermal-mic2-12-1.ips', 'thermal-mic2-12-1-com-apple.ips']) {
    await read(page, await report(file));
    assert.equal(await page.textContent('[data-testid="sr-alert"] h3'), 'MẤT GIAO TIẾP MICRO', file);
    await page.click('[data-nav="fix"]');
    await page.waitForSelector('[data-testid="quick-fix"] .qf-alert');
    assert.equal(await page.textContent('[data-testid="quick-fix"] .qf-alert'), '⚠ MẤT GIAO TIẾP MICRO – mic2', file);
    await page.click('[data-testid="qf-new-device"]');
  }
});

test('in English the feedback form offers "No candidate selected"', async () => {
  const { page } = own;
  // An AOP report of an iPhone14,5 naming the i2cscm0 bus: community records match it.
  const text = (await testdata('aop_panic.ips')).replace('"product": "iPhone13,2"', '"product": "iPhone14,5"').replace('AOP PANIC - pulse pearl', 'AOP PANIC - i2cscm0 pulse pearl');
  await paste(page, text);
  await page.waitForSelector('[data-testid="repair-feedback"]');
  if (!(await page.$('[data-testid="feedback-save"]'))) await page.click('[data-testid="repair-feedback"] > button');
  await page.waitForSelector('[data-testid="feedback-candidate"]');
  assert.equal(await page.textContent('[data-testid="feedback-candidate"] option[value=""]'), 'No candidate selected');
});

// ---- The English technician view agrees with itself ----

test('in English the status line points at the result, and the quick fix follows the reading just made', async () => {
  const { page } = tech;
  await setLanguage(page, 'en');
  try {
    // A cut report: processed, with something to review.
    await read(page, await testdata('fragment_truncated.ips'));
    assert.equal(await page.$('[data-testid="smart-repair"]'), null, 'no inspection card in English');
    assert.equal(await page.textContent('[data-testid="auto-reader-stage"]'), 'Processed — see the result below.');
    await shot(page, 'status-line-en');

    await read(page, await report('thermal-12-5.ips'));
    await page.click('[data-nav="fix"]');
    await page.waitForSelector('[data-testid="quick-fix"]');
    assert.notEqual(await page.getAttribute('[data-testid="quick-fix"]', 'data-status'), 'NO_SESSION');
    assert.match(await page.textContent('[data-testid="quick-fix"] .qf-device strong'), /iPhone 11 Pro Max/);
    await shot(page, 'quick-fix-after-reading-en');

    // Another reading of another phone: the quick fix names the panic of that reading, in English.
    await page.click('[data-testid="qf-new-device"]');
    await read(page, await testdata('wdt_complete.ips'));
    await page.click('[data-nav="fix"]');
    await page.waitForSelector('[data-testid="quick-fix"] .qf-alert');
    assert.equal(await page.textContent('[data-testid="quick-fix"] .qf-alert'), '⚠ PANIC WATCHDOG TIMEOUT, SERVICE NOT NAMED');
    assert.match(await page.textContent('[data-testid="quick-fix"] .qf-device strong'), /iPhone 7/);
  } finally {
    await setLanguage(page, 'vi');
  }
});

// ---- Messages and the Analyse button ----

test('a pasted text without a panic is a warning, and the Vietnamese card offers every way in: a clearer photo, the .ips file or the whole report', async () => {
  const { page } = tech;
  for (const lang of ['vi', 'en']) {
    await setLanguage(page, lang);
    await paste(page, 'Máy tự khởi động lại khi sạc, không có log.');
    await page.waitForSelector('[data-testid="input-classification"]');
    const colour = await page.$eval('[data-testid="input-classification"]', (line) => getComputedStyle(line).color);
    assert.notEqual(colour, await paletteColour(page, '--p-green'), `${lang}: not drawn as a success`);
    assert.equal(colour, await paletteColour(page, '--p-amber'), `${lang}: drawn as a warning`);
    await page.waitForSelector('[data-testid="technician-device"], [data-testid="smart-repair"]');
    // The card's details, where a reading without a panic says what to bring instead.
    const details = await page.$('[data-section="detail"] .sr-section-head[aria-expanded="false"]');
    if (details) await details.click();
    const shown = await page.evaluate(() => document.querySelector('.result-section').innerText);
    if (lang === 'vi') assert.ok(shown.includes('Nhập lại ảnh rõ hơn, file .ips gốc hoặc dán toàn bộ Dorer Log.'), shown);
    else assert.doesNotMatch(shown, /ảnh rõ|clearer (image|photo)/i, lang);
    await shot(page, `no-panic-text-${lang}`);
  }
  await setLanguage(page, 'vi');
});

// Laid out to fit: the introduction line is shown, and the input column still ends above the
// fixed footer, in a language of long words and in both themes.
test('at 1366 × 768 the introduction is shown and the Analyse button, the stage line and the clear button stand whole above the footer', async () => {
  const { page } = tech;
  try {
    for (const lang of ['vi', 'de']) {
      for (const theme of ['light', 'dark']) {
        const where = `${lang} ${theme}`;
        await page.evaluate((t) => localStorage.setItem('vkr.dorer.theme', t), theme);
        await setLanguage(page, lang);
        // A text without a panic: its classification line stands above the button.
        await paste(page, 'x');
        await page.waitForSelector('[data-testid="input-classification"]');
        await page.waitForSelector('[data-testid="auto-reader-stage"]');
        await page.waitForFunction(() => !document.querySelector('.result-section[aria-busy="true"]'));
        const seen = await page.evaluate(() => {
          const footer = document.querySelector('.app-footer').getBoundingClientRect();
          const place = (element) => {
            const box = element.getBoundingClientRect();
            const hit = document.elementFromPoint(box.left + box.width / 2, box.bottom - 2);
            return { top: box.top, bottom: box.bottom, height: box.height, hit: hit === element || element.contains(hit), text: element.textContent.trim() };
          };
          return {
            intro: place(document.querySelector('.analyze-page .page-intro')),
            analyse: place(document.querySelector('[data-testid="paste-analyze"]')),
            stage: place(document.querySelector('[data-testid="auto-reader-stage"]')),
            clear: place(document.querySelector('.input-actions button')),
            footerTop: footer.top,
            scrolled: window.scrollY,
            theme: document.documentElement.dataset.theme,
          };
        });
        assert.equal(seen.theme, theme, where);
        assert.equal(seen.scrolled, 0, where);
        assert.ok(seen.intro.height > 0 && seen.intro.text !== '' && seen.intro.hit, `${where}: the introduction is shown (${JSON.stringify(seen.intro)})`);
        for (const name of ['analyse', 'stage', 'clear']) {
          const box = seen[name];
          assert.ok(box.height > 0 && box.bottom <= seen.footerTop, `${where}: ${name} ends at ${box.bottom}, the footer starts at ${seen.footerTop}`);
          assert.ok(box.hit, `${where}: the lower edge of ${name} is not covered`);
        }
        if (lang === 'vi') assert.equal(seen.clear.text, 'Xóa đầu vào');
        await shot(page, `analyse-layout-${lang}`);
      }
    }
  } finally {
    await page.evaluate(() => localStorage.setItem('vkr.dorer.theme', 'dark'));
    await setLanguage(page, 'vi');
  }
});

await runTests(tests, {
  setup: async () => {
    opened = await openTechnicianAndOwner(program, 'vi', 'en', VIEWPORT);
    ({ tech, own } = opened);
  },
  teardown: async () => {
    await opened?.close();
  },
});
