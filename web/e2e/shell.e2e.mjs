// The page shell in Chromium against the real program: start-up language, theme and
// title, the language menu, dialogs, and the owner navigation that only the program's
// owner flag turns on, every tab of it reachable by a visible control at 1150x780. Each program instance gives out its launch code once, so this file
// starts its own instances (one plain, one with VKR_OWNER_MODE=1).
//   node e2e/shell.e2e.mjs PROGRAM
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { assertRimsDrawnOnce, dictionaryOf, newProfileContext, openPageIn, paste, rimmedBoxes, runTests, setLanguage, startProgramWith, testList, whenRead } from './harness.mjs';

const program = process.argv[2];

const VIEWPORT = { viewport: { width: 1150, height: 780 } };

const TECHNICIAN_TABS = ['analyze', 'fix', 'lookup', 'settings'];
const OWNER_TABS = [
  'overview', 'analyze', 'fix', 'lookup', 'knowledge', 'guided', 'bridge', 'feedback', 'atlas',
  'corpus', 'research', 'mapping', 'measurements', 'reports', 'settings',
];

function startProgram(ownerMode) {
  return startProgramWith(program, { ownerMode });
}

// The shell sets the title, language and theme right after its first render.
async function shellState(page) {
  await page.waitForSelector('[data-nav="analyze"]');
  await page.waitForFunction(() => document.title.startsWith('Velkora Tessaro · '));
  return page.evaluate(() => ({
    title: document.title,
    lang: document.documentElement.lang,
    theme: document.documentElement.getAttribute('data-theme'),
    tabs: [...document.querySelectorAll('[data-nav]')].map((tab) => tab.getAttribute('data-nav')),
  }));
}

const { tests, test } = testList();

let page;

test('a fresh profile starts in Vietnamese, dark, on the analyse page with the technician tabs', async () => {
  assert.deepEqual(await shellState(page), {
    title: 'Velkora Tessaro · Đọc Dorer',
    lang: 'vi',
    theme: 'dark',
    tabs: TECHNICIAN_TABS,
  });
  assert.deepEqual(
    await page.evaluate(() => [localStorage.getItem('vkr.dorer.language'), localStorage.getItem('vkr.dorer.theme')]),
    ['vi', 'dark'],
  );
});

test('the language menu offers the complete languages and its choice survives a reload', async () => {
  await page.click('[data-testid="language-menu-button"]');
  const options = page.locator('.vkr-language-menu [role="option"]');
  assert.deepEqual(await options.evaluateAll((els) => els.map((el) => el.getAttribute('lang'))), ['vi', 'en', 'es', 'de', 'zh-CN', 'ko', 'hi']);
  assert.equal(await page.locator('[role="option"][aria-selected="true"]').getAttribute('lang'), 'vi');
  await page.click('[role="option"][lang="en"]');
  assert.equal(await page.locator('.vkr-language-menu').count(), 0);
  await page.waitForFunction(() => document.title === 'Velkora Tessaro · Analyze Dorer');
  assert.equal((await shellState(page)).lang, 'en');
  await page.reload();
  await page.waitForFunction(() => document.title === 'Velkora Tessaro · Analyze Dorer');
  assert.equal((await shellState(page)).lang, 'en');
  assert.equal(await page.locator('[data-nav="fix"]').getAttribute('aria-label'), 'Quick fix');
});

// The tests' own switch of language (a reload) against the page it leaves, which stores its
// language a frame after every change of page: here it stores it as late as it can, while
// it is left, and the reloaded page still stands in the language asked for.
test('the tests\u2019 language switch holds though the page it leaves stores its own language last', async () => {
  for (const lang of ['vi', 'en']) {
    await page.evaluate(() => addEventListener('pagehide', () => localStorage.setItem('vkr.dorer.language', document.documentElement.lang)));
    await setLanguage(page, lang);
    assert.equal((await shellState(page)).lang, lang);
    assert.equal(await page.textContent('#input-title'), (await dictionaryOf(lang)).inputTitle);
    assert.equal(await page.evaluate(() => localStorage.getItem('vkr.dorer.language')), lang);
  }
});

test('the language list is driven by the keyboard and Escape gives the focus back', async () => {
  await page.click('[data-testid="language-menu-button"]');
  await page.waitForFunction(() => document.activeElement?.getAttribute('role') === 'option');
  const focused = () => page.evaluate(() => document.activeElement?.getAttribute('lang'));
  await page.keyboard.press('ArrowDown');
  assert.equal(await focused(), 'es');
  await page.keyboard.press('End');
  assert.equal(await focused(), 'hi');
  await page.keyboard.press('ArrowDown');
  assert.equal(await focused(), 'vi');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.vkr-language-menu').count(), 0);
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-testid')), 'language-menu-button');
});

test('the theme toggle switches to light before the next first paint', async () => {
  const themeIs = (theme) => page.waitForFunction((t) => document.documentElement.getAttribute('data-theme') === t, theme);
  await page.click('[data-testid="theme-toggle"]');
  await themeIs('light');
  assert.equal(await page.evaluate(() => localStorage.getItem('vkr.dorer.theme')), 'light');
  assert.equal(await page.locator('[data-testid="theme-toggle"]').getAttribute('aria-pressed'), 'true');
  await page.reload({ waitUntil: 'domcontentloaded' });
  assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), 'light');
  await page.click('[data-testid="theme-toggle"]');
  await themeIs('dark');
});

