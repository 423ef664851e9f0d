// The owner atlas workspace and the release panel in Chromium against the real program in
// owner mode: the first load, an import the technician actions refuse and a pack import they
// store, the checks the page makes itself, and the release panel
// against the program's updater, which reports itself disabled. The update form's enabled
// contract is driven with scripted updater replies, since the product never enables it.
//   node e2e/atlas.e2e.mjs PROGRAM
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { blobBodies, chooseLanguage, dictionaryOf, keepBlobBodies, newProfileContext, runTests, setLanguage, startProgramWith, testList } from './harness.mjs';

const program = process.argv[2];
const VIEWPORT = { viewport: { width: 1150, height: 780 } };

const { tests, test } = testList();

let owner;
let profile;
let page;
// Every command the page sent, in order: { command, body }.
let sent = [];

// A code the back end answered, shown alone in the element.
const refusedIn = (selector, code) =>
  page.waitForFunction(([sel, expected]) => (document.querySelector(sel)?.textContent ?? '') === expected, [selector, code]);

// A failure line that says what went wrong and what is taken, then the code in its details,
// and never the word "Error" of a code the page raised.
async function failureSaid(selector, sentence, code) {
  await page.waitForFunction(([sel, want]) => document.querySelector(`${sel} .failure-details code`)?.textContent === want, [selector, code]);
  assert.equal(await page.textContent(`${selector} .failure-sentence`), sentence);
  assert.doesNotMatch(await page.textContent(selector), /(?<![A-Za-z])Error:/);
}
const dictionaryText = async (lang, key) => (await dictionaryOf(lang))[key];

// Requests whose body the driver saw (a photo's import travels as a Blob: see blobBodies).
const sentOf = (command) => sent.filter((s) => s.command === command && s.body !== null);
const atlas = (selector) => `[data-testid="manual-atlas"] ${selector}`;

async function openAtlas() {
  await page.click('[data-nav="atlas"]');
  await page.waitForSelector('[data-testid="manual-atlas"]:not([hidden])');
}

// A PNG drawn on a canvas in the page.
async function drawnPng(width, height, hue) {
  const base64 = await page.evaluate(
    ([w, h, hue]) => {
      const canvas = document.createElement('canvas');
      canvas.width = w;
      canvas.height = h;
      const context = canvas.getContext('2d');
      context.fillStyle = `hsl(${hue} 70% 40%)`;
      context.fillRect(0, 0, w, h);
      context.fillStyle = '#ffffff';
      context.fillRect(w / 4, h / 4, w / 2, h / 2);
      return canvas.toDataURL('image/png').split(',')[1];
    },
    [width, height, hue],
  );
  return Buffer.from(base64, 'base64');
}

