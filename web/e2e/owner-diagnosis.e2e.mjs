// The owner's diagnosis pages in Chromium against the real program in owner mode: the fast
// diagnosis page and its session flow on the program's fast service, the knowledge workspace
// and the guided measurement against the real atlas store, the step-by-step workflow and the
// research registry on their own services, and the atlas page's two workspaces.
//   node e2e/owner-diagnosis.e2e.mjs PROGRAM
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chooseLanguage, newProfileContext, reloadWithStorage, runTests, setLanguage, startProgramWith, testList } from './harness.mjs';

const program = process.argv[2];
const here = path.dirname(fileURLToPath(import.meta.url));
const VIEWPORT = { viewport: { width: 1150, height: 780 } };
const GENERIC_OWNER = 'The operation failed. Review the input and evidence, then retry.';

const { tests, test } = testList();
let owner;
let profile;
let page;
let sent = [];
let received = [];
const replyOf = (command, action) => received.filter((r) => r.command === command && r.action === action).map((r) => r.reply);
const sentOf = (command, action) => sent.filter((s) => s.command === command && (action === undefined || s.body?.action === action || s.body?.request?.action === action));
const fast = (selector) => `[data-testid="fast-diagnosis"] ${selector}`;
const report = async (name) => readFile(path.join(here, '../../prototype-core/src/reader_analysis/testdata', name), 'utf8');

// A small full report of the given model, in the two-object form.
const panicOf = (model) =>
  '{"bug_type":"210","timestamp":"2024-05-01 10:00:00.00 +0700","os_version":"iPhone OS 16.1.1 (20B101)","incident_id":"5E0A6B8C"}\n' +
  `{"product":"${model}","crashReporterKey":"3f1c9e0a","panicString":"panic(cpu 0 caller 0x1): SMC PANIC - ASSERTION on I2C bus\\n"}`;

// With VKR_E2E_SHOTS set to a folder, the views named in the closing checks are shot in
// English and Vietnamese (switched through the language menu and back).
async function shoot(name) {
  const folder = process.env.VKR_E2E_SHOTS;
  if (!folder) return;
  await page.screenshot({ path: path.join(folder, `${name}-en.png`) });
  await chooseLanguage(page, 'vi');
  await page.screenshot({ path: path.join(folder, `${name}-vi.png`) });
  await chooseLanguage(page, 'en');
}

// With VKR_E2E_SHOTS set, the view at 1366 × 768 in both themes and both languages:
// NAME-THEME-LANG.png.
async function shootThemes(name) {
  if (!process.env.VKR_E2E_SHOTS) return;
  await page.setViewportSize({ width: 1366, height: 768 });
  // Its top below the sticky navigation bar.
  await page.locator('[data-testid="workflow-session"]').evaluate((e) => {
    e.scrollIntoView({ block: 'start' });
    window.scrollBy(0, -170);
  });
  for (const theme of ['light', 'dark']) {
    await page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
    await shoot(`${name}-${theme}`);
  }
  await page.setViewportSize(VIEWPORT.viewport);
}

// A preview folds the input away; the technician opens it again to keep typing.
async function openInput() {
  if (!(await page.$eval(fast('details.fast-input'), (d) => d.open))) await page.click(fast('details.fast-input > summary'));
}

// Waits until the page has had one more reply to the owner action than before.
async function afterReply(action, run) {
  const before = replyOf('prototype_dispatch', action).length;
  await run();
  for (let i = 0; i < 200 && replyOf('prototype_dispatch', action).length <= before; i++) await page.waitForTimeout(50);
  assert.ok(replyOf('prototype_dispatch', action).length > before, `a reply to ${action}`);
  await page.waitForTimeout(100);
}

async function go(nav) {
  await page.click(`[data-nav="${nav}"]`);
}

// Calls a command from inside the page, with its session, as the page would.
async function dispatch(action, data) {
  return page.evaluate(
    async ([a, d]) => {
      const response = await fetch('/__vkr/invoke/prototype_dispatch', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ request: { action: a, data: d } }),
      });
      return response.json();
    },
    [action, data],
  );
}
async function value(action, data) {
  const reply = await dispatch(action, data);
  assert.equal(reply.ok, true, `${action}: ${JSON.stringify(reply)}`);
  return reply.value;
}

test('fast diagnosis: typing previews once after the pause, and a failed call keeps the text', async () => {
  await go('guided');
  await page.waitForSelector(fast('[data-testid="fast-raw"]'));
  const text = await report('aop_panic.ips');
  await page.fill(fast('[data-testid="fast-raw"]'), text);
  await page.waitForSelector(fast('[data-testid="fast-result"]'));
  const before = sentOf('fast_action', 'fast_preview').length;
  await openInput();
  await page.type(fast('[data-testid="fast-raw"]'), 'abcde', { delay: 40 });
  await page.waitForTimeout(700);
  const previews = sentOf('fast_action', 'fast_preview').slice(before);
  assert.equal(previews.length, 1);
  assert.equal(previews[0].body.adminToken, null);
  assert.equal(previews[0].body.data.raw_text, `${text}abcde`);
  assert.equal(previews[0].body.data.revision, null);
  assert.equal(await page.getAttribute(fast('[data-testid="fast-result"]'), 'data-session'), '');
  // The call cannot reach the program: the page says that the program is not running, never
  // that the input is at fault, and what was typed stays.
  await page.route('**/__vkr/invoke/fast_action', (route) => route.abort());
  try {
    await openInput();
    await page.type(fast('[data-testid="fast-raw"]'), 'f');
    await page.waitForSelector(fast('[data-testid="fast-error"]'));
    assert.equal(await page.textContent(fast('[data-testid="fast-error"]')), 'Not running — start Velkora Tessaro again');
    assert.equal(await page.inputValue(fast('[data-testid="fast-raw"]')), `${text}abcdef`);
  } finally {
    await page.unroute('**/__vkr/invoke/fast_action');
  }
  await page.click(fast('[data-testid="fast-new"]'));
});

test('fast diagnosis: a preview folding the input keeps the field\'s caret, and text selected elsewhere stays selected', async () => {
  await go('guided');
  const field = fast('[data-testid="fast-raw"]');
  const folded = () => page.waitForFunction((selector) => !document.querySelector(selector).open, fast('details.fast-input'));
  await page.waitForSelector(field);
  await openInput();
  const text = await report('aop_panic.ips');
  const before = sentOf('fast_action', 'fast_preview').length;
  // The technician pastes, then puts the caret back on a part of the text; the preview folds
  // the input while the field still has the focus.
  await page.fill(field, text);
  await page.$eval(field, (area) => area.setSelectionRange(12, 40));
  await folded();
  assert.equal(sentOf('fast_action', 'fast_preview').length, before + 1);
  await page.waitForTimeout(200);
  await openInput();
  await page.focus(field);
  assert.deepEqual(await page.$eval(field, (area) => [area.selectionStart, area.selectionEnd]), [12, 40]);
  // Text selected in the result stays selected when the input folds (as when a preview's
  // reply comes in while the technician reads the result).
  const panic = await page.$eval(fast('[data-testid="fast-panic"]'), (pre) => {
    const range = document.createRange();
    range.selectNodeContents(pre);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    return pre.textContent;
  });
  assert.notEqual(panic, '');
  await page.$eval(fast('details.fast-input'), (details) => {
    details.open = false;
  });
  await folded();
  await page.waitForTimeout(200);
  assert.equal(await page.evaluate(() => getSelection().toString()), panic);
  await page.click(fast('[data-testid="fast-new"]'));
});

