// A technician's session in the owner atlas workspace, in Chromium against the real program
// in owner mode with a scratch data directory: two photos drawn in the page are imported,
// markers placed, renamed, dragged and deleted, a reading saved, the view changed and saved,
// shapes and a protected region drawn, undone and redone, a second tab's save makes the
// first one stale, a region link opened and left, a fault entry saved, searched and linked,
// a pack imported, activated, backed up and restored, tiles cached, and display-scaling
// samples taken under three device scales. Every step is checked against what the store
// answers in the next inventory, or against the file written on disk.
//   node e2e/atlas-technician.e2e.mjs PROGRAM
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFile } from 'node:fs/promises';
import { newProfileContext, runTests, setLanguage, startProgramWith, testList } from './harness.mjs';

const program = process.argv[2];
const VIEWPORT = { viewport: { width: 1150, height: 780 } };
const { tests, test } = testList();

let owner;
let profile;
let page;
// The newest inventory the page was given, and every request it sent: { action, data }.
let inventory = { events: [], assets: [] };
const sent = [];
const pageErrors = [];

const eventsOf = (action) => inventory.events.filter((e) => e.action === action);
const sentOf = (action) => sent.filter((s) => s.action === action);
const alerts = async () => (await page.locator('[role="alert"]').allInnerTexts()).filter((text) => text.trim() !== '');

