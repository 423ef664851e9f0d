// The page's languages other than Vietnamese and English, in Chromium against the real
// program: each is chosen from the language menu and then shows its own title, navigation
// and analyse-page labels; with a result on screen no dictionary key and no English text
// shows where the language has its own, and every button and tab holds its label.
// With VKR_E2E_SCREENSHOTS=FOLDER each language's analyse page with its result is saved
// there as LANG.png (1150 × 780) for a person to look at.
//   node e2e/languages.e2e.mjs PROGRAM
import assert from 'node:assert/strict';
import { mkdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { chooseLanguage, newProfileContext, reloadWithStorage, runTests, startProgramWith, testList, waitForLanguage } from './harness.mjs';

const program = process.argv[2];
const screenshots = process.env.VKR_E2E_SCREENSHOTS || null;

const locale = async (file) => JSON.parse(await readFile(new URL(`../src/locales/${file}`, import.meta.url), 'utf8'));
const ENGLISH = await locale('en.json');
const ENGLISH_PHRASES = await locale('phrases.en.json');
const REPORT = await readFile(new URL('../src/knowledge/fixtures/reports/thermal-12-5.ips', import.meta.url), 'utf8');

// Phrases the views pass that no phrase map holds: they read in English in every language
// but Vietnamese, so seeing them is no fallback.
const ENGLISH_EVERYWHERE = new Set([
  'About', 'About Velkora', 'Analyse', 'Copy and paste the Dorer Log', 'Device metadata conflicts; no component suggestion is available.',
  'Device model is not established.', 'Diagnosis • Dorer analysis • Repair guidance', 'Drop a Dorer file here', 'Drop images here',
  'Expert — read text (view / correct)', 'From a photo of the Dorer Log', 'Help',
  'Image mode: text is read by OCR on this computer; check the read text before relying on it.',
  'No repair record meets the matching conditions.',
  'Ordered by record mentions, not failure probability. Sources may overlap. No replacement confirmed.', 'Dorer code lookup',
  'Paste the Dorer Log', 'Quick fix', 'Ready', 'Sensor-array evidence is insufficient.', 'Suggested checks — unverified',
  'or click to choose .ips, .log, .txt', 'or click to choose a photo',
]);

const LANGUAGES = [
  ['es', 'Español'],
  ['de', 'Deutsch'],
  ['zh-CN', '简体中文'],
  ['ko', '한국어'],
  ['hi', 'हिन्दी'],
];

// Every text a person meets on the page: visible text nodes, and the labels, titles and
// placeholders of visible elements, each as one trimmed string.
function textsOnScreen() {
  const seen = [];
  const visible = (element) => element.checkVisibility({ visibilityProperty: true, opacityProperty: true });
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const value = node.nodeValue.trim();
    if (value !== '' && node.parentElement && visible(node.parentElement)) seen.push(value);
  }
  for (const element of document.body.querySelectorAll('[aria-label], [title], [placeholder]')) {
    if (!visible(element)) continue;
    for (const name of ['aria-label', 'title', 'placeholder']) {
      const value = element.getAttribute(name)?.trim();
      if (value) seen.push(value);
    }
  }
  return seen;
}

// The English texts that a language replaces with its own: showing one of them means the
// view fell back to English where a text exists.
function englishReplacedBy(dictionary, phrases) {
  const own = new Set([...Object.values(dictionary), ...Object.values(phrases)]);
  const replaced = new Set();
  for (const [key, english] of Object.entries(ENGLISH)) if (dictionary[key] !== english) replaced.add(english);
  for (const [source, english] of Object.entries(ENGLISH_PHRASES)) if (phrases[source] !== english) replaced.add(english);
  for (const text of [...own, ...ENGLISH_EVERYWHERE]) replaced.delete(text);
  return replaced;
}

// A dotted key, or a camelCase one, shown instead of its text.
const isShownKey = (value) => Object.hasOwn(ENGLISH, value) && /[.A-Z]/.test(value);

// Buttons, tabs, navigation entries and disclosure captions whose label does not fit: the
// content is wider or taller than the control, a part of it that clips its text (an
// ellipsis) cuts it off, or two controls lie over each other.
function misfitControls() {
  const found = [];
  const name = (element) => `${element.getAttribute('data-testid') ?? element.getAttribute('data-nav') ?? element.className} "${element.textContent.trim().slice(0, 40)}"`;
  const overflows = (element) => element.clientWidth > 0 && (element.scrollWidth > element.clientWidth + 1 || element.scrollHeight > element.clientHeight + 1);
  const controls = [...document.querySelectorAll('button, [role="tab"], [data-nav], summary')].filter((element) =>
    element.checkVisibility({ visibilityProperty: true, opacityProperty: true }),
  );
  for (const control of controls) {
    if (overflows(control)) found.push(`${name(control)} spills out (${control.scrollWidth}×${control.scrollHeight} in ${control.clientWidth}×${control.clientHeight})`);
    for (const part of control.querySelectorAll('*')) {
      if (getComputedStyle(part).overflowX !== 'visible' && overflows(part)) found.push(`${name(control)} cuts off "${part.textContent.trim().slice(0, 40)}"`);
    }
  }
  // The part of a control that shows: a row that scrolls (the navigation) hides what lies
  // outside it.
  const shownBox = (element) => {
    const box = element.getBoundingClientRect();
    let { left, top, right, bottom } = box;
    for (let parent = element.parentElement; parent; parent = parent.parentElement) {
      if (getComputedStyle(parent).overflowX === 'visible' && getComputedStyle(parent).overflowY === 'visible') continue;
      const clip = parent.getBoundingClientRect();
      left = Math.max(left, clip.left);
      top = Math.max(top, clip.top);
      right = Math.min(right, clip.right);
      bottom = Math.min(bottom, clip.bottom);
    }
    return { left, top, right, bottom };
  };
  const boxes = controls.map((control) => [control, shownBox(control)]);
  for (let i = 0; i < boxes.length; i += 1) {
    for (let j = i + 1; j < boxes.length; j += 1) {
      const [a, ra] = boxes[i];
      const [b, rb] = boxes[j];
      if (a.contains(b) || b.contains(a)) continue;
      const width = Math.min(ra.right, rb.right) - Math.max(ra.left, rb.left);
      const height = Math.min(ra.bottom, rb.bottom) - Math.max(ra.top, rb.top);
      if (width > 1 && height > 1) found.push(`${name(a)} overlaps ${name(b)}`);
    }
  }
  return found;
}