test('fast diagnosis: a session is started, worked, stopped, resumed, restored and corrected', async () => {
  page.once('dialog', (dialog) => dialog.accept());
  await page.click(fast('[data-testid="fast-new"]')).catch(() => {});
  try {
    // Markup in the report's panic text is shown as text.
    const text = (await report('i2c_panic.ips')).replace('for device audio-speaker', 'for device <b>audio</b>');
    await page.fill(fast('[data-testid="fast-raw"]'), text);
    await page.waitForSelector(fast('[data-testid="fast-result"]'));
    assert.equal(await page.getAttribute(fast('[data-testid="fast-result"]'), 'data-session'), '');
    assert.match(await page.textContent(fast('[data-testid="fast-panic"]')), /^panic\(cpu 1 caller 0xfffffff01e6f7a8b\): i2c2::_checkBusStatus .* for device <b>audio<\/b>, /);
    assert.ok((await page.locator(fast('[data-testid^="fast-hypothesis-"]')).count()) > 0);
    const order = sent.length;
    await page.click(fast('[data-testid="fast-observed"]'));
    await page.waitForSelector(fast('[data-testid="fast-form"]'));
    const names = sent.slice(order).filter((s) => s.command !== 'updater_action').map((s) => (s.command === 'fast_action' ? s.body.action : `${s.command}:${s.body.action}`));
    assert.deepEqual(names.filter((n) => n !== 'fast_preview'), ['input_action:save', 'fast_start', 'fast_list', 'fast_issue']);
    // The real input store kept the bundle the session names.
    const save = sentOf('input_action', 'save').at(-1);
    assert.equal(save.body.data.corrected_text, await page.inputValue(fast('[data-testid="fast-raw"]')));
    assert.equal(await page.isDisabled(fast('[data-testid="fast-raw"]')), true);
    await page.fill(fast('[data-testid="fast-note"]'), 'Port clean <script>x</script>');
    await page.selectOption(fast('[data-testid="fast-outcome"]'), 'ABSENT');
    await page.click(fast('[data-testid="fast-submit"]'));
    await page.waitForSelector(fast('[data-testid="fast-history"]'), { state: 'attached' });
    const submitted = sentOf('fast_action', 'fast_submit').at(-1).body.data;
    assert.equal(submitted.envelope.test_execution_id, replyOf('fast_action', 'fast_issue').at(-1).value.pending.id);
    assert.equal(submitted.result, 'ABSENT');
    assert.match(await page.textContent(fast('[data-testid="fast-history"]')), /Port clean <script>x<\/script>/);
    // Skip issues a test first and skips with the revision it returned.
    const revision = Number(await page.getAttribute(fast('[data-testid="fast-result"]'), 'data-revision'));
    // The same check comes again: repeating it needs a reason.
    await page.fill(fast('[data-testid="fast-retry-reason"]'), 'asked again <u>why</u>');
    await page.click(fast('[data-testid="fast-skip"]'));
    await page.waitForFunction((r) => document.querySelector('[data-testid="fast-result"]')?.getAttribute('data-revision') === String(r + 2), revision);
    assert.equal(sentOf('fast_action', 'fast_skip').at(-1).body.data.expected_revision, revision + 1);
    await page.click(fast('[data-testid="fast-finish"]'));
    await page.waitForFunction(() => document.querySelector('[data-testid="fast-finish"]')?.textContent === 'Resume session');
    assert.equal(await page.locator(fast('[data-testid="fast-observed"]')).count(), 0);
    await page.click(fast('[data-testid="fast-finish"]'));
    await page.waitForSelector(fast('[data-testid="fast-observed"]'));
    // A reload opens the stored session again.
    const id = await page.getAttribute(fast('[data-testid="fast-result"]'), 'data-session');
    assert.equal(await page.evaluate(() => localStorage.getItem('vkr14.session')), id);
    await page.reload();
    await go('guided');
    await page.waitForFunction((sid) => document.querySelector('[data-testid="fast-result"]')?.getAttribute('data-session') === sid, id);
    assert.equal(await page.inputValue(fast('[data-testid="fast-sessions"]')), id);
    // A correction pauses the session.
    await page.click(fast('summary:has-text("History")'));
    page.once('dialog', (dialog) => dialog.accept('Wrong port noted <i>x</i>'));
    await page.click(fast('[data-testid="input-correction"]'));
    await page.waitForFunction(() => document.querySelector('[data-testid="fast-finish"]')?.textContent === 'Resume session');
    assert.equal(sentOf('input_action', 'correction').at(-1).body.data.note, 'Wrong port noted <i>x</i>');
    assert.equal(await page.locator(fast('[data-testid="fast-skip"]')).count(), 0);
    // It stays waiting for the manual review the correction asked for.
    await page.waitForSelector(fast('p:has-text("A correction was requested; this session waits for manual review.")'));

    // The expert panel: a board proposal, a post-repair note, the export read back.
    await page.click(fast('[data-testid="fast-expert"]'));
    await page.waitForSelector(fast('[data-testid="fast-expert-panel"]'));
    assert.equal(await page.inputValue(fast('[data-testid="fast-board-model"]')), 'iPhone10,6');
    await page.fill(fast('[data-testid="fast-board-damage"]'), 'corrosion <b>near</b> U2');
    await page.click(fast('[data-testid="fast-board-assess"]'));
    await page.waitForSelector(fast('[data-testid="fast-board-result"]'));
    assert.equal(await page.textContent(fast('[data-testid="fast-board-result"]')), 'No approved mapping or intervention · Board section unresolved; L3/L4 locked');
    const proposal = sentOf('fast_action', 'fast_record_note').at(-1).body.data;
    assert.equal(proposal.kind, 'BOARD_PROPOSAL');
    assert.equal(JSON.parse(proposal.note).reported.damage, 'corrosion <b>near</b> U2');
    assert.equal(await page.isDisabled(fast('[data-testid="fast-feedback-save"]')), true);
    await page.fill(fast('[data-testid="input-feedback-outcome"]'), 'charges again');
    await page.click(fast('[data-testid="fast-feedback-save"]'));
    await page.waitForSelector(fast('p:has-text("Saved as unverified research; nothing uploaded.")'));
    const feedback = sentOf('fast_action', 'fast_record_note').at(-1).body.data;
    assert.equal(feedback.kind, undefined);
    // The model is the session's device facts as the program read them.
    const { model, ...rest } = JSON.parse(feedback.note);
    assert.equal(model.model_identifier, 'iPhone10,6');
    assert.equal(model.commercial_model_name, 'iPhone X (GSM)');
    assert.deepEqual(rest, {
      schema_version: 1,
      dorer_session_ref: id,
      tests_session_ref: id,
      reported: { cause: '', action: '', outcome: 'charges again', recurrence: '' },
      note: '',
      verification: 'UNVERIFIED',
      consent_to_upload: false,
    });
    const [download] = await Promise.all([page.waitForEvent('download'), page.click(fast('[data-testid="fast-export"]'))]);
    assert.equal(download.suggestedFilename(), 'Velkora-diagnostic-session.json');
    const exported = JSON.parse(await readFile(await download.path(), 'utf8'));
    assert.equal(exported.session_id, id);
    assert.equal(exported.research_notes.length, 2);
    await page.locator(fast('[data-testid="fast-result"]')).evaluate((e) => e.scrollIntoView({ block: 'start' }));
    await shoot('fast-expert');
    // The atlas button opens the atlas page for the session's model.
    await page.click(fast('[data-testid="fast-atlas"]'));
    await page.waitForSelector('[data-testid="manual-atlas"]:not([hidden])');
    assert.equal(await page.evaluate(() => localStorage.getItem('vkr14.atlas.model')), 'iPhone10,6');
  } finally {
    await page.evaluate(() => localStorage.removeItem('vkr14.session'));
  }
});

