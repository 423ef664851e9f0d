// What every browser-test file shares: Debian's Chromium in a throw-away profile, a list
// of named tests, and the run that prints one line per test and the "e2e: N passed, N
// failed" count that e2e/run adds up.
import { chromium } from 'playwright-core';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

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
