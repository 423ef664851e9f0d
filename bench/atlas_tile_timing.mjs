// How long the atlas workspace takes until every visible tile of a 4000 x 3000 photo is on
// screen, at fit zoom and at 100 %, beside the bare "atlas_region" calls for the same tiles
// sent through the bridge one after another in the same page (ratio). Real program in owner
// mode with a scratch data directory, Debian's Chromium at 1150 x 780. Not part of `make test`.
//   node bench/atlas_tile_timing.mjs build/release/app/velkora-tessaro
import { newProfileContext, startProgramWith } from '../web/e2e/harness.mjs';

const program = process.argv[2] ?? 'build/release/app/velkora-tessaro';
const owner = await startProgramWith(program, { ownerMode: true });
const profile = await newProfileContext({ viewport: { width: 1150, height: 780 } });
const requests = [];
try {
  const page = await profile.context.newPage();
  page.on('request', (request) => {
    if (/\/__vkr\/invoke\/atlas_region/.test(request.url())) requests.push({ url: request.url(), headers: request.headers(), body: request.postData() });
  });
  await page.goto(owner.launchUrl);
  await page.waitForSelector('[data-nav="atlas"]');
  await page.evaluate(() => {
    localStorage.setItem('vkr.dorer.language', 'en');
    localStorage.setItem('vkr15.case', 'BENCH');
  });
  await page.reload();
  await page.click('[data-nav="atlas"]');
  await page.waitForSelector('[data-testid="manual-atlas"]:not([hidden])');
  const photo = Buffer.from(
    await page.evaluate(() => {
      const canvas = document.createElement('canvas');
      canvas.width = 4000;
      canvas.height = 3000;
      const context = canvas.getContext('2d');
      for (let i = 0; i < 3000; i += 1) {
        context.fillStyle = `hsl(${(i * 37) % 360} 60% ${30 + (i % 40)}%)`;
        context.fillRect((i * 131) % 4000, (i * 97) % 3000, 60, 40);
      }
      return canvas.toDataURL('image/png').split(',')[1];
    }),
    'base64',
  );
  await page.fill('[data-testid="m15-model"]', 'iPhone14,3');
  await page.click('[data-testid="manual-atlas"] details.atlas-panel > summary');
  const fields = page.locator('[data-testid="manual-atlas"] details.atlas-panel .atlas-grid input');
  await fields.nth(0).fill('bench');
  await fields.nth(1).fill('bench');
  await page.check('[data-testid="m15-declare"]');
  await page.setInputFiles('[data-testid="m15-files"]', { name: 'large.png', mimeType: 'image/png', buffer: photo });
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="m15-image"] option').length === 2, null, { timeout: 60_000 });
  const settle = async () => {
    let count = -1;
    while (count !== requests.length) {
      count = requests.length;
      await page.waitForTimeout(600);
    }
  };
  await settle();
  const assetId = await page.inputValue('[data-testid="m15-image"]');
  // A fresh page holds no tile: the photo is opened again, at fit zoom, then shown at 100 %.
  await page.reload();
  await page.click('[data-nav="atlas"]');
  await page.waitForSelector(`[data-testid="m15-image"] option[value="${assetId}"]`, { state: 'attached' });
  await settle();
  // Every tile picture records when it finished loading.
  await page.evaluate(() => {
    window.tileLoads = [];
    new MutationObserver((changes) => {
      for (const change of changes)
        for (const node of change.addedNodes)
          if (node instanceof HTMLImageElement && node.dataset.tileKey) node.addEventListener('load', () => window.tileLoads.push(performance.now()));
    }).observe(document.body, { childList: true, subtree: true });
  });
  const steps = [
    ['fit', () => page.selectOption('[data-testid="m15-image"]', assetId)],
    ['100 %', () => page.click('[data-testid="zoom-1"]')],
  ];
  for (const [name, step] of steps) {
    const first = requests.length;
    await page.evaluate(() => {
      window.tileLoads = [];
      window.started = performance.now();
    });
    await step();
    await settle();
    const viewMs = await page.evaluate(() => Math.max(...window.tileLoads) - window.started);
    const pass = requests.slice(first);
    const bareMs = await page.evaluate(async (calls) => {
      const started = performance.now();
      for (const call of calls) {
        const headers = { ...call.headers };
        const reply = await (await fetch(call.url, { method: 'POST', headers, body: call.body })).json();
        if (!reply.ok || reply.value?.error) throw new Error(JSON.stringify(reply).slice(0, 200));
      }
      return performance.now() - started;
    }, pass);
    console.log(`${name}: ${pass.length} tiles, view ${viewMs.toFixed(0)} ms, bare atlas_region calls ${bareMs.toFixed(0)} ms, ratio ${(viewMs / bareMs).toFixed(2)}`);
  }
} finally {
  await profile.close();
  await owner.stop();
}
