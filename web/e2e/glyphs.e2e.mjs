// Every character the main views show is drawn by an installed font: a code point that no
// font has comes out as an empty box, which a technician reads as a broken page. The page
// also names its own icon, so the browser never asks for a /favicon.ico the program lacks.
//   node e2e/glyphs.e2e.mjs PROGRAM
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { openAnalysePage, runTests, setLanguage, showPage, testList } from './harness.mjs';

const program = process.argv[2];
const REPORT = new URL('../../prototype-core/src/reader_analysis/testdata/watchdog_thermal.ips', import.meta.url);

// The code points of `text` that the page's own font stack does not draw. A character no
// font has is drawn as the same box as a code point that cannot have a glyph (a
// noncharacter), so each one is compared, pixel for pixel, with that box.
function undrawnCodePoints(text) {
  const canvas = document.createElement('canvas');
  canvas.width = 48;
  canvas.height = 48;
  const context = canvas.getContext('2d', { willReadFrequently: true });
  context.font = `32px ${getComputedStyle(document.body).fontFamily}`;
  const draw = (ch) => {
    context.clearRect(0, 0, 48, 48);
    context.fillStyle = '#000';
    context.fillText(ch, 4, 36);
    return context.getImageData(0, 0, 48, 48).data.join(',');
  };
  const box = draw('\u{10FFFE}');
  const seen = new Set();
  const missing = [];
  for (const ch of text) {
    const cp = ch.codePointAt(0);
    // Blanks, marks that join the letter before them, joiners and variation selectors draw
    // nothing on their own.
    if (seen.has(cp) || /[\s\p{M}\u200d\ufe0e\ufe0f]/u.test(ch)) continue;
    seen.add(cp);
    if (draw(ch) === box) missing.push(`U+${cp.toString(16).toUpperCase().padStart(4, '0')} ${ch}`);
  }
  return missing;
}

const { tests, test } = testList();

let app;
let profile;
let page;

async function shownText() {
  return page.evaluate(() => document.body.innerText);
}

test('the check finds a character that no installed font draws', async () => {
  assert.deepEqual(await page.evaluate(undrawnCodePoints, 'ok \u{10FFFD}'), ['U+10FFFD \u{10FFFD}']);
});

test('every character of the main views in every language is drawn', async () => {
  const missing = new Map();
  const note = (where, list) => list.forEach((cp) => missing.set(cp, where));
  for (const lang of ['vi', 'en', 'es', 'de', 'zh-CN', 'ko', 'hi']) {
    await setLanguage(page, lang);
    await page.click('[data-testid="input-mode-PASTE"]');
    await page.fill('[data-testid="fast-raw"]', await readFile(REPORT, 'utf8'));
    await page.waitForSelector('[data-testid="read-summary"]', { timeout: 20_000 });
    note(`${lang} analyse`, await page.evaluate(undrawnCodePoints, await shownText()));
    for (const nav of ['fix', 'lookup', 'settings']) {
      await showPage(page, nav);
      note(`${lang} ${nav}`, await page.evaluate(undrawnCodePoints, await shownText()));
    }
  }
  assert.deepEqual([...missing].map(([cp, where]) => `${cp} (${where})`), []);
});

test('the page names the logo as its icon and the program serves it', async () => {
  const href = await page.evaluate(() => document.querySelector('link[rel="icon"]')?.href ?? null);
  assert.ok(href, 'no icon link');
  const answer = await page.evaluate(async (url) => {
    const response = await fetch(url);
    return { status: response.status, type: response.headers.get('content-type') };
  }, href);
  assert.deepEqual(answer, { status: 200, type: 'image/png' });
});

await runTests(tests, {
  setup: async () => {
    ({ app, profile, page } = await openAnalysePage(program));
  },
  teardown: async () => {
    await profile?.close();
    await app?.stop();
  },
});
