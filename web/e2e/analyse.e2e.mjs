// The analyse page end to end against the real program: paste, pick, drop and photograph
// a report, the refusals of bad input, and in owner mode the expert result, the copied
// summary, the import diagnostics and the report file. Two program instances: one as a
// technician has it, one with VKR_OWNER_MODE=1.
//   node e2e/analyse.e2e.mjs PROGRAM
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { assertRimsDrawnOnce, chooseLanguage, newProfileContext, pageBundle, rimmedBoxes, runTests, startProgramWith, testList, waitForLanguage } from './harness.mjs';

const program = process.argv[2];
const FIXTURES = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../prototype-core/src/reader_analysis/testdata');
const VIEWPORT = { viewport: { width: 1150, height: 780 } };

const fixture = (name) => readFile(path.join(FIXTURES, name), 'utf8');
const VI = JSON.parse(await readFile(new URL('../src/locales/vi.json', import.meta.url), 'utf8'));
const UNNAMED_WATCHDOG = { vi: VI['family.WATCHDOG_UNSPECIFIED'], en: 'Watchdog timeout, service not named' };

const { tests, test } = testList();

let technician;
let owner;
let shared;

// Records every command the page sends and the window events the readers dispatch; the
// language is set before the page's first start only.
async function watchPage(page, lang) {
  const commands = [];
  page.on('request', (request) => {
    const found = /\/__vkr\/invoke\/(\w+)$/.exec(request.url());
    if (found) commands.push({ command: found[1], body: request.postDataJSON() });
  });
  await page.addInitScript((language) => {
    if (!sessionStorage.getItem('vkr-e2e-started')) {
      sessionStorage.setItem('vkr-e2e-started', '1');
      localStorage.setItem('vkr.dorer.language', language);
    }
    window.__events = [];
    for (const name of ['vkr-reader-diagnostics', 'vkr-reader-stage-timing', 'vkr-sync-error']) {
      window.addEventListener(name, (event) => window.__events.push([name, event.detail]));
    }
  }, lang);
  return commands;
}

// The first page of a program instance: its launch address works once, and signs the
// browser in.
async function openPage(instance, lang, options = {}) {
  const browser = await newProfileContext({ ...VIEWPORT, ...options });
  const page = browser.context.pages()[0] ?? (await browser.context.newPage());
  const commands = await watchPage(page, lang);
  await page.goto(instance.launchUrl);
  await page.waitForSelector('[data-testid="input-mode-PASTE"]');
  await waitForLanguage(page, lang);
  return { page, commands, context: browser.context, origin: new URL(instance.launchUrl).origin, close: browser.close };
}

// Another page of the same signed-in browser.
async function samePage(opened, lang) {
  const page = await opened.context.newPage();
  const commands = await watchPage(page, lang);
  await page.goto(`${opened.origin}/`);
  await page.waitForSelector('[data-testid="input-mode-PASTE"]');
  await waitForLanguage(page, lang);
  return { page, commands };
}

async function paste(page, text) {
  await page.click('[data-testid="input-mode-PASTE"]');
  await page.fill('[data-testid="fast-raw"]', text);
}

async function stageText(page) {
  await page.waitForFunction(() => {
    const stage = document.querySelector('[data-testid="auto-reader-stage"]')?.textContent ?? '';
    return stage !== '' && !/Đang|Extracting|Checking/.test(stage);
  });
  return page.textContent('[data-testid="auto-reader-stage"]');
}

// Files built in the page and dropped on the input panel, as the web view hands them over.
async function dropFiles(page, files, target = '.dorer-input-panel') {
  await page.evaluate(
    ({ files, target }) => {
      const transfer = new DataTransfer();
      for (const { name, type, base64, size } of files) {
        const bytes = size !== undefined ? new Uint8Array(size).fill(0x61) : Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        transfer.items.add(new File([bytes], name, { type }));
      }
      const element = document.querySelector(target);
      element.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: transfer }));
      element.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer }));
    },
    { files, target },
  );
}

const textFile = (name, text) => ({ name, type: 'text/plain', base64: Buffer.from(text, 'utf8').toString('base64') });
const bytesFile = (name, bytes, type = 'application/octet-stream') => ({ name, type, base64: Buffer.from(bytes).toString('base64') });
// A real 1 × 1 PNG; the digit makes each one's bytes differ.
const png = (n) => {
  const bytes = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');
  return bytesFile(`shot${n}.png`, Buffer.concat([bytes, Buffer.from(String(n))]), 'image/png');
};

async function inputError(page) {
  await page.waitForSelector('[data-testid="input-error"]');
  return page.textContent('[data-testid="input-error"]');
}

async function fieldText(page) {
  return page.$eval('[data-testid="fast-raw"]', (field) => field.value);
}

// Selects the whole text field and pastes `text` over it from the clipboard, as a
// technician does with the report copied once more.
async function pasteOver(page, text) {
  await page.evaluate((t) => navigator.clipboard.writeText(t), text);
  await page.focus('[data-testid="fast-raw"]');
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Control+V');
}

// The result stands on the page once every analysis the page had planned is over: longer
// than the wait after the last change, then the result itself.
async function settledResult(page) {
  await page.waitForTimeout(1000);
  await page.waitForSelector('[data-testid="read-summary"]', { timeout: 5000 });
  assert.equal(await page.$('.result-section .empty-state'), null, 'no empty result beside the report');
}

const analysesOf = (commands) => commands.filter((c) => c.command === 'analyze_dorer_local');

// ---- Technician mode ----

