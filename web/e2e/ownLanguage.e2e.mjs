// No Vietnamese inside another language's page: the main views, driven through the real
// program in all seven languages, show no text that holds a letter only Vietnamese writes
// (ă â đ ê ô ơ ư and the tone-marked vowels). The analyse page with a result of several
// families and every disclosure opened, the quick fix with a live repair session, the
// lookup with a search and its choices, and the settings with the sync and backup panels.
// Text an element marks as Vietnamese (lang="vi", the language's own name in the menu) is
// Vietnamese by intent and is left out.
//   node e2e/ownLanguage.e2e.mjs PROGRAM
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { chooseLanguage, openAnalysePage, paste, runTests, setLanguage, showPage, testList } from './harness.mjs';

const program = process.argv[2];
const report = (name) => readFile(new URL(`../src/knowledge/fixtures/reports/${name}`, import.meta.url), 'utf8');
const REPORTS = ['thermal-12-5.ips', 'smc-d73.ips', 'data-abort-12-1.ips', 'i2c-11-2.ips', 'kernel-instruction-13-2.ips', 'aop-12-3.ips'];
const OTHER_LANGUAGES = ['en', 'es', 'de', 'zh-CN', 'ko', 'hi'];

// Letters of Vietnamese that none of the page's other languages writes: the breve, the
// circumflex, the horn and the stroke, every vowel with a grave, a hook, a tilde or a dot
// below, and y with an acute (Spanish keeps á é í ó ú, which are not counted).
const VIETNAMESE_ONLY = /[ăâđêôơưĂÂĐÊÔƠƯàèìòùÀÈÌÒÙãĩõũÃĨÕŨýÝ\u1EA0-\u1EF9]/u;

// Every text a person meets on the page, each trimmed: visible text nodes, the labels,
// titles and placeholders of visible elements, and the choices of visible selects. Text
// inside an element marked as Vietnamese is left out.
function textsOnScreen() {
  const seen = [];
  const visible = (element) => element.checkVisibility({ visibilityProperty: true, opacityProperty: true });
  const markedVietnamese = (element) => element.closest('[lang]')?.getAttribute('lang') === 'vi' && element.closest('[lang]') !== document.documentElement;
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const value = node.nodeValue.trim();
    const parent = node.parentElement;
    if (value !== '' && parent && parent.tagName !== 'OPTION' && visible(parent) && !markedVietnamese(parent)) seen.push(value);
  }
  for (const element of document.body.querySelectorAll('[aria-label], [title], [placeholder]')) {
    if (!visible(element) || markedVietnamese(element)) continue;
    for (const name of ['aria-label', 'title', 'placeholder']) {
      const value = element.getAttribute(name)?.trim();
      if (value) seen.push(value);
    }
  }
  for (const select of document.body.querySelectorAll('select')) {
    if (!visible(select) || markedVietnamese(select)) continue;
    for (const option of select.options) if (option.textContent.trim() !== '') seen.push(option.textContent.trim());
  }
  return seen;
}

const { tests, test } = testList();

let app;
let profile;
let page;

// The texts on screen now that hold a Vietnamese-only letter, each noted once with where it
// was met.
function collector() {
  const found = new Map();
  return {
    found,
    async note(where) {
      for (const value of await page.evaluate(textsOnScreen)) {
        if (VIETNAMESE_ONLY.test(value.normalize('NFC')) && !found.has(value)) found.set(value, where);
      }
    },
  };
}

// Opens every closed disclosure and every section of the result, noting the texts after each.
async function noteAllOpened(check, where) {
  await check.note(where);
  await page.evaluate(() => document.querySelectorAll('details:not([open])').forEach((d) => d.setAttribute('open', '')));
  await check.note(where);
  const heads = await page.$$('[aria-expanded="false"]:not([data-testid="language-menu-button"])');
  for (const head of heads) {
    if (!(await head.isVisible())) continue;
    await head.click().catch(() => {});
    await page.waitForTimeout(50);
    await check.note(where);
  }
}

async function analyse(name) {
  await paste(page, await report(name));
  // The same text pasted again is not read again; the button reads it.
  if (!(await page.waitForSelector('[data-testid="read-summary"]', { timeout: 3_000 }).catch(() => null))) {
    await page.click('[data-testid="paste-analyze"]');
    await page.waitForSelector('[data-testid="read-summary"]', { timeout: 20_000 });
  }
  await page.waitForFunction(() => !/Đang|Extracting|Checking|Reading/.test(document.querySelector('[data-testid="auto-reader-stage"]')?.textContent ?? 'x'));
  await page.waitForTimeout(200);
}

test('the check sees a Vietnamese-only letter and passes Spanish, German and Vietnamese marked as such', async () => {
  assert.ok(VIETNAMESE_ONLY.test('Pin / đường dữ liệu pin'));
  assert.ok(VIETNAMESE_ONLY.test('Chi tiết'));
  assert.ok(!VIETNAMESE_ONLY.test('Revisión técnica del conector, ñandú'));
  assert.ok(!VIETNAMESE_ONLY.test('Überprüfung der Akkuleitung (Größe)'));
  await setLanguage(page, 'en');
  const shown = await page.evaluate(() => {
    const marked = document.createElement('span');
    marked.lang = 'vi';
    marked.textContent = 'Tiếng Việt';
    document.body.append(marked);
    return document.body.innerText.includes('Tiếng Việt');
  });
  assert.ok(shown);
  const check = collector();
  await check.note('probe');
  assert.deepEqual([...check.found.keys()], []);
});

test('no view shows a Vietnamese-only letter outside Vietnamese', async () => {
  // A repair session started in Vietnamese, where the inspection card opens it, stays on
  // the bench while the language changes: the quick fix then shows its step in each language.
  await setLanguage(page, 'vi');
  await analyse(REPORTS[0]);
  await page.waitForSelector('[data-testid="sr-actions"]', { timeout: 20_000 });
  const check = collector();
  for (const lang of OTHER_LANGUAGES) {
    // Chosen from the menu, as a person does: the page is not reloaded, so the repair
    // session on the bench stays.
    await chooseLanguage(page, lang);
    await showPage(page, 'fix');
    await page.waitForSelector('[data-testid="quick-fix"][data-status]:not([data-status="NO_SESSION"])');
    await noteAllOpened(check, `${lang} quick fix`);
    for (const name of REPORTS) {
      await analyse(name);
      await noteAllOpened(check, `${lang} analyse ${name}`);
    }
    await showPage(page, 'lookup');
    await check.note(`${lang} lookup`);
    for (const query of ['WDT', 'd73', 'thermalmonitord', '0x20', '0x1800', 'Prs0', 'mic2', 'ANS2']) {
      await page.fill('[data-testid="pl-query"]', query);
      await page.waitForTimeout(150);
      await noteAllOpened(check, `${lang} lookup ${query}`);
    }
    await showPage(page, 'settings');
    await noteAllOpened(check, `${lang} settings`);
  }
  // The page with no session: the quick fix's own empty state.
  await page.click('[data-nav="fix"]');
  await page.click('[data-testid="qf-new-device"]');
  await page.waitForSelector('[data-testid="input-mode-PASTE"]');
  await showPage(page, 'fix');
  await page.waitForSelector('[data-testid="quick-fix"][data-status="NO_SESSION"]');
  await check.note(`${OTHER_LANGUAGES.at(-1)} quick fix without a session`);
  assert.deepEqual([...check.found].map(([value, where]) => `${where}: ${value}`), []);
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