test('the status pill beside Offline shows a green dot in both themes', async () => {
  const before = await page.evaluate(() => document.documentElement.getAttribute('data-theme'));
  try {
    for (const theme of ['dark', 'light']) {
      const { dot, green } = await page.evaluate((t) => {
        document.documentElement.setAttribute('data-theme', t);
        const probe = document.body.appendChild(document.createElement('span'));
        probe.style.backgroundColor = 'var(--p-green)';
        const green = getComputedStyle(probe).backgroundColor;
        probe.remove();
        return { dot: getComputedStyle(document.querySelector('.status-pill .status-dot')).backgroundColor, green };
      }, theme);
      assert.equal(dot, green, theme);
    }
  } finally {
    await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), before);
  }
});

test('a tab opens its page and names it in the title and the heading', async () => {
  await page.click('[data-nav="settings"]');
  await page.waitForFunction(() => document.title === 'Velkora Tessaro · Settings');
  assert.equal(await page.locator('[data-nav="settings"]').getAttribute('aria-current'), 'page');
  assert.equal(await page.locator('main h1').innerText(), 'Settings');
  await page.evaluate(() => window.dispatchEvent(new Event('vkr-go-analyze')));
  await page.waitForFunction(() => document.title === 'Velkora Tessaro · Analyze Dorer');
});

test('the bar blurs what scrolls under it, and only once the page has left its top', async () => {
  const bar = () =>
    page.evaluate(() => {
      const nav = document.querySelector('nav.top-nav-bar');
      return { scrolled: window.scrollY > 0, blur: getComputedStyle(nav).backdropFilter };
    });
  // The settings page at 1150x780 is taller than the window (the analyse page fits in it).
  await page.click('[data-nav="settings"]');
  await page.waitForFunction(() => document.title === 'Velkora Tessaro · Settings');
  assert.ok(await page.evaluate(() => document.documentElement.scrollHeight > window.innerHeight + 300), 'the page scrolls');
  assert.deepEqual(await bar(), { scrolled: false, blur: 'none' });
  for (const [y, blur] of [[300, 'blur(14px)'], [1, 'blur(14px)'], [0, 'none']]) {
    await page.evaluate((top) => window.scrollTo(0, top), y);
    await page.waitForFunction((want) => getComputedStyle(document.querySelector('nav.top-nav-bar')).backdropFilter === want, blur);
    assert.deepEqual(await bar(), { scrolled: y > 0, blur });
  }
  await page.click('[data-nav="analyze"]');
  await page.waitForSelector('[data-testid="fast-raw"]');
});

test('Escape closes a dialog through its close action', async () => {
  await page.click('[data-testid="help-open"]');
  await page.waitForSelector('dialog[open]');
  assert.equal(await page.locator('#dialog-title').innerText(), 'Help');
  await page.keyboard.press('Escape');
  await page.waitForSelector('dialog', { state: 'detached' });
});

test('the owner navigation appears only when the program was started in owner mode', async () => {
  const owner = await startProgram(true);
  const profile = await newProfileContext(VIEWPORT);
  try {
    const ownerPage = await profile.context.newPage();
    await ownerPage.goto(owner.launchUrl);
    const state = await shellState(ownerPage);
    assert.deepEqual(state.tabs, OWNER_TABS);
    assert.equal(state.title, 'Velkora Tessaro · Đọc Dorer');

    // At 1150x780 the row shows a few tabs; the others are reached with the row's own
    // buttons, never by a hidden scroll, and each opens its page.
    const fullyShown = (id) =>
      ownerPage.$eval(`[data-nav="${id}"]`, (tab) => {
        const row = tab.closest('.nav-tabs').getBoundingClientRect();
        const box = tab.getBoundingClientRect();
        // The row's last 28 pixels fade out and do not count as shown.
        return box.left >= row.left - 1 && box.right <= row.right - 27 && box.width > 0;
      });
    const hiddenAtStart = [];
    for (const id of OWNER_TABS) if (!(await fullyShown(id))) hiddenAtStart.push(id);
    assert.ok(hiddenAtStart.length > 0, 'some tabs start outside the row');
    assert.equal(await ownerPage.isVisible('[data-testid="nav-scroll-end"]'), true);
    assert.equal(await ownerPage.isVisible('[data-testid="nav-scroll-start"]'), false);
    if (process.env.VKR_E2E_SHOTS) await ownerPage.screenshot({ path: `${process.env.VKR_E2E_SHOTS}/owner-nav-start-vi.png` });
    for (const id of OWNER_TABS) {
      for (let presses = 0; !(await fullyShown(id)) && presses < 20; presses++) {
        const end = await ownerPage.$eval(`[data-nav="${id}"]`, (tab) => tab.getBoundingClientRect().left > tab.closest('.nav-tabs').getBoundingClientRect().left);
        await ownerPage.click(`[data-testid="nav-scroll-${end ? 'end' : 'start'}"]`);
        await ownerPage.waitForTimeout(400);
      }
      assert.ok(await fullyShown(id), `${id} reached`);
      await ownerPage.click(`[data-nav="${id}"]`);
      await ownerPage.waitForSelector(`[data-nav="${id}"][aria-current="page"]`);
    }
    assert.equal(await ownerPage.isVisible('[data-testid="nav-scroll-start"]'), true);
    if (process.env.VKR_E2E_SHOTS) await ownerPage.screenshot({ path: `${process.env.VKR_E2E_SHOTS}/owner-nav-end-vi.png` });
  } finally {
    await profile.close();
    await owner.stop();
  }
});

