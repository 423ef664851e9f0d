import { describe, expect, it } from 'vitest';
import { matchCommunityCases } from '../knowledge/community';
import { reply, type ReplyName } from '../knowledge/fixtures/replies';
import type { Fields } from '../reading/replyFields';
import { alternativeLabel, suggestedChecks, targetGroups } from './suggestedChecks';
import { buildTechnicianPlan } from './technicianPlan';

const record = (id: string, targets: string[], models: string[] = ['iPhone13,2']) => ({ id, targets, models, status: 'COMMUNITY_CANDIDATE', source_kind: 'X' });
const analysis = (model: string) => ({ device_info: { model_identifier: model } });

describe('part groups of a target', () => {
  it.each([
    ['Mic 2 / cụm cáp sạc', 'iPhone13,2', ['MIC2']],
    ['Cảm biến áp suất trên cáp sạc', 'iPhone13,2', ['PRESSURE']],
    ['Cáp cảm biến trước / tiệm cận', 'iPhone13,2', ['FRONT']],
    ['Cảm biến trước', 'iPhone13,2', []],
    ['Cảm biến trước', 'iPhone14,3', ['FRONT']],
    ['Cáp cảm biến trên màn', 'iPhone13,2', ['DISPLAY']],
    ['Cáp cảm biến trên màn', 'iPhone14,3', ['FRONT']],
    ['Proximity sensor and compass', 'iPhone13,2', ['FRONT', 'COMPASS']],
    ['Pin', 'iPhone13,2', []],
  ])('%s on %s', (target, model, kinds) => {
    expect(targetGroups(target, model)).toEqual(kinds);
  });
});

describe('suggested checks', () => {
  it('counts distinct records per group and orders by count, then label', () => {
    const checks = suggestedChecks(
      analysis('iPhone13,2'),
      [record('A', ['Pin', 'Cảm biến áp suất']), record('B', ['pin', 'Loa']), record('C', ['Cảm biến áp suất', ''])],
      'en',
    );
    expect(checks.alternatives).toBe(true);
    expect(checks.groups.map((g) => [g.label, g.records.length, g.componentId])).toEqual([
      // "Pin" and "pin" are one group, named in the page's language.
      ['Battery', 2, null],
      ['Charging-flex pressure sensor', 2, 'charging_port_flex'],
      // A name the page's texts do not know stays as written.
      ['Loa', 1, null],
    ]);
  });

  it('shows the pressure sensor alone in Vietnamese when the charging flex only carries it, and both in English', () => {
    const matches = [record('A', ['Cảm biến áp suất trên cáp sạc', 'cụm cáp sạc']), record('B', ['Loa'])];
    const vi = suggestedChecks(analysis('iPhone13,2'), matches, 'vi').groups.map((g) => g.label);
    const en = suggestedChecks(analysis('iPhone13,2'), matches, 'en').groups.map((g) => g.label);
    expect(vi).toEqual(['Cảm biến áp suất trên cáp sạc', 'Loa']);
    expect(en).toEqual(['Charging-flex pressure sensor', 'Loa', 'charging flex assembly']);
  });

  it('sets software context apart and drops a bare socket beside the front sensor on iPhone14,3', () => {
    const checks = suggestedChecks(analysis('iPhone14,3'), [record('A', ['Cập nhật iOS', 'socket', 'Tiệm cận'], ['iPhone14,3']), record('B', ['Loa'], ['iPhone14,3'])], 'vi');
    expect(checks.softwareContext.map((g) => g.label)).toEqual(['Cập nhật iOS']);
    expect(checks.groups.map((g) => g.kind)).toEqual(['FRONT', 'OTHER']);
    expect(alternativeLabel(checks.groups[0], 'vi')).toBe('cụm cảm biến tiệm cận trên màn hình');
  });

  it('is single mode with one record, or none without targets', () => {
    const one = suggestedChecks(analysis('iPhone13,2'), [record('A', ['Loa', 'Pin'])], 'en');
    expect(one).toMatchObject({ alternatives: false, suspected: 'Loa / Battery' });
    expect(suggestedChecks(analysis('iPhone13,2'), [record('A', [])], 'en').targetRecords).toEqual([]);
  });
});

// The owner reads the checks of a real report in the page's language: what to inspect
// ("Suspected: " or the groups), the steps and the records' parts. The records write them in
// Vietnamese; the Vietnamese page shows them as written.
describe('suggested checks of a real report in the page language', () => {
  const VIETNAMESE_ONLY = /[ăâđêôơưĂÂĐÊÔƠƯàèìòùÀÈÌÒÙãĩõũÃĨÕŨýÝ\u1EA0-\u1EF9]/u;
  const shown = (checks: ReturnType<typeof suggestedChecks>) => [checks.suspected, ...checks.steps, ...checks.groups.map((g) => g.label)];
  const checksOf = (name: ReplyName, lang: string) => {
    const report = reply(name);
    return suggestedChecks(report, matchCommunityCases(report, []) as unknown as Fields[], lang);
  };
  const STOCK_STEPS = [
    'Inspect the model-compatible flex, sockets and contacts for damage or corrosion; confirm repair history.',
    'Compare a compatible known-good assembly when appropriate; keep required connections in place before retesting.',
  ];

  it.each<[ReplyName, string, readonly string[]]>([
    // Two sensors on one flex: the stock checks, in the technician plan's English.
    ['thermal-mic1-prs0-12-1', 'Charging flex / Sensor flex / CPU', STOCK_STEPS],
    ['thermal-mic2-12-1', 'Microphone 2 on charging flex / Charging flex assembly', STOCK_STEPS],
    ['thermal-12-5', 'Battery / Pressure sensor on charging flex', STOCK_STEPS],
    ['aop-12-3', 'Front sensor flex / AOP path', STOCK_STEPS],
    // A recipe's own English steps, and a record's stock check after them.
    ['smc-d28', 'Wireless charging assembly', ['Inspect the wireless charging assembly and its socket.', 'Compare a known-good model-compatible wireless assembly when test conditions are met.', STOCK_STEPS[0]]],
    ['i2c-11-2', 'Display / Display flex / connector', ['Inspect the display, flex and display socket.', 'Compare a known-good model-compatible display when test conditions are met.']],
  ])('%s: "Suspected: %s" and its steps in English', (name, suspected, steps) => {
    const en = checksOf(name, 'en');
    expect(en.suspected).toBe(suspected);
    expect(en.steps).toEqual(steps);
    expect(shown(en).filter((text) => VIETNAMESE_ONLY.test(text))).toEqual([]);
    const vi = checksOf(name, 'vi');
    expect(vi.steps.filter((step) => !VIETNAMESE_ONLY.test(step))).toEqual([]);
  });

  it.each<ReplyName>(['smc-d73', 'port-enable-13-2'])('%s: every candidate group and step in English', (name) => {
    const en = checksOf(name, 'en');
    expect(en.targetRecords.length).toBeGreaterThan(0);
    expect(shown(en).filter((text) => VIETNAMESE_ONLY.test(text))).toEqual([]);
  });

  // One check reads in the same words on the owner's panel and on the technician's plan.
  it('says a stock check as the technician plan says it', () => {
    const report = reply('thermal-mic2-12-1');
    const matches = matchCommunityCases(report, []) as unknown as Fields[];
    expect(suggestedChecks(report, matches, 'en').steps).toEqual(buildTechnicianPlan(report, matches, false).steps.slice(0, 2));
  });
});