test('knowledge: files and a paste are analysed into artifacts, groups, copied terms and the export', async () => {
  await page.reload();
  await go('knowledge');
  await page.waitForSelector('[data-testid="knowledge-pane"]');
  // Page limits first: 33 files, then invalid UTF-8; nothing is added.
  const files = Array.from({ length: 33 }, (_, i) => ({ name: `r${i}.ips`, mimeType: 'text/plain', buffer: Buffer.from('x') }));
  await page.setInputFiles('[data-testid="batch-files"]', files);
  await page.waitForSelector('[data-testid="prototype-error"]');
  assert.match(await page.textContent('[data-testid="prototype-error"]'), /^Up to 32 files/);
  await page.setInputFiles('[data-testid="batch-files"]', [{ name: 'bad.ips', mimeType: 'text/plain', buffer: Buffer.from([0x70, 0xff]) }]);
  await page.waitForSelector('[data-testid="prototype-error"]');
  assert.match(await page.textContent('[data-testid="batch-count"]'), /: 0$/);
  const bom = Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from(await report('aop_panic.ips'))]);
  await page.setInputFiles('[data-testid="batch-files"]', [
    { name: 'aop.ips', mimeType: 'text/plain', buffer: bom },
    { name: 'i2c.ips', mimeType: 'text/plain', buffer: Buffer.from(await report('i2c_panic.ips')) },
  ]);
  await page.waitForFunction(() => /: 2$/.test(document.querySelector('[data-testid="batch-count"]')?.textContent ?? ''));
  await page.fill('[data-testid="batch-filename"]', '');
  await page.fill('[data-testid="batch-paste"]', await report('watchdog_thermal.ips'));
  await page.click('[data-testid="batch-add-paste"]');
  assert.deepEqual(await page.locator('[data-testid="batch-inputs"] li').allTextContents(), ['aop.ips', 'i2c.ips', 'pasted-log.txt']);
  await page.click('[data-testid="batch-analyze"]');
  await page.waitForSelector('[data-testid="batch-groups"]');
  await page.waitForSelector('[data-testid="knowledge-artifact"]');
  assert.equal(sentOf('prototype_dispatch', 'analyze_batch').at(-1).body.request.data.inputs[0].raw_text.charCodeAt(0), '{'.charCodeAt(0));
  assert.ok((await page.locator('[data-testid="knowledge-report"] option').count()) >= 4);
  const dorer = await page.textContent('[data-testid="knowledge-dorer"]');
  assert.match(dorer, /panic/i);
  const terms = await page.textContent('[data-testid="knowledge-terms"]');
  if (!(await page.isDisabled('[data-testid="knowledge-copy"]'))) {
    await profile.context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await page.click('[data-testid="knowledge-copy"]');
    await page.waitForSelector('.notice');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), terms.split(' · ').join(' '));
  }
  await page.locator('[data-testid="knowledge-pane"]').evaluate((e) => e.scrollIntoView({ block: 'start' }));
  await shoot('knowledge');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('[data-testid="prototype-export"]')]);
  assert.equal(download.suggestedFilename(), 'Velkora-Dorer-report.json');
  const exported = JSON.parse(await readFile(await download.path(), 'utf8'));
  assert.equal(exported.batch.observations.length, 3);
  assert.equal(exported.repair_verified, false);
  assert.equal(exported.inventory.artifacts.length, 3);
});