test('a pasted report reaches a result with the stage line, in Vietnamese and in English', async () => {
  const report = await fixture('aop_panic.ips');
  for (const [lang, done] of [
    ['vi', 'Hoàn tất'],
    ['en', 'Complete'],
  ]) {
    const { page, commands } = await samePage(shared, lang);
    try {
      await paste(page, report);
      assert.equal(await stageText(page), done);
      await page.waitForSelector('[data-testid="read-summary"][data-family="AOP"]');
      const analyses = commands.filter((c) => c.command === 'analyze_dorer_local');
      assert.equal(analyses.length, 1);
      assert.deepEqual(analyses[0].body, { rawText: report, sourceFilename: null });
      await page.waitForFunction(() => window.__events.some(([name, d]) => name === 'vkr-reader-stage-timing' && d.stage === 'ui_paint'));
      const timing = await page.evaluate(() => window.__events.filter(([name]) => name === 'vkr-reader-stage-timing').map(([, d]) => d.stage));
      assert.deepEqual(timing.slice(-2), ['parser_ipc', 'ui_paint']);
    } finally {
      await page.close();
    }
  }
});

// The page of each mode: the technician's in Vietnamese, the owner's in English.
async function pageOfEachMode() {
  const technicianPage = await samePage(shared, 'vi');
  await shared.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: shared.origin });
  return [
    { mode: 'technician', ...technicianPage, close: () => technicianPage.page.close() },
    { mode: 'owner', page: ownerPage.page, commands: ownerPage.commands, close: async () => {} },
  ];
}

test('the same report pasted again over itself keeps its result, in technician and owner mode', async () => {
  const report = await fixture('aop_panic.ips');
  for (const { mode, page, commands, close } of await pageOfEachMode()) {
    try {
      await page.click('[data-nav="analyze"]');
      await paste(page, report);
      await stageText(page);
      await settledResult(page);
      const before = analysesOf(commands).length;
      await pasteOver(page, report);
      assert.equal(await fieldText(page), report, mode);
      await settledResult(page);
      // Nothing new to read: the result shown is the one of this very text.
      assert.equal(analysesOf(commands).length, before, mode);
    } finally {
      await close();
    }
  }
});

test('a report pasted and then analysed with the button is analysed once, in technician and owner mode', async () => {
  // Each differs from the text the page holds before it.
  const reports = [await fixture('i2c_panic.ips'), await fixture('aop_panic.ips')];
  for (const { mode, page, commands, close } of await pageOfEachMode()) {
    try {
      await page.click('[data-nav="analyze"]');
      for (const report of reports) {
        const before = analysesOf(commands).length;
        await paste(page, report);
        await page.click('[data-testid="paste-analyze"]');
        await stageText(page);
        await settledResult(page);
        const sent = analysesOf(commands).slice(before);
        assert.equal(sent.length, 1, `${mode}: ${sent.length} analyses of one report`);
        assert.equal(sent[0].body.rawText, report);
      }
    } finally {
      await close();
    }
  }
});

test('a pasted WDT report cut off in its panic text shows its model, family and plan, and the input line agrees', async () => {
  const whole = await fixture('wdt_complete.ips');
  const report = whole.slice(0, whole.indexOf('Kernel version: Darwin') + 14);
  const shots = process.env.VKR_E2E_SHOTS;
  for (const [lang, classification] of [
    ['vi', VI['in.classification.FULL_LOG']],
    ['en', 'Full Dorer log'],
  ]) {
    const { page, commands } = await samePage(shared, lang);
    try {
      await paste(page, report);
      await stageText(page);
      await page.waitForSelector('[data-testid="read-summary"]');
      assert.match(await page.getAttribute('[data-testid="read-summary"]', 'data-family'), /WATCHDOG/);
      // The technician plan is the triage card of this view; its device line names the model.
      // In Vietnamese the plan sits in a disclosure, drawn when it opens.
      if (lang === 'vi') await page.click('[data-testid="technician-detail"] > summary');
      assert.match(await page.textContent('[data-testid="technician-device"]'), /iPhone 7/);
      // The family by its name in the language, never by its code.
      assert.ok((await page.textContent('[data-testid="technician-device"]')).endsWith(` · ${UNNAMED_WATCHDOG[lang]}`));
      if (lang === 'vi') {
        // The inspection card, Vietnamese only, names the model with its iOS version and the fault.
        const model = await page.textContent('[data-testid="smart-repair"] .sr-device');
        assert.match(model, /iPhone 7/);
        assert.match(model, /iPhone9,1 • iOS 15\.8\.3/);
        assert.match(await page.textContent('[data-testid="smart-repair"] [data-testid="sr-alert"]'), /DORER HẾT THỜI GIAN WATCHDOG, KHÔNG NÊU DỊCH VỤ/);
      } else {
        // The plan's own English texts, and no Vietnamese card.
        assert.equal(await page.locator('[data-testid="smart-repair"]').count(), 0);
        assert.equal((await page.textContent('[data-testid="technician-unknown"]')).trim(), 'No component record fully matches this case\u2019s evidence.');
      }
      if (shots) await page.screenshot({ path: path.join(shots, `cut-wdt-${lang}.png`), fullPage: true });
      const analyses = commands.filter((c) => c.command === 'analyze_dorer_local');
      assert.equal(analyses.length, 1);
      await page.waitForSelector('[data-testid="input-classification"]');
      assert.equal((await page.textContent('[data-testid="input-classification"]')).trim(), classification);
    } finally {
      await page.close();
    }
  }
});

