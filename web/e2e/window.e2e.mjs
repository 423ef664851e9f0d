// The window's road to the page in Chromium: the program, started as on a desktop (a
// display named, a stand-in browser first on PATH that only records how it was started),
// hands its window a forwarding page instead of the launch address; Chromium opened on
// that page must land on the page with a session, and the forwarding page must be gone.
//   node e2e/window.e2e.mjs PROGRAM
import { access, chmod, mkdir, mkdtemp, readFile, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import assert from 'node:assert/strict';
import { newProfileContext, pageBundle, runTests, startProgramWith, testList } from './harness.mjs';

const program = process.argv[2];

let work;
let running;
let launchUrl;
let windowArgs;
let shared;

// The stand-in records its arguments (one per line) and then stays open like a window.
async function standInBrowser(bin, record) {
  const script = path.join(bin, 'chromium');
  await writeFile(
    script,
    `#!/bin/sh\nprintf '%s\\n' "$@" > '${record}.tmp'\nmv '${record}.tmp' '${record}'\nexec sleep 60\n`,
  );
  await chmod(script, 0o755);
}

async function waitForFile(file, ms) {
  const end = Date.now() + ms;
  for (;;) {
    try {
      await access(file);
      return;
    } catch {
      if (Date.now() > end) throw new Error(`${file} did not appear within ${ms} ms`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }
}

const { tests, test } = testList();

test('the window is started on a private forwarding page, not on the launch address', async () => {
  const code = new URL(launchUrl).searchParams.get('code');
  assert.ok(code && code.length === 64);
  for (const arg of windowArgs) assert.ok(!arg.includes(code), `the code is on the command line: ${arg}`);
  const app = windowArgs.find((arg) => arg.startsWith('--app='));
  assert.match(app, /^--app=file:\/\/.*\/vkr-window-profile\/vkr-launch\.html$/);
  const file = new URL(app.slice('--app='.length));
  assert.equal((await stat(file)).mode & 0o777, 0o600);
  assert.equal((await stat(new URL('.', file))).mode & 0o777, 0o700);
  assert.ok((await readFile(file, 'utf8')).includes(launchUrl));
});

test('Chromium opened on the forwarding page lands on the page with a session', async () => {
  const page = await shared.context.newPage();
  const forwarding = windowArgs.find((arg) => arg.startsWith('--app=')).slice('--app='.length);
  const origin = new URL(launchUrl).origin;
  await page.goto(forwarding);
  await page.waitForURL(`${origin}/`);
  await page.waitForSelector('#root > *');
  const status = await page.evaluate(async (bundle) => {
    const bridge = await import(bundle);
    return bridge.callCommand('updater_action', { action: 'status' });
  }, await pageBundle(page));
  assert.deepEqual(status, { busy: false, disabled: true, phase: 'disabled', version: '0.3.1-md32.0' });
});

test('the forwarding page is removed once its code is spent', async () => {
  const forwarding = new URL(windowArgs.find((arg) => arg.startsWith('--app=')).slice('--app='.length));
  await assert.rejects(access(forwarding));
});

await runTests(tests, {
  setup: async () => {
    work = await mkdtemp(path.join(tmpdir(), 'vkr-e2e-window-'));
    const bin = path.join(work, 'bin');
    await mkdir(bin);
    const record = path.join(work, 'browser-args');
    await standInBrowser(bin, record);
    running = await startProgramWith(program, {
      work,
      environment: { DISPLAY: ':99', PATH: `${bin}:${process.env.PATH ?? '/usr/bin:/bin'}` },
    });
    launchUrl = running.launchUrl;
    await waitForFile(record, 10_000);
    windowArgs = (await readFile(record, 'utf8')).split('\n').filter(Boolean);
    shared = await newProfileContext();
  },
  teardown: async () => {
    await shared?.close();
    await running?.stop();
    if (work) await rm(work, { recursive: true, force: true });
  },
});
