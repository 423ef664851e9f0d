// What every browser-test file shares: Debian's Chromium in a throw-away profile, a list
// of named tests, and the run that prints one line per test and the "e2e: N passed, N
// failed" count that e2e/run adds up.
import { chromium } from 'playwright-core';
import { spawn } from 'node:child_process';
import { rmSync } from 'node:fs';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';

const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// The folders made here and the programs started here that their test or benchmark has not
// yet let go of: when this process ends before it did (a failure that skipped the stop, an
// exit in the middle, Ctrl-C once the browser has closed), the programs are killed and the
// folders removed as it exits.
const leftFolders = new Set();
const leftPrograms = new Set();
process.on('exit', () => {
  for (const child of leftPrograms) child.kill('SIGKILL');
  for (const folder of leftFolders) rmSync(folder, { recursive: true, force: true });
});

async function madeFolder(prefix) {
  const folder = await mkdtemp(path.join(tmpdir(), prefix));
  leftFolders.add(folder);
  return folder;
}

async function removeFolder(folder) {
  await rm(folder, { recursive: true, force: true });
  leftFolders.delete(folder);
}

// A browser with a fresh profile folder; `close` ends it and removes the folder.
export async function newProfileContext(options = {}) {
  const dir = await madeFolder('vkr-e2e-profile-');
  let context;
  try {
    context = await chromium.launchPersistentContext(dir, {
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: CHROMIUM_ARGS,
      ...options,
    });
  } catch (error) {
    await removeFolder(dir);
    throw error;
  }
  return { context, close: async () => { await context.close(); await removeFolder(dir); } };
}

export function testList() {
  const tests = [];
  return { tests, test: (name, fn) => tests.push({ name, fn }) };
}