test('the technician plan: Vietnamese behind the inspection card with bench notes, English shown directly without them', async () => {
  const report = await readFile(new URL('../src/knowledge/fixtures/reports/thermal-12-5.ips', import.meta.url), 'utf8');
  for (const lang of ['vi', 'en']) {
    const { page } = await samePage(shared, lang);
    try {
      await paste(page, report);
      const view = '[data-testid="quick-repair"][data-view="technician"]';
      await page.waitForSelector(view);
      if (lang === 'vi') {
        // Closed, the disclosure holds nothing yet; opened, the plan.
        assert.equal(await page.locator(`${view} [data-testid="technician-detail"] [data-testid="technician-device"]`).count(), 0);
        await page.click(`${view} [data-testid="technician-detail"] > summary`);
      }
      await page.waitForSelector(`${view} [data-testid="technician-device"]`, { state: 'attached' });
      const count = (selector) => page.locator(`${view} ${selector}`).count();
      const cards = await page.locator(`${view} [data-testid="technician-component"]`).allTextContents();
      assert.ok(cards.length >= 1 && cards.length <= 3, `cards shown: ${cards.length}`);
      assert.equal(await count('[data-testid="technician-next-step"]'), 1);
      assert.equal(await count('[data-testid="technician-photo-fallback"]'), 1);
      assert.equal(await count('[data-testid="technician-group-guidance"]'), 1);
      // A battery card brings the battery's safety sentence.
      assert.match(await page.textContent(`${view} [data-testid="technician-safety"]`), /pin hư hại|battery damage/);
      if (lang === 'vi') {
        assert.match(cards[0], /^Ưu tiên kiểm tra: |^Hướng kiểm tra tham khảo: /);
        assert.equal(await count('[data-testid="technician-detail"] [data-testid="technician-device"]'), 1);
        assert.equal(await count('[data-testid="bench-sop"] li'), 8);
        // The repair history is closed and empty until a box is ticked.
        await page.click(`${view} [data-testid="repair-context"] > summary`);
        assert.equal(await count('[data-testid="repair-context-notes"] li'), 0);
        await page.check(`${view} [data-history="drop"]`);
        assert.match(await page.textContent(`${view} [data-testid="repair-context-notes"]`), /^Máy bị rơi: kiểm tra connector lỏng/);
        // Closing and opening the plan again keeps what was ticked.
        await page.click(`${view} [data-testid="technician-detail"] > summary`);
        await page.click(`${view} [data-testid="technician-detail"] > summary`);
        assert.ok(await page.isChecked(`${view} [data-history="drop"]`));
        assert.match(await page.textContent(`${view} [data-testid="repair-context-notes"]`), /^Máy bị rơi: kiểm tra connector lỏng/);
      } else {
        assert.match(cards[0], /^Inspect first: |^Reference check: /);
        assert.match(cards.join(' '), /Battery \/ battery-data path/, 'labels in English');
        for (const hidden of ['[data-testid="smart-repair"]', '[data-testid="technician-detail"]', '[data-testid="bench-sop"]', '[data-testid="repair-context"]', '[data-testid="technician-bench"]']) {
          assert.equal(await count(hidden), 0, hidden);
        }
        assert.ok(await page.isVisible(`${view} [data-testid="technician-device"]`));
      }
    } finally {
      await page.close();
    }
  }
});

test('served data: a failed knowledge load shows its code and keeps the input, trying again shows the result', async () => {
  const page = await shared.context.newPage();
  let refuse = true;
  let served = 0;
  await page.route('**/data/knowledge.json', async (route) => {
    if (refuse) return route.fulfill({ status: 503, body: '' });
    served += 1;
    return route.continue();
  });
  const commands = await watchPage(page, 'vi');
  try {
    await page.goto(`${shared.origin}/`);
    await page.waitForSelector('[data-testid="input-mode-PASTE"]');
    const report = await fixture('aop_panic.ips');
    await paste(page, report);
    await page.waitForSelector('[data-testid="knowledge-failed"][data-code="DATA_HTTP_503"]');
    assert.equal(await fieldText(page), report);
    assert.equal(commands.filter((c) => c.command === 'analyze_dorer_local').length, 1);
    refuse = false;
    await page.click('[data-testid="knowledge-retry"]');
    await page.waitForSelector('[data-testid="read-summary"][data-family="AOP"] [data-testid="quick-repair"]', { state: 'attached' });
    assert.equal(await page.locator('[data-testid="knowledge-failed"]').count(), 0);
    // Another result reads the datasets already on the page.
    await paste(page, await fixture('i2c_panic.ips'));
    await page.waitForFunction(() => document.querySelector('[data-testid="read-summary"]')?.getAttribute('data-family') !== 'AOP');
    assert.equal(served, 1);
  } finally {
    await page.close();
  }
});

test('served data: a language whose texts cannot be fetched is not applied; chosen again it is', async () => {
  const page = await shared.context.newPage();
  let refuse = true;
  await page.route('**/data/locale-en.json', (route) => (refuse ? route.fulfill({ status: 500, body: '' }) : route.continue()));
  await watchPage(page, 'vi');
  try {
    await page.goto(`${shared.origin}/`);
    await page.waitForSelector('[data-testid="input-mode-PASTE"]');
    await page.click('[data-testid="language-menu-button"]');
    await page.click('[role="option"][lang="en"]');
    assert.match(await page.textContent('[data-testid="language-failure"]'), /\(DATA_HTTP_500\)$/);
    assert.equal(await page.getAttribute('html', 'lang'), 'vi');
    assert.equal(await page.locator('.vkr-language-menu').count(), 0);
    refuse = false;
    await page.click('[data-testid="language-menu-button"]');
    await page.click('[role="option"][lang="en"]');
    await page.waitForFunction(() => document.title === 'Velkora Tessaro · Analyze Dorer');
    assert.equal(await page.locator('[data-testid="language-failure"]').count(), 0);
  } finally {
    await page.close();
  }
});

