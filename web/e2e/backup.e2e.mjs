// Full-data backups from the settings page against the real program: create and verify a
// backup, prepare its restore, the pending dialog that Escape cannot close, the restart,
// and the page - reloaded by the test - applying the saved page state once per restore.
// In owner mode: a bridge note and a repair note saved, and a report exported.
//   node e2e/backup.e2e.mjs PROGRAM
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { newProfileContext, runTests, startProgramWith, testList } from './harness.mjs';

const program = process.argv[2];
const VIEWPORT = { viewport: { width: 1150, height: 780 } };

const { tests, test } = testList();

let work;
let running;
let profile;
let page;

async function openSettings() {
  await page.click('[data-nav="settings"]');
  await page.waitForSelector('[data-testid="full-data-backup"]');
  // The first refresh has answered once the panel is no longer busy.
  await page.waitForFunction(() => !document.querySelector('[data-testid="full-backup-create"]')?.hasAttribute('disabled'));
}

const storage = (key) => page.evaluate((k) => localStorage.getItem(k), key);

test('a backup is created and verified from the settings page', async () => {
  await page.evaluate(() => {
    localStorage.setItem('vkr14.session', 'session-at-backup');
    localStorage.setItem('vkr.dorer.bridge', JSON.stringify({ signal: 'PP_VDD', note: 'saved note' }));
  });
  await page.selectOption('[data-testid="settings-theme"]', 'light');
  await page.waitForFunction(() => localStorage.getItem('vkr.dorer.theme') === 'light');
  await page.click('[data-testid="full-backup-create"]');
  const result = await page.waitForSelector('[data-testid="full-backup-result"]');
  const text = await result.textContent();
  assert.match(text, /SHA-256: [0-9a-f]{64}/);
  assert.match(text, /vkr15-full-backups/);

  const options = await page.$$eval('[data-testid="full-backup-select"] option', (all) => all.map((o) => o.value));
  assert.equal(options.length, 2, 'the empty choice and one backup');
  await page.selectOption('[data-testid="full-backup-select"]', options[1]);
  await page.click('[data-testid="full-backup-validate"]');
  // Two files of the data directory and the sync store, which the settings page's sync panel
  // opened when it asked for the sync status.
  await page.waitForFunction(() => /·\s*3\b/.test(document.querySelector('[data-testid="full-backup-result"]')?.textContent ?? ''));
});

test('a prepared restore holds the page in its dialog, which Escape does not close', async () => {
  // What the technician changes after the backup; the restore brings back the backup's.
  await writeFile(path.join(running.dataDir, 'notes.txt'), 'changed after the backup\n');
  await page.evaluate(() => localStorage.setItem('vkr14.session', 'session-after-backup'));
  await page.selectOption('[data-testid="settings-theme"]', 'dark');
  await page.waitForFunction(() => localStorage.getItem('vkr.dorer.theme') === 'dark');

  page.once('dialog', (dialog) => dialog.accept());
  await page.click('[data-testid="full-backup-restore"]');
  await page.waitForSelector('[data-testid="full-backup-pending"][open]');
  await page.keyboard.press('Escape');
  await page.waitForTimeout(200);
  assert.equal(await page.$eval('[data-testid="full-backup-pending"]', (d) => d.open), true);
  assert.equal(await page.isDisabled('[data-testid="full-backup-restart"]'), false);
});

test('restart applies the restore, and the page waits for the program and reloads itself, applying the saved state once', async () => {
  // This page is a browser's, not the program's window: nothing but the page itself reloads it.
  const reloaded = page.waitForEvent('load', { timeout: 60_000 });
  await page.click('[data-testid="full-backup-restart"]');
  const line = await running.nextLine();
  assert.match(line, /^Velkora Tessaro listening on /, 'the next program image listens');
  assert.equal(await readFile(path.join(running.dataDir, 'notes.txt'), 'utf8'), 'notes before the backup\n');
  assert.equal(await readFile(path.join(running.dataDir, 'access', 'sync-credential.dpapi'), 'utf8'), 'this machine');

  await reloaded;
  await page.waitForSelector('[data-nav="analyze"]');
  await page.waitForFunction(() => localStorage.getItem('vkr15.restore.applied') !== null);
  assert.equal(await storage('vkr14.session'), 'session-at-backup');
  assert.equal(await storage('vkr.dorer.theme'), 'light');
  assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), 'light');
  const generation = await storage('vkr15.restore.applied');
  assert.equal(generation, (await readFile(path.join(running.dataDir, 'restore-generation.txt'), 'utf8')));

  // Changes made after the restore survive the next start: the same restore is not
  // applied twice.
  await page.evaluate(() => localStorage.setItem('vkr14.session', 'session-after-restore'));
  await page.click('[data-testid="theme-toggle"]');
  // The shell stores the theme after it draws the change.
  await page.waitForFunction(() => localStorage.getItem('vkr.dorer.theme') === 'dark');
  await page.reload();
  await page.waitForSelector('[data-nav="analyze"]');
  await page.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'dark');
  assert.equal(await storage('vkr14.session'), 'session-after-restore');

  await openSettings();
  const last = await page.textContent('[data-testid="full-backup-last-restore"]');
  assert.match(last, /APPLIED/);
  assert.equal(await page.isDisabled('[data-testid="full-backup-rollback"]'), false);
});