// Runs `setup`, then every test in order, then `teardown`, and exits with the count. A
// failing setup counts every test that did not run as failed.
export async function runTests(tests, { setup = async () => {}, teardown = async () => {} } = {}) {
  let passed = 0;
  let failed = 0;
  try {
    await setup();
    for (const { name, fn } of tests) {
      try {
        await fn();
        passed += 1;
        console.log(`ok - ${name}`);
      } catch (error) {
        failed += 1;
        console.log(`not ok - ${name}\n  ${String(error?.stack ?? error).split('\n').join('\n  ')}`);
      }
    }
  } catch (error) {
    failed += tests.length - passed - failed;
    console.log(`not ok - start: ${error?.message ?? error}`);
  } finally {
    await teardown();
  }
  console.log(`e2e: ${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}

// Starts the program without a display on a free port, with a throw-away data directory
// ("data" in `work`, a new folder unless given) and the variables of `environment` added
// (a display, a PATH, when a test needs them). Resolves with its launch address, the
// program's later output lines (`nextLine` waits for the next one: after a restart the
// next image prints its own listening line) and `stop`, which ends it and removes the
// folder it made.
export async function startProgramWith(program, { ownerMode = false, work = null, environment = {} } = {}) {
  const made = work === null;
  const folder = made ? await madeFolder('vkr-e2e-') : work;
  const env = { ...process.env, VKR_BRIDGE_PORT: '0', VKR_DORER_PROTOTYPE_DATA_DIR: path.join(folder, 'data') };
  for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'VKR_OWNER_MODE']) delete env[name];
  if (ownerMode) env.VKR_OWNER_MODE = '1';
  Object.assign(env, environment);
  const child = spawn(program, [], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  leftPrograms.add(child);
  const lines = [];
  const waiting = [];
  createInterface({ input: child.stdout }).on('line', (line) => {
    const next = waiting.shift();
    if (next) next(line);
    else lines.push(line);
  });
  const nextLine = (limitMs = 30_000) =>
    lines.length > 0
      ? Promise.resolve(lines.shift())
      : new Promise((resolve, reject) => {
          const timer = setTimeout(() => reject(new Error(`no output line within ${limitMs} ms`)), limitMs);
          waiting.push((line) => {
            clearTimeout(timer);
            resolve(line);
          });
        });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const stop = async () => {
    if (child.exitCode === null) {
      child.kill('SIGTERM');
      await Promise.race([exited, new Promise((resolve) => setTimeout(resolve, 5_000))]);
      if (child.exitCode === null) child.kill('SIGKILL');
    }
    leftPrograms.delete(child);
    if (made) await removeFolder(folder);
  };
  let found = null;
  try {
    const first = await Promise.race([nextLine(), exited.then((code) => Promise.reject(new Error(`the program ended with ${code} before listening`)))]);
    found = /^Velkora Tessaro listening on (\S+)$/.exec(first);
    if (!found) throw new Error(`unexpected first line: ${first}`);
  } catch (error) {
    await stop();
    throw error;
  }
  return { launchUrl: found[1], dataDir: path.join(folder, 'data'), nextLine, stop };
}

// The page sends a photo's import as a Blob body, which the test driver's request events do
// not carry; this keeps a copy of every such body in the page, in order, for the tests.
export async function keepBlobBodies(target) {
  await target.addInitScript(() => {
    const send = window.fetch.bind(window);
    window.__vkrBlobBodies = [];
    window.fetch = async (input, init) => {
      if (init && init.body instanceof Blob) window.__vkrBlobBodies.push(await init.body.text());
      return send(input, init);
    };
  });
}

// The Blob bodies the page has sent so far, parsed.
export async function blobBodies(target) {
  return target.evaluate(() => window.__vkrBlobBodies.map((text) => JSON.parse(text)));
}

// A fresh profile on an instance's analyse page, in a language set before the page's first
// load (and only then, so that a test's own switch survives its reloads). `prepare` is given
// the page before its first load (routes a test sets up in advance).
export async function openPageIn(instance, lang, options = {}, prepare = async () => {}) {
  const browser = await newProfileContext({ viewport: { width: 1150, height: 780 }, acceptDownloads: true, ...options });
  const page = browser.context.pages()[0] ?? (await browser.context.newPage());
  await prepare(page);
  await page.addInitScript((language) => {
    if (!sessionStorage.getItem('vkr-e2e-started')) {
      sessionStorage.setItem('vkr-e2e-started', '1');
      localStorage.setItem('vkr.dorer.language', language);
    }
  }, lang);
  await page.goto(instance.launchUrl);
  await page.waitForSelector('[data-testid="input-mode-PASTE"]');
  await waitForLanguage(page, lang);
  return { page, context: browser.context, origin: new URL(instance.launchUrl).origin, close: browser.close };
}

// A technician's instance and an owner's (VKR_OWNER_MODE=1), each with a fresh profile on
// its analyse page in the given language; `close` ends both. Neither stays running when
// the pages cannot be opened.
export async function openTechnicianAndOwner(program, techLang, ownerLang, options = {}) {
  const instances = await Promise.all([startProgramWith(program), startProgramWith(program, { ownerMode: true })]);
  const pages = [];
  const close = async () => {
    for (const page of pages) await page.close();
    for (const instance of instances) await instance.stop();
  };
  try {
    pages.push(await openPageIn(instances[0], techLang, options));
    pages.push(await openPageIn(instances[1], ownerLang, options));
  } catch (error) {
    await close();
    throw error;
  }
  return { tech: pages[0], own: pages[1], close };
}

// A program of its own and a fresh profile on its analyse page at 1366 x 768; the program is
// stopped again when the page cannot be opened.
export async function openAnalysePage(program) {
  const app = await startProgramWith(program);
  let profile;
  try {
    profile = await newProfileContext({ viewport: { width: 1366, height: 768 } });
    const page = profile.context.pages()[0] ?? (await profile.context.newPage());
    await page.goto(app.launchUrl);
    await page.waitForSelector('[data-testid="input-mode-PASTE"]');
    return { app, profile, page };
  } catch (error) {
    await profile?.close();
    await app.stop();
    throw error;
  }
}

// Runs `tests` on one program of their own and its analyse page: `opened` is filled (app,
// profile, page) before the first test, and both are let go after the last.
export async function runTestsOnAnalysePage(tests, program, opened) {
  await runTests(tests, {
    setup: async () => {
      Object.assign(opened, await openAnalysePage(program));
    },
    teardown: async () => {
      await opened.profile?.close();
      await opened.app?.stop();
    },
  });
}

const LANGUAGE_KEY = 'vkr.dorer.language';
// The tab's own note of what a reload is to find in the page's storage; the page never
// writes it.
const CARRIED = 'vkr-e2e-carried-storage';

// Pages whose reloads write the carried entries into the page's storage.
const carrying = new WeakSet();

// Reloads the page with `entries` in its local storage. The page writes some of its keys
// itself a frame after a change (its language after every change of page or language): a
// value written straight into storage can be overwritten by the page being left, which
// then reloads with what it had. So the entries ride in the tab's session storage and are
// written into local storage by a script that runs in the reloaded document before any of
// the page's own.
export async function reloadWithStorage(page, entries) {
  if (!carrying.has(page)) {
    carrying.add(page);
    await page.addInitScript((carried) => {
      const held = sessionStorage.getItem(carried);
      if (held === null) return;
      sessionStorage.removeItem(carried);
      for (const [key, value] of Object.entries(JSON.parse(held))) localStorage.setItem(key, value);
    }, CARRIED);
  }
  await page.evaluate(([carried, held]) => sessionStorage.setItem(carried, held), [CARRIED, JSON.stringify(entries)]);
  await page.reload();
}

const dictionaries = new Map();

// A language's dictionary as the page's locale files give it.
export function dictionaryOf(lang) {
  if (!dictionaries.has(lang)) {
    dictionaries.set(lang, readFile(new URL(`../src/locales/${lang}.json`, import.meta.url), 'utf8').then(JSON.parse));
  }
  return dictionaries.get(lang);
}

// Waits until the page stands in `lang`: the shell has drawn its language button with the
// language's own word for it and has made the language the document's, which it does only
// after drawing with it (and only with a language whose texts are on the page).
export async function waitForLanguage(page, lang) {
  const { language } = await dictionaryOf(lang);
  try {
    await page.waitForFunction(
      ([id, label]) =>
        document.documentElement.lang === id && document.querySelector('[data-testid="language-menu-button"]')?.getAttribute('aria-label') === label,
      [lang, language],
    );
  } catch (error) {
    const stood = await page
      .evaluate(() => [document.documentElement.lang, document.querySelector('[data-testid="language-menu-button"]')?.getAttribute('aria-label')])
      .catch(() => null);
    throw new Error(`the page did not come to stand in ${lang} ("${language}"); it stood in ${JSON.stringify(stood)}: ${error.message}`);
  }
}

// The analyse page in another language, after a reload that applies it; `storage` adds
// other entries the reload is to find (a theme).
export async function setLanguage(page, lang, storage = {}) {
  await reloadWithStorage(page, { ...storage, [LANGUAGE_KEY]: lang });
  await page.waitForSelector('[data-testid="input-mode-PASTE"]');
  await waitForLanguage(page, lang);
}

// The language chosen from the menu, as a person does: nothing is reloaded.
export async function chooseLanguage(page, lang) {
  await page.click('[data-testid="language-menu-button"]');
  await page.click(`.vkr-language-menu [role="option"][lang="${lang}"]`);
  await waitForLanguage(page, lang);
}

// What each technician page shows once its chunk has come and what it asks for when first
// shown has arrived (the settings' sync panel waits for the program's sync status).
const PAGE_STANDS = {
  analyze: ['[data-testid="input-mode-PASTE"]'],
  fix: ['[data-testid="quick-fix"]'],
  lookup: ['[data-testid="dorer-code-lookup"] [data-testid="pl-query"]'],
  settings: ['[data-testid="settings-theme"]', '[data-testid="sync-panel"]'],
};

// Opens a technician page from the navigation and waits until it stands.
export async function showPage(page, nav) {
  await page.click(`[data-nav="${nav}"]`);
  await page.waitForSelector(`[data-nav="${nav}"][aria-current="page"]`);
  for (const selector of PAGE_STANDS[nav]) await page.waitForSelector(selector);
}

// The page's bundle as the loaded page names it (its name changes with its content).
export function pageBundle(page) {
  return page.getAttribute('script[type="module"][src]', 'src');
}

// A report pasted into the analyse page's input, from whatever page is open.
export async function paste(page, text) {
  await page.click('[data-nav="analyze"]');
  await page.click('[data-testid="input-mode-PASTE"]');
  await page.fill('[data-testid="fast-raw"]', text);
}

// Pastes a text and waits until its reading has ended and `doneSelector` (the view the
// test looks at) stands.
export async function readPasted(page, text, doneSelector) {
  await paste(page, text);
  await whenRead(page, () =>
    page.waitForFunction((selector) => {
      const stage = document.querySelector('[data-testid="auto-reader-stage"]')?.textContent ?? '';
      return stage !== '' && !/Đang|Extracting|Checking/.test(stage) && document.querySelector(selector);
    }, doneSelector),
  );
}

// Runs a wait for a reading of the analyse page; one that fails says what the page showed
// instead: the input's stage and error, the reading's stage and the analysis' error.
export async function whenRead(page, wait) {
  try {
    return await wait();
  } catch (error) {
    const lines = ['auto-input-stage', 'input-error', 'auto-reader-stage'].map((id) => `[data-testid="${id}"]`).concat('.analysis-error [role="alert"]');
    const shown = await page.evaluate((selectors) => selectors.map((selector) => document.querySelector(selector)?.textContent ?? null), lines).catch(() => null);
    throw new Error(`the reading did not end as awaited; input stage, input error, reading stage, analysis error: ${JSON.stringify(shown)}: ${error.message}`);
  }
}

// With VKR_E2E_SHOTS=FOLDER a test's views are saved there under the names it gives them.
export async function shotWhenAsked(page, name) {
  const folder = process.env.VKR_E2E_SHOTS ?? '';
  if (folder) await page.screenshot({ path: path.join(folder, `${name}.png`) });
}

// The boxes in `scope` whose border is painted by an invisible border image or that carry a
// rim pseudo-element (an absolutely placed, empty ::before), each with what decides whether
// its rim is drawn exactly once over its own border. A box drawn right equals RIM_DRAWN_ONCE
// apart from its name: both present (one without the other shows the rim twice as strong,
// or not at all), 1px borders and rim on every side, the rim at -1px in the box's border
// colours and radius, the box placed so that the rim lies on it, and not a scroller (which
// would clip the rim away).
export function rimmedBoxes(page, scope = '*') {
  return page.evaluate((scope) =>
    [...document.querySelectorAll(scope)].flatMap((box) => {
      const own = getComputedStyle(box);
      const rim = getComputedStyle(box, '::before');
      const drawnByRim = own.borderImageSource !== 'none';
      const hasRim = rim.content === '""' && rim.position === 'absolute';
      if (!drawnByRim && !hasRim) return [];
      const sides = ['Top', 'Right', 'Bottom', 'Left'];
      return [
        {
          box: `${box.tagName.toLowerCase()}.${[...box.classList].join('.')}`,
          drawnByRim,
          hasRim,
          widths: sides.map((side) => [own[`border${side}Width`], rim[`border${side}Width`]].join(' ')),
          offsets: sides.map((side) => rim[side.toLowerCase()]),
          colours: sides.map((side) => own[`border${side}Color`] === rim[`border${side}Color`]),
          corners: own.borderRadius === rim.borderRadius,
          holdsRim: own.position !== 'static',
          scrolls: own.overflowX !== 'visible' || own.overflowY !== 'visible',
        },
      ];
    }), scope);
}

export const RIM_DRAWN_ONCE = {
  drawnByRim: true,
  hasRim: true,
  widths: Array(4).fill('1px 1px'),
  offsets: Array(4).fill('-1px'),
  colours: Array(4).fill(true),
  corners: true,
  holdsRim: true,
  scrolls: false,
};

// Fails with the box's name for every box of `boxes` not drawn as RIM_DRAWN_ONCE.
export function assertRimsDrawnOnce(assert, boxes) {
  for (const { box, ...drawn } of boxes) assert.deepEqual(drawn, RIM_DRAWN_ONCE, box);
}