test('guided measurement: a point made ready, a refused step, then every stage to the recorded outcome', async () => {
  const source = (await value('create_source', { title: 'Bench', locator: 'shelf', author: 'Minh', rights_basis: 'OWN_PHOTO', rights_declared: true, rights_evidence: 'own camera' })).id;
  const board = (await value('create_board', { source_id: source, model: 'iPhone14,2', board_code: '820-02652', revision: 'A' })).id;
  const png = await page.evaluate(() => {
    const canvas = document.createElement('canvas');
    canvas.width = 64;
    canvas.height = 48;
    const c = canvas.getContext('2d');
    c.fillStyle = '#2a6';
    c.fillRect(0, 0, 64, 48);
    return canvas.toDataURL('image/png').split(',')[1];
  });
  const asset = (await value('import_asset', { board_id: board, side: 'front', base64: png })).id;
  const text = (key) => ({ vi: `vi ${key}`, en: `en ${key} <b>x</b>` });
  const guide = Object.fromEntries(
    ['title', 'objective', 'black_position', 'red_position', 'meter_setting', 'safety', 'mistakes', 'before', 'after', 'meaning', 'symptom_source', 'phone_condition', 'pass_branch', 'fail_branch'].map((k) => [k, text(k)]),
  );
  Object.assign(guide, { tool: 'DIGITAL_MULTIMETER', tool_model: 'Fluke 17B+', provenance: 'bench notes', black_x: 0.1, black_y: 0.2, red_x: 0.3, red_y: 1 });
  const point = (await value('create_point', { asset_id: asset, x: 0.5, y: 0.25, expected_low: 0.3, expected_high: 0.7, method: 'DIODE', net: 'PP_VDD_MAIN', condition: 'off', unit: 'V', pass_branch: 'check PMIC', fail_branch: 'replace filter', author: 'Minh', evidence_ref: 'photo 12', guide })).id;
  await value('review_source', { source_id: source, reviewer: 'Lan', approved: true, rights_checked: true, evidence_ref: 'licence' });
  const reportSha = (await value('analyze_batch', { inputs: [{ filename: 'pro.ips', raw_text: panicOf('iPhone14,2') }] })).observations[0].sha256;
  await value('review_point', { point_id: point, reviewer: 'Lan', approved: true, evidence_ref: 'bench', guide_checked: true, model: 'iPhone14,2', board_code: '820-02652', revision: 'A', point_identity_checked: true, condition_confirmed: true, unit: 'V', method: 'DIODE', reference_measurement: 0.5 });

  await go('guided');
  await page.click('[data-testid="prototype-workspace"] summary');
  await page.click('[data-testid="prototype-refresh"]');
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="guided-point"] option').length === 2);
  await page.selectOption('[data-testid="guided-point"]', point);
  await page.waitForSelector('[data-testid="guided-start"]');
  assert.equal(await page.isDisabled('[data-testid="guided-start"] button'), true);
  await page.selectOption('[data-testid="guided-report"]', reportSha);
  await page.fill('[data-testid="guided-start"] input[name="model"]', 'iPhone14,2');
  await page.fill('[data-testid="guided-start"] input[name="board_code"]', '820-02652');
  await page.fill('[data-testid="guided-start"] input[name="revision"]', 'A');
  await page.click('[data-testid="guided-start"] button');
  await page.waitForSelector('[data-testid="guided-session"][data-stage="PREPARE"]');
  await page.waitForSelector('[data-testid="guided-session"] img[alt="Zoomed view"], [data-testid="guided-session"] img');
  // One box left unticked: refused, the stage stays.
  for (const name of ['safety_checked', 'probes_checked', 'tool_checked']) await page.check(`[data-testid="guided-prepare"] input[name="${name}"]`);
  await page.click('[data-testid="guided-prepare"] button');
  await page.waitForSelector('[data-testid="guided-error"]');
  assert.equal(await page.textContent('[data-testid="guided-error"]'), 'Required checklist confirmations are missing.');
  assert.equal(sentOf('prototype_dispatch', 'guided_prepare').at(-1).body.request.data.before_checked, false);
  await page.check('[data-testid="guided-prepare"] input[name="before_checked"]');
  await page.click('[data-testid="guided-prepare"] button');
  await page.waitForSelector('[data-testid="guided-session"][data-stage="MEASURE"]');
  await page.fill('[data-testid="guided-measure"] input[name="actual_value"]', '0.9');
  await page.fill('[data-testid="guided-measure"] input[name="unit"]', 'V');
  await page.fill('[data-testid="guided-measure"] input[name="observer"]', 'Tuan');
  await page.fill('[data-testid="guided-measure"] input[name="evidence_ref"]', 'r2');
  await page.check('[data-testid="guided-measure"] input[name="condition_confirmed"]');
  await page.click('[data-testid="guided-measure"] button');
  await page.waitForSelector('[data-testid="guided-session"][data-stage="AFTER"]');
  assert.equal(sentOf('prototype_dispatch', 'guided_measure').at(-1).body.request.data.actual_value, 0.9);
  await page.locator('[data-testid="guided-session"]').evaluate((e) => e.scrollIntoView({ block: 'start' }));
  await shoot('guided');
  await page.check('[data-testid="guided-finish"] input[name="after_checked"]');
  await page.selectOption('[data-testid="guided-finish"] select[name="outcome_status"]', 'REPORTED_FIXED');
  await page.fill('[data-testid="guided-finish"] input[name="outcome_note"]', 'filter replaced');
  await page.click('[data-testid="guided-finish"] button');
  await page.waitForSelector('[data-testid="guided-session"][data-stage="RECORDED"]');
  assert.match(await page.textContent('[data-testid="guided-session"] h3'), /Recorded; repair success unverified/);
  const before = sentOf('prototype_dispatch').length;
  await page.click('[data-testid="guided-reset"]');
  await page.waitForSelector('[data-testid="guided-start"]');
  assert.equal(sentOf('prototype_dispatch').length, before);
  assert.equal(await page.inputValue('[data-testid="guided-point"]'), point);
});

test('workflow: typed text with no session reaches the release guard', async () => {
  await page.reload();
  await go('guided');
  await page.click('details.previous-workflow > summary');
  await page.waitForSelector('[data-testid="workflow-raw"]');
  // The first showing lists the saved sessions: there are none, and nothing failed.
  await page.waitForFunction(() => !document.querySelector('[data-testid="workflow-refresh"]')?.disabled);
  assert.equal(await page.$('[data-testid="workflow-error"]'), null);
  // The release panel asks the updater's guard with the workflow's unsaved text.
  const guarded = page.waitForRequest((request) => /\/__vkr\/invoke\/updater_action$/.test(request.url()) && request.postDataJSON()?.action === 'guard' && request.postDataJSON().data?.dirty === true);
  await page.fill('[data-testid="workflow-raw"]', 'panic text being typed');
  await go('settings');
  await guarded;
});