// The owner's floating lookup button floats over every page, but never over the footer, whose
// status ("✓ Sẵn sàng") stands at the right end under it: at 1024 × 768 and wider, in both themes.
test('the floating lookup button stands clear of the footer and its status in both themes', async () => {
  const owner = await startProgram(true);
  const profile = await newProfileContext(VIEWPORT);
  try {
    const ownerPage = await profile.context.newPage();
    await ownerPage.goto(owner.launchUrl);
    await ownerPage.waitForSelector('[data-testid="dorer-lookup-open"]');
    for (const [width, height] of [[1024, 768], [1366, 768], [1920, 1080]]) {
      await ownerPage.setViewportSize({ width, height });
      for (const theme of ['dark', 'light']) {
        const boxes = await ownerPage.evaluate((t) => {
          document.documentElement.setAttribute('data-theme', t);
          const box = (selector) => {
            const { left, top, right, bottom } = document.querySelector(selector).getBoundingClientRect();
            return { left, top, right, bottom };
          };
          return { button: box('[data-testid="dorer-lookup-open"]'), footer: box('.app-footer'), ready: box('.footer-ready') };
        }, theme);
        const where = `${width} × ${height} ${theme}: ${JSON.stringify(boxes)}`;
        assert.ok(boxes.button.bottom <= boxes.footer.top, where);
        assert.ok(boxes.button.top >= 0 && boxes.button.right <= width, where);
        assert.ok(boxes.ready.right > boxes.ready.left && boxes.ready.bottom <= height, where);
        if (process.env.VKR_E2E_SHOTS) await ownerPage.screenshot({ path: `${process.env.VKR_E2E_SHOTS}/lookup-button-${width}-${theme}.png` });
      }
    }
  } finally {
    await profile.close();
    await owner.stop();
  }
});

// Every page's panels, cards and buttons show their rims exactly once over their own borders
// (see rimmedBoxes), in both modes: the open tab, the theme toggle and a panel or card at least.
test('every page of both modes shows each rimmed box\u2019s rim exactly once, over its own border', async () => {
  const owner = await startProgram(true);
  const ownerProfile = await newProfileContext(VIEWPORT);
  try {
    const ownerPage = await ownerProfile.context.newPage();
    await ownerPage.goto(owner.launchUrl);
    await shellState(ownerPage);
    for (const [target, tabs] of [[page, TECHNICIAN_TABS], [ownerPage, OWNER_TABS]]) {
      for (const id of tabs) {
        await target.$eval(`[data-nav="${id}"]`, (tab) => tab.click());
        await target.waitForSelector(`[data-nav="${id}"][aria-current="page"]`);
        // The page is idle on the network long before a tab's chunk or datasets come in, so
        // wait for the tab's own loading notes to go instead.
        await target.waitForFunction(() => !document.querySelector('[data-testid="chunk-loading"], [data-testid="knowledge-loading"]'));
        const boxes = await rimmedBoxes(target);
        const names = boxes.map((b) => b.box);
        for (const want of ['button.nav-item.selected', 'button.theme-toggle']) assert.ok(names.some((name) => name.startsWith(want)), `${id}: ${want} in ${names.join(', ')}`);
        assert.ok(names.some((name) => !/^(button|div\.status-pill)\b/.test(name)), `${id}: a panel or card in ${names.join(', ')}`);
        assertRimsDrawnOnce(assert, boxes.map((b) => ({ ...b, box: `${id}: ${b.box}` })));
      }
    }
    await page.click('[data-nav="analyze"]');
  } finally {
    await ownerProfile.close();
    await owner.stop();
  }
});

const REPORT = new URL('../src/knowledge/fixtures/reports/thermal-12-5.ips', import.meta.url);

// Runs `step` on a page in Vietnamese, then on one in English, whose program (its own,
// started with `options`) has just been stopped; the page and the program are let go after.
// `prepare` is given the page before its first load, `before` the page before the stop.
async function onEachStoppedPage(step, options = {}, { prepare = async () => {}, before = async () => {} } = {}) {
  for (const lang of ['vi', 'en']) {
    const instance = await startProgramWith(program, options);
    const opened = await openPageIn(instance, lang, VIEWPORT, prepare);
    try {
      assert.match(await opened.page.textContent('.app-footer .footer-ready'), /^✓ /);
      await before(opened.page);
      await instance.stop();
      await step({ shown: opened.page, origin: opened.origin, stopped: instance, lang, words: await dictionaryOf(lang) });
    } finally {
      await opened.close();
      await instance.stop();
    }
  }
}

// A page whose program was stopped (Ctrl-C, or the program ended) cannot read a report: its
// footer and its analysis line say that the program is not running and is to be started
// again, in the page's language, never that the report is at fault; the pasted text stays.
test('after the program stops, a paste says the program is not running and keeps the text', async () => {
  const text = await readFile(REPORT, 'utf8');
  await onEachStoppedPage(async ({ shown, lang, words }) => {
    await paste(shown, text);
    await shown.click('[data-testid="paste-analyze"]');
    await shown.waitForSelector('.analysis-error [role="alert"]');
    assert.equal(await shown.textContent('.analysis-error [role="alert"]'), words['error.stopped'], lang);
    assert.equal(await shown.textContent('.app-footer .footer-ready'), `⚠ ${words['error.stoppedStatus']}`, lang);
    assert.equal(await shown.$('[data-testid="auto-reader-stage"]'), null, `${lang}: no stage line blames the input`);
    assert.ok(!(await shown.textContent('body')).includes(words['error.parse']), lang);
    assert.equal(await shown.inputValue('[data-testid="fast-raw"]'), text, `${lang}: the pasted text stays`);
  });
});

