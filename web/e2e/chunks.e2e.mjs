// The page's chunks against the real program: the first screen comes without them, and a
// page outside it fetches its chunk when it first opens; a chunk that cannot come shows
// the failure with a way to ask again, and asking again brings the page.
//   node e2e/chunks.e2e.mjs PROGRAM
import assert from 'node:assert/strict';
import { newProfileContext, runTests, startProgramWith, testList } from './harness.mjs';

const program = process.argv[2];
const { tests, test } = testList();
let technician;
let owner;
let tech;
let own;

const CHUNK = /\/assets\/chunk-[A-Z0-9]{8}\.js$/;

// Opens the launch address with every chunk request counted from the start.
async function openPage(instance) {
  const browser = await newProfileContext({ viewport: { width: 1150, height: 780 } });
  const page = browser.context.pages()[0] ?? (await browser.context.newPage());
  const chunks = [];
  page.on('request', (request) => {
    if (CHUNK.test(new URL(request.url()).pathname)) chunks.push(new URL(request.url()).pathname);
  });
  await page.goto(instance.launchUrl);
  await page.waitForSelector('[data-testid="input-mode-PASTE"]');
  return { page, chunks, close: browser.close };
}

// The chunks asked for since `from` (an index into the list of requests).
const askedSince = (chunks, from) => new Set(chunks.slice(from));

test('the lookup page fetches its chunk when it opens; a failed fetch shows the failure and a retry brings the page', async () => {
  const { page, chunks } = tech;
  const atStart = new Set(chunks);
  // Every chunk the first screen did not need fails to come.
  const refuse = (route) => (atStart.has(new URL(route.request().url()).pathname) ? route.continue() : route.abort('failed'));
  await page.route(CHUNK, refuse);
  const before = chunks.length;
  await page.click('[data-nav="lookup"]');
  await page.waitForSelector('[data-testid="chunk-failed"][role="alert"]');
  assert.ok(askedSince(chunks, before).size > 0, 'the lookup page asked for a chunk');
  assert.equal(await page.$('[data-testid="pl-query"]'), null);
  await page.unroute(CHUNK, refuse);
  await page.click('[data-testid="chunk-retry"]');
  await page.waitForSelector('[data-testid="pl-query"]');
  assert.equal(await page.$('[data-testid="chunk-failed"]'), null);
  // Back on the analyse page the technician's input is still there to paste into.
  await page.click('[data-nav="analyze"]');
  await page.waitForSelector('[data-testid="input-mode-PASTE"]');
});

test('the settings page (backup and sync panels) comes in its own chunk, fetched once', async () => {
  const { page, chunks } = tech;
  const before = chunks.length;
  await page.click('[data-nav="settings"]');
  await page.waitForSelector('[data-testid="settings-theme"]');
  const asked = askedSince(chunks, before);
  assert.ok(asked.size > 0, 'the settings page asked for a chunk');
  await page.click('[data-nav="analyze"]');
  const again = chunks.length;
  await page.click('[data-nav="settings"]');
  await page.waitForSelector('[data-testid="settings-theme"]');
  assert.equal(chunks.length, again, 'a loaded chunk is not fetched again');
});

test('owner mode fetches its views with the mode, an owner page its own chunk when it opens, the floating lookup its own', async () => {
  const { page, chunks } = own;
  const technicianStart = new Set(tech.chunks.slice(0, tech.firstCount));
  assert.ok([...new Set(chunks)].some((chunk) => !technicianStart.has(chunk)), 'owner mode asked for chunks the technician page does not');
  await page.waitForSelector('[data-testid="dorer-lookup-open"]');
  const before = chunks.length;
  await page.click('[data-nav="reports"]');
  await page.waitForSelector('[data-testid="report-export"]');
  assert.ok(askedSince(chunks, before).size > 0, 'the reports page asked for a chunk');
  await page.click('[data-testid="dorer-lookup-open"]');
  await page.waitForSelector('[data-testid="dorer-lookup-query"]');
  assert.equal(await page.$('[data-testid="chunk-failed"]'), null);
});

await runTests(tests, {
  setup: async () => {
    [technician, owner] = await Promise.all([startProgramWith(program), startProgramWith(program, { ownerMode: true })]);
    tech = await openPage(technician);
    tech.firstCount = tech.chunks.length;
    own = await openPage(owner);
  },
  teardown: async () => {
    await tech?.close();
    await own?.close();
    await technician?.stop();
    await owner?.stop();
  },
});