test('a report without a model offers the picker; picking one re-runs the page matching', async () => {
  const { page, commands } = shared;
  await paste(page, 'panic(cpu 0 caller 0xfffffff01c2d3e4f): AOP PANIC - pulse');
  await page.waitForSelector('[data-testid="model-picker"] select');
  assert.equal(await page.$('[data-testid="model-source"]'), null);
  const sent = commands.length;
  await page.selectOption('[data-testid="model-picker"] select', 'iPhone13,2');
  assert.equal(await page.textContent('[data-testid="model-source"]'), 'Model do kỹ thuật viên chọn');
  await page.selectOption('[data-testid="model-picker"] select', '');
  await page.waitForFunction(() => document.querySelector('[data-testid="model-source"]') === null);
  assert.ok(!commands.slice(sent).some((c) => c.command === 'analyze_dorer_local'), 'a model choice sends nothing');
});

test('a report picked with the file chooser is analysed with its name', async () => {
  const { page, commands } = shared;
  await page.click('[data-testid="input-mode-FILE"]');
  await page.setInputFiles('[data-testid="input-file"]', path.join(FIXTURES, 'i2c_panic.ips'));
  await stageText(page);
  const classify = commands.find((c) => c.command === 'input_action' && c.body.action === 'classify');
  assert.equal(classify.body.data.name, 'i2c_panic.ips');
  const analysis = commands.findLast((c) => c.command === 'analyze_dorer_local');
  assert.equal(analysis.body.sourceFilename, 'i2c_panic.ips');
  assert.equal(analysis.body.rawText, await fixture('i2c_panic.ips'));
  assert.match(await page.textContent('.file-line'), /i2c_panic\.ips · .*UTF-8/);
  assert.ok(!commands.some((c) => c.body?.action === 'read_file'), 'the page never sends read_file');
});

test('a report dropped on the panel, and one dropped on the window, go through classify', async () => {
  const { page, commands } = shared;
  for (const [name, target] of [
    ['sep_single_body.json', '.dorer-input-panel'],
    ['smc_legacy.txt', '.result-section'],
  ]) {
    const before = commands.length;
    await dropFiles(page, [textFile(name, await fixture(name))], target);
    await page.waitForFunction((n) => document.querySelector('.file-line')?.textContent.startsWith(n), name);
    await stageText(page);
    const sent = commands.slice(before);
    assert.ok(sent.some((c) => c.body?.action === 'classify' && c.body.data.name === name), `${name} was classified`);
    assert.equal(sent.findLast((c) => c.command === 'analyze_dorer_local').body.sourceFilename, name);
  }
});

test('bad files get their code, keep the input there, and the next input works', async () => {
  const { page, commands } = shared;
  const report = await fixture('sep_single_body.json');
  await paste(page, report);
  await stageText(page);
  const cases = [
    ['a report beside a photo', [textFile('a.ips', report), png(1)], 'MIXED_INPUT'],
    // The technician's page has no multi-log view to point to.
    ['two reports', [textFile('a.ips', report), textFile('b.ips', report)], 'ONE_LOG_AT_A_TIME'],
    ['seven photos', [1, 2, 3, 4, 5, 6, 7].map(png), 'INPUT_LIMIT'],
    ['one photo twice', [png(1), { ...png(1), name: 'again.png' }], 'DUPLICATE_INPUT'],
    ['a binary report', [bytesFile('binary.ips', [0x70, 0x01, 0x02, 0x03, 0x1b, 0x61])], 'FILE_TYPE'],
    ['invalid UTF-8', [bytesFile('broken.ips', [0x70, 0x61, 0xff, 0xfe, 0x6e, 0x69, 0xc3])], 'INPUT_ENCODING'],
  ];
  for (const [what, files, code] of cases) {
    await dropFiles(page, files);
    assert.equal(await inputError(page), VI[`in.error.${code}`], `${what}: ${await inputError(page)}`);
    assert.equal(await fieldText(page), report, `${what} keeps the input`);
    await page.click('[data-testid="input-mode-PASTE"]');
  }
  // The oversized file is refused before anything is sent.
  const before = commands.length;
  await dropFiles(page, [{ name: 'huge.ips', type: 'text/plain', size: 10 * 1024 * 1024 + 1 }]);
  assert.equal(await inputError(page), VI['in.error.INPUT_LIMIT']);
  assert.ok(!commands.slice(before).some((c) => c.body?.action === 'classify'), 'no classify for a file over 10 MiB');
  assert.equal(await fieldText(page), report);
  // And the next input works.
  await paste(page, await fixture('aop_panic.ips'));
  await page.waitForSelector('[data-testid="read-summary"][data-family="AOP"]');
});

test('a paste one byte over 2 MiB sends nothing and shows the size error', async () => {
  const { page, commands } = shared;
  const before = commands.length;
  const head = 'panic(cpu 0 caller 0x1): ';
  await paste(page, head + 'a'.repeat(2 * 1024 * 1024 + 1 - head.length));
  await page.waitForFunction(() => /2 MiB/.test(document.querySelector('.analysis-error')?.textContent ?? ''));
  await page.waitForTimeout(500);
  assert.ok(!commands.slice(before).some((c) => c.command === 'analyze_dorer_local'), 'no analysis request left the page');
  await paste(page, await fixture('aop_panic.ips'));
  await page.waitForSelector('[data-testid="read-summary"]');
});

