// Lists the tests of a build folder through CTest and fails naming every test that has no
// TIMEOUT property (CTest would let such a test run for as long as it blocks).
//   node every_test_has_a_time_limit.mjs CTEST BUILD_DIR
import { execFileSync } from 'node:child_process';

const [ctest, buildDir] = process.argv.slice(2);
const listing = JSON.parse(execFileSync(ctest, ['--test-dir', buildDir, '--show-only=json-v1'], { encoding: 'utf8', maxBuffer: 256 << 20 }));
const tests = listing.tests ?? [];
if (tests.length === 0) {
  console.error(`no test listed in ${buildDir}`);
  process.exit(1);
}
const unlimited = tests
  .filter((test) => !(test.properties ?? []).some((p) => p.name === 'TIMEOUT' && Number(p.value) > 0))
  .map((test) => test.name);
if (unlimited.length > 0) {
  console.error(`${unlimited.length} of ${tests.length} tests have no time limit:\n  ${unlimited.join('\n  ')}`);
  process.exit(1);
}
console.log(`all ${tests.length} tests have a time limit`);
