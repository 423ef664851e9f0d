// Starts the real program for a browser-test file: no display, a free port, a throw-away
// data directory, optionally in owner mode. Resolves with its launch address once it
// prints its listening line; `stop` ends it and removes the data directory.
import { spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';

export async function startProgram(program, { ownerMode = false } = {}) {
  const work = await mkdtemp(path.join(tmpdir(), 'vkr-e2e-program-'));
  const env = { ...process.env, VKR_BRIDGE_PORT: '0', VKR_DORER_PROTOTYPE_DATA_DIR: path.join(work, 'data') };
  for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'VKR_OWNER_MODE']) delete env[name];
  if (ownerMode) env.VKR_OWNER_MODE = '1';
  const child = spawn(program, [], { env, stdio: ['ignore', 'pipe', 'ignore'] });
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
  const stop = async () => {
    if (child.exitCode === null) {
      const ended = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      await Promise.race([ended, new Promise((resolve) => setTimeout(resolve, 5_000))]);
      if (child.exitCode === null) child.kill('SIGKILL');
    }
    await rm(work, { recursive: true, force: true });
  };
  return { launchUrl, stop };
}