const { tests, test } = testList();

let context;
let origin;
let page;

// A new page of the signed-in browser; it opens in the language stored last.
async function openPage() {
  page = await context.newPage();
  await page.goto(`${origin}/`);
  await page.waitForSelector('[data-testid="input-mode-PASTE"]');
}

for (const [id, native] of LANGUAGES) {
  test(`${id}: chosen from the menu, the page shows its title, navigation, input labels and a result in ${native}`, async () => {
    const dictionary = await locale(`${id}.json`);
    const phrases = await locale(`phrases.${id}.json`);
    await openPage();
    await chooseLanguage(page, id);
    const title = `${phrases['Velkora Tessaro']} · ${dictionary.analyze}`;
    await page.waitForFunction((expected) => document.title === expected, title);
    assert.equal(await page.evaluate(() => localStorage.getItem('vkr.dorer.language')), id);
    assert.equal(await page.locator('[data-testid="language-menu-button"]').getAttribute('aria-label'), dictionary.language);

    const tabs = await page.locator('[data-nav]').evaluateAll((els) => els.map((el) => [el.getAttribute('data-nav'), el.getAttribute('aria-label')]));
    assert.deepEqual(tabs, [
      ['analyze', dictionary.analyze],
      ['fix', 'Quick fix'],
      ['lookup', 'Dorer code lookup'],
      ['settings', dictionary.settings],
    ]);
    assert.equal(await page.locator('nav.top-nav-bar').getAttribute('aria-label'), dictionary.workspace);

    assert.equal(await page.textContent('#input-title'), dictionary.inputTitle);
    assert.equal(await page.getAttribute('.input-methods', 'aria-label'), dictionary['in.methods']);
    const methods = await page.locator('.input-methods [role="tab"] strong').allTextContents();
    assert.deepEqual(methods, ['FILE', 'PASTE', 'IMAGE'].map((method) => dictionary[`in.method.${method}`]));
    await page.click('[data-testid="input-mode-PASTE"]');
    assert.equal(await page.getAttribute('[data-testid="fast-raw"]', 'placeholder'), dictionary['in.placeholder']);

    await page.fill('[data-testid="fast-raw"]', REPORT);
    await page.waitForSelector('[data-testid="quick-repair"][data-view="technician"] [data-testid="technician-device"]');
    await page.waitForFunction(() => !/Đang|Extracting|Checking|Reading/.test(document.querySelector('[data-testid="auto-reader-stage"]')?.textContent ?? 'x'));
    assert.equal(await page.textContent('.result-section .panel-head h2'), dictionary.result);

    const shown = await page.evaluate(textsOnScreen);
    const replaced = englishReplacedBy(dictionary, phrases);
    assert.deepEqual(shown.filter(isShownKey), [], 'dictionary keys on screen');
    assert.deepEqual([...new Set(shown.filter((value) => replaced.has(value)))], [], 'English texts on screen where the language has its own');
    assert.deepEqual(await page.evaluate(misfitControls), [], 'labels that do not fit their controls');

    if (screenshots) {
      await mkdir(screenshots, { recursive: true });
      await page.screenshot({ path: path.join(screenshots, `${id}.png`) });
    }
    await page.close();
  });
}

test('the menu names each language in itself, and a language stored by an older build opens the page in it', async () => {
  await openPage();
  await page.click('[data-testid="language-menu-button"]');
  const options = await page.locator('.vkr-language-menu [role="option"]').evaluateAll((els) => els.map((el) => [el.getAttribute('lang'), el.textContent]));
  for (const [lang, native] of LANGUAGES) assert.ok(options.find(([id]) => id === lang)?.[1].startsWith(native), lang);
  await page.keyboard.press('Escape');
  const dictionary = await locale('ko.json');
  await reloadWithStorage(page, { 'vkr.dorer.language': '', vkr_lang: 'ko' });
  await waitForLanguage(page, 'ko');
  await page.waitForFunction((expected) => document.title === expected, `Velkora Tessaro · ${dictionary.analyze}`);
  assert.equal(await page.textContent('#input-title'), dictionary.inputTitle);
  assert.equal(await page.evaluate(() => localStorage.getItem('vkr.dorer.language')), 'ko');
  await page.close();
});

let instance;
let profile;
await runTests(tests, {
  setup: async () => {
    instance = await startProgramWith(program);
    profile = await newProfileContext({ viewport: { width: 1150, height: 780 } });
    context = profile.context;
    // The launch address works once and signs the browser in; later pages open the origin.
    const first = context.pages()[0] ?? (await context.newPage());
    await first.goto(instance.launchUrl);
    await first.waitForSelector('[data-testid="input-mode-PASTE"]');
    origin = new URL(instance.launchUrl).origin;
  },
  teardown: async () => {
    await profile?.close();
    await instance?.stop();
  },
});
