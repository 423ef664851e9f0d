import { describe, expect, it } from 'vitest';
import { matchCaseClaims, type Rejection } from './caseClaims';
import { reply, textReply, type ReplyName } from './fixtures/replies';
import { matchDorerLocally } from './localMatching';
import { dorerTextOf, modelOf, objectOf, ocrObservationOf, watchdogOf, type Report } from './values';
import { isThermalMonitor } from './watchdogService';
import { InspectionHeadline } from '../repair/inspectionHeadline';
import { buildRepairGuide, groupCardsByPart, modelStatusCode } from '../repair/inspectionReading';
import { RepairPlanBuilder, type RepairPlan } from '../repair/quickFixPlanner';
import type { SessionTry } from '../repair/repairSession';
import { buildTechnicianPlan } from '../repair/technicianPlan';
import { technicianDeviceLine, watchdogEvidenceLine } from '../repair/technicianView';

describe('isThermalMonitor', () => {
  it.each([
    ['thermalmonitord', true],
    ['com.apple.thermalmonitord', true],
    ['COM.APPLE.THERMALMONITORD', true],
    ['ThermalMonitorD', true],
    ['com.apple.thermalmonitord ', false],
    ['thermalmonitordx', false],
    ['apple.thermalmonitord', false],
    ['com.apple.', false],
    ['thermalmon\u0130tord', false],
    [null, false],
  ])('%j → %s', (service, expected) => {
    expect(isThermalMonitor(service)).toBe(expected);
  });
});

// The quick fix as the technician walks it: each question answered with its first answer,
// each step with its first outcome that records a result, until nothing new is asked.
function quickFixWalk(effective: Report, cards: ReturnType<typeof groupCardsByPart>, groupGuidance: unknown[]): RepairPlan[] {
  const base = {
    model: modelOf(effective),
    dorerText: dorerTextOf(effective),
    cards,
    groupGuidance: groupGuidance as never[],
    watchdog: effective.watchdog ?? ocrObservationOf(effective)?.watchdog ?? null,
    hasSession: true,
    modelStatus: modelStatusCode(effective),
  };
  const tries: SessionTry[] = [];
  const context: Record<string, string> = {};
  const plans: RepairPlan[] = [];
  for (let step = 0; step < 12; step += 1) {
    const plan = RepairPlanBuilder({ ...base, tries: [...tries], context: { ...context } });
    plans.push(plan);
    const answer = plan.question?.outcomes[0]?.context;
    const action = plan.action;
    const outcome = action?.outcomes.find((o) => o.result !== null);
    if (answer) context[answer.key] = answer.value;
    else if (action && outcome?.result) {
      tries.push({ group: action.group ?? 'general', label: action.label ?? action.title, result: outcome.result, dorerKey: 'k', at: step, actionId: action.id, kind: action.kind });
    } else break;
  }
  return plans;
}

const OFFSETS = new Set(['start_utf16', 'end_utf16', 'start_byte', 'end_byte']);
// Offsets into the panic text move with the length of the service's name; nothing shown does.
const withoutOffsets = (value: unknown): unknown => JSON.parse(JSON.stringify(value, (key, v) => (OFFSETS.has(key) ? undefined : v)));

// Everything the page draws from one reading: the family, the headline, the inspection
// card's cards and guide sections, the local matches, the case claims and the quick fix.
function shown(name: ReplyName) {
  const result = matchDorerLocally(reply(name));
  const effective = result.effective;
  const plan = buildTechnicianPlan(effective, result.matches);
  const headline = InspectionHeadline(effective, plan);
  const cards = groupCardsByPart(plan.cards, modelOf(effective));
  const guide = buildRepairGuide({ headline, cards, active: cards[0] ?? null, plan, model: modelOf(effective), dorerText: dorerTextOf(effective) });
  const rejections: Rejection[] = [];
  const claims = matchCaseClaims(effective, rejections).map((claim) => claim.case_id);
  return withoutOffsets({
    family: plan.family,
    device: technicianDeviceLine(effective, plan.family, 'vi'),
    headline,
    cards,
    groupGuidance: plan.groupGuidance,
    guide,
    matches: result.matches,
    claims,
    rejections,
    quickFix: quickFixWalk(effective, cards, plan.groupGuidance),
  }) as { headline: object; claims: string[] };
}

describe('the thermal monitor under either of its names', () => {
  // [shape, the reply with the bare name, the same report naming com.apple.thermalmonitord,
  //  headline title, headline value, case claims matched]
  it.each([
    ['a full .ips naming one sensor', 'thermal-mic2-12-1', 'thermal-mic2-12-1-com-apple', 'MẤT GIAO TIẾP MICRO', 'mic2', ['VKR-CASE-002']],
    ['a full .ips naming three sensors', 'thermal-12-5', 'thermal-12-5-com-apple', 'NHIỀU CẢM BIẾN MẤT GIAO TIẾP', 'TG0B · TG0V · Prs0', ['VKR-CASE-008']],
    ['the panic text alone', 'thermal-mic2-fragment', 'thermal-mic2-fragment-com-apple', 'MẤT GIAO TIẾP MICRO', 'mic2', []],
    ['two quoted lines', 'thermal-mic2-excerpt', 'thermal-mic2-excerpt-com-apple', 'MẤT GIAO TIẾP MICRO', 'mic2', []],
    ['the text of a screenshot', 'thermal-mic2-12-1.ocr', 'thermal-mic2-12-1-com-apple.ocr', 'MẤT GIAO TIẾP MICRO', 'mic2', ['VKR-CASE-002']],
  ] as const)('%s reads the same', (_shape, bare, prefixed, title, value, claims) => {
    const plain = shown(bare);
    expect(plain.headline).toMatchObject({ kicker: 'PHÁT HIỆN LỖI · THERMALMONITORD', title, value });
    expect(plain.claims).toEqual(claims);
    expect(shown(prefixed)).toEqual(plain);
  });

  it('shows the service as the report writes it', () => {
    for (const [name, service] of [
      ['thermal-mic2-12-1', 'thermalmonitord'],
      ['thermal-mic2-12-1-com-apple', 'com.apple.thermalmonitord'],
    ] as const) {
      const effective = matchDorerLocally(reply(name)).effective;
      expect(objectOf(watchdogOf(effective)).watchdog_service).toBe(service);
      expect(watchdogEvidenceLine(effective, true)).toBe(
        `Dấu hiệu đã nhận diện: ${service} · Sensor không phản hồi: mic2. Dấu hiệu này chưa xác nhận linh kiện hỏng.`,
      );
    }
  });

  it('recovers a watchdog the reader left unnamed from either name, keeping the name as written', () => {
    for (const service of ['thermalmonitord', 'com.apple.thermalmonitord']) {
      const report = textReply(`userspace watchdog timeout: no successful checkins from ${service} in 180 seconds\n`, {
        recognition: { primary_family: 'THERMAL_WATCHDOG', matches: [{ family: 'THERMAL_WATCHDOG' }] },
        watchdog: {},
      });
      expect(matchDorerLocally(report).effective.watchdog).toMatchObject({ dorer_family: 'USERSPACE_WATCHDOG', watchdog_service: service });
    }
  });
});