test('owner mode: a bridge note and a repair note are saved and a report exported', async () => {
  const owner = await startProgramWith(program, { ownerMode: true });
  const ownerProfile = await newProfileContext({ ...VIEWPORT, acceptDownloads: true });
  try {
    const ownerPage = await ownerProfile.context.newPage();
    await ownerPage.goto(owner.launchUrl);
    await ownerPage.waitForSelector('[data-nav="bridge"]');

    await ownerPage.click('[data-nav="bridge"]');
    await ownerPage.fill('input[name="signal"]', 'I2C0_SCL');
    await ownerPage.fill('textarea[name="bridge-note"]', 'pull-up measured');
    await ownerPage.click('.owner-form .primary-button');
    await ownerPage.waitForSelector('.notice');
    assert.deepEqual(JSON.parse(await ownerPage.evaluate(() => localStorage.getItem('vkr.dorer.bridge'))), {
      signal: 'I2C0_SCL',
      note: 'pull-up measured',
      verification: 'UNVERIFIED',
    });

    await ownerPage.click('[data-nav="feedback"]');
    await ownerPage.fill('input[name="reference"]', '   ');
    await ownerPage.fill('textarea[name="details"]', 'reflowed');
    await ownerPage.click('form.owner-form button[type="submit"]');
    const vi = JSON.parse(await readFile(new URL('../src/locales/vi.json', import.meta.url), 'utf8'));
    assert.equal(await ownerPage.textContent('.notice'), vi.required);
    assert.equal(await ownerPage.evaluate(() => localStorage.getItem('vkr.dorer.feedback')), null, 'a blank reference stores nothing');
    await ownerPage.fill('input[name="reference"]', '  case 12 ');
    await ownerPage.selectOption('select[name="outcome"]', 'improved');
    await ownerPage.click('form.owner-form button[type="submit"]');
    await ownerPage.waitForFunction(() => document.querySelector('[data-testid="local-repair-notes"] strong')?.textContent === 'case 12');
    assert.equal(await ownerPage.inputValue('input[name="reference"]'), '');
    assert.equal(await ownerPage.inputValue('select[name="outcome"]'), 'improved');

    await ownerPage.click('[data-nav="reports"]');
    const [download] = await Promise.all([ownerPage.waitForEvent('download'), ownerPage.click('[data-testid="report-export"]')]);
    assert.equal(download.suggestedFilename(), 'Velkora-Dorer-report.json');
    const report = JSON.parse(await readFile(await download.path(), 'utf8'));
    assert.deepEqual(Object.keys(report), [
      'product', 'schemaVersion', 'exportedAt', 'interfaceLanguage', 'originalFilename', 'inputProvenance', 'parsed', 'bridge', 'feedback', 'repairVerification',
    ]);
    assert.equal(report.product, 'Velkora Tessaro');
    assert.equal(report.parsed, null);
    assert.deepEqual(report.bridge, { signal: 'I2C0_SCL', note: 'pull-up measured', verification: 'UNVERIFIED' });
    assert.equal(report.feedback.length, 1);
    assert.equal(report.feedback[0].reference, 'case 12');
    assert.equal(report.repairVerification, 'NOT_VERIFIED');
  } finally {
    await ownerProfile.close();
    await owner.stop();
  }
});

await runTests(tests, {
  setup: async () => {
    work = await mkdtemp(path.join(tmpdir(), 'vkr-e2e-backup-'));
    const data = path.join(work, 'data');
    await mkdir(path.join(data, 'access'), { recursive: true });
    await writeFile(path.join(data, 'notes.txt'), 'notes before the backup\n');
    await writeFile(path.join(data, 'access', 'sync-credential.dpapi'), 'this machine');
    running = await startProgramWith(program, { work });
    profile = await newProfileContext(VIEWPORT);
    page = await profile.context.newPage();
    await page.goto(running.launchUrl);
    await page.waitForSelector('[data-nav="settings"]');
    await openSettings();
  },
  teardown: async () => {
    await profile?.close();
    await running?.stop();
    await rm(work, { recursive: true, force: true });
  },
});