test('workflow: a pasted report becomes a session; a check is issued, answered, suspended, resumed and audited', async () => {
  await page.reload();
  await go('guided');
  await page.click('details.previous-workflow > summary');
  await page.waitForSelector('[data-testid="workflow-raw"]');
  // A text of two reports is parsed as none of them: the facts say so where the panic text
  // would stand.
  const second = panicOf('iPhone14,2').replace('5E0A6B8C', '7C2E9A41').replace('10:00:00', '21:40:00').replace('cpu 0', 'cpu 4');
  await page.fill('[data-testid="workflow-raw"]', `${panicOf('iPhone14,2')}\n${second}`);
  await page.click('[data-testid="workflow-parse"]');
  await page.waitForSelector('[data-testid="workflow-several-reports"]');
  assert.equal(await page.textContent('[data-testid="workflow-several-reports"]'), 'This text holds more than one Dorer log — paste one log at a time.');
  assert.equal(await page.$('[data-testid="workflow-panic"]'), null);
  await page.fill('[data-testid="workflow-raw"]', panicOf('iPhone14,2'));
  await page.click('[data-testid="workflow-parse"]');
  await page.waitForSelector('[data-testid="workflow-model"]');
  await page.waitForSelector('[data-testid="workflow-panic"]');
  assert.equal(await page.inputValue('[data-testid="workflow-model"]'), 'iPhone14,2');
  assert.equal(await page.isDisabled('[data-testid="workflow-create"]'), true);
  await page.check('[data-testid="workflow-identity"]');
  await page.click('[data-testid="workflow-create"]');
  await page.waitForSelector('[data-testid="workflow-session"][data-state="HYPOTHESIS_SET_ACTIVE"]');
  const created = replyOf('prototype_dispatch', 'workflow_create').at(-1).value;
  assert.equal(created.evidence_level, 'RAW_FACT');
  assert.equal(await page.getAttribute('[data-testid="workflow-session"]', 'data-revision'), '0');
  assert.match(await page.textContent('[data-testid="status-H_IDENTITY"]'), /ACTIVE/);
  // The session is saved and listed, and its id kept for the next visit.
  await page.waitForFunction(
    (id) => [...document.querySelectorAll('[data-testid="workflow-sessions"] option')].some((o) => o.value === id),
    created.session_id,
  );
  assert.equal(await page.evaluate(() => localStorage.getItem('vkr.dorer.workflow.session')), created.session_id);

  await page.click('[data-testid="workflow-next"]');
  await page.waitForSelector('[data-testid="workflow-session"][data-state="AWAITING_USER_RESULT"]');
  await page.waitForSelector('[data-testid="workflow-result-form"]');
  await page.fill('[data-testid="workflow-observation"]', 'Settings > About shows iPhone14,2 <b>as in the log</b>');
  await page.selectOption('[data-testid="workflow-result"]', 'PRESENT');
  await page.check('[data-testid="workflow-conditions"]');
  await page.click('[data-testid="workflow-submit"]');
  await page.waitForSelector('[data-testid="workflow-history"]');
  assert.match(await page.textContent('[data-testid="workflow-history"]'), /Settings > About shows iPhone14,2 <b>as in the log<\/b>/);
  assert.match(await page.textContent('[data-testid="status-H_IDENTITY"]'), /SUPPORTED/);
  const submitted = sentOf('prototype_dispatch', 'workflow_submit').at(-1).body.request.data;
  assert.equal(submitted.envelope.test_execution_id, replyOf('prototype_dispatch', 'workflow_issue').at(-1).value.pending.id);

  await page.click('[data-testid="workflow-suspend"]');
  await page.waitForSelector('[data-testid="workflow-session"][data-state="SESSION_SUSPENDED"]');
  // Suspended, the session offers resume in place of suspend.
  assert.equal(await page.$('[data-testid="workflow-suspend"]'), null);
  await page.click('[data-testid="workflow-resume"]');
  await page.waitForSelector('[data-testid="workflow-session"]:not([data-state="SESSION_SUSPENDED"])');
  await page.click('[data-testid="workflow-next"]');
  await page.waitForSelector('[data-testid="workflow-session"][data-state="AWAITING_USER_RESULT"]');
  page.once('dialog', (dialog) => dialog.accept());
  await page.click('[data-testid="workflow-decline"]');
  await page.waitForSelector('[data-testid="workflow-next"]');

  // A request sent with an old revision is refused and nothing changes.
  const stale = await dispatch('workflow_suspend', { session_id: created.session_id, expected_revision: 0 });
  assert.deepEqual(stale, { ok: false, error: 'STALE_SESSION_REVISION' });

  await page.click('[data-testid="workflow-audit"]');
  await page.waitForSelector('[data-testid="workflow-admin"] h4');
  const trail = await page.locator('[data-testid="workflow-admin"] summary code').allTextContents();
  for (const event of ['SESSION_CREATED', 'TEST_ISSUED', 'EVIDENCE_ACCEPTED', 'SESSION_SUSPENDED', 'SESSION_RESUMED', 'TEST_DECLINED']) {
    assert.ok(trail.includes(event), `${event} in ${trail}`);
  }
  await page.locator('[data-testid="workflow-session"]').evaluate((e) => e.scrollIntoView({ block: 'start' }));
  await shoot('workflow');

  // A new visit finds the session again from the stored id.
  await page.reload();
  await go('guided');
  await page.click('details.previous-workflow > summary');
  await page.waitForSelector(`[data-testid="workflow-session"][data-session="${created.session_id}"]`);
});

test('workflow: a session held at insufficient evidence stays there through suspend and resume, with no next check', async () => {
  await page.reload();
  await go('guided');
  await page.click('details.previous-workflow > summary');
  await page.waitForSelector('[data-testid="workflow-session"]');
  await page.selectOption('[data-testid="workflow-sessions"]', '');
  await page.waitForSelector('[data-testid="workflow-raw"]');
  // Another analyser's output is no original log: no check can ever be issued for it.
  await page.selectOption('[data-testid="workflow-source"]', 'THIRD_PARTY_ANALYZER_OUTPUT');
  await page.fill('[data-testid="workflow-raw"]', panicOf('iPhone14,2'));
  await page.click('[data-testid="workflow-parse"]');
  await page.waitForSelector('[data-testid="workflow-model"]');
  await page.check('[data-testid="workflow-identity"]');
  await page.click('[data-testid="workflow-create"]');
  const held = '[data-testid="workflow-session"][data-state="INSUFFICIENT_EVIDENCE"]';
  await page.waitForSelector(held);
  const sessionId = await page.getAttribute(held, 'data-session');
  assert.equal(await page.isDisabled('[data-testid="workflow-next"]'), true);

  await page.click('[data-testid="workflow-suspend"]');
  await page.waitForSelector('[data-testid="workflow-session"][data-state="SESSION_SUSPENDED"]');
  await afterReply('workflow_resume', () => page.click('[data-testid="workflow-resume"]'));
  const resumed = replyOf('prototype_dispatch', 'workflow_resume').at(-1).value;
  assert.equal(resumed.state, 'INSUFFICIENT_EVIDENCE', 'the engine holds the session where it was');
  await page.waitForSelector(held);
  assert.equal(await page.textContent('[data-testid="workflow-session"] .badge'), 'Insufficient evidence');
  assert.equal(await page.isDisabled('[data-testid="workflow-next"]'), true);
  // What the page shows is what the engine keeps.
  assert.equal((await value('workflow_get', { session_id: sessionId })).state, 'INSUFFICIENT_EVIDENCE');
  await shootThemes('workflow-held-after-resume');
});

