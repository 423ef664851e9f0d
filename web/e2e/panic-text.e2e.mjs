// What the technician's page reads of a panic text, in Chromium against the real program at
// 1366 × 768 in Vietnamese: a full report's list of loaded drivers is no evidence of the
// fault, and a watchdog's message quoted without its opening line is read as an excerpt.
// With VKR_E2E_SHOTS=FOLDER the cards are saved there.
//   node e2e/panic-text.e2e.mjs PROGRAM
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { openPageIn, readPasted, runTests, shotWhenAsked, startProgramWith, testList } from './harness.mjs';

const program = process.argv[2];
const testdata = (name) => readFile(new URL(`../../prototype-core/src/reader_analysis/testdata/${name}`, import.meta.url), 'utf8');

const { tests, test } = testList();
let instance;
let opened;

test('a forced reset is not blamed on the WiFi or storage drivers its list of loaded drivers names', async () => {
  const { page } = opened;
  // The forced reset as phones write it, its panic text closed by the loaded drivers.
  const drivers = [
    'com.apple.filesystems.apfs\\t2235.100.8',
    'com.apple.driver.AppleBCMWLANBusInterfacePCIe\\t1',
    'com.apple.driver.AppleBCMWLANCore\\t1.0',
    'com.apple.driver.AppleNANDConfigAccess\\t1.0',
    'com.apple.driver.AppleANS2NVMeController\\t1.0',
  ];
  const report = (await testdata('forced_reset_151.ips')).replace(
    'fp: 0xffffffe8c51a3710\\n",',
    `fp: 0xffffffe8c51a3710\\nloaded kexts:\\n${drivers.join('\\n')}\\n",`,
  );
  assert.match(report, /loaded kexts:/);
  await readPasted(page, report, '[data-testid="sr-alert"]');
  const alert = await page.textContent('[data-testid="sr-alert"]');
  await shotWhenAsked(page, 'forced-reset-card');
  assert.doesNotMatch(alert, /WIFI|PCIe|LƯU TRỮ/i);
  assert.equal(await page.textContent('[data-testid="sr-alert"] .sr-kicker'), 'PHÁT HIỆN LỖI');
});

test('a check-in message and a missing-sensor line pasted alone are an excerpt whose sensor the card names', async () => {
  const { page } = opened;
  await readPasted(page, 'no successful checkins from thermalmonitord (2 induced crashes)\nMissing sensor(s): Prs0\n', '[data-testid="sr-alert"]');
  await page.waitForSelector('[data-testid="input-classification"]');
  await shotWhenAsked(page, 'quoted-watchdog-card');
  assert.notEqual(await page.textContent('[data-testid="input-classification"]'), 'Không tìm thấy nội dung Dorer');
  assert.equal(await page.textContent('[data-testid="sr-alert"] h3'), 'MẤT GIAO TIẾP CẢM BIẾN ÁP SUẤT');
  assert.equal(await page.textContent('[data-testid="sr-alert"] .sr-value'), 'Prs0');
});

await runTests(tests, {
  setup: async () => {
    instance = await startProgramWith(program);
    opened = await openPageIn(instance, 'vi', { viewport: { width: 1366, height: 768 } });
  },
  teardown: async () => {
    await opened?.close();
    await instance?.stop();
  },
});