test('a file name over 256 UTF-8 bytes is refused by the reader: error.parse and sync code F', async () => {
  const { page } = shared;
  const name = 'ạ'.repeat(100) + '.ips';
  await dropFiles(page, [textFile(name, await fixture('aop_panic.ips'))]);
  await page.waitForSelector('.analysis-error [role="alert"]');
  const sync = await page.evaluate(() => window.__events.filter(([n]) => n === 'vkr-sync-error').at(-1)?.[1]);
  assert.deepEqual(sync, { kind: 'PARSER', code: 'F' });
  assert.equal(await page.textContent('[data-testid="auto-reader-stage"]'), 'Không đọc được đầu vào; có thể thử lại');
  assert.match(await fieldText(page), /AOP PANIC/, 'the text stays');
});

test('a panic text holding markup is shown as text', async () => {
  const { page } = shared;
  await paste(page, 'panic(cpu 0 caller 0x1): <img src=x onerror="window.__injected=1"><b id="vkr-injected">bold</b>');
  await stageText(page);
  assert.equal(await page.evaluate(() => document.getElementById('vkr-injected') === null && window.__injected === undefined), true);
});

test('a screenshot drawn in the page goes to OCR; without the OCR service the photo stays', async () => {
  const { page } = shared;
  // What the running program answers for OCR decides which road this test checks.
  const probe = await page.evaluate(async (bundle) => {
    const bridge = await import(bundle);
    try {
      await bridge.callCommand('input_action', { action: 'ocr', data: { job_id: 'probe', base64: 'iVBORw0KGgo=', rotation: 0 } });
      return 'ANSWERED';
    } catch (error) {
      return String(error);
    }
  }, await pageBundle(page));
  const shot = await page.evaluate(async () => {
    const canvas = document.createElement('canvas');
    canvas.width = 1200;
    canvas.height = 220;
    const context = canvas.getContext('2d');
    context.fillStyle = '#fff';
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.fillStyle = '#000';
    context.font = '28px monospace';
    const lines = ['panic(cpu 0 caller 0xfffffff02b4c5d6e): AOP PANIC - pulse', 'product: iPhone13,2  os_version: iPhone OS 16.6 (20G75)', 'incident: 11223344-5566-4778-899A-ABBCCDDEEFF0'];
    lines.forEach((line, i) => context.fillText(line, 20, 50 + i * 60));
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let binary = '';
    for (const b of bytes) binary += String.fromCharCode(b);
    return btoa(binary);
  });
  await page.click('[data-testid="input-mode-IMAGE"]');
  await dropFiles(page, [{ name: 'screenshot.png', type: 'image/png', base64: shot }]);
  await page.waitForSelector('.photo-list li');
  if (probe === 'SERVICE_UNAVAILABLE') {
    assert.equal(await inputError(page), VI['in.error.GENERIC']);
    assert.equal(await page.$$eval('.photo-list li', (items) => items.length), 1, 'the photo stays');
  } else {
    await page.waitForSelector('[data-testid="read-summary"]', { timeout: 60_000 });
    const parse = await page.evaluate(() => window.__events.some(([n, d]) => n === 'vkr-reader-diagnostics' && d.action === 'parse_ocr'));
    assert.ok(parse, 'the photo text went to parse_ocr');
    // Nobody edited the text read from the photo.
    assert.ok(!(await page.textContent('.dorer-input-panel')).includes(VI['in.corrected']), 'an unedited photo text is not called edited');
  }
});

// ---- Owner mode ----

let ownerPage;

test('owner mode: a finding locates its evidence byte-exactly in the panic text', async () => {
  const { page } = ownerPage;
  await paste(page, await fixture('aop_panic.ips'));
  await stageText(page);
  await page.waitForSelector('[data-testid="read-summary"][data-readability="READABLE"]');
  await page.click('[data-testid="reader-expert"]');
  await page.click('[data-testid="finding-signature"]');
  assert.equal(await page.textContent('#pd-selected-evidence'), 'AOP PANIC');
  assert.match(await page.textContent('.selected-caption'), /signature · PARSED_DORER_STRING \d+–\d+/);
  await page.waitForSelector('[data-testid="smart-triage"] [data-testid="component-suggestions"][data-status="UNKNOWN"]', { state: 'attached' });
});

test('owner mode: the copied summary carries the reading without the raw log', async () => {
  const { page } = ownerPage;
  await page.click('[data-testid="reader-copy"]');
  await page.waitForFunction(() => document.querySelector('[data-testid="reader-message"]')?.textContent !== '');
  const copied = JSON.parse(await page.evaluate(() => navigator.clipboard.readText()));
  assert.deepEqual(
    { model: copied.model, ios: copied.ios, build: copied.build, family: copied.dorer_family, status: copied.evidence_status, cause: copied.hardware_root_cause },
    { model: 'iPhone13,2', ios: '16.6', build: '20G75', family: 'AOP', status: 'EXTRACTED_NOT_HARDWARE_VERIFIED', cause: null },
  );
  assert.ok(!JSON.stringify(copied).includes('Debugger message'), 'no raw log text');
  // The line still standing follows a change of language.
  await chooseLanguage(page, 'vi');
  assert.equal(await page.textContent('[data-testid="reader-message"]'), 'Đã sao chép tóm tắt; không kèm log gốc.');
  await chooseLanguage(page, 'en');
  assert.equal(await page.textContent('[data-testid="reader-message"]'), 'Summary copied; raw log excluded.');
});