test('research: the known batch is imported once, searched and a candidate reviewed', async () => {
  await page.reload();
  await go('research');
  await page.waitForFunction(() => document.querySelector('[data-testid="research-count-case_candidates"]')?.textContent === '0');
  assert.equal(await page.$('[data-testid="research-error"]'), null);
  await afterReply('research_search', () => page.click('[data-testid="research-import"]'));
  await page.waitForSelector('p:has-text("Saved locally. Verification status is unchanged.")');
  const count = Number(await page.textContent('[data-testid="research-count-case_candidates"]'));
  assert.ok(count > 0, 'candidates imported');
  assert.equal(await page.textContent('[data-testid="research-count-verified_repairs"]'), '0');
  assert.equal(await page.textContent('[data-testid="research-count-guided_eligible"]'), '0');
  assert.equal(await page.locator('[data-testid="research-card"]').count(), count);
  // A second import adds nothing.
  await afterReply('research_search', () => page.click('[data-testid="research-import"]'));
  await page.waitForSelector('p:has-text("Saved locally. Verification status is unchanged.")');
  assert.equal(replyOf('prototype_dispatch', 'research_import_known').at(-1).value.imported_candidates, 0);
  assert.equal(Number(await page.textContent('[data-testid="research-count-case_candidates"]')), count);

  await page.fill('[data-testid="research-query"]', 'iPhone 13 Pro');
  await page.press('[data-testid="research-query"]', 'Enter');
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="research-card"]').length === 1);
  assert.equal(await page.textContent('[data-testid="research-card"] h4'), 'iPhone 13 Pro');
  await page.locator('[data-testid="research-registry"] details').evaluateAll((all) => all.forEach((d) => (d.open = true)));
  await page.fill('[data-testid="research-review"] input[name="reviewer"]', 'Lan');
  await page.fill('[data-testid="research-review"] textarea[name="reason"]', 'No original log; hold for research');
  await page.selectOption('[data-testid="research-review"] select[name="decision"]', 'QUARANTINE');
  await afterReply('research_search', () => page.click('[data-testid="research-save"]'));
  await page.waitForSelector('p:has-text("Saved locally. Verification status is unchanged.")');
  const review = sentOf('prototype_dispatch', 'research_review').at(-1).body.request.data;
  assert.equal(review.candidate_id, 'case-iphone13pro-smc-i2c');
  const registry = replyOf('prototype_dispatch', 'research_search').at(-1).value;
  assert.equal(registry.events[0].decision, 'QUARANTINE');
  assert.equal(registry.candidates[0].verification_status, 'UNVERIFIED');
  assert.equal(registry.candidates[0].latest_review.reviewer, 'Lan');
  await page.locator('[data-testid="research-registry"]').evaluate((e) => e.scrollIntoView({ block: 'start' }));
  await shoot('research');
});

test('research: scripted cards render safely with safe links, and a review follows the form', async () => {
  await page.reload();
  await go('research');
  await page.waitForSelector('[data-testid="research-count-source_count"]');
  const reviews = [];
  await page.route('**/__vkr/invoke/prototype_dispatch', async (route) => {
    const { action, data } = route.request().postDataJSON().request;
    const reply = (payload) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(payload) });
    if (action === 'research_review') {
      reviews.push(data);
      return reply({ ok: true, value: {} });
    }
    if (action !== 'research_search') return route.continue();
    return reply({
      ok: true,
      value: {
        sources: [
          { id: 's1', title: 'Forum <b>thread</b>', access_status: 'BODY_READ', accessed_on: '2026-10-22', url: 'https://example.invalid/t/1', rights_note: 'quote only', notes: '' },
          { id: 's2', title: 'Odd', access_status: 'WEIRD', accessed_on: '', url: 'javascript:alert(document.cookie)', rights_note: '', notes: '' },
        ],
        candidates: [
          { id: 'c1', evidence_level: 'C_FIELD_REPORT', record_kind: 'CASE', model_reported: 'iPhone12,1', dorer_signature: 'SMC PANIC', summary: '<img src=x onerror=alert(1)>' },
          { id: 'c2', evidence_level: 'Z', record_kind: 'CASE' },
        ],
        stats: { source_count: 2 },
      },
    });
  });
  try {
    await page.click('[data-testid="research-refresh"]');
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="research-card"]').length === 2);
    assert.equal(await page.textContent('[data-testid="research-count-source_count"]'), '2');
    assert.equal(await page.textContent('[data-testid="research-count-verified_repairs"]'), '0');
    const cards = await page.locator('[data-testid="research-card"] h4').allTextContents();
    assert.deepEqual(cards, ['iPhone12,1', 'Field case']);
    assert.equal(await page.locator('[data-testid="research-card"] .badge').nth(1).textContent(), GENERIC_OWNER);
    await page.locator('[data-testid="research-registry"] details').evaluateAll((all) => all.forEach((d) => (d.open = true)));
    const link = page.locator('[data-testid="research-link"]');
    assert.equal(await link.count(), 1);
    assert.equal(await link.getAttribute('href'), 'https://example.invalid/t/1');
    assert.equal(await link.getAttribute('target'), '_blank');
    assert.match(await link.getAttribute('rel'), /noreferrer/);
    assert.equal(await page.textContent('[data-testid="research-url-text"]'), 'javascript:alert(document.cookie)');
    assert.equal(await page.locator('a[href^="javascript"]').count(), 0);
    await page.selectOption('[data-testid="research-candidate"]', 'c2');
    await page.fill('[data-testid="research-review"] input[name="reviewer"]', 'Lan');
    await page.fill('[data-testid="research-review"] textarea[name="reason"]', 'needs a body read');
    await page.selectOption('[data-testid="research-review"] select[name="decision"]', 'QUARANTINE');
    await page.click('[data-testid="research-save"]');
    await page.waitForSelector('p:has-text("Saved locally. Verification status is unchanged.")');
    assert.deepEqual(reviews, [{ candidate_id: 'c2', reviewer: 'Lan', decision: 'QUARANTINE', reason: 'needs a body read' }]);
    assert.equal(await page.inputValue('[data-testid="research-candidate"]'), 'c1');
  } finally {
    await page.unroute('**/__vkr/invoke/prototype_dispatch');
  }
});

// A complete guided measurement card, texts in both languages.
function guideCard() {
  const text = (key) => ({ vi: `vi ${key}`, en: `en ${key}` });
  const guide = Object.fromEntries(
    ['title', 'objective', 'black_position', 'red_position', 'meter_setting', 'safety', 'mistakes', 'before', 'after', 'meaning', 'symptom_source', 'phone_condition', 'pass_branch', 'fail_branch'].map((k) => [k, text(k)]),
  );
  return Object.assign(guide, { tool: 'DIGITAL_MULTIMETER', tool_model: 'Fluke 17B+', provenance: 'bench notes', black_x: 0.1, black_y: 0.2, red_x: 0.3, red_y: 0.9 });
}

test('atlas page: two workspaces; the fast view\'s model reaches both', async () => {
  await page.reload();
  await go('atlas');
  await page.waitForSelector('[data-testid="manual-atlas"]:not([hidden])');
  assert.equal(await page.getAttribute('[data-testid="atlas-workspace-manual"]', 'aria-pressed'), 'true');
  assert.equal(await page.isHidden('[data-testid="atlas-pane"]'), true);
  await page.evaluate(() => window.dispatchEvent(new CustomEvent('vkr14-atlas-model', { detail: 'iPhone12,1' })));
  await page.waitForFunction(() => document.querySelector('[data-testid="m15-model"]')?.value === 'iPhone12,1');
  await page.click('[data-testid="atlas-workspace-reference"]');
  await page.waitForSelector('[data-testid="atlas-pane"]:not([hidden])');
  assert.equal(await page.isHidden('[data-testid="manual-atlas"]'), true);
  assert.equal(await page.textContent('[data-testid="atlas-pane-model"]'), 'Device for reference: iPhone12,1');
  // The choice holds across pages; the other pages never show the pane.
  await go('research');
  assert.equal(await page.isHidden('[data-testid="atlas-pane"]'), true);
  await go('atlas');
  await page.waitForSelector('[data-testid="atlas-pane"]:not([hidden])');
  await page.click('[data-testid="atlas-workspace-manual"]');
  await page.waitForSelector('[data-testid="manual-atlas"]:not([hidden])');
});

