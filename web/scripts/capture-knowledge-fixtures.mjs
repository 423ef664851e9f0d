// Captures the replies that the page's knowledge tests read: each small report under
// src/knowledge/fixtures/reports is sent to the real program's analyze_dorer_local (a
// "<name>.ocr.txt", the text of a screenshot, to input_action "parse_ocr" as a photo's text
// is sent) and the reply is written, as the page receives it, to
// src/knowledge/fixtures/replies/<name>.json. Run again (and commit the result) whenever the
// back end's reply changes; names after the program capture only those reports.
//
//   node scripts/capture-knowledge-fixtures.mjs [PROGRAM [REPORT...]]   (default build/release/app/velkora-tessaro)
import { spawn } from 'node:child_process';
import { mkdtemp, readdir, readFile, rm, writeFile, mkdir } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const program = path.resolve(process.argv[2] ?? path.join(webDir, '..', 'build/release/app/velkora-tessaro'));
const reportsDir = path.join(webDir, 'src/knowledge/fixtures/reports');
const repliesDir = path.join(webDir, 'src/knowledge/fixtures/replies');
const only = process.argv.slice(3);
const OCR_TEXT = /\.ocr\.txt$/;

const work = await mkdtemp(path.join(tmpdir(), 'vkr-capture-'));
const env = { ...process.env, VKR_BRIDGE_PORT: '0', VKR_DORER_PROTOTYPE_DATA_DIR: path.join(work, 'data') };
delete env.DISPLAY;
delete env.WAYLAND_DISPLAY;
delete env.VKR_OWNER_MODE;
const child = spawn(program, [], { env, stdio: ['ignore', 'pipe', 'inherit'] });

try {
  const launch = await new Promise((resolve, reject) => {
    let seen = '';
    child.stdout.on('data', (chunk) => {
      seen += chunk;
      const line = /listening on (\S+)/.exec(seen);
      if (line) resolve(line[1]);
    });
    child.on('exit', (code) => reject(new Error(`the program ended (${code}) before listening`)));
  });
  const opened = await fetch(launch, { redirect: 'manual' });
  const cookie = (opened.headers.get('set-cookie') ?? '').split(';')[0];
  const origin = new URL(launch).origin;
  await mkdir(repliesDir, { recursive: true });
  for (const name of (await readdir(reportsDir)).sort()) {
    if (only.length > 0 && !only.includes(name)) continue;
    const rawText = await readFile(path.join(reportsDir, name), 'utf8');
    const [command, args] = OCR_TEXT.test(name)
      ? ['input_action', { action: 'parse_ocr', data: { text: rawText, ocr: [] } }]
      : ['analyze_dorer_local', { rawText, sourceFilename: name }];
    const answer = await fetch(`${origin}/__vkr/invoke/${command}`, {
      method: 'POST',
      headers: { cookie, 'content-type': 'application/json' },
      body: JSON.stringify(args),
    });
    const reply = await answer.json();
    if (!reply.ok) throw new Error(`${name}: ${JSON.stringify(reply.error)}`);
    const out = path.join(repliesDir, OCR_TEXT.test(name) ? name.replace(OCR_TEXT, '.ocr.json') : name.replace(/\.[^.]+$/, '.json'));
    await writeFile(out, JSON.stringify(reply.value, null, 1) + '\n');
    console.log(`captured ${path.relative(webDir, out)}`);
  }
} finally {
  child.kill('SIGTERM');
  await rm(work, { recursive: true, force: true });
}