test('owner mode: the expert block draws its findings, the device rows and the panic text when opened, and keeps them', async () => {
  const { page } = ownerPage;
  const block = '[data-testid="read-expert"]';
  assert.equal(await page.locator(`${block} .expert-row`).count(), 0);
  await page.click(`${block} > summary`);
  assert.equal(await page.locator(`${block} .expert-row`).count(), 6);
  assert.match(await page.textContent(`${block} [data-testid="dorer-evidence"]`), /AOP PANIC/);
  await page.click(`${block} > summary`);
  assert.equal(await page.getAttribute(block, 'open'), null);
  assert.equal(await page.locator(`${block} .expert-row`).count(), 6);
});

// Every rimmed card of the result, the expert view's too, shows its rim exactly once over
// its own border (see rimmedBoxes).
test('owner mode: every rimmed card of the result shows its rim exactly once, over its own border', async () => {
  const { page } = ownerPage;
  if ((await page.getAttribute('[data-testid="reader-expert"]', 'aria-pressed')) !== 'true') await page.click('[data-testid="reader-expert"]');
  await page.waitForSelector('[data-testid="reader-expert-view"]');
  const cards = await rimmedBoxes(page, '.result-section, .result-section *');
  assert.ok(cards.some((c) => c.box.startsWith('section.panel.result-section')), 'the result panel is one of them');
  assert.ok(cards.length >= 8, `the expert result's cards: ${cards.map((c) => c.box).join(', ')}`);
  assertRimsDrawnOnce(assert, cards);
});

test('owner mode: the suggested checks show without the development intake', async () => {
  const { page } = ownerPage;
  await page.click('[data-testid="reader-quick"]');
  await page.waitForSelector('[data-testid="quick-repair"][data-knowledge-status]');
  assert.equal(await page.$('[data-testid="qa-photo-import"]'), null);
  assert.equal(await page.$('[data-testid="qa-model-photo"]'), null);
});

test('owner mode: repair feedback is saved, refused with its code, listed and exported', async () => {
  const { page } = ownerPage;
  await page.click('[data-testid="repair-feedback"] > button');
  await page.click('[data-testid="feedback-save"]');
  await page.waitForFunction(() => document.querySelector('[data-testid="feedback-status"]')?.textContent === 'Saved locally; not sent to Owner.');
  assert.equal(await page.$$eval('[data-testid="feedback-table"] tbody tr', (rows) => rows.length), 1);
  assert.match(await page.textContent('[data-testid="feedback-context"]'), /^iPhone13,2 · AOP · SIG-/);
  await page.selectOption('[data-testid="feedback-operation"]', 'REPLACED');
  await page.click('[data-testid="feedback-save"]');
  await page.waitForFunction(() => document.querySelector('[data-testid="feedback-status"]')?.textContent === 'FEEDBACK_OUTCOME_CONFLICT');
  const download = page.waitForEvent('download');
  await page.click('[data-testid="feedback-export"]');
  const file = await download;
  assert.equal(file.suggestedFilename(), 'VKR_FEEDBACK_v1.json');
  const pack = JSON.parse(await readFile(await file.path(), 'utf8'));
  assert.equal(pack.schema_version, 1);
  assert.equal(pack.records.length, 1);
  await page.waitForFunction(() => /Owner receipt unconfirmed/.test(document.querySelector('[data-testid="feedback-status"]')?.textContent ?? ''));
  assert.match(await page.textContent('[data-testid="feedback-table"] tbody'), /EXPORTED_RECEIPT_UNCONFIRMED/);
});

test('owner mode: the import diagnostics file holds the journal and the runtime reply or its code', async () => {
  const { page } = ownerPage;
  const download = page.waitForEvent('download');
  await page.click('[data-testid="input-diagnostics-export"]');
  const file = await download;
  assert.equal(file.suggestedFilename(), 'VKR-Image-Import-Diagnostics.json');
  const document = JSON.parse(await readFile(await file.path(), 'utf8'));
  assert.equal(document.purpose, 'IMAGE_IMPORT_DIAGNOSTICS_006_1');
  assert.ok(Array.isArray(document.events));
  assert.ok(document.runtime.error_code === 'SERVICE_UNAVAILABLE' || document.runtime.error_code === undefined);
});

// The result read stays with its input until a new one is read, also while another page is
// shown: the report file made on the reports page carries it.
test('owner mode: the report file carries the input as given, and the result read of it', async () => {
  const { page } = ownerPage;
  await page.click('[data-nav="reports"]');
  const download = page.waitForEvent('download');
  await page.click('[data-testid="report-export"]');
  const file = await download;
  assert.equal(file.suggestedFilename(), 'Velkora-Dorer-report.json');
  const report = JSON.parse(await readFile(await file.path(), 'utf8'));
  assert.equal(report.product, 'Velkora Tessaro');
  assert.equal(report.originalFilename, null);
  assert.equal(report.inputProvenance.corrected_text, await fixture('aop_panic.ips'));
  assert.equal(report.inputProvenance.source_type, 'RAW_DORER_LOG');
  const given = await fixture('aop_panic.ips');
  assert.equal(report.parsed?.incident_id, JSON.parse(given.slice(0, given.indexOf('\n'))).incident_id, 'the result read stays when the page is left');
  assert.ok(Array.isArray(report.feedback));
  await page.click('[data-nav="analyze"]');
  await page.waitForSelector('[data-testid="read-summary"]');
});

