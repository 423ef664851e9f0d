// What runs after the local matching on every render of a result: the technician plan, the
// inspection headline and the quick-fix planner, alone and with the matching in front, and
// a re-render that the caches answer. Then the redaction and the final identifier check of
// shared texts on a typical 100 KB report and on hostile texts of 1 and 2 MiB (their ratio
// shows whether the work stays linear), and the case payload with the digest of a redacted
// 2 MiB text.
//   bench/repair_sync_bench.sh
import { bench, describe } from 'vitest';
import smcD28 from '../web/src/knowledge/fixtures/replies/smc-d28.json';
import { matchDorerLocally } from '../web/src/knowledge/localMatching';
import { InspectionHeadline } from '../web/src/repair/inspectionHeadline';
import { quickFixPlanFor, RepairPlanBuilder } from '../web/src/repair/quickFixPlanner';
import { addDorerToSession, dorerKey, type LiveRepairContext } from '../web/src/repair/repairSession';
import { buildTechnicianPlan, type TechnicianPlan } from '../web/src/repair/technicianPlan';
import { buildCasePayload, sha256Hex } from '../web/src/sync/caseSyncClient';
import { redactIdentifiers } from '../web/src/sync/redaction';
import { findResidualIdentifier } from '../web/src/sync/residualIdentifier';

const typical = smcD28 as Record<string, unknown>;
const typicalText = typical.dorer_string as string;
let serial = 0;

function plannerInput(report: Record<string, unknown>, plan: TechnicianPlan) {
  return {
    model: 'iPhone14,8',
    dorerText: report.dorer_string as string,
    cards: plan.cards.map((card) => ({ ...card, group: card.label })),
    groupGuidance: plan.groupGuidance,
    tries: [],
    hasSession: true,
    context: {},
  };
}

// The three steps over one match result, computed afresh (new objects, no cache hit).
function planHeadlinePlanner(result: ReturnType<typeof matchDorerLocally>) {
  const effective = { ...result.effective };
  const plan = buildTechnicianPlan(effective, [...result.matches]);
  InspectionHeadline(effective, plan);
  return RepairPlanBuilder(plannerInput(effective, plan));
}

const matched = matchDorerLocally(typical);

// A re-render: the same reply, plan, headline and live context.
const plan = buildTechnicianPlan(matched.effective, matched.matches);
const live: LiveRepairContext = { pkey: dorerKey(typicalText), model: 'iPhone14,8', dorerText: typicalText, cards: plannerInput(typical, plan).cards };
addDorerToSession({ key: live.pkey, title: 'T', model: 'iPhone14,8', board: null, at: 0, incidentAt: null });

describe('after the local matching', () => {
  bench('plan, headline and planner on a typical reply', () => {
    planHeadlinePlanner(matched);
  });
  bench('the whole chain with the matching, a fresh reply each time', () => {
    planHeadlinePlanner(matchDorerLocally({ ...typical, dorer_string: `${typicalText} #${(serial += 1)}` }));
  });
  bench('memoised re-render', () => {
    const again = matchDorerLocally(typical);
    const samePlan = buildTechnicianPlan(again.effective, again.matches);
    InspectionHeadline(again.effective, samePlan);
    quickFixPlanFor(live);
  });
});

function repeatTo(unit: string, size: number): string {
  return unit.repeat(Math.ceil(size / unit.length)).slice(0, size);
}

// A report as technicians paste it, with a few identifiers in it.
const REPORT_UNIT =
  `${typicalText}\nIncident Identifier: 0F8FAD5B-D9CB-469F-A165-70867728950E\nCrashReporter Key: a94a8fe5ccb19ba61c4c0873d391e987982fbbd3\n` +
  'Hardware Model: D28AP  OS Version: iPhone OS 17.1 (21B74)  Kernel version: Darwin Kernel Version 23.1.0: root@xnu-10002.42.1.apple.com\n' +
  'Paniclog version: 14  Kernel slide: 0x000000001c4d8000  Epoch Time: 1700000000 sec  Zone info: Foreign\n';
// Near misses for every row: labels followed by long blank runs, long runs of address
// characters without an address, hex and digit runs one short of an identifier.
const HOSTILE_UNIT = [
  `serial${' '.repeat(300)}is${'\t'.repeat(300)}x `,
  `imei: ${' '.repeat(200)}:${' '.repeat(200)}0123456789abc `,
  `${'a.b-c_d%e+'.repeat(40)} @ `,
  `x@${'b.c-'.repeat(60)}.1 `,
  `${'0123456789abcdef'.repeat(2)}0123456 `,
  '00008030-001A35E40C41802 49015420323751 +8491234567 0412345678 ',
  `C:\\users\\${'x'.repeat(100)} sn:${' '.repeat(100)}"ABCDEFG `,
].join('');

const report100k = repeatTo(REPORT_UNIT, 100 * 1024);
const hostile1 = repeatTo(HOSTILE_UNIT, 1024 * 1024);
const hostile2 = repeatTo(HOSTILE_UNIT, 2 * 1024 * 1024);

describe('redaction and the final identifier check', () => {
  bench('100 KB typical report', () => {
    findResidualIdentifier(redactIdentifiers(report100k).text);
  });
  bench('1 MiB hostile', () => {
    findResidualIdentifier(redactIdentifiers(hostile1).text);
  }, { iterations: 10, time: 0 });
  bench('2 MiB hostile', () => {
    findResidualIdentifier(redactIdentifiers(hostile2).text);
  }, { iterations: 10, time: 0 });
});

const bigReport = { ...typical, dorer_string: repeatTo(REPORT_UNIT, 2 * 1024 * 1024) };

describe('the case payload', () => {
  bench('buildCasePayload and sha256Hex of the redacted 2 MiB text', async () => {
    const built = buildCasePayload({ parsed: bigReport, d: { effective: bigReport, matches: matched.matches, resolution: matched.resolution }, plan });
    await sha256Hex(redactIdentifiers(built.dorerText).text);
  }, { iterations: 10, time: 0 });
});
