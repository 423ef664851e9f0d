// The page's local matching runs on every render of a result. Figures: a typical reply, a
// 100 KB panic without debug markers (every search then covers the whole text), hostile
// texts of 1 and 2 MiB (their ratio shows whether the work stays linear), and a repeated
// render that the cache answers. Each timed call gets a text it has not seen, so no reader
// cache helps it.
//   bench/knowledge_bench.sh
import { bench, describe } from 'vitest';
import smcD28 from '../web/src/knowledge/fixtures/replies/smc-d28.json';
import thermal from '../web/src/knowledge/fixtures/replies/thermal-12-5.json';
import { matchDorerLocally } from '../web/src/knowledge/localMatching';

let serial = 0;
const fresh = (base: Record<string, unknown>, text: string) => ({ ...base, dorer_string: `${text} #${(serial += 1)}` });

// Report-like lines that hold no debug marker: the whole text is preamble.
const REPORT_LINE =
  'panic(cpu 3 caller 0xfffffff02a1c3f58): SMC PANIC - ASSERT: target/d28V/target.cpp:316 SMC BSC failure OUTBOX1 not ready ' +
  'S. sensor array 0-3 is 0x0, 0x400000, 0x0, 0x0 Kernel slide 0x000000001c4d8000 iBoot-8419.42.10 pid 0 kernel_task\n';

// Near misses for every reader and matcher: words that start patterns and then fail, long
// blank runs after "!", "target" and "check", long names, glyph look-alikes.
const HOSTILE_PIECES = [
  `!${' '.repeat(300)}x `,
  `target${' '.repeat(300)}\\ `,
  `no successful check${' '.repeat(300)}- x `,
  'i2cO::_checkBusStatu for device display-eeprox- ',
  `${'a'.repeat(400)} checkin `,
  'AOP PAN1C SCMContro1ler SCMto: Eiger:: OUTBOXl not ready pearl( No pulse on ',
  'SMC  B5C fai1ure 0UTBOX1 n0t ready d28v d73V target\\d7 port enable failed: 0xe0 ',
  `global-errors ${'9'.repeat(50)} AOP crash type x ${'y'.repeat(200)}\n`,
  `SCMto${' '.repeat(300)}! UBSAN${' '.repeat(300)}! global-errors${' '.repeat(300)}x "product"${' '.repeat(300)}x `,
];
const HOSTILE_UNIT = HOSTILE_PIECES.join('');

function repeatTo(unit: string, size: number): string {
  return unit.repeat(Math.ceil(size / unit.length)).slice(0, size);
}

const typical = smcD28 as Record<string, unknown>;
const noMarkers = repeatTo(REPORT_LINE, 100 * 1024);
const hostile1 = repeatTo(HOSTILE_UNIT, 1024 * 1024);
const hostile2 = repeatTo(HOSTILE_UNIT, 2 * 1024 * 1024);
// OCR-like, so that the glyph-tolerant searches run as well.
const ocrLike = { ...(thermal as Record<string, unknown>), format: 'OCR', device_info: { model_identifier: 'iPhone14,8', conflicts: [] } };
const memoised = matchDorerLocally(typical) && typical;

describe('matchDorerLocally', () => {
  bench('typical reply', () => {
    matchDorerLocally(fresh(typical, typical.dorer_string as string));
  });
  bench('100 KB without debug markers', () => {
    matchDorerLocally(fresh(typical, noMarkers));
  }, { time: 2000 });
  bench('1 MiB hostile, OCR-like', () => {
    matchDorerLocally(fresh(ocrLike, hostile1));
  }, { iterations: 10, time: 0 });
  bench('2 MiB hostile, OCR-like', () => {
    matchDorerLocally(fresh(ocrLike, hostile2));
  }, { iterations: 10, time: 0 });
  bench('memoised re-render', () => {
    matchDorerLocally(memoised);
  });
});