test('owner mode: a suggested part shows its checked drawing', async () => {
  const { page } = ownerPage;
  const report = await readFile(new URL('../src/knowledge/fixtures/reports/aop-12-3.ips', import.meta.url), 'utf8');
  await paste(page, report);
  await page.waitForSelector('[data-testid="quick-repair"] [data-testid="triage-photo"][data-component-id="front_sensor_flex"][data-status="VKR_ILLUSTRATION"] img');
  const source = await page.getAttribute('[data-testid="triage-photo"] img', 'src');
  assert.match(source, /^blob:/, 'the drawing is shown from memory after its checks');
});

test('owner mode: a pasted WDT report cut off in its panic text shows model, iOS, build, family and the triage card in vi and en', async () => {
  const whole = await fixture('wdt_complete.ips');
  const report = whole.slice(0, whole.indexOf('Kernel version: Darwin') + 14);
  const shots = process.env.VKR_E2E_SHOTS;
  // The last language stays the owner page's own.
  for (const [lang, family, notInLog] of [
    ['vi', 'NHÓM DORER', VI['f.notInLog']],
    ['en', 'DORER FAMILY', 'Not in log'],
  ]) {
    const { page } = await samePage(ownerPage, lang);
    try {
      await paste(page, report);
      await stageText(page);
      await page.waitForSelector('[data-testid="read-summary"][data-readability="PARTIAL"]');
      assert.match(await page.getAttribute('[data-testid="read-summary"]', 'data-family'), /WATCHDOG/);
      assert.match(await page.textContent('[data-testid="quick-device"]'), /iPhone 7.* · iPhone9,1/);
      await page.click('[data-testid="reader-expert"]');
      const facts = await page.$$eval('[data-testid="device-card"] .fact-grid dd', (cells) => cells.map((cell) => cell.textContent));
      assert.deepEqual(facts, ['iPhone9,1', '15.8.3', '19H386']);
      assert.ok(!facts.includes(notInLog));
      assert.match(await page.textContent('[data-testid="device-card"] h3'), /iPhone 7/);
      const block = await page.textContent('.family-block');
      assert.ok(block.includes(family), block);
      assert.ok(block.includes(UNNAMED_WATCHDOG[lang]), block);
      // The triage card stands, with the review gate of a cut report.
      await page.waitForSelector('[data-testid="smart-triage"]');
      if (shots) await page.screenshot({ path: path.join(shots, `cut-wdt-owner-${lang}.png`), fullPage: true });
      await page.waitForSelector('[data-testid="input-classification"]');
      assert.equal((await page.textContent('[data-testid="input-classification"]')).trim(), lang === 'vi' ? VI['in.classification.FULL_LOG'] : 'Full Dorer log');
    } finally {
      await page.close();
    }
  }
});

// The owner reads every line of the suggestion, the reader's notes, the community records and
// the floating lookup in the page's language, whatever language the data and the back end
// write them in.
test('owner mode: the suggested checks, the reader\'s notes, the community records and the lookup read in the page\'s language', async () => {
  const VIETNAMESE_ONLY = /[ăâđêôơưĂÂĐÊÔƠƯàèìòùÀÈÌÒÙãĩõũÃĨÕŨýÝ\u1EA0-\u1EF9]/u;
  const CODE = /^[A-Z0-9_]+$/;
  const report = (name) => readFile(new URL(`../src/knowledge/fixtures/reports/${name}`, import.meta.url), 'utf8');
  const notesOf = async (page) => {
    if ((await page.getAttribute('[data-testid="reader-expert"]', 'aria-pressed')) !== 'true') await page.click('[data-testid="reader-expert"]');
    await page.waitForSelector('[data-testid="reader-expert-view"] .warning-list li');
    return page.$$eval('[data-testid="reader-expert-view"] .warning-list li', (items) => items.map((item) => item.textContent));
  };
  const excerpt = await report('thermal-mic2-excerpt.txt');
  // The last language stays the owner page's own.
  for (const lang of ['vi', 'en']) {
    const { page } = await samePage(ownerPage, lang);
    try {
      await paste(page, excerpt);
      await stageText(page);
      const notes = await notesOf(page);
      assert.ok(notes.some((note) => note.startsWith('PARTIAL_TEXT_FRAGMENT: ')), notes.join(' | '));
      for (const note of notes) {
        if (lang === 'vi') assert.ok(CODE.test(note) || VIETNAMESE_ONLY.test(note), `an English note on the Vietnamese page: ${note}`);
        else assert.ok(!VIETNAMESE_ONLY.test(note), `a Vietnamese note on the English page: ${note}`);
      }
      if (lang === 'vi') continue;

      // Two sensors of one flex: one record, so the panel names its suspects and steps.
      await paste(page, await report('thermal-mic2-12-1.ips'));
      await stageText(page);
      await page.click('[data-testid="reader-quick"]');
      await page.waitForSelector('[data-testid="quick-repair-steps"] li');
      assert.deepEqual(await page.$$eval('[data-testid="quick-repair-steps"] li', (items) => items.map((item) => item.textContent)), [
        'Inspect the model-compatible flex, sockets and contacts for damage or corrosion; confirm repair history.',
        'Compare a compatible known-good assembly when appropriate; keep required connections in place before retesting.',
      ]);
      const suspected = await page.$eval('[data-testid="quick-repair"]', (panel) => [...panel.querySelectorAll('p')].map((p) => p.textContent).find((line) => line.startsWith('Suspected: ')));
      assert.equal(suspected, 'Suspected: Microphone 2 on charging flex / Charging flex assembly');
      const panel = await page.$$eval('[data-testid="quick-repair"] :is(p, li)', (lines) => lines.map((line) => line.textContent));
      assert.deepEqual(panel.filter((line) => VIETNAMESE_ONLY.test(line)), []);

      // The expert view's community records, their evidence and provenance aside.
      await page.click('[data-testid="reader-expert"]');
      await page.waitForSelector('[data-testid="unified-community"] [data-source-record]');
      const records = await page.$$eval('[data-testid="unified-community"] > p, [data-testid="unified-community"] [data-source-record] > :is(p, ol, ul, div)', (lines) =>
        lines.map((line) => line.textContent),
      );
      assert.ok(records.some((line) => line.startsWith('Sources meeting the match conditions: ')), records.join(' | '));
      assert.deepEqual(records.filter((line) => VIETNAMESE_ONLY.test(line)), []);

      // The floating lookup's records, but for the signatures they were found by.
      await page.click('[data-testid="dorer-lookup-open"]');
      await page.fill('[data-testid="dorer-lookup-query"]', '0x400000');
      await page.waitForSelector('[data-testid="lookup-record"]');
      const lookup = await page.$$eval('[data-testid="lookup-record"]', (articles) =>
        articles.flatMap((article) =>
          [...article.querySelectorAll(':scope > header .fl-label, :scope > p, :scope > ol li, :scope > details > p')]
            .map((line) => line.textContent)
            .filter((line) => !line.startsWith('Source signatures:')),
        ),
      );
      assert.ok(lookup.some((line) => line.includes('· Unverified')), lookup.slice(0, 8).join(' | '));
      assert.deepEqual(lookup.filter((line) => VIETNAMESE_ONLY.test(line)), []);
      await page.click('[data-testid="dorer-lookup-close"]');
    } finally {
      await page.close();
    }
  }
});

