// The page in Chromium against the real program: it loads through the launch address,
// carries the desktop marker, and reaches the back end through callCommand.
//   node e2e/bridge.e2e.mjs PROGRAM LAUNCH_URL   (the program is already running there)
import assert from 'node:assert/strict';
import { newProfileContext, pageBundle, runTests, testList } from './harness.mjs';

const launchUrl = process.argv[3];
const origin = new URL(launchUrl).origin;

const { tests, test } = testList();

// Calls through the page's own bridge module, exactly as a view would.
async function callInPage(page, command, args) {
  const bundle = await pageBundle(page);
  return page.evaluate(
    async ({ bundle, command, args }) => {
      const bridge = await import(bundle);
      try {
        return { value: await bridge.callCommand(command, args) };
      } catch (error) {
        return { error: error instanceof Error ? `Error: ${error.message}` : error };
      }
    },
    { bundle, command, args },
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
  assert.equal(await page.evaluate(async (b) => (await import(b)).isDesktopShell(), await pageBundle(page)), true);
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
    // The launch address opened a second time says so in Vietnamese, then in English.
    const refusal = await stranger.textContent('body');
    const [vi, en] = [refusal.indexOf('Địa chỉ mở Velkora Tessaro này không còn hiệu lực'), refusal.indexOf('This launch address is no longer valid')];
    assert.ok(vi >= 0 && en > vi, `Vietnamese, then English: ${refusal}`);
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

await runTests(tests, {
  setup: async () => {
    shared = await newProfileContext();
    page = await shared.context.newPage();
  },
  teardown: async () => {
    await shared?.close();
  },
});
