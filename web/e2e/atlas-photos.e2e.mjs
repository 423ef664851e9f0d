// A board photo of a real size through the owner atlas workspace, in Chromium against the
// real program in owner mode: a 4000 x 3000 progressive JPEG (drawn by the build's stand-in
// photo tool) is imported with the progress line shown, and its first tile is drawn from the
// photo's tile cache. With VKR_E2E_SCREENSHOTS set, the page is photographed in Vietnamese
// and English, dark and light, while the photo travels and once it is shown. How long the
// first tile takes and the page's longest task meanwhile are measured in
// bench/atlas_import_tasks.mjs, not here.
//   node e2e/atlas-photos.e2e.mjs PROGRAM
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { newProfileContext, runTests, setLanguage, startProgramWith, testList } from './harness.mjs';

const program = process.argv[2];
const photoTool = path.resolve(path.dirname(program), '../tools/board_photos/vkr_board_photo');
const screenshots = process.env.VKR_E2E_SCREENSHOTS || null;
const { tests, test } = testList();

let owner;
let profile;
let page;
let scratch;
const pageErrors = [];

// The photo's file: handed to the page by its path, as a technician's chooser does (a
// buffer would be decoded by the test driver inside the page, on the page's thread).
async function boardPhoto(width, height, coding) {
  const file = path.join(scratch, `board-${width}x${height}.jpg`);
  await promisify(execFile)(photoTool, [String(width), String(height), coding, file]);
  return file;
}

async function shoot(name) {
  if (!screenshots) return;
  await mkdir(screenshots, { recursive: true });
  await page.screenshot({ path: path.join(screenshots, `${name}.png`) });
}

async function showCanvas() {
  await page.evaluate(() => document.querySelector('.m15-scroll').scrollIntoView({ block: 'center' }));
  await page.waitForTimeout(300);
}

async function openWorkspace(language, theme) {
  await setLanguage(page, language, { 'vkr.dorer.theme': theme });
  await page.click('[data-nav="atlas"]');
  await page.waitForSelector('[data-testid="manual-atlas"]:not([hidden])');
}

test('a 4000 x 3000 progressive JPEG is imported with a progress line and its first tile drawn', async () => {
  const photo = await boardPhoto(4000, 3000, 'progressive');
  await openWorkspace('vi', 'dark');
  await page.fill('[data-testid="m15-caseRef"]', 'CASE-42');
  await page.fill('[data-testid="m15-model"]', 'iPhone14,3');
  await page.click('[data-testid="manual-atlas"] details.atlas-panel > summary');
  const fields = page.locator('[data-testid="manual-atlas"] details.atlas-panel .atlas-grid input');
  await fields.nth(0).fill('bench camera');
  await fields.nth(1).fill('own photo');
  await page.check('[data-testid="m15-declare"]');
  await page.setInputFiles('[data-testid="m15-files"]', photo);
  await page.waitForSelector('[data-testid="import-progress"]');
  await shoot('import-progress-vi-dark');
  const firstTile = page.locator('[data-testid="atlas-tiles"] img[data-atlas-surface]').first();
  await firstTile.waitFor({ timeout: 60_000 });
  await page.waitForFunction(() => {
    const image = document.querySelector('[data-testid="atlas-tiles"] img[data-atlas-surface]');
    return image && image.complete && image.naturalWidth > 0;
  });
  assert.equal(await page.locator('[data-testid="import-progress"]').count(), 0, 'the progress line is gone');
  assert.equal(await page.locator('[data-testid="atlas-error"]').count(), 0);
  assert.match(await page.innerText('[data-testid="zoom-line"]'), /4000 × 3000$/);
  const natural = await firstTile.evaluate((image) => [image.naturalWidth, image.naturalHeight]);
  assert.ok(natural[0] > 0 && natural[0] <= 512 && natural[1] <= 512, `tile of ${natural}`);
  await showCanvas();
  await shoot('first-tile-vi-dark');
  for (const [language, theme] of [['en', 'light'], ['en', 'dark'], ['vi', 'light']]) {
    await openWorkspace(language, theme);
    await page.selectOption('[data-testid="m15-image"]', { index: 1 });
    await page.waitForFunction(() => document.querySelector('[data-testid="atlas-tiles"] img[data-atlas-surface]')?.complete);
    await showCanvas();
    await shoot(`first-tile-${language}-${theme}`);
  }
});

await runTests(tests, {
  setup: async () => {
    scratch = await mkdtemp(path.join(os.tmpdir(), 'vkr-photos-'));
    owner = await startProgramWith(program, { ownerMode: true });
    profile = await newProfileContext({ viewport: { width: 1150, height: 780 } });
    page = await profile.context.newPage();
    page.on('pageerror', (error) => pageErrors.push(error.message));
    await page.goto(owner.launchUrl);
    await page.waitForSelector('[data-nav="atlas"]');
  },
  teardown: async () => {
    if (pageErrors.length > 0) console.log(`page errors: ${pageErrors.join(' | ')}`);
    await profile?.close();
    await owner?.stop();
    if (scratch) await rm(scratch, { recursive: true, force: true });
  },
});