// The limit only stops a wait that will never end: photo work takes many seconds on a loaded
// machine.
async function waitFor(condition, limitMs = 120_000) {
  const until = Date.now() + limitMs;
  while (!condition()) {
    if (Date.now() > until) throw new Error('condition not met in time');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}


test('the workspace loads the inventory when first shown and keeps the case reference', async () => {
  await openAtlas();
  await waitFor(() => sentOf('prototype_dispatch').some((s) => JSON.stringify(s.body) === '{"request":{"action":"manual_inventory","data":{}}}'));
  await page.fill('[data-testid="m15-caseRef"]', 'CASE-31 <b>x</b>');
  await page.waitForFunction(() => localStorage.getItem('vkr15.case') === 'CASE-31 <b>x</b>');
  await page.reload();
  await openAtlas();
  assert.equal(await page.inputValue('[data-testid="m15-caseRef"]'), 'CASE-31 <b>x</b>');
  // Each showing loads again.
  const before = sentOf('prototype_dispatch').length;
  await page.click('[data-nav="settings"]');
  await openAtlas();
  await waitFor(() => sentOf('prototype_dispatch').length > before);
});

test('an import checks the case and each file before sending, and the next import still works', async () => {
  await openAtlas();
  const png = await drawnPng(1400, 900, 200);
  await page.fill('[data-testid="m15-caseRef"]', '   ');
  await page.click(atlas('summary'));
  const imports = async () => (await blobBodies(page)).filter((body) => body.request.action === 'manual_import');
  await page.setInputFiles('[data-testid="m15-files"]', { name: 'board.png', mimeType: 'image/png', buffer: png });
  await failureSaid('[data-testid="atlas-error"]', await dictionaryText('en', 'failure.CASE_REQUIRED'), 'CASE_REQUIRED');
  assert.equal((await imports()).length, 0);

  await page.fill('[data-testid="m15-caseRef"]', 'CASE-31');
  await page.setInputFiles('[data-testid="m15-files"]', [
    { name: 'first.png', mimeType: 'image/png', buffer: png },
    { name: 'second.gif', mimeType: 'image/gif', buffer: Buffer.from('GIF89a') },
  ]);
  // No model is given, so the back end refuses the first file; the run stops there, as it
  // would at the GIF.
  await refusedIn('[data-testid="atlas-error"] code', 'REQUIRED_FIELD');
  assert.equal((await imports()).length, 1);
  const data = (await imports())[0].request.data;
  assert.equal(data.title, 'first.png');
  assert.equal(data.case_ref, 'CASE-31');
  assert.equal(data.revision, 'UNKNOWN');
  assert.equal(Buffer.from(data.base64, 'base64').equals(png), true);

  await page.setInputFiles('[data-testid="m15-files"]', { name: 'anim.gif', mimeType: 'image/gif', buffer: Buffer.from('GIF89a') });
  await failureSaid('[data-testid="atlas-error"]', 'This file is not a picture the atlas takes: only PNG or JPEG pictures of up to 64 MB.', 'PNG_JPEG_64MB');
  assert.equal((await imports()).length, 1);
  assert.equal(await page.inputValue('[data-testid="m15-caseRef"]'), 'CASE-31');
});

test('the measurement panel, focus mode and overlay toggles work without a photo', async () => {
  await openAtlas();
  await page.waitForSelector('[data-testid="measurement-panel"]');
  await page.click('[data-testid="measurement-toggle"]');
  assert.equal(await page.locator('[data-testid="measurement-panel"]').count(), 0);
  assert.match(await page.getAttribute('[data-testid="manual-atlas"]', 'class'), /measurements-hidden/);
  await page.click('[data-testid="measurement-toggle"]');
  await page.click('[data-testid="viewer-focus-toggle"]');
  assert.match(await page.getAttribute('[data-testid="manual-atlas"]', 'class'), /viewer-focus/);
  assert.equal(await page.locator('[data-testid="m15-caseRef"]').isVisible(), false);
  assert.equal(await page.locator('[data-testid="back-overview"]').isDisabled(), true);
  await page.click('[data-testid="viewer-focus-toggle"]');
  await page.click('[data-testid="zoom-2"]');
  assert.match(await page.innerText('[data-testid="zoom-line"]'), /: 200% · 600 × 400$/);
  await page.click('[data-testid="inspect-toggle"]');
  assert.equal(await page.innerText('[data-testid="inspect-toggle"]'), 'Show overlays');
  await page.click('[data-testid="inspect-toggle"]');
});

test('pack choices refuse other types, duplicates and too many files; two photos get thumbnails and digests', async () => {
  await openAtlas();
  await page.click('[data-testid="model-pack-manager"] > summary');
  const packError = () => page.locator('[data-testid="model-pack-manager"] [role="alert"]').innerText();
  const a = await drawnPng(900, 600, 30);
  const b = await drawnPng(640, 480, 120);
  const packAlert = '[data-testid="model-pack-manager"] [role="alert"]';
  await page.setInputFiles('[data-testid="pack-files"]', [{ name: 'a.png', mimeType: 'image/png', buffer: a }, { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('x') }]);
  await failureSaid(packAlert, 'This file is not a picture the atlas takes: only PNG or JPEG pictures.', 'PNG_JPEG_ONLY');
  await page.setInputFiles('[data-testid="pack-files"]', [{ name: 'a.png', mimeType: 'image/png', buffer: a }, { name: 'copy.png', mimeType: 'image/png', buffer: a }]);
  await failureSaid(packAlert, 'The same photo is chosen twice: choose each photo once.', 'DUPLICATE_IMAGE');
  // A file that says it is a PNG and is none: the decoder's words stay in the details.
  await page.setInputFiles('[data-testid="pack-files"]', [{ name: 'broken.png', mimeType: 'image/png', buffer: Buffer.from('not a picture at all') }]);
  await page.waitForFunction((sel) => document.querySelector(`${sel} .failure-details code`)?.textContent?.startsWith('INVALID_IMAGE: '), packAlert);
  assert.equal(await page.textContent(`${packAlert} .failure-sentence`), 'This picture cannot be read: only whole PNG or JPEG pictures are taken.');
  // The Vietnamese page says it in Vietnamese, the code after the panel's words.
  await chooseLanguage(page, 'vi');
  await page.setInputFiles('[data-testid="pack-files"]', [{ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('x') }]);
  await failureSaid(packAlert, 'Tệp này không phải ảnh atlas nhận: chỉ nhận ảnh PNG hoặc JPEG.', 'PNG_JPEG_ONLY');
  assert.equal(await page.textContent(`${packAlert} .failure-details`), 'Không xử lý được bộ ảnh: PNG_JPEG_ONLY');
  await chooseLanguage(page, 'en');
  // A folder holding a text file beside a photo.
  const folder = await mkdtemp(path.join(tmpdir(), 'vkr-pack-'));
  try {
    await writeFile(path.join(folder, 'a.png'), a);
    await writeFile(path.join(folder, 'readme.txt'), 'not a photo');
    await page.setInputFiles('[data-testid="pack-folder"]', folder);
    await failureSaid(packAlert, 'This file is not a picture the atlas takes: only PNG or JPEG pictures.', 'PNG_JPEG_ONLY');
    assert.equal(await page.locator('.pack-preview img').count(), 0);
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
  const many = Array.from({ length: 33 }, (_, i) => ({ name: `p${i}.png`, mimeType: 'image/png', buffer: b }));
  await page.setInputFiles('[data-testid="pack-files"]', many);
  await page.waitForFunction(() => document.querySelector('[data-testid="model-pack-manager"] [role="alert"]')?.textContent?.includes('32 images'));
  assert.match(await packError(), /Batch exceeds 32 images or 64 MB\./);
  // The line still standing follows a change of language.
  await chooseLanguage(page, 'vi');
  assert.ok((await packError()).includes((await dictionaryOf('vi'))['pack.batchLimit']), await packError());
  await chooseLanguage(page, 'en');

  await page.setInputFiles('[data-testid="pack-files"]', [{ name: 'a.png', mimeType: 'image/png', buffer: a }, { name: 'b.png', mimeType: 'image/png', buffer: b }]);
  await page.waitForFunction(() => document.querySelectorAll('.pack-preview img').length === 2);
  assert.equal(await page.locator('[data-testid="model-pack-manager"] [role="alert"]').count(), 0);
  const captions = await page.locator('.pack-preview figcaption').allInnerTexts();
  const digest = (buffer) => createHash('sha256').update(buffer).digest('hex').slice(0, 16);
  assert.match(captions[0], new RegExp(`a\\.png\\n${digest(a)}`));
  assert.match(captions[1], new RegExp(`b\\.png\\n${digest(b)}`));
  assert.equal(await page.locator('.pack-preview img').first().evaluate((img) => img.naturalWidth), 160);

  // The import button waits for every required field and the declaration.
  const importButton = page.locator('[data-testid="pack-import"]');
  assert.equal(await importButton.isDisabled(), true);
  await page.fill('[data-testid="m15-model"]', 'iPhone14,3');
  const fields = page.locator('[data-testid="model-pack-manager"] .atlas-grid input');
  await fields.nth(0).fill('PACK-A');
  await fields.nth(2).fill('own photos');
  assert.equal(await importButton.isDisabled(), true);
  await fields.nth(3).fill('taken by me');
  await page.check('[data-testid="model-pack-manager"] .atlas-check input');
  assert.equal(await importButton.isDisabled(), false);
  const inventories = () => sentOf('prototype_dispatch').filter((s) => s.body.request.action === 'manual_inventory').length;
  const inventoriesBefore = inventories();
  await importButton.click();
  // The pack travels as a Blob whose photos' Base64 texts were made in a worker; the back
  // end stores it and the page then reloads the inventory.
  await waitFor(() => inventories() > inventoriesBefore, 15_000);
  const packs = (await blobBodies(page)).filter((body) => body.request.action === 'manual_pack_import');
  assert.equal(packs.length, 1);
  const images = packs[0].request.data.images;
  assert.deepEqual(images.map((i) => i.asset.sha256.slice(0, 16)), [digest(a), digest(b)]);
  assert.deepEqual(images.map((i) => Buffer.from(i.base64, 'base64')), [a, b]);
  assert.equal(await page.locator('[data-testid="model-pack-manager"] [role="alert"]').count(), 0);
});

// A pack caption breaks between words; only a word wider than the column (a long file name)
// breaks inside, and nothing spills over. The photos of the import above are in the
// inventory now, so their captions carry the "existing" note.
test('pack captions break between words, and a long file name wraps inside its column', async () => {
  await openAtlas();
  if (!(await page.$eval('[data-testid="model-pack-manager"]', (d) => d.open))) await page.click('[data-testid="model-pack-manager"] > summary');
  const a = await drawnPng(900, 600, 30);
  const b = await drawnPng(640, 480, 120);
  const long = 'IMG_20240501_103000_logic_board_top_side_under_microscope_x40.png';
  const dictionaries = { en: await dictionaryOf('en'), vi: await dictionaryOf('vi') };
  try {
    for (const lang of ['vi', 'en']) {
      await chooseLanguage(page, lang);
      await page.setInputFiles('[data-testid="pack-files"]', [{ name: 'a.png', mimeType: 'image/png', buffer: a }, { name: long, mimeType: 'image/png', buffer: b }]);
      await page.waitForFunction(() => document.querySelectorAll('.pack-preview figcaption').length === 2);
      const existing = dictionaries[lang]['pack.existing'];
      await page.waitForFunction((note) => [...document.querySelectorAll('.pack-preview figcaption')].every((c) => c.textContent.includes(note)), existing);
      const found = await page.$$eval('.pack-preview figcaption', (captions) =>
        captions.map((caption) => {
          const width = caption.clientWidth;
          const probe = caption.appendChild(document.createElement('span'));
          probe.style.whiteSpace = 'nowrap';
          const split = [];
          const walker = document.createTreeWalker(caption, NodeFilter.SHOW_TEXT);
          for (let node = walker.nextNode(); node; node = walker.nextNode()) {
            if (node.parentNode === probe) continue;
            for (const word of node.data.matchAll(/\S+/gu)) {
              probe.textContent = word[0];
              if (probe.getBoundingClientRect().width > width) continue;
              const range = document.createRange();
              range.setStart(node, word.index);
              range.setEnd(node, word.index + word[0].length);
              const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
              if (lines.size > 1) split.push(word[0]);
            }
          }
          probe.remove();
          return { split, spills: caption.scrollWidth > caption.clientWidth, lines: Math.round(caption.getBoundingClientRect().height) };
        }),
      );
      for (const [index, caption] of found.entries()) {
        assert.deepEqual(caption.split, [], `${lang}, caption ${index}: words broken inside`);
        assert.equal(caption.spills, false, `${lang}, caption ${index} spills over its column`);
      }
    }
  } finally {
    await chooseLanguage(page, 'en');
  }
});

// The look of a failure line as the technician sees it.
const ALERT_LOOK = ['color', 'background-color', 'font-size', 'font-weight', 'font-style', 'margin-top', 'padding-top', 'padding-left', 'border-top-width', 'border-top-style', 'border-top-color', 'border-left-width'];
const lookOf = (selector) =>
  page.$eval(selector, (element, names) => {
    const style = getComputedStyle(element);
    return Object.fromEntries(names.map((name) => [name, style.getPropertyValue(name)]));
  }, ALERT_LOOK);
const setTheme = (theme) => page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);

test('an atlas failure line looks like the backup panel\'s error alert, in both themes', async () => {
  const themeBefore = await page.evaluate(() => document.documentElement.getAttribute('data-theme'));
  // The backup panel's alert, from a refused backup.
  await page.route('**/__vkr/invoke/data_backup_action', (route) =>
    route.request().postDataJSON()?.action === 'backup' ? route.fulfill({ json: { ok: false, error: 'BACKUP_WORKER' } }) : route.fallback(),
  );
  const backupAlert = '[data-testid="full-data-backup"] > [role="alert"]';
  const alert = {};
  try {
    await page.click('[data-nav="settings"]');
    await page.waitForFunction(() => !document.querySelector('[data-testid="full-backup-create"]')?.hasAttribute('disabled'));
    await page.click('[data-testid="full-backup-create"]');
    await page.waitForSelector(backupAlert);
    for (const theme of ['dark', 'light']) {
      await setTheme(theme);
      alert[theme] = await lookOf(backupAlert);
    }
  } finally {
    await page.unroute('**/__vkr/invoke/data_backup_action');
  }
  try {
    // The workspace's and the pack manager's failure lines.
    await openAtlas();
    await page.fill('[data-testid="m15-caseRef"]', '   ');
    if (!(await page.$eval(atlas('details'), (d) => d.open))) await page.click(atlas('summary'));
    await page.setInputFiles('[data-testid="m15-files"]', { name: 'board.png', mimeType: 'image/png', buffer: await drawnPng(300, 200, 10) });
    await page.waitForSelector('[data-testid="atlas-error"]');
    if (!(await page.$eval('[data-testid="model-pack-manager"]', (d) => d.open))) await page.click('[data-testid="model-pack-manager"] > summary');
    await page.setInputFiles('[data-testid="pack-files"]', [{ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('x') }]);
    const packAlert = '[data-testid="model-pack-manager"] [role="alert"]';
    await page.waitForSelector(packAlert);
    for (const theme of ['dark', 'light']) {
      await setTheme(theme);
      for (const line of ['[data-testid="atlas-error"]', packAlert]) assert.deepEqual(await lookOf(line), alert[theme], `${line} in the ${theme} theme`);
      // Not the look of the panel's own text.
      const body = await page.$eval('[data-testid="model-pack-manager"] > p', (p) => getComputedStyle(p).color);
      assert.notEqual(alert[theme].color, body, theme);
    }
  } finally {
    await setTheme(themeBefore);
    await page.fill('[data-testid="m15-caseRef"]', 'CASE-31');
  }
});

test('a pack file that is not JSON shows the parser failure and sends nothing', async () => {
  await openAtlas();
  const restores = () => sentOf('prototype_dispatch').filter((s) => s.body.request.action === 'manual_pack_import').length;
  const count = restores();
  await page.setInputFiles('[data-testid="pack-restore"]', { name: 'pack.json', mimeType: 'application/json', buffer: Buffer.from('{not json') });
  await page.waitForFunction(() => /SyntaxError/.test(document.querySelector('[data-testid="model-pack-manager"] [role="alert"]')?.textContent ?? ''));
  assert.equal(restores(), count);
});

test('a fault entry is sent with the scope and its nets split, and markup stays text', async () => {
  await openAtlas();
  await page.click('[data-testid="fault-library"] > summary');
  await page.click('[data-testid="fault-library"] .fault-editor > summary');
  await page.fill('[data-fault-field="entry_key"]', 'no-boot-1');
  await page.fill('[data-fault-field="title"]', '<img src=x onerror=alert(1)>');
  await page.fill('[data-fault-field="nets"]', ' PP_VBAT ;PP3V0 ,\n I2C0_SCL ');
  await page.click('[data-testid="fault-save"]');
  // Without its category and provenance the back end refuses the entry.
  await refusedIn('[data-testid="fault-library"] [role="alert"] code', 'REQUIRED_FIELD');
  const save = sentOf('prototype_dispatch').filter((s) => s.body.request.action === 'manual_fault_save').at(-1).body.request.data;
  assert.deepEqual(save.nets, ['PP_VBAT', 'PP3V0', 'I2C0_SCL']);
  assert.equal(save.model, 'iPhone14,3');
  assert.equal(save.usage_scope, 'PERSONAL_USE');
  assert.equal(await page.inputValue('[data-fault-field="entry_key"]'), 'no-boot-1');
  assert.equal(await page.locator('[data-testid="fault-library"] img').count(), 0);
});

test('the release panel sends its guard with the unsaved-work flag and hides the disabled update form', async () => {
  await page.click('[data-nav="settings"]');
  // With the updater disabled the panel holds nothing, so it is attached but not visible.
  await page.waitForSelector('[data-testid="release-access-panel"]:not([hidden])', { state: 'attached' });
  const guards = () => sentOf('updater_action').filter((s) => s.body.action === 'guard');
  await waitFor(() => guards().length >= 2);
  assert.equal(guards().at(-1).body.data.dirty, false);
  assert.equal(await page.locator('[data-testid="update-check"]').count(), 0);
  assert.equal(await page.locator('[data-testid="release-error"]').count(), 0);
  assert.ok(sentOf('updater_action').some((s) => s.body.action === 'ready'));
  assert.deepEqual(sentOf('updater_action').find((s) => s.body.action === 'check').body.data, { channel: 'stable' });
  const count = guards().length;
  await page.evaluate(() => window.dispatchEvent(new CustomEvent('vkr-workflow-dirty', { detail: true })));
  // The panel also sends a guard on its own timer, so the event's guard is the first after
  // it that carries the flag, not simply the next one.
  await waitFor(() => guards().slice(count).some((s) => s.body.data.dirty === true));
  await page.evaluate(() => window.dispatchEvent(new CustomEvent('vkr-workflow-dirty', { detail: false })));
});

test('the enabled update contract: size, progress, unsaved work, channel and the install sequence', async () => {
  const scripted = await profile.context.newPage();
  let status = { version: '0.3.1', phase: 'available', release: { version: '0.4.0', size: 52_428_800, notes_en: ['Faster <b>reading</b>'], notes_vi: ['Nhanh hơn'] } };
  const actions = [];
  await scripted.route('**/__vkr/invoke/updater_action', async (route) => {
    const body = route.request().postDataJSON();
    actions.push(body);
    const reply = (value) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(value) });
    if (body.action === 'status') return reply({ ok: true, value: status });
    if (body.action === 'prepare_install') return reply({ ok: true, value: { permit: 'PERMIT-1' } });
    if (body.action === 'check' && body.data.channel === 'beta') return reply({ ok: false, error: 'UPDATE_DISABLED' });
    return reply({ ok: true, value: null });
  });
  await scripted.goto(new URL('/', owner.launchUrl.replace(/\?.*$/, '')).href);
  await scripted.click('[data-nav="settings"]');
  await scripted.waitForSelector('[data-testid="update-release"]');
  assert.match(await scripted.innerText('[data-testid="update-release"]'), /0\.4\.0 · 50\.0 MiB$/);
  assert.equal(await scripted.locator('.release-panel li b').count(), 0);
  status = { ...status, phase: 'downloading', downloaded: 13_107_200 };
  await scripted.waitForSelector('[data-testid="update-progress"]');
  assert.equal(await scripted.innerText('[data-testid="update-progress"]'), '25%');

  status = { ...status, phase: 'ready' };
  await scripted.waitForSelector('[data-testid="update-install"]');
  await scripted.evaluate(() => window.dispatchEvent(new CustomEvent('vkr-workflow-dirty', { detail: true })));
  await scripted.waitForSelector('[data-testid="update-unsaved"]');
  assert.equal(await scripted.locator('[data-testid="update-install"]').isDisabled(), true);
  await scripted.evaluate(() => window.dispatchEvent(new CustomEvent('vkr-workflow-dirty', { detail: false })));
  await scripted.waitForSelector('[data-testid="update-unsaved"]', { state: 'detached' });

  scripted.once('dialog', (dialog) => dialog.accept());
  await scripted.click('[data-testid="update-install"]');
  await waitFor(() => actions.some((a) => a.action === 'install'));
  // Timer guards may fall anywhere; the install itself is a guard, then the prepare, then the
  // install with its permit, with nothing but timer guards between them.
  const flow = actions.filter((a) => ['guard', 'prepare_install', 'install'].includes(a.action));
  const install = flow.findLastIndex((a) => a.action === 'install');
  const prepare = flow.slice(0, install).findLastIndex((a) => a.action === 'prepare_install');
  assert.ok(prepare > 0, 'a prepare with a guard before it');
  assert.deepEqual(flow.slice(prepare - 1, prepare + 1), [
    { action: 'guard', data: { dirty: false } },
    { action: 'prepare_install', data: { dirty: false } },
  ]);
  assert.ok(flow.slice(prepare + 1, install).every((a) => a.action === 'guard'));
  assert.deepEqual(flow[install], { action: 'install', data: { permit: 'PERMIT-1' } });

  await scripted.selectOption('[data-testid="update-channel"]', 'beta');
  await scripted.waitForSelector('[data-testid="release-error"]');
  assert.equal(await scripted.innerText('[data-testid="release-error"]'), 'Request failed. Retry or contact support. UPDATE_DISABLED');
  assert.equal(await scripted.evaluate(() => localStorage.getItem('vkr.dorer.update.channel')), 'beta');
  await scripted.close();
});

