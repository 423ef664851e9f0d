// The page in Chromium against the real program: it loads through the launch address,
// carries the desktop marker, and reaches the back end through callCommand.
//   node e2e/bridge.e2e.mjs PROGRAM LAUNCH_URL   (the program is already running there)
import { chromium } from 'playwright-core';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import assert from 'node:assert/strict';

const launchUrl = process.argv[3];
const origin = new URL(launchUrl).origin;
const BUNDLE = '/assets/index-CY6niDq9.js';

const CHROMIUM = {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: [
    '--headless',
    '--no-sandbox',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
  ],
};

async function newProfileContext() {
  const dir = await mkdtemp(path.join(tmpdir(), 'vkr-e2e-'));
  const context = await chromium.launchPersistentContext(dir, CHROMIUM);
  return { context, close: async () => { await context.close(); await rm(dir, { recursive: true, force: true }); } };
}

const tests = [];
const test = (name, fn) => tests.push({ name, fn });

// Calls through the page's own bridge module, exactly as a view would.
function callInPage(page, command, args) {
  return page.evaluate(
    async ({ bundle, command, args }) => {
      const bridge = await import(bundle);
      try {
        return { value: await bridge.callCommand(command, args) };
      } catch (error) {
        return { error: error instanceof Error ? `Error: ${error.message}` : error };
      }
    },
    { bundle: BUNDLE, command, args },
  );
}

let shared;
let page;

test('the launch address opens the page', async () => {
  const response = await page.goto(launchUrl);
  assert.equal(response.status(), 200);
  assert.equal(page.url(), `${origin}/`);
  assert.match(await response.text(), /<title>Velkora Tessaro<\/title>/);
  await page.waitForSelector('#root > *');
});

test('the page carries the desktop marker and no owner flag', async () => {
  assert.equal(await page.evaluate(() => window.__VKR_DESKTOP__), true);
  assert.equal(await page.evaluate(() => window.__VKR_OWNER_MODE__), undefined);
  assert.equal(await page.evaluate(async (b) => (await import(b)).isDesktopShell(), BUNDLE), true);
});

test('callCommand answers updater_action "status" with the updater status', async () => {
  const result = await callInPage(page, 'updater_action', { action: 'status' });
  assert.deepEqual(result, { value: { busy: false, disabled: true, phase: 'disabled', version: '0.3.1-md32.0' } });
});

test('a command failure reaches the caller unchanged', async () => {
  assert.deepEqual(await callInPage(page, 'updater_action', { action: 'check', data: { channel: 'beta' } }), {
    error: 'UPDATE_DISABLED',
  });
  assert.deepEqual(await callInPage(page, 'no_such_command', {}), { error: 'Command no_such_command not found' });
});

test('the session cookie is out of reach of the page script', async () => {
  assert.equal(await page.evaluate(() => document.cookie), '');
});

test('a browser without the launch code gets neither page nor commands', async () => {
  const other = await newProfileContext();
  try {
    const stranger = await other.context.newPage();
    const response = await stranger.goto(`${origin}/`);
    assert.equal(response.status(), 403);
    const reused = await stranger.goto(launchUrl);
    assert.equal(reused.status(), 403);
    const status = await stranger.evaluate(async () => {
      const res = await fetch('/__vkr/invoke/updater_action', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: '{"action":"status"}',
      });
      return res.status;
    });
    assert.equal(status, 403);
  } finally {
    await other.close();
  }
});

let passed = 0;
let failed = 0;
try {
  shared = await newProfileContext();
  page = await shared.context.newPage();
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
  console.log(`not ok - browser start: ${error?.message ?? error}`);
} finally {
  await shared?.close();
}
console.log(`e2e: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