test('atlas pane: source, board, photo, a picked point, reviews, a measurement, then a guided measurement on it', async () => {
  await reloadWithStorage(page, { 'vkr14.atlas.model': 'iPhone11,6' });
  await page.waitForSelector('[data-nav="guided"]');
  const batch = await value('analyze_batch', { inputs: [{ filename: 'xs-max.ips', raw_text: panicOf('iPhone11,6') }] });
  const reportSha = batch.observations[0].sha256;
  await go('atlas');
  await page.click('[data-testid="atlas-workspace-reference"]');
  await page.waitForSelector('[data-testid="atlas-pane"]:not([hidden])');
  const pane = (selector) => `[data-testid="atlas-pane"] ${selector}`;
  const open = async (testid) => page.locator(pane(`[data-testid="${testid}"]`)).evaluate((form) => (form.closest('details').open = true));
  assert.equal(await page.textContent(pane('[data-testid="atlas-pane-model"]')), 'Device for reference: iPhone11,6');

  await open('atlas-pane-source-form');
  const sourceForm = pane('[data-testid="atlas-pane-source-form"]');
  await page.fill(`${sourceForm} input[name="title"]`, 'Own photo <b>bench</b>');
  await page.fill(`${sourceForm} input[name="locator"]`, 'drawer 2');
  await page.fill(`${sourceForm} input[name="author"]`, 'Minh');
  await page.click(`${sourceForm} button`);
  // A blank field is refused before any request.
  assert.equal(await page.textContent('[data-testid="prototype-error"]'), 'Complete all fields and evidence references.');
  await page.fill(`${sourceForm} textarea[name="rights_evidence"]`, 'taken with my camera');
  await page.check(`${sourceForm} input[name="rights_declared"]`);
  await page.click(`${sourceForm} button`);
  await page.waitForFunction(() => document.querySelector('[data-testid="atlas-pane-source"]')?.value !== '');

  await open('atlas-pane-board-form');
  const boardForm = pane('[data-testid="atlas-pane-board-form"]');
  await page.fill(`${boardForm} input[name="model"]`, 'iPhone11,6');
  await page.fill(`${boardForm} input[name="board_code"]`, '820-01234');
  await page.fill(`${boardForm} input[name="revision"]`, 'B');
  await page.click(`${boardForm} button`);
  await page.waitForFunction(() => document.querySelector('[data-testid="atlas-pane-board"]')?.value !== '');

  await open('atlas-image');
  const png = Buffer.from(
    await page.evaluate(() => {
      const canvas = document.createElement('canvas');
      canvas.width = 400;
      canvas.height = 300;
      const c = canvas.getContext('2d');
      c.fillStyle = '#357';
      c.fillRect(0, 0, 400, 300);
      return canvas.toDataURL('image/png').split(',')[1];
    }),
    'base64',
  );
  await page.setInputFiles(pane('[data-testid="atlas-image"]'), { name: 'board.gif', mimeType: 'image/gif', buffer: png });
  await page.waitForSelector('[data-testid="prototype-error"]');
  assert.equal(await page.textContent('[data-testid="prototype-error"]'), 'Only readable PNG or JPEG images up to 4 MiB are supported.');
  await page.setInputFiles(pane('[data-testid="atlas-image"]'), { name: 'board.png', mimeType: 'image/png', buffer: png });
  await page.waitForSelector(pane('[data-testid="atlas-pane-scene"] img'));

  // A pick on a turned, zoomed photo keeps its photo fractions.
  const scene = page.locator(pane('[data-testid="atlas-pane-scene"]'));
  const box = await scene.boundingBox();
  await page.mouse.click(box.x + box.width * 0.25, box.y + box.height * 0.5);
  const first = await page.locator(pane('[data-testid="coordinate-values"]')).evaluate((p) => [Number(p.dataset.x), Number(p.dataset.y)]);
  assert.ok(Math.abs(first[0] - 0.25) < 0.01 && Math.abs(first[1] - 0.5) < 0.01, String(first));
  await page.click(pane('[data-testid="atlas-pane-rotate"]'));
  await page.locator(pane('[data-testid="atlas-pane-zoom"]')).fill('2');
  const turned = await scene.boundingBox();
  // Turned a quarter clockwise, the photo's top-left quarter point lies right of centre.
  await page.mouse.click(turned.x + turned.width * 0.75, turned.y + turned.height * 0.25);
  const second = await page.locator(pane('[data-testid="coordinate-values"]')).evaluate((p) => [Number(p.dataset.x), Number(p.dataset.y)]);
  assert.ok(Math.abs(second[0] - 0.25) < 0.01 && Math.abs(second[1] - 0.25) < 0.01, String(second));
  await page.click(pane('[data-testid="atlas-pane-reset-view"]'));

  await open('atlas-pane-point-form');
  const pointForm = pane('[data-testid="atlas-pane-point-form"]');
  const fields = { net: 'PP_VBAT', expected_unit: '', unit: 'V', author: 'Minh', evidence_ref: 'photo 3', expected_low: '3.5', expected_high: '4.4' };
  for (const [name, text] of Object.entries(fields)) if (text) await page.fill(`${pointForm} input[name="${name}"]`, text);
  await page.fill(`${pointForm} textarea[name="condition"]`, 'battery connected');
  await page.fill(`${pointForm} textarea[name="pass_branch"]`, 'check the charger IC');
  await page.fill(`${pointForm} textarea[name="fail_branch"]`, 'check the battery connector');
  await page.fill(`${pointForm} textarea[name="guide_json"]`, '{not json');
  const requests = sentOf('prototype_dispatch').length;
  await page.click(`${pointForm} button`);
  assert.equal(await page.textContent('[data-testid="prototype-error"]'), 'Required recipe information is missing.');
  assert.equal(sentOf('prototype_dispatch').length, requests);
  await page.fill(`${pointForm} textarea[name="guide_json"]`, JSON.stringify(guideCard()));
  await page.click(`${pointForm} button`);
  await page.waitForSelector(pane('.atlas-point.selected-point'));
  const created = sentOf('prototype_dispatch', 'create_point').at(-1).body.request.data;
  assert.equal(created.expected_low, 3.5);
  assert.ok(Math.abs(created.x - 0.25) < 0.01 && Math.abs(created.y - 0.25) < 0.01);
  assert.equal(created.guide.tool, 'DIGITAL_MULTIMETER');
  const point = replyOf('prototype_dispatch', 'create_point').at(-1).value.id;

  // Reviews: the author may not review; another reviewer makes the point ready.
  await open('atlas-pane-source-review');
  const sourceReview = pane('[data-testid="atlas-pane-source-review"]');
  await page.fill(`${sourceReview} input[name="reviewer"]`, 'Lan');
  await page.fill(`${sourceReview} input[name="evidence_ref"]`, 'licence');
  await page.check(`${sourceReview} input[name="rights_checked"]`);
  await page.click(`${sourceReview} button[value="true"]`);
  await page.waitForSelector('.notice');
  await open('atlas-pane-point-review');
  const pointReview = pane('[data-testid="atlas-pane-point-review"]');
  for (const [name, text] of Object.entries({ reviewer: 'Minh', model: 'iPhone11,6', board_code: '820-01234', revision: 'B', unit: 'V', reference_measurement: '3.9', evidence_ref: 'bench' })) {
    await page.fill(`${pointReview} input[name="${name}"]`, text);
  }
  for (const name of ['point_identity_checked', 'condition_confirmed']) await page.check(`${pointReview} input[name="${name}"]`);
  await page.click(`${pointReview} button[value="true"]`);
  await page.waitForSelector('[data-testid="prototype-error"]');
  assert.equal(await page.textContent('[data-testid="prototype-error"]'), 'The reviewer must be distinct from the record author.');
  await page.fill(`${pointReview} input[name="reviewer"]`, 'Lan');
  await page.check(`${pointReview} input[name="guide_checked"]`);
  await page.click(`${pointReview} button[value="true"]`);
  await page.waitForFunction(() => document.querySelector('[data-testid="atlas-pane-readiness"]')?.textContent.startsWith('Field review recorded'));
  const review = sentOf('prototype_dispatch', 'review_point').at(-1).body.request.data;
  assert.equal(review.guide_checked, true);
  assert.equal(review.approved, true);
  assert.equal(review.reference_measurement, 3.9);

  await open('atlas-pane-measure');
  const measure = pane('[data-testid="atlas-pane-measure"]');
  assert.equal(await page.isDisabled(pane('[data-testid="atlas-pane-measure-button"]')), true);
  await page.selectOption(pane('[data-testid="atlas-pane-report"]'), reportSha);
  for (const [name, text] of Object.entries({ model: 'iPhone11,6', board_code: '820-01234', revision: 'B', unit: 'V', actual_value: '3.9', observer: 'Tuan', evidence_ref: 'r1' })) {
    await page.fill(`${measure} input[name="${name}"]`, text);
  }
  await page.check(`${measure} input[name="condition_confirmed"]`);
  await page.click(pane('[data-testid="atlas-pane-measure-button"]'));
  await page.waitForSelector(pane('[data-testid="atlas-pane-next-step"]'));
  assert.match(await page.textContent(pane('[data-testid="atlas-pane-next-step"]')), /check the charger IC/);
  await page.locator('[data-testid="atlas-pane"]').evaluate((e) => e.scrollIntoView({ block: 'start' }));
  await shoot('atlas-pane');

  // The point made and reviewed in the pane is offered to the guided measurement.
  await go('guided');
  await page.click('[data-testid="prototype-workspace"] summary');
  await page.click('[data-testid="prototype-refresh"]');
  await page.waitForFunction((id) => [...document.querySelectorAll('[data-testid="guided-point"] option')].some((o) => o.value === id), point);
  await page.selectOption('[data-testid="guided-point"]', point);
  await page.waitForSelector('[data-testid="guided-start"]');
  await page.selectOption('[data-testid="guided-report"]', reportSha);
  await page.fill('[data-testid="guided-start"] input[name="model"]', 'iPhone11,6');
  await page.fill('[data-testid="guided-start"] input[name="board_code"]', '820-01234');
  await page.fill('[data-testid="guided-start"] input[name="revision"]', 'B');
  await page.click('[data-testid="guided-start"] button');
  await page.waitForSelector('[data-testid="guided-session"][data-stage="PREPARE"]');
  for (const name of ['safety_checked', 'probes_checked', 'tool_checked', 'before_checked']) await page.check(`[data-testid="guided-prepare"] input[name="${name}"]`);
  await page.click('[data-testid="guided-prepare"] button');
  await page.waitForSelector('[data-testid="guided-session"][data-stage="MEASURE"]');
  await page.fill('[data-testid="guided-measure"] input[name="actual_value"]', '3.9');
  await page.fill('[data-testid="guided-measure"] input[name="unit"]', 'V');
  await page.fill('[data-testid="guided-measure"] input[name="observer"]', 'Tuan');
  await page.fill('[data-testid="guided-measure"] input[name="evidence_ref"]', 'r9');
  await page.check('[data-testid="guided-measure"] input[name="condition_confirmed"]');
  await page.click('[data-testid="guided-measure"] button');
  await page.waitForSelector('[data-testid="guided-session"][data-stage="AFTER"]');
  assert.equal(replyOf('prototype_dispatch', 'guided_measure').at(-1).value.measurement.branch_kind, 'pass_branch');
  await page.check('[data-testid="guided-finish"] input[name="after_checked"]');
  await page.selectOption('[data-testid="guided-finish"] select[name="outcome_status"]', 'INCONCLUSIVE');
  await page.fill('[data-testid="guided-finish"] input[name="outcome_note"]', 'reading in range; fault not found');
  await page.click('[data-testid="guided-finish"] button');
  await page.waitForSelector('[data-testid="guided-session"][data-stage="RECORDED"]');
});

await runTests(tests, {
  setup: async () => {
    owner = await startProgramWith(program, { ownerMode: true });
    profile = await newProfileContext({ ...VIEWPORT, acceptDownloads: true });
    page = await profile.context.newPage();
    page.on('request', (request) => {
      const found = /\/__vkr\/invoke\/([^/?]+)/.exec(request.url());
      if (found) sent.push({ command: decodeURIComponent(found[1]), body: request.postDataJSON() });
    });
    page.on('response', async (response) => {
      const found = /\/__vkr\/invoke\/([^/?]+)/.exec(response.url());
      if (!found) return;
      const body = response.request().postDataJSON();
      const reply = await response.json().catch(() => null);
      received.push({ command: decodeURIComponent(found[1]), action: body?.action ?? body?.request?.action, reply });
    });
    await page.goto(owner.launchUrl);
    await page.waitForSelector('[data-nav="guided"]');
    await setLanguage(page, 'en');
  },
  teardown: async () => {
    await profile?.close();
    await owner?.stop();
  },
});