// The limit only stops a wait that will never end: importing and cutting large photos takes
// many seconds on a loaded machine.
async function waitFor(condition, limitMs = 120_000) {
  const until = Date.now() + limitMs;
  while (!(await condition())) {
    if (Date.now() > until) throw new Error(`condition not met in time; alerts: ${JSON.stringify(await alerts())}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

function watch(target) {
  target.on('pageerror', (error) => pageErrors.push(error.message));
  target.on('request', (request) => {
    if (!/\/__vkr\/invoke\/prototype_dispatch/.test(request.url())) return;
    // A photo's import travels as a Blob body, which the driver does not see.
    const posted = request.postDataJSON();
    if (!posted) return;
    sent.push({ action: posted.request.action, data: posted.request.data });
  });
  target.on('response', async (response) => {
    const command = /\/__vkr\/invoke\/([^/?]+)/.exec(response.url())?.[1];
    if (process.env.VKR_E2E_VERBOSE && command) console.log('reply', command, (await response.text().catch(() => '')).slice(0, 200));
    if (command !== 'prototype_dispatch') return;
    if (response.request().postDataJSON()?.request.action !== 'manual_inventory') return;
    const reply = await response.json().catch(() => null);
    if (reply?.ok) inventory = reply.value;
  });
}

// A PNG drawn on a canvas in the page: a coloured board with light rectangles on it.
async function drawnPng(width, height, hue) {
  const base64 = await page.evaluate(
    ([w, h, hue]) => {
      const canvas = document.createElement('canvas');
      canvas.width = w;
      canvas.height = h;
      const context = canvas.getContext('2d');
      context.fillStyle = `hsl(${hue} 55% 30%)`;
      context.fillRect(0, 0, w, h);
      for (let i = 0; i < 40; i += 1) {
        context.strokeStyle = `hsl(${(hue + i * 9) % 360} 80% 70%)`;
        context.lineWidth = 3;
        context.strokeRect((i * w) / 50, (i * h) / 50, w / 3, h / 4);
      }
      return canvas.toDataURL('image/png').split(',')[1];
    },
    [width, height, hue],
  );
  return Buffer.from(base64, 'base64');
}

// Until no tile has been asked for during a moment: a press makes a marker only on a tile.
async function tilesSettled(quietMs = 400) {
  let count = -1;
  while (count !== tileRequests.length || tileReplies < tileRequests.length) {
    count = tileRequests.length;
    await new Promise((resolve) => setTimeout(resolve, quietMs));
  }
}

// The canvas brought into view, its tiles drawn; positions are fractions of its box.
async function canvasBox() {
  await page.evaluate(() => document.querySelector('.m15-scroll').scrollIntoView({ block: 'end' }));
  await tilesSettled();
  return page.locator('[data-testid="atlas-canvas"]').boundingBox();
}

async function drag(from, to) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: 6 });
  await page.mouse.up();
}

const imageOf = (title) => inventory.events.find((e) => e.action === 'manual_import' && e.title === title)?.asset_id;
const liveMarkers = () => {
  const newest = new Map();
  for (const e of inventory.events) if (String(e.action).startsWith('manual_marker_')) newest.set(e.entity_id, e);
  return [...newest.values()].filter((e) => e.action !== 'manual_marker_delete');
};
let big;
let detail;
let large;
let small;

test('two photos drawn in the page are imported, listed and opened; the same photo again is refused', async () => {
  await page.click('[data-nav="atlas"]');
  await page.waitForSelector('[data-testid="manual-atlas"]:not([hidden])');
  await page.fill('[data-testid="m15-caseRef"]', 'CASE-31');
  await page.fill('[data-testid="m15-model"]', 'iPhone14,3');
  await page.click('[data-testid="manual-atlas"] details.atlas-panel > summary');
  const fields = page.locator('[data-testid="manual-atlas"] details.atlas-panel .atlas-grid input');
  await fields.nth(0).fill('own bench photo');
  await fields.nth(1).fill('taken by me <b>here</b>');
  await page.check('[data-testid="m15-declare"]');
  large = await drawnPng(3000, 2000, 200);
  small = await drawnPng(800, 600, 30);
  await page.waitForSelector('[data-testid="m15-files"]:not([disabled])');
  await page.setInputFiles('[data-testid="m15-files"]', [
    { name: 'big.png', mimeType: 'image/png', buffer: large },
    { name: 'detail.png', mimeType: 'image/png', buffer: small },
  ]);
  await waitFor(async () => eventsOf('manual_import').length === 2 && (await page.locator('[data-testid="m15-image"] option').count()) === 3);
  big = imageOf('big.png');
  detail = imageOf('detail.png');
  assert.ok(big && detail);
  assert.deepEqual(
    inventory.assets.map((a) => [a.width, a.height]),
    [[3000, 2000], [800, 600]],
  );
  // The last photo imported is the one opened.
  assert.equal(await page.inputValue('[data-testid="m15-image"]'), detail);
  await page.selectOption('[data-testid="m15-image"]', big);
  await waitFor(async () => /: \d+% · 3000 × 2000$/.test(await page.innerText('[data-testid="zoom-line"]')));

  await page.waitForSelector('[data-testid="m15-files"]:not([disabled])');
  await page.setInputFiles('[data-testid="m15-files"]', { name: 'again.png', mimeType: 'image/png', buffer: small });
  await page.waitForFunction(() => document.querySelector('[data-testid="atlas-error"] code')?.textContent === 'DUPLICATE_IMAGE');
  assert.equal(await page.textContent('[data-testid="atlas-error"] .failure-sentence'), 'This photo is already in the atlas: each photo is taken once.');
  assert.equal(eventsOf('manual_import').length, 2);
  // A picture that cannot be read, as the back end finds it: said, and its code kept.
  await page.waitForSelector('[data-testid="m15-files"]:not([disabled])');
  await page.setInputFiles('[data-testid="m15-files"]', { name: 'broken.png', mimeType: 'image/png', buffer: Buffer.concat([small.subarray(0, 64), Buffer.alloc(64)]) });
  await page.waitForFunction(() => document.querySelector('[data-testid="atlas-error"] code')?.textContent === 'INVALID_IMAGE');
  assert.equal(await page.textContent('[data-testid="atlas-error"] .failure-sentence'), 'This picture cannot be read: only whole PNG or JPEG pictures are taken.');
  assert.equal(eventsOf('manual_import').length, 2);
  assert.equal(await page.inputValue('[data-testid="m15-caseRef"]'), 'CASE-31');
});

test('markers are placed, renamed, dragged by pin and by label, and deleted', async () => {
  await page.selectOption('[data-testid="m15-image"]', big);
  await page.fill('[data-testid="marker-label"]', 'PP_VDD_MAIN <i>tp</i>');
  let box = await canvasBox();
  await page.mouse.click(box.x + box.width * 0.3, box.y + box.height * 0.3);
  await waitFor(async () => liveMarkers().length === 1 && (await page.locator('[data-marker-id]').count()) === 1);
  const first = liveMarkers()[0];
  assert.equal(first.label, 'PP_VDD_MAIN <i>tp</i>');
  assert.ok(Math.abs(first.x - 0.3) < 0.01 && Math.abs(first.y - 0.3) < 0.01, JSON.stringify(first));
  assert.match(await page.innerText('[data-testid="selected-marker-card"]'), /PP_VDD_MAIN <i>tp<\/i>/);

  await page.fill('[data-testid="marker-label"]', 'C2401');
  box = await canvasBox();
  await page.mouse.click(box.x + box.width * 0.6, box.y + box.height * 0.55);
  await waitFor(async () => liveMarkers().length === 2 && (await page.locator('[data-marker-id]').count()) === 2);

  // Rename the selected (second) marker.
  await page.fill('[data-testid="marker-label"]', 'C2401 cap');
  await page.click('[data-testid="marker-rename"]');
  await waitFor(async () => liveMarkers().some((m) => m.label === 'C2401 cap'));

  // Drag the first pin: the stored point moves by the drag.
  box = await canvasBox();
  const pin = await page.locator(`[data-marker-id="${first.entity_id}"]`).boundingBox();
  const edits = eventsOf('manual_marker_edit').length;
  await drag({ x: pin.x + pin.width / 2, y: pin.y + pin.height / 2 }, { x: pin.x + pin.width / 2 + 80, y: pin.y + pin.height / 2 + 40 });
  await waitFor(async () => eventsOf('manual_marker_edit').length > edits);
  const moved = liveMarkers().find((m) => m.entity_id === first.entity_id);
  assert.ok(moved.x > first.x + 0.01 && moved.y > first.y + 0.005, JSON.stringify([first, moved]));

  // Drag its label: the point stays, the label offset is stored.
  const labels = eventsOf('manual_marker_label_edit').length;
  const label = await page.locator('.precision-label').first().boundingBox();
  await drag({ x: label.x + 8, y: label.y + 8 }, { x: label.x + 8, y: label.y + 90 });
  await waitFor(async () => eventsOf('manual_marker_label_edit').length > labels);
  const relabelled = eventsOf('manual_marker_label_edit').at(-1);
  assert.equal(relabelled.x, liveMarkers().find((m) => m.entity_id === relabelled.entity_id).x);

  // Delete the second marker.
  const second = liveMarkers().find((m) => m.label === 'C2401 cap');
  await page.selectOption('[data-testid="marker-picker"]', second.entity_id);
  await page.click('[data-testid="marker-delete"]');
  await waitFor(async () => liveMarkers().length === 1 && (await page.locator('[data-marker-id]').count()) === 1);
  assert.deepEqual(await alerts(), []);
});

test('a reading of the selected marker is stored', async () => {
  const marker = liveMarkers()[0];
  await page.selectOption('[data-testid="marker-picker"]', marker.entity_id);
  await page.fill('[data-testid="measure-value"]', '0.412');
  await page.click('[data-testid="measure-save"]');
  await waitFor(async () => eventsOf('manual_measure').length === 1);
  const reading = eventsOf('manual_measure')[0];
  assert.equal(reading.marker_a ?? reading.marker_id ?? reading.marker, marker.entity_id);
  assert.equal(Number(reading.value), 0.412);
  assert.deepEqual(await alerts(), []);
});

test('zoom, rotation and crop are saved as a view and kept when leaving and coming back', async () => {
  await page.click('[data-testid="zoom-2"]');
  await page.click('[data-testid="rotate"]');
  await page.locator('[data-testid="crop"]').fill('10');
  await page.click('[data-testid="save-view"]');
  await waitFor(async () => eventsOf('manual_view').length === 1);
  const view = eventsOf('manual_view')[0];
  assert.deepEqual([view.zoom, view.rotation, view.crop_left, view.crop_bottom, view.transform_only], [2, 90, 10, 10, true]);
  await page.selectOption('[data-testid="m15-image"]', detail);
  await waitFor(async () => /· 800 × 600$/.test(await page.innerText('[data-testid="zoom-line"]')));
  await page.selectOption('[data-testid="m15-image"]', big);
  await waitFor(async () => /: 200% · 3000 × 2000$/.test(await page.innerText('[data-testid="zoom-line"]')));
  assert.equal(await page.inputValue('[data-testid="crop"]'), '10');
  assert.match(await page.getAttribute('[data-testid="atlas-canvas"]', 'style'), /rotate\(90deg\)/);
  // Back to upright, no crop, fit zoom for the next tests.
  for (let i = 0; i < 3; i += 1) await page.click('[data-testid="rotate"]');
  await page.locator('[data-testid="crop"]').fill('0');
  await page.click('[data-testid="manual-atlas"] button:has-text("Fit")');
});

const annotationTool = (tool, target = page) => target.selectOption('[data-testid="annotation-tools"] select', tool);
const newestShapes = () => eventsOf('manual_annotation_save').filter((e) => e.asset_id === big).at(-1)?.objects ?? [];

test('a protected region moves the label off it; shapes are undone and redone through saved revisions', async () => {
  await page.selectOption('[data-testid="m15-image"]', big);
  await page.waitForSelector('.precision-label');
  let box = await canvasBox();
  const label = await page.locator('.precision-label').first().boundingBox();
  // A protected region over the label and well around it.
  await annotationTool('protected');
  await drag({ x: label.x - 30, y: label.y - 30 }, { x: label.x + label.width + 30, y: label.y + label.height + 30 });
  await waitFor(async () => newestShapes().length === 1);
  assert.equal(newestShapes()[0].type, 'protected');
  await waitFor(async () => {
    const now = await page.locator('.precision-label').first().boundingBox();
    return now !== null && (now.x !== label.x || now.y !== label.y);
  });
  box = await canvasBox();
  await annotationTool('rectangle');
  await drag({ x: box.x + box.width * 0.1, y: box.y + box.height * 0.6 }, { x: box.x + box.width * 0.25, y: box.y + box.height * 0.75 });
  await waitFor(async () => newestShapes().length === 2);
  const revisions = eventsOf('manual_annotation_save').length;
  await page.click('[data-testid="annotation-tools"] button:has-text("Undo")');
  await waitFor(async () => eventsOf('manual_annotation_save').length === revisions + 1);
  assert.deepEqual(newestShapes().map((o) => o.type), ['protected']);
  await page.click('[data-testid="annotation-tools"] button:has-text("Redo")');
  await waitFor(async () => eventsOf('manual_annotation_save').length === revisions + 2);
  assert.deepEqual(newestShapes().map((o) => o.type), ['protected', 'rectangle']);
  // Each save names the revision it follows.
  const saves = sentOf('manual_annotation_save');
  assert.equal(saves.at(-1).data.expected_event_id, eventsOf('manual_annotation_save').at(-2).entity_id);
  await annotationTool('marker');
  assert.deepEqual(await alerts(), []);
});

test('a save from a second tab makes the next save of the first tab stale, and the one after follows the newer revision', async () => {
  const second = await profile.context.newPage();
  try {
    watch(second);
    await countTiles(second);
    await second.goto(owner.launchUrl);
    await second.click('[data-nav="atlas"]');
    await second.waitForSelector('[data-testid="manual-atlas"]:not([hidden])');
    await second.fill('[data-testid="m15-caseRef"]', 'CASE-31');
    await second.waitForSelector(`[data-testid="m15-image"] option[value="${big}"]`, { state: 'attached' });
    await second.selectOption('[data-testid="m15-image"]', big);
    await second.evaluate(() => document.querySelector('.m15-scroll').scrollIntoView({ block: 'end' }));
    const box = await second.locator('[data-testid="atlas-canvas"]').boundingBox();
    await annotationTool('rectangle', second);
    const before = sentOf('manual_annotation_save').length;
    await second.mouse.move(box.x + box.width * 0.7, box.y + box.height * 0.1);
    await second.mouse.down();
    await second.mouse.move(box.x + box.width * 0.8, box.y + box.height * 0.2, { steps: 6 });
    await second.mouse.up();
    await waitFor(async () => sentOf('manual_annotation_save').length > before);
    await waitFor(async () => newestShapes().length === 3);
  } finally {
    await second.close();
  }
  // The first tab still follows the revision before; its next shape is refused as stale.
  const box = await canvasBox();
  await annotationTool('rectangle');
  await drag({ x: box.x + box.width * 0.4, y: box.y + box.height * 0.8 }, { x: box.x + box.width * 0.5, y: box.y + box.height * 0.9 });
  await page.waitForFunction(() => (document.querySelector('[data-testid="annotation-tools"] [role="alert"]')?.textContent ?? '').includes('STALE_ANNOTATION_REVISION'));
  // The tab now follows the other tab's revision: its shapes are drawn and the next save works.
  await waitFor(async () => (await page.locator('[data-testid="annotation-surface"] > :not(defs)').count()) >= 3);
  const revisions = eventsOf('manual_annotation_save').length;
  await page.click('[data-testid="annotation-tools"] button:has-text("Undo")');
  await waitFor(async () => eventsOf('manual_annotation_save').length === revisions + 1);
  assert.equal(newestShapes().length, 2);
  await page.click('[data-testid="annotation-tools"] button:has-text("Redo")');
  await waitFor(async () => newestShapes().length === 3);
  await annotationTool('marker');
});

test('a region linked to the detail photo opens it, and back returns to the board', async () => {
  await page.selectOption('[data-testid="m15-image"]', big);
  const form = page.locator('[data-testid="image-region-link-form"]');
  await form.locator('summary').click();
  // The regions are the newest revision's shapes: the protected region and two rectangles.
  assert.deepEqual((await form.locator('select').first().locator('option').allInnerTexts()).slice(1), ['1 · protected', '2 · rectangle', '3 · rectangle']);
  await form.locator('select').first().selectOption({ index: 2 });
  await form.locator('select').nth(1).selectOption(detail);
  await form.locator('input').fill('PMIC <b>detail</b>');
  await form.locator('button').click();
  await waitFor(async () => eventsOf('manual_image_link').length === 1 && (await page.locator('[data-image-link]').count()) === 1);
  const link = eventsOf('manual_image_link')[0];
  assert.equal(link.target_asset_id, detail);
  assert.equal(link.title, 'PMIC <b>detail</b>');
  await form.locator('summary').click();
  // A real click in the middle of the frame, well inside its outline, opens it.
  const frame = await page.locator('[data-image-link]').boundingBox();
  assert.ok(frame.width > 20 && frame.height > 20, JSON.stringify(frame));
  const hit = await page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.getAttribute('data-image-link') ?? null, [frame.x + frame.width / 2, frame.y + frame.height / 2]);
  assert.equal(hit, link.entity_id, 'the frame takes a click inside it');
  await page.mouse.click(frame.x + frame.width / 2, frame.y + frame.height / 2);
  await waitFor(async () => (await page.inputValue('[data-testid="m15-image"]')) === detail);
  await page.click('[data-testid="back-overview"]');
  await waitFor(async () => (await page.inputValue('[data-testid="m15-image"]')) === big);
  assert.equal(await page.locator('[data-testid="back-overview"]').isDisabled(), true);
  assert.deepEqual(await alerts(), []);
});

test('a fault entry is saved with the photo, found by search, linked to a panic signature and opens its photo', async () => {
  await page.click('[data-testid="fault-library"] > summary');
  await page.click('[data-testid="fault-library"] .fault-editor > summary');
  const fill = (field, value) => page.fill(`[data-fault-field="${field}"]`, value);
  await fill('entry_key', 'no-boot-31');
  await fill('category', 'POWER');
  await fill('title', 'No boot after <script>x</script> drop');
  await fill('symptom', 'Restarts every 3 minutes');
  await fill('nets', 'PP_VDD_MAIN; PP1V8');
  await fill('provenance', 'own bench');
  await page.locator('[data-testid="fault-library"] .fault-editor .atlas-check input').first().check();
  await page.click('[data-testid="fault-save"]');
  await waitFor(async () => eventsOf('manual_fault_save').length === 1 && (await page.locator('[data-fault-entry="no-boot-31"]').count()) === 1);
  const saved = eventsOf('manual_fault_save')[0];
  assert.deepEqual(saved.nets, ['PP_VDD_MAIN', 'PP1V8']);
  assert.deepEqual(saved.asset_ids, [big]);
  const card = page.locator('[data-fault-entry="no-boot-31"]');
  assert.match(await card.locator('h4').innerText(), /POWER · No boot after <script>x<\/script> drop/);

  await page.fill('[data-testid="fault-search"]', 'nothing like it');
  await waitFor(async () => (await page.locator('[data-fault-entry]').count()) === 0);
  await page.fill('[data-testid="fault-search"]', 'pp1v8');
  await waitFor(async () => (await page.locator('[data-fault-entry]').count()) === 1);

  await card.locator('details > summary').click();
  await card.locator('form input').nth(0).fill('panic-cpu-0x1F');
  await card.locator('form input').nth(1).fill('seen twice');
  await card.locator('form button').click();
  await waitFor(async () => eventsOf('manual_fault_dorer_link').length === 1);
  assert.equal(eventsOf('manual_fault_dorer_link')[0].fault_entity, saved.entity_id);

  await page.selectOption('[data-testid="m15-image"]', detail);
  await card.locator(`button:has-text("${big.slice(-8)}")`).click();
  await waitFor(async () => (await page.inputValue('[data-testid="m15-image"]')) === big);
  await page.fill('[data-testid="fault-search"]', '');
  await page.click('[data-testid="fault-library"] > summary');
  assert.deepEqual(await alerts(), []);
});

test('a pack of the two stored photos is imported without copying them and activated', async () => {
  const manager = page.locator('[data-testid="model-pack-manager"]');
  await manager.locator('> summary').click();
  await page.setInputFiles('[data-testid="pack-files"]', [
    { name: 'big.png', mimeType: 'image/png', buffer: large },
    { name: 'detail.png', mimeType: 'image/png', buffer: small },
  ]);
  await page.waitForFunction(() => document.querySelectorAll('.pack-preview img').length === 2);
  const fields = manager.locator('.atlas-grid input');
  await fields.nth(0).fill('PACK-31');
  await fields.nth(2).fill('own photos');
  await fields.nth(3).fill('taken by me');
  await manager.locator('.atlas-check input').check();
  const assets = inventory.assets.length;
  await page.click('[data-testid="pack-import"]');
  await waitFor(async () => eventsOf('manual_pack_save').length === 1 && (await manager.locator('[data-pack-version]').count()) === 1);
  assert.equal(inventory.assets.length, assets);
  assert.deepEqual(eventsOf('manual_pack_save')[0].asset_ids, [big, detail]);
  assert.match(await manager.locator('[data-pack-version] span').innerText(), /^PACK-31 · .+ · 2$/);
  await manager.locator('[data-pack-version] button').first().click();
  await waitFor(async () => eventsOf('manual_pack_activate').length === 1);
  assert.equal(eventsOf('manual_pack_activate')[0].version_entity, eventsOf('manual_pack_save')[0].entity_id);
  assert.deepEqual(await alerts(), []);
});

test('a tile answered with an error or refused shows its code, and the next view draws again', async () => {
  await page.selectOption('[data-testid="m15-image"]', big);
  const shown = (code) => page.waitForFunction((expected) => document.querySelector('[data-testid="atlas-error"] code')?.textContent === expected, code);
  tileAnswer = { ok: true, value: { error: 'REGION_OUT_OF_IMAGE' } };
  await page.click('[data-testid="zoom-1"]');
  await shown('REGION_OUT_OF_IMAGE');
  tileAnswer = { ok: false, error: 'INVALID_REGION' };
  await page.click('[data-testid="zoom-2"]');
  await shown('INVALID_REGION');
  tileAnswer = null;
  const before = tileRequests.length;
  await page.click('[data-testid="zoom-4"]');
  await page.waitForSelector('[data-tile-key]');
  assert.ok(tileRequests.length > before);
  await page.click('[data-testid="manual-atlas"] button:has-text("Fit")');
});

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

test('the pack is backed up to a file holding the shown digest, and restored from it under a new version', async () => {
  const manager = page.locator('[data-testid="model-pack-manager"]');
  if (!(await manager.getAttribute('open')) && (await manager.getAttribute('open')) !== '') await manager.locator('> summary').click();
  const version = manager.locator('[data-pack-version]').first();
  await version.locator('button').nth(1).click();
  await waitFor(async () => (await page.innerText('[data-testid="pack-backup-path"]')).trim() !== '');
  const file = (await page.innerText('[data-testid="pack-backup-path"]')).trim();
  const status = await manager.locator('[role="status"]').innerText();
  const shown = /([0-9a-f]{64})$/.exec(status)?.[1];
  const bytes = await readFile(file);
  assert.equal(sha256(bytes), shown);
  const document = JSON.parse(bytes.toString('utf8'));
  assert.equal(document.pack.entity_id, eventsOf('manual_pack_save')[0].entity_id);
  assert.equal(document.images.length, 2);

  await manager.locator('.atlas-grid input').nth(1).fill('2');
  const assets = inventory.assets.length;
  await page.setInputFiles('[data-testid="pack-restore"]', { name: 'pack.json', mimeType: 'application/json', buffer: bytes });
  await waitFor(async () => eventsOf('manual_pack_save').length === 2 && (await manager.locator('[data-pack-version]').count()) === 2);
  assert.equal(eventsOf('manual_pack_save')[1].version, '2');
  assert.deepEqual(eventsOf('manual_pack_save')[1].asset_ids, [big, detail]);
  assert.equal(inventory.assets.length, assets);
  // The same version again is refused, and the pack list is unchanged.
  await page.setInputFiles('[data-testid="pack-restore"]', { name: 'pack.json', mimeType: 'application/json', buffer: bytes });
  await page.waitForFunction(() => (document.querySelector('[data-testid="model-pack-manager"] [role="alert"]')?.textContent ?? '').includes('PACK_VERSION_EXISTS'));
  assert.equal(eventsOf('manual_pack_save').length, 2);
  assert.equal(await manager.locator('[role="status"]').count(), 0);
  await manager.locator('> summary').click();
});

test('tiles come from the program, and scrolled back they come from the cache', async () => {
  await page.selectOption('[data-testid="m15-image"]', big);
  await page.click('[data-testid="zoom-1"]');
  await canvasBox();
  const settled = () => tilesSettled(500);
  await settled();
  await page.waitForSelector('[data-tile-key]');
  const area = (left, top) => page.evaluate(([l, t]) => { const s = document.querySelector('.m15-scroll'); s.scrollLeft = l; s.scrollTop = t; }, [left, top]);
  await area(0, 0);
  await settled();
  const atStart = tileRequests.length;
  await area(2200, 1400);
  await settled();
  assert.ok(tileRequests.length > atStart, 'new tiles for the far corner');
  const away = tileRequests.length;
  await area(0, 0);
  await settled();
  assert.equal(tileRequests.length, away, 'scrolled back: no request');
  assert.ok(Number(await page.getAttribute('[data-testid="atlas-tiles"]', 'data-cache-tiles')) > 0);
  await page.click('[data-testid="manual-atlas"] button:has-text("Fit")');
});

test('display-scaling samples at 100, 200 and 400 % under device scales 1, 1.5 and 2 each pass the transform, and the run is exported', async () => {
  const marker = liveMarkers().find((m) => m.asset_id === big);
  for (const deviceScaleFactor of [1, 1.5, 2]) {
    // A tab of the same profile (the launch address signs in once), its device scale set
    // through the browser's own emulation.
    const view = await profile.context.newPage();
    try {
      const session = await profile.context.newCDPSession(view);
      await session.send('Emulation.setDeviceMetricsOverride', { width: 1150, height: 780, deviceScaleFactor, mobile: false });
      const samples = [];
      view.on('response', async (response) => {
        if (!/\/__vkr\/invoke\/atlas_dpi_action/.test(response.url())) return;
        if (response.request().postDataJSON().action !== 'sample') return;
        samples.push(await response.json().catch(() => null));
      });
      await view.goto(owner.launchUrl);
      await view.waitForSelector('[data-nav="atlas"]');
      assert.equal(await view.evaluate(() => window.devicePixelRatio), deviceScaleFactor);
      await view.click('[data-nav="atlas"]');
      await view.waitForSelector(`[data-testid="m15-image"] option[value="${big}"]`, { state: 'attached' });
      await view.selectOption('[data-testid="m15-image"]', big);
      await view.waitForSelector(`[data-testid="marker-picker"] option[value="${marker.entity_id}"]`, { state: 'attached' });
      await view.selectOption('[data-testid="marker-picker"]', marker.entity_id);
      await view.click('[data-testid="dpi-diagnostics"] > summary');
      for (const zoom of [1, 2, 4]) {
        await view.click(`[data-testid="zoom-${zoom}"]`);
        const count = samples.length;
        await view.click('[data-testid="dpi-capture"]');
        const until = Date.now() + 8000;
        while (samples.length === count && Date.now() < until) await new Promise((resolve) => setTimeout(resolve, 50));
        const reply = samples.at(-1);
        assert.ok(reply?.ok, `zoom ${zoom}, scale ${deviceScaleFactor}: ${JSON.stringify(reply)} ${await view.locator('[data-testid="dpi-diagnostics"] [role="alert"]').allInnerTexts()}`);
        const sample = reply.value.samples.at(-1);
        assert.equal(sample.transform_status, 'PASS', JSON.stringify(sample));
        assert.equal(sample.view.device_pixel_ratio, deviceScaleFactor);
        assert.equal(sample.view.zoom, zoom);
      }
      assert.match(await view.innerText('[data-testid="dpi-latest"]'), new RegExp(`DPR ${deviceScaleFactor}\\b`));
      // Linux gives no OS scale, so the run's verdict stays without evidence.
      assert.equal(await view.innerText('[data-testid="dpi-status"]'), 'INSUFFICIENT_EVIDENCE');
      if (deviceScaleFactor === 2) {
        await view.click('[data-testid="dpi-export"]');
        await view.waitForSelector('[data-testid="dpi-export-result"]');
        const [file, digest] = await view.locator('[data-testid="dpi-export-result"] code').allInnerTexts();
        const bytes = await readFile(file);
        assert.equal(sha256(bytes), digest);
        // One run, kept across the three tabs: nine samples.
        assert.equal(JSON.parse(bytes.toString('utf8')).samples.length, 9);
      }
    } finally {
      await view.close();
    }
  }
});

// Tile requests, counted; while `tileAnswer` is set every tile is answered with it instead
// of the program's reply (an `error` reply or a refusal).
let tileAnswer = null;
const tileRequests = [];
let tileReplies = 0;
async function countTiles(target) {
  await target.route('**/__vkr/invoke/atlas_region', async (route) => {
    tileRequests.push(route.request().postDataJSON());
    try {
      if (tileAnswer) await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(tileAnswer) });
      else await route.fulfill({ response: await route.fetch() });
    } catch {
      // the page or the program has gone
    } finally {
      tileReplies += 1;
    }
  });
}

await runTests(tests, {
  setup: async () => {
    owner = await startProgramWith(program, { ownerMode: true });
    profile = await newProfileContext(VIEWPORT);
    page = await profile.context.newPage();
    watch(page);
    await page.goto(owner.launchUrl);
    await countTiles(page);
    await page.waitForSelector('[data-nav="atlas"]');
    await setLanguage(page, 'en');
  },
  teardown: async () => {
    if (pageErrors.length > 0) console.log(`page errors: ${pageErrors.join(' | ')}`);
    await profile?.close();
    await owner?.stop();
  },
});
