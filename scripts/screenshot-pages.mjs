// Screenshots many local HTML pages in one headless Chromium (one browser start instead of
// one per picture): each line of the list file is "HTML_PATH OUTPUT_PNG WIDTH HEIGHT
// [SCREEN_TEXT]", the view in points, taken at three pixels a point as a phone saves it.
// SCREEN_TEXT, when given, receives the page's <pre> text as the screen shows it: one line
// per row the browser laid out (wrapped lines broken where they wrap), and only the rows
// that lie wholly inside the view, which is what a perfect reading of the picture gives.
//
//   node scripts/screenshot-pages.mjs LIST_FILE
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const require = createRequire(path.join(path.dirname(fileURLToPath(import.meta.url)), '../web/package.json'));
const { chromium } = require('playwright-core');

const jobs = readFileSync(process.argv[2], 'utf8').split('\n').filter(Boolean).map((line) => line.split(' '));
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--hide-scrollbars'],
});
try {
  for (const [html, png, width, height, screenText] of jobs) {
    const page = await browser.newPage({ viewport: { width: Number(width), height: Number(height) }, deviceScaleFactor: 3 });
    await page.goto(pathToFileURL(html).href);
    await page.screenshot({ path: png });
    if (screenText) writeFileSync(screenText, await page.evaluate(textAsShown));
    await page.close();
  }
} finally {
  await browser.close();
}

// Runs in the page: the rows of the <pre> element's text, by the top of each character's box.
function textAsShown() {
  const rows = [];
  let top = null;
  const walker = document.createTreeWalker(document.querySelector('pre'), NodeFilter.SHOW_TEXT);
  const range = document.createRange();
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    for (let i = 0; i < node.data.length; i++) {
      const ch = node.data[i];
      if (ch === '\n') { top = null; rows.push(''); continue; }
      range.setStart(node, i);
      range.setEnd(node, i + 1);
      const box = range.getClientRects()[0];
      if (!box) continue;
      if (box.bottom > window.innerHeight) return finish(rows);
      if (top === null || Math.abs(box.top - top) > box.height / 2) {
        if (top !== null) rows.push('');
        if (rows.length === 0) rows.push('');
        top = box.top;
      }
      rows[rows.length - 1] += ch;
    }
  }
  return finish(rows);
  function finish(lines) { return lines.map((line) => line.trimEnd()).join('\n').trimEnd() + '\n'; }
}