// The SMC check's value sentence, which the back end writes in Vietnamese in its English title
// too, reads in English on the English page: the whole triage card does.
test('owner mode: the first safe check of an SMC report reads in English on the English page', async () => {
  const VIETNAMESE_ONLY = /[ăâđêôơưĂÂĐÊÔƠƯàèìòùÀÈÌÒÙãĩõũÃĨÕŨýÝ\u1EA0-\u1EF9]/u;
  const report = (name) => readFile(new URL(`../src/knowledge/fixtures/reports/${name}`, import.meta.url), 'utf8');
  const { page } = await samePage(ownerPage, 'en');
  try {
    for (const [name, sentence] of [
      ['smc-d73.ips', 'There are several values or a combined bitmask; no part may be inferred from the bits.'],
      ['smc-d28.ips', 'Sensor S value recorded: 0x400000 (a number only, not a part code).'],
    ]) {
      await paste(page, await report(name));
      await stageText(page);
      if ((await page.getAttribute('[data-testid="reader-expert"]', 'aria-pressed')) !== 'true') await page.click('[data-testid="reader-expert"]');
      await page.waitForFunction((wanted) => document.querySelector('[data-testid="smart-triage"]')?.textContent.includes(wanted), sentence);
      const card = await page.textContent('[data-testid="smart-triage"]');
      assert.ok(card.includes(`SMC signature recorded. ${sentence} Review original IPS`), card);
      assert.ok(!VIETNAMESE_ONLY.test(card), `${name}: ${card}`);
    }
  } finally {
    await page.close();
  }
});

// Last of the owner tests: it leaves another report on the owner's page.
test('owner mode: feedback names a suggested candidate, sealed with its catalog digest, and is saved', async () => {
  const { page } = ownerPage;
  await page.click('[data-nav="analyze"]');
  // An AOP report of an iPhone14,5 naming the i2cscm0 bus: two community records match it.
  const report = (await fixture('aop_panic.ips')).replace('"product": "iPhone13,2"', '"product": "iPhone14,5"').replace('AOP PANIC - pulse pearl', 'AOP PANIC - i2cscm0 pulse pearl');
  await paste(page, report);
  await stageText(page);
  await page.waitForSelector('[data-testid="read-summary"][data-readability="READABLE"]');
  if (!(await page.$('[data-testid="feedback-save"]'))) await page.click('[data-testid="repair-feedback"] > button');
  await page.waitForSelector('[data-testid="feedback-candidate"]');
  const offered = await page.$$eval('[data-testid="feedback-candidate"] option', (options) => options.map((o) => o.value).filter(Boolean));
  assert.ok(offered.includes('VKR-R09-028:0'), offered.join(' '));
  await page.selectOption('[data-testid="feedback-candidate"]', 'VKR-R09-028:0');
  await page.click('[data-testid="feedback-save"]');
  await page.waitForFunction(() => document.querySelector('[data-testid="feedback-status"]')?.textContent === 'Saved locally; not sent to Owner.');
  // The English page reads the catalog's Vietnamese target in English.
  assert.match(await page.textContent('[data-testid="feedback-table"] tbody'), /VKR-R09-028: Earpiece flex \/ front sensor assembly/);
});

await runTests(tests, {
  setup: async () => {
    [technician, owner] = await Promise.all([startProgramWith(program), startProgramWith(program, { ownerMode: true })]);
    shared = await openPage(technician, 'vi');
    ownerPage = await openPage(owner, 'en', { permissions: ['clipboard-read', 'clipboard-write'] });
  },
  teardown: async () => {
    await shared?.close();
    await ownerPage?.close();
    await technician?.stop();
    await owner?.stop();
  },
});