// A log file opened on a page whose program was stopped was never read: the input's line
// says that the program is not running, as the footer does, never that a picture's step
// failed or that the file is at fault.
test('after the program stops, opening a log file says the program is not running', async () => {
  await onEachStoppedPage(async ({ shown, lang, words }) => {
    await shown.click('[data-testid="input-mode-FILE"]');
    await shown.setInputFiles('[data-testid="input-file"]', REPORT.pathname);
    await shown.waitForSelector('[data-testid="input-error"]');
    assert.equal(await shown.textContent('[data-testid="input-error"]'), words['error.stoppedStatus'], lang);
    assert.equal(await shown.textContent('.app-footer .footer-ready'), `⚠ ${words['error.stoppedStatus']}`, lang);
  });
});

// A real 1 x 1 PNG, a photo of a report as far as the page can tell before it is read.
const PHOTO = { name: 'report-photo.png', mimeType: 'image/png', buffer: Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64') };
const REPORT_TEXT = await readFile(REPORT, 'utf8');

// Each road a report comes in by, taken while the program is stopped: where its line stands,
// the line it says then and once its Retry has met the program started again, and the
// input it keeps meanwhile (the pasted text, the chosen file's or photo's name).
const INPUT_ROADS = [
  {
    road: 'paste',
    take: async (page) => {
      await paste(page, REPORT_TEXT);
      await page.click('[data-testid="paste-analyze"]');
    },
    line: '.analysis-error [role="alert"]',
    stopped: 'error.stopped',
    restarted: 'error.restarted',
    retry: '[data-testid="analysis-retry"]',
    kept: (page) => page.inputValue('[data-testid="fast-raw"]'),
    keeps: REPORT_TEXT,
    // At the new address: the text stands in the box.
    restored: (page) => page.waitForFunction((text) => document.querySelector('[data-testid="fast-raw"]')?.value === text, REPORT_TEXT),
  },
  {
    road: 'log file',
    take: async (page) => {
      await page.click('[data-testid="input-mode-FILE"]');
      await page.setInputFiles('[data-testid="input-file"]', REPORT.pathname);
    },
    line: '[data-testid="input-error"]',
    stopped: 'error.stoppedStatus',
    restarted: 'error.restartedStatus',
    retry: '[data-testid="input-retry"]',
    kept: (page) => page.textContent('[data-testid="input-held"]'),
    keeps: path.basename(REPORT.pathname),
    // At the new address: the file is read, its text is the input.
    restored: (page) => page.waitForFunction((text) => document.querySelector('[data-testid="fast-raw"]')?.value === text, REPORT_TEXT),
  },
  {
    road: 'photo',
    take: async (page) => {
      await page.click('[data-testid="input-mode-IMAGE"]');
      await page.setInputFiles('[data-testid="input-image"]', PHOTO);
    },
    line: '[data-testid="input-error"]',
    stopped: 'error.stoppedStatus',
    restarted: 'error.restartedStatus',
    retry: '[data-testid="input-retry"]',
    kept: (page) => page.textContent('[data-testid="input-held"]'),
    keeps: PHOTO.name,
    // At the new address: the photo is taken in.
    restored: (page) => page.waitForFunction((name) => document.querySelector('.photo-list')?.textContent.includes(name), PHOTO.name),
  },
];

// Waits until the line at `selector` is there and says something other than `than`; one that
// never does is named by `what`, with what the page showed.
async function lineOtherThan(page, selector, than, what) {
  try {
    await page.waitForFunction(
      ([at, old]) => {
        const shown = document.querySelector(at)?.textContent;
        return shown !== undefined && shown !== old;
      },
      [selector, than],
    );
  } catch (error) {
    const shown = await page.evaluate((at) => document.querySelector(at)?.textContent ?? null, selector).catch(() => null);
    throw new Error(`${what}: the line ${selector} stayed ${JSON.stringify(shown)}: ${error.message}`);
  }
}

// Waits until the line at `selector` says `want`; one that never does is named by `what`,
// with what the page showed.
async function lineIs(page, selector, want, what) {
  try {
    await page.waitForFunction(([at, line]) => document.querySelector(at)?.textContent === line, [selector, want]);
  } catch (error) {
    const shown = await page.evaluate((at) => document.querySelector(at)?.textContent ?? null, selector).catch(() => null);
    throw new Error(`${what}: the line ${selector} is ${JSON.stringify(shown)}, not ${JSON.stringify(want)}: ${error.message}`);
  }
}

// The program started again on the same address and data no longer knows the page's
// session, and the page takes none by itself: on every road the line beside the input kept
// meanwhile says so as soon as the footer does, before any Retry, and so does the Retry the
// stopped line asked for, and a reload, in Vietnamese and English: that the program was
// started again and where to go, never that the input is at fault. The input stays until
// the technician opens the new address, and the page that address opens in the same tab
// (after that reload) starts with it, as the line promised: the text in the box, the file
// or photo read.
test('after the program is started again, each road\u2019s line says so with the footer and after Retry, keeps its input and points to the new address, where the input is', async () => {
  const work = await mkdtemp(path.join(tmpdir(), 'vkr-e2e-restart-'));
  try {
    for (const road of INPUT_ROADS) {
      await onEachStoppedPage(
        async ({ shown, origin, stopped, lang, words }) => {
          const what = `${road.road}, ${lang}`;
          await road.take(shown);
          await shown.waitForFunction(([selector, line]) => document.querySelector(selector)?.textContent === line, [road.line, words[road.stopped]]);
          const again = await startProgramWith(program, { work, environment: { VKR_BRIDGE_PORT: new URL(stopped.launchUrl).port } });
          try {
            assert.equal(new URL(again.launchUrl).origin, origin);
            await lineIs(shown, '.app-footer .footer-ready', `⚠ ${words['error.restartedStatus']}`, `${what}: the footer`);
            await lineIs(shown, road.line, words[road.restarted], `${what}: before Retry`);
            // Retry asks the program again, and its answer says the same.
            const answered = shown.waitForResponse((response) => response.url().includes('/__vkr/invoke/'));
            await shown.click(road.retry);
            assert.equal((await answered).status(), 403, what);
            await lineIs(shown, road.line, words[road.restarted], `${what}: after Retry`);
            assert.equal(await shown.textContent('.app-footer .footer-ready'), `⚠ ${words['error.restartedStatus']}`, what);
            assert.ok(!(await shown.textContent('body')).includes(words['error.parse']), what);
            assert.equal(await road.kept(shown), road.keeps, `${what}: the input stays`);
            const reloaded = await shown.reload();
            assert.equal(reloaded.status(), 403);
            const refusal = await shown.textContent('body');
            const [vi, en] = [refusal.indexOf('Velkora Tessaro đã được mở lại'), refusal.indexOf('Velkora Tessaro was started again')];
            assert.ok(vi >= 0 && en > vi, `Vietnamese, then English: ${refusal}`);
            await shown.goto(again.launchUrl);
            await whenRead(shown, () => road.restored(shown)).catch((error) => assert.fail(`${what}: at the new address: ${error.message}`));
            assert.match(await shown.textContent('.app-footer .footer-ready'), /^✓ /, what);
          } finally {
            await again.stop();
          }
        },
        { work },
      );
    }
  } finally {
    await rm(work, { recursive: true, force: true });
  }
});

// A view that comes in a chunk of its own (Settings) and is first opened after the program
// stopped says so in its place, in the page's language, with Try again, which can bring it
// once the program is back with the page's session. Once the program was started again it
// cannot: Try again then says so and is no longer offered. The same on the technician's
// page and the owner's.
test('settings opened after the program stops, then after it is started again, says so in its place', async () => {
  const work = await mkdtemp(path.join(tmpdir(), 'vkr-e2e-restart-'));
  const place = '[data-testid="chunk-failed"]';
  try {
    for (const ownerMode of [false, true]) {
      await onEachStoppedPage(
        async ({ shown, stopped, lang, words }) => {
          const what = `${ownerMode ? 'owner' : 'technician'}, ${lang}`;
          await shown.click('[data-nav="settings"]');
          await shown.waitForSelector(place);
          const stoppedLine = `${words['error.stoppedStatus']} ${lang === 'vi' ? 'Thử lại' : 'Try again'}`;
          assert.equal(await shown.textContent(place), stoppedLine, what);
          assert.equal(await shown.textContent('.app-footer .footer-ready'), `⚠ ${words['error.stoppedStatus']}`, what);
          const again = await startProgramWith(program, { work, ownerMode, environment: { VKR_BRIDGE_PORT: new URL(stopped.launchUrl).port } });
          try {
            await shown.click('[data-testid="chunk-retry"]');
            await lineOtherThan(shown, place, stoppedLine, what);
            assert.equal(await shown.textContent(place), words['error.restartedStatus'], what);
            assert.equal(await shown.$('[data-testid="chunk-retry"]'), null, `${what}: no Try again that cannot work`);
            assert.equal(await shown.textContent('.app-footer .footer-ready'), `⚠ ${words['error.restartedStatus']}`, what);
          } finally {
            await again.stop();
          }
        },
        { work, ownerMode },
      );
    }
  } finally {
    await rm(work, { recursive: true, force: true });
  }
});

// A file or photo taken while the program is stopped (here over a report opened as a file
// before the stop, on the tab it stands on) waits by name with the line that says why and
// its Retry, also once the technician went to Settings and came back, on the technician's
// page and the owner's; and the result read before the stop stays, since nothing new was
// read.
test('a file or photo chosen while the program is stopped, and the result read before, outlast a change of page', async () => {
  const result = '.result-section [data-testid="read-summary"]';
  const LATER = new URL('../src/knowledge/fixtures/reports/i2c-11-2.ips', import.meta.url).pathname;
  const takes = [
    { what: 'a log file', input: '[data-testid="input-file"]', files: LATER, name: path.basename(LATER) },
    { what: 'a photo', input: '[data-testid="input-image"]', files: PHOTO, name: PHOTO.name },
  ];
  for (const ownerMode of [false, true]) {
    await onEachStoppedPage(
      async ({ shown, lang, words }) => {
        for (const take of takes) {
          await shown.setInputFiles(`.analyze-page ${take.input}`, take.files);
          await shown.waitForFunction((line) => document.querySelector('.analyze-page [data-testid="input-error"]')?.textContent === line, words['error.stoppedStatus']);
          for (const when of ['when chosen', 'after Settings and back']) {
            const what = `${take.what}, ${ownerMode ? 'owner' : 'technician'}, ${lang}, ${when}`;
            if (when !== 'when chosen') {
              await shown.click('[data-nav="settings"]');
              await shown.waitForSelector('[data-nav="settings"][aria-current="page"]');
              await shown.click('[data-nav="analyze"]');
              await shown.waitForSelector('.analyze-page [data-testid="input-mode-FILE"]');
            }
            assert.equal(await shown.textContent('.analyze-page [data-testid="input-held"]').catch(() => null), take.name, `${what}: its name`);
            assert.equal(await shown.textContent('.analyze-page [data-testid="input-error"]').catch(() => null), words['error.stoppedStatus'], `${what}: its line`);
            assert.ok(await shown.$('.analyze-page [data-testid="input-retry"]'), `${what}: its Retry`);
            assert.ok(await shown.$(result), `${what}: the result read before`);
          }
        }
      },
      { ownerMode },
      {
        before: async (page) => {
          await page.click('.analyze-page [data-testid="input-mode-FILE"]');
          await page.setInputFiles('.analyze-page [data-testid="input-file"]', REPORT.pathname);
          await whenRead(page, () => page.waitForSelector(result));
        },
      },
    );
  }
});

// The language menu asks for a language's texts from the program: with the program stopped
// its line says so in the page's language, as the footer does, and once the program was
// started again that it was, with no call of the page's own (the page looks at its
// address); never a data code.
test('the language menu and the footer say stopped, then started again, in the page\u2019s language', async () => {
  const work = await mkdtemp(path.join(tmpdir(), 'vkr-e2e-restart-'));
  const line = '[data-testid="language-failure"]';
  const footer = '.app-footer .footer-ready';
  const says = (page, selector, text) => page.waitForFunction(([at, want]) => document.querySelector(at)?.textContent === want, [selector, text]);
  try {
    await onEachStoppedPage(
      async ({ shown, stopped, lang, words }) => {
        await shown.click('[data-testid="language-menu-button"]');
        // A language whose texts the page has not fetched yet.
        await shown.click('[role="option"][lang="ko"]');
        await says(shown, line, words['error.stoppedStatus']).catch(async () => assert.fail(`${lang}: the menu's line is ${JSON.stringify(await shown.textContent(line).catch(() => null))}`));
        assert.equal(await shown.getAttribute('html', 'lang'), lang);
        const again = await startProgramWith(program, { work, environment: { VKR_BRIDGE_PORT: new URL(stopped.launchUrl).port } });
        try {
          await says(shown, footer, `⚠ ${words['error.restartedStatus']}`);
          await says(shown, line, words['error.restartedStatus']);
          assert.ok(!(await shown.textContent('body')).includes('DATA_'), lang);
        } finally {
          await again.stop();
        }
      },
      { work },
    );
  } finally {
    await rm(work, { recursive: true, force: true });
  }
});

// The owner's earlier workflow and floating lookup with the program stopped, then started
// again: each says so in the page's language (never "Unknown" or the generic line), and the
// lookup offers Try again only while it can work. The lookup's script is kept from coming
// until the stop, so that it is first asked for then.
test('the owner\u2019s earlier workflow and floating lookup say stopped, then started again', async () => {
  const work = await mkdtemp(path.join(tmpdir(), 'vkr-e2e-restart-'));
  const workflowLine = '[data-testid="workflow-error"]';
  const lookup = `#vkr18-r09-lookup-root [data-testid="chunk-failed"]`;
  let holdLookup = true;
  // The lookup's chunk is the one that draws its records.
  const refuseLookup = async (route) => {
    if (!holdLookup) return route.continue();
    const response = await route.fetch();
    const body = await response.text();
    return body.includes('lookup-record') ? route.abort('failed') : route.fulfill({ response, body });
  };
  try {
    await onEachStoppedPage(
      async ({ shown, stopped, lang, words }) => {
        const tryAgain = lang === 'vi' ? 'Thử lại' : 'Try again';
        holdLookup = false;
        await shown.click(lookup);
        await shown.waitForFunction(([at, want]) => document.querySelector(at)?.textContent === want, [lookup, `${words['error.stoppedStatus']} · ${tryAgain}`]);
        await shown.click('[data-nav="guided"]');
        await shown.click('.previous-workflow > summary');
        await shown.waitForSelector(workflowLine);
        assert.equal(await shown.textContent(workflowLine), words['error.stoppedStatus'], lang);
        const again = await startProgramWith(program, { work, ownerMode: true, environment: { VKR_BRIDGE_PORT: new URL(stopped.launchUrl).port } });
        try {
          await shown.click('[data-testid="workflow-refresh"]');
          await lineOtherThan(shown, workflowLine, words['error.stoppedStatus'], `${lang}: the workflow's line`);
          assert.equal(await shown.textContent(workflowLine), words['error.restartedStatus'], lang);
          await shown.click(lookup);
          await lineOtherThan(shown, lookup, `${words['error.stoppedStatus']} · ${tryAgain}`, `${lang}: the lookup's line`);
          assert.equal(await shown.textContent(lookup), words['error.restartedStatus'], lang);
          assert.equal(await shown.$(`button${lookup}`), null, `${lang}: no Try again that cannot work`);
        } finally {
          await again.stop();
        }
      },
      { work, ownerMode: true },
      {
        prepare: async (page) => {
          holdLookup = true;
          await page.route(/\/assets\/chunk-[A-Z0-9]{8}\.js$/, refuseLookup);
        },
        before: (page) => page.waitForSelector(lookup),
      },
    );
  } finally {
    await rm(work, { recursive: true, force: true });
  }
});

// The repair knowledge comes from the program once the page stands. When the program stops
// before it came, the knowledge panel says so as the footer and the language menu do, in
// the page's language, with Try again while asking can help; once the program was started
// again, that it was, with no Try again that cannot work; never a data code. Here the
// knowledge's request is held until the stop, and then goes to the stopped program.
test('the knowledge panel, when the program stops before the repair knowledge came, says stopped, then started again', async () => {
  const work = await mkdtemp(path.join(tmpdir(), 'vkr-e2e-restart-'));
  const gate = '.result-section [data-testid="knowledge-failed"]';
  const held = [];
  try {
    await onEachStoppedPage(
      async ({ shown, stopped, lang, words }) => {
        for (const route of held.splice(0)) await route.continue().catch(() => {});
        const tryAgain = lang === 'vi' ? 'Thử lại' : 'Try again';
        await lineIs(shown, gate, `${words['error.stoppedStatus']} ${tryAgain}`, `${lang}: stopped`);
        const again = await startProgramWith(program, { work, environment: { VKR_BRIDGE_PORT: new URL(stopped.launchUrl).port } });
        try {
          await lineIs(shown, gate, words['error.restartedStatus'], `${lang}: started again`);
          assert.equal(await shown.$(`${gate} [data-testid="knowledge-retry"]`), null, `${lang}: no Try again that cannot work`);
          assert.ok(!(await shown.textContent('body')).includes('DATA_'), lang);
        } finally {
          await again.stop();
        }
      },
      { work },
      {
        prepare: (page) => page.route('**/data/knowledge.json', (route) => void held.push(route)),
        before: async (page) => {
          await paste(page, REPORT_TEXT);
          await whenRead(page, () => page.waitForSelector('.result-section [data-testid="knowledge-loading"]'));
        },
      },
    );
  } finally {
    await rm(work, { recursive: true, force: true });
  }
});

// How many inputs the page keeps for its tabs, without making the store (a store made here
// would lack the page's own table).
function keptInputCount(page) {
  return page.evaluate(async () => {
    if (!(await indexedDB.databases()).some((database) => database.name === 'vkr.dorer.kept-input')) return 0;
    return new Promise((resolve, reject) => {
      const opening = indexedDB.open('vkr.dorer.kept-input');
      opening.onerror = () => reject(opening.error);
      opening.onsuccess = () => {
        const database = opening.result;
        if (!database.objectStoreNames.contains('input')) {
          database.close();
          resolve(0);
          return;
        }
        const counting = database.transaction('input').objectStore('input').count();
        counting.onsuccess = () => {
          database.close();
          resolve(counting.result);
        };
        counting.onerror = () => reject(counting.error);
      };
    });
  });
}

// Runs `step` on an English page of a program of its own, with `reopen`, which stops that
// program once `whileStopped` has run on the page with the program stopped and the page has
// kept its input, starts the program again on the same address and data and opens its new
// address in the same tab, as the technician does. Everything is let go after.
async function withProgramStartedAgain(step) {
  const work = await mkdtemp(path.join(tmpdir(), 'vkr-e2e-restart-'));
  const instance = await startProgramWith(program, { work });
  const started = [instance];
  let opened = null;
  try {
    opened = await openPageIn(instance, 'en', VIEWPORT);
    const { page } = opened;
    const reopen = async (whileStopped = async () => {}) => {
      await instance.stop();
      await lineIs(page, '.app-footer .footer-ready', `⚠ ${(await dictionaryOf('en'))['error.stoppedStatus']}`, 'the footer after the stop');
      await whileStopped();
      for (let tries = 0; (await keptInputCount(page)) === 0; tries++) {
        assert.ok(tries < 100, 'the page kept its input while the program was stopped');
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      const again = await startProgramWith(program, { work, environment: { VKR_BRIDGE_PORT: new URL(instance.launchUrl).port } });
      started.push(again);
      await page.goto(again.launchUrl);
      await page.waitForSelector('[data-testid="input-mode-PASTE"]');
    };
    await step({ page, reopen });
  } finally {
    await opened?.close();
    for (const running of started) await running.stop();
    await rm(work, { recursive: true, force: true });
  }
}

// Photos read before the stop and the read text corrected by hand are the technician's work:
// the page at the new address starts with the photos, their readings and the corrected text,
// and reads none of the photos again.
test('the new address keeps a draft\u2019s photos with their read text and its corrections', async () => {
  await withProgramStartedAgain(async ({ page, reopen }) => {
    const photos = [1, 2].map((n) => path.join(path.dirname(path.dirname(path.resolve(program))), 'ocr-scrolled-views', `thermal_view_first_line-${n}.png`));
    await page.click('[data-testid="input-mode-IMAGE"]');
    await page.setInputFiles('[data-testid="input-image"]', photos);
    const field = '[data-testid="fast-raw"]';
    await whenRead(page, () =>
      page.waitForFunction((at) => document.querySelector(at)?.value.trim() && !document.querySelector('[data-testid="input-cancel"]'), field, { timeout: 120_000 }),
    );
    const read = await page.inputValue(field);
    await page.click('details.read-text > summary');
    const corrected = `${read.trimEnd()}\nchecked by hand`;
    await page.fill(field, corrected);
    const ocrCalls = [];
    page.on('request', (request) => {
      if (request.url().endsWith('/input_action') && request.postDataJSON()?.action === 'ocr') ocrCalls.push(request);
    });
    await reopen();
    await whenRead(page, () => page.waitForFunction(([at, text]) => document.querySelector(at)?.value === text, [field, corrected]));
    assert.deepEqual(await page.$$eval('.photo-list .photo-select', (buttons) => buttons.map((button) => button.textContent)), photos.map((photo, i) => `${i + 1}. ${path.basename(photo)}`));
    assert.equal(await page.textContent('.input-section .warning-line'), (await dictionaryOf('en'))['in.corrected']);
    assert.equal(ocrCalls.length, 0, 'no photo is read again');
  });
});

// What the page at the new address started with is the input as ever once it is there: the
// technician's Clear empties the panel, and a reload then finds nothing kept to start with.
test('once the carried input is used, Clear and a reload leave the panel empty', async () => {
  await withProgramStartedAgain(async ({ page, reopen }) => {
    const field = '[data-testid="fast-raw"]';
    await reopen(async () => {
      await paste(page, REPORT_TEXT);
      await page.click('[data-testid="paste-analyze"]');
    });
    await whenRead(page, () => page.waitForSelector('.result-section [data-testid="read-summary"]'));
    assert.equal(await page.inputValue(field), REPORT_TEXT);
    await page.click('.input-actions .ghost-button');
    await page.click('dialog .danger-button');
    await page.waitForFunction((at) => document.querySelector(at)?.value === '', field);
    await page.reload();
    await page.waitForSelector('[data-testid="input-mode-PASTE"]');
    assert.match(await page.textContent('.app-footer .footer-ready'), /^✓ /);
    assert.equal(await page.inputValue(field), '', 'the field after the reload');
    assert.equal(await page.$('.result-section [data-testid="read-summary"]'), null, 'no result after the reload');
    assert.equal(await keptInputCount(page), 0, 'nothing is kept');
  });
});

// The owner's quick check takes files as the analyse page does: a file chosen while the
// program is stopped waits by name with the line that says why, also once the owner went to
// another page and came back; and once the program was started again, the line says so with
// the footer.
test('the owner\u2019s quick check holds a file chosen while the program is stopped', async () => {
  const fast = (selector) => `[data-testid="fast-diagnosis"] ${selector}`;
  const work = await mkdtemp(path.join(tmpdir(), 'vkr-e2e-restart-'));
  try {
    await onEachStoppedPage(
      async ({ shown, stopped, lang, words }) => {
        await shown.click('[data-nav="guided"]');
        await shown.waitForSelector(fast('[data-testid="fast-raw"]'));
        await shown.setInputFiles(fast('[data-testid="input-file"]'), REPORT.pathname);
        for (const when of ['when chosen', 'after Settings and back']) {
          const what = `${lang}, ${when}`;
          if (when !== 'when chosen') {
            await shown.click('[data-nav="settings"]');
            await shown.waitForSelector('[data-nav="settings"][aria-current="page"]');
            await shown.click('[data-nav="guided"]');
            await shown.waitForSelector(fast('[data-testid="fast-raw"]'));
          }
          await lineIs(shown, fast('[data-testid="input-held"]'), path.basename(REPORT.pathname), `${what}: its name`);
          await lineIs(shown, fast('[data-testid="input-error"]'), words['error.stoppedStatus'], `${what}: its line`);
        }
        const again = await startProgramWith(program, { work, ownerMode: true, environment: { VKR_BRIDGE_PORT: new URL(stopped.launchUrl).port } });
        try {
          await lineIs(shown, '.app-footer .footer-ready', `⚠ ${words['error.restartedStatus']}`, `${lang}: the footer`);
          await lineIs(shown, fast('[data-testid="input-error"]'), words['error.restartedStatus'], `${lang}: its line once started again`);
          assert.equal(await shown.textContent(fast('[data-testid="input-held"]')), path.basename(REPORT.pathname), `${lang}: its name once started again`);
        } finally {
          await again.stop();
        }
      },
      { work, ownerMode: true },
    );
  } finally {
    await rm(work, { recursive: true, force: true });
  }
});

// A page that calls nothing still follows the program: it looks at its address every two
// seconds, counted from the last answer, while the program runs and while it is stopped.
// The page's clock is the test's, so that the looks are counted against the page's own time.
test('the page looks at its address every two seconds, running or stopped', async () => {
  const instance = await startProgramWith(program);
  const opened = await openPageIn(instance, 'en', VIEWPORT, async (page) => {
    await page.clock.install();
    await page.addInitScript(() => {
      const send = window.fetch.bind(window);
      window.__vkrLooks = [];
      window.__vkrLooking = 0;
      window.fetch = async (input, init) => {
        if (init?.method !== 'HEAD') return send(input, init);
        window.__vkrLooks.push(Date.now());
        window.__vkrLooking += 1;
        try {
          return await send(input, init);
        } finally {
          window.__vkrLooking -= 1;
        }
      };
    });
  });
  const { page } = opened;
  // Moves the page's time on in steps of 100 ms, each step's look answered before the next.
  const runFor = async (ms) => {
    for (let run = 0; run < ms; run += 100) {
      await page.clock.runFor(100);
      while (await page.evaluate(() => window.__vkrLooking > 0)) await new Promise((resolve) => setTimeout(resolve, 20));
    }
  };
  const gaps = async () => {
    const looks = await page.evaluate(() => window.__vkrLooks.splice(0));
    return looks.slice(1).map((at, i) => at - looks[i]);
  };
  try {
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 100);
    await runFor(2_500);
    await gaps();
    for (const phase of ['running', 'stopped']) {
      if (phase === 'stopped') await instance.stop();
      await runFor(8_000);
      const between = await gaps();
      assert.ok(between.length >= 2, `${phase}: looks ${JSON.stringify(between)}`);
      for (const gap of between) assert.ok(gap >= 2_000 && gap <= 2_100, `${phase}: a look ${gap} ms after the one before, in ${JSON.stringify(between)}`);
    }
    assert.equal(await page.textContent('.app-footer .footer-ready'), `⚠ ${(await dictionaryOf('en'))['error.stoppedStatus']}`);
  } finally {
    await opened.close();
    await instance.stop();
  }
});

let plain;
let profile;
await runTests(tests, {
  setup: async () => {
    plain = await startProgram(false);
    profile = await newProfileContext(VIEWPORT);
    page = await profile.context.newPage();
    await page.goto(plain.launchUrl);
  },
  teardown: async () => {
    await profile?.close();
    await plain?.stop();
  },
});