test('without owner mode neither the atlas workspace nor the release panel is mounted', async () => {
  const plain = await startProgramWith(program);
  const other = await newProfileContext(VIEWPORT);
  try {
    const plainPage = await other.context.newPage();
    await plainPage.goto(plain.launchUrl);
    await plainPage.waitForSelector('[data-nav="settings"]');
    await plainPage.click('[data-nav="settings"]');
    await plainPage.waitForSelector('main h1');
    assert.equal(await plainPage.locator('[data-testid="manual-atlas"]').count(), 0);
    assert.equal(await plainPage.locator('[data-testid="release-access-panel"]').count(), 0);
    assert.equal(await plainPage.locator('[data-nav="atlas"]').count(), 0);
  } finally {
    await other.close();
    await plain.stop();
  }
});

await runTests(tests, {
  setup: async () => {
    owner = await startProgramWith(program, { ownerMode: true });
    profile = await newProfileContext(VIEWPORT);
    page = await profile.context.newPage();
    await keepBlobBodies(page);
    page.on('request', (request) => {
      const found = /\/__vkr\/invoke\/([^/?]+)/.exec(request.url());
      if (found) sent.push({ command: decodeURIComponent(found[1]), body: request.postDataJSON() });
    });
    await page.goto(owner.launchUrl);
    await page.waitForSelector('[data-nav="atlas"]');
    await setLanguage(page, 'en');
  },
  teardown: async () => {
    await profile?.close();
    await owner?.stop();
  },
});
