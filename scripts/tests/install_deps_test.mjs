// install-deps's check of the Node.js the page's tools need, run in a copy of the project's
// top with stand-ins on PATH: a `node` that says its version (or none at all), an
// `apt-cache` that offers a candidate, and `dpkg-query`, `apt-get`, `sudo` and `npm` that
// install nothing and note what they were asked. Vite takes ^20.19.0 || >=22.12.0; Debian 12
// offers 18. A refusal is one line on standard error and installs nothing.
//   node install_deps_test.mjs INSTALL_DEPS
import assert from 'node:assert/strict';
import { spawnSync, execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

const script = path.resolve(process.argv[2] ?? '');
if (!existsSync(script)) {
  console.error(`usage: node install_deps_test.mjs INSTALL_DEPS (not found: ${script})`);
  process.exit(2);
}

// What the script runs besides the stand-ins, taken from this machine.
const TOOLS = ['bash', 'dirname', 'grep', 'sed', 'sha256sum', 'cut', 'cat', 'id', 'mkdir'];

// installed: what `node --version` says, or null for no node on PATH; offered: apt's
// candidate for nodejs. `fits`: whether the run goes on; `installs`: whether apt-get is
// asked to install.
const CASES = [
  { what: 'the lowest 20 Vite takes', installed: 'v20.19.0', fits: true },
  { what: 'the lowest 22 Vite takes', installed: 'v22.12.0', fits: true },
  { what: 'a 24', installed: 'v24.11.1', fits: true },
  { what: 'Debian 12\u2019s 18 installed by hand', installed: 'v18.19.0', fits: false, names: 'the installed node is v18.19.0' },
  { what: 'a 20 below 20.19', installed: 'v20.18.3', fits: false, names: 'v20.18.3' },
  { what: 'a 21', installed: 'v21.7.3', fits: false, names: 'v21.7.3' },
  { what: 'a 22 below 22.12', installed: 'v22.11.0', fits: false, names: 'v22.11.0' },
  { what: 'no node, Debian 12\u2019s nodejs offered', installed: null, offered: '18.19.0+dfsg-6~deb12u2', fits: false, names: "Debian's nodejs is 18.19.0+dfsg-6~deb12u2" },
  { what: 'no node, a 22 offered', installed: null, offered: '22.12.0-1nodesource1', fits: true, installs: true },
];

function standIn(bin, name, body) {
  const file = path.join(bin, name);
  writeFileSync(file, `#!/bin/sh\n${body}\n`);
  chmodSync(file, 0o755);
}

// A copy of the project's top that the run may write in (its npm stamp), with the bin folder
// that is all of its PATH.
function place(testCase) {
  const top = mkdtempSync(path.join(tmpdir(), 'vkr-install-deps-'));
  mkdirSync(path.join(top, 'scripts'));
  mkdirSync(path.join(top, 'web'));
  copyFileSync(script, path.join(top, 'scripts', 'install-deps'));
  chmodSync(path.join(top, 'scripts', 'install-deps'), 0o755);
  writeFileSync(path.join(top, 'web', 'package-lock.json'), '{"lockfileVersion": 3}\n');
  const bin = path.join(top, 'bin');
  mkdirSync(bin);
  for (const tool of TOOLS) symlinkSync(execFileSync('bash', ['-c', `command -v ${tool}`], { encoding: 'utf8' }).trim(), path.join(bin, tool));
  const asked = path.join(top, 'asked');
  writeFileSync(asked, '');
  standIn(bin, 'dpkg-query', "echo 'install ok installed'");
  standIn(bin, 'sudo', 'exec "$@"');
  standIn(bin, 'apt-get', `echo "apt-get $*" >> '${asked}'`);
  standIn(bin, 'apt-cache', `printf 'nodejs:\\n  Installed: (none)\\n  Candidate: %s\\n' '${testCase.offered ?? '(none)'}'`);
  standIn(bin, 'npm', `echo "npm $*" >> '${asked}'; mkdir -p node_modules`);
  if (testCase.installed !== null) standIn(bin, 'node', `echo '${testCase.installed}'`);
  return { top, bin, asked };
}

let failed = 0;
for (const testCase of CASES) {
  const { top, bin, asked } = place(testCase);
  try {
    const run = spawnSync(path.join(top, 'scripts', 'install-deps'), [], { env: { PATH: bin, HOME: top }, encoding: 'utf8', timeout: 30_000 });
    const calls = readFileSync(asked, 'utf8').split('\n').filter(Boolean);
    const installed = calls.some((call) => /^apt-get install\b.*\bnodejs\b/.test(call));
    if (testCase.fits) {
      assert.equal(run.status, 0, `${testCase.what}: goes on (${run.stderr})`);
      assert.ok(calls.includes('npm ci --no-audit --no-fund'), `${testCase.what}: the page's packages are installed`);
      assert.equal(installed, testCase.installs === true, `${testCase.what}: apt-get asked ${JSON.stringify(calls)}`);
    } else {
      const lines = run.stderr.split('\n').filter(Boolean);
      assert.equal(run.status, 1, `${testCase.what}: refused (${run.stderr})`);
      assert.equal(lines.length, 1, `${testCase.what}: one line: ${run.stderr}`);
      assert.match(lines[0], /^install-deps: the page's tools need Node\.js 20\.19\+ or 22\.12\+ and /, testCase.what);
      assert.ok(lines[0].includes(testCase.names), `${testCase.what}: names ${testCase.names}: ${lines[0]}`);
      assert.ok(!installed && !calls.some((call) => call.startsWith('npm')), `${testCase.what}: nothing installed: ${JSON.stringify(calls)}`);
    }
    console.log(`ok - ${testCase.what}`);
  } catch (error) {
    failed += 1;
    console.log(`FAILED - ${error.message}`);
  } finally {
    rmSync(top, { recursive: true, force: true });
  }
}
console.log(`${CASES.length - failed} of ${CASES.length} install-deps rows hold`);
process.exit(failed === 0 ? 0 : 1);
