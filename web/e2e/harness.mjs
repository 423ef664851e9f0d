// What every browser-test file shares: Debian's Chromium in a throw-away profile, a list
// of named tests, and the run that prints one line per test and the "e2e: N passed, N
// failed" count that e2e/run adds up.
import { chromium } from 'playwright-core';
import { spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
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

// A browser with a fresh profile folder; `close` ends it and removes the folder.
export async function newProfileContext(options = {}) {
  const dir = await mkdtemp(path.join(tmpdir(), 'vkr-e2e-profile-'));
  const context = await chromium.launchPersistentContext(dir, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
    ...options,
  });
  return { context, close: async () => { await context.close(); await rm(dir, { recursive: true, force: true }); } };
}

// Starts the program on a free port with a throw-away data directory ("data" in a folder
// of its own, `work`), without a display or the owner flag unless `environment(work)`
// (whose variables are added) says otherwise; resolves once it prints its listening line.
export async function startProgram(program, { environment = async () => ({}) } = {}) {
  const work = await mkdtemp(path.join(tmpdir(), 'vkr-e2e-program-'));
  const env = { ...process.env };
  for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'VKR_OWNER_MODE']) delete env[name];
  Object.assign(env, { VKR_BRIDGE_PORT: '0', VKR_DORER_PROTOTYPE_DATA_DIR: path.join(work, 'data') });
  Object.assign(env, await environment(work));
  const child = spawn(program, [], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  const stop = async () => {
    if (child.exitCode === null) {
      const ended = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      await Promise.race([ended, new Promise((resolve) => setTimeout(resolve, 5_000))]);
      if (child.exitCode === null) child.kill('SIGKILL');
    }
    await rm(work, { recursive: true, force: true });
  };
  try {
    const launchUrl = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('no listening line within 30 s')), 30_000);
      child.once('exit', (code) => reject(new Error(`the program ended with ${code} before listening`)));
      createInterface({ input: child.stdout }).on('line', (line) => {
        const found = /^Velkora Tessaro listening on (\S+)$/.exec(line);
        if (found) {
          clearTimeout(timer);
          resolve(found[1]);
        }
      });
    });
    return { launchUrl, stop, work };
  } catch (error) {
    await stop();
    throw error;
  }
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
