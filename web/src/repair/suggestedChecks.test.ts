import { describe, expect, it } from 'vitest';
import { alternativeLabel, suggestedChecks, targetGroups } from './suggestedChecks';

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
      ['Charging-flex pressure sensor', 2, 'charging_port_flex'],
      // "Pin" and "pin" are one group, named as first written.
      ['Pin', 2, null],
      ['Loa', 1, null],
    ]);
  });

  it('shows the pressure sensor alone in Vietnamese when the charging flex only carries it, and both in English', () => {
    const matches = [record('A', ['Cảm biến áp suất trên cáp sạc', 'cụm cáp sạc']), record('B', ['Loa'])];
    const vi = suggestedChecks(analysis('iPhone13,2'), matches, 'vi').groups.map((g) => g.label);
    const en = suggestedChecks(analysis('iPhone13,2'), matches, 'en').groups.map((g) => g.label);
    expect(vi).toEqual(['Cảm biến áp suất trên cáp sạc', 'Loa']);
    expect(en).toEqual(['Charging-flex pressure sensor', 'Loa', 'cụm cáp sạc']);
  });

  it('sets software context apart and drops a bare socket beside the front sensor on iPhone14,3', () => {
    const checks = suggestedChecks(analysis('iPhone14,3'), [record('A', ['Cập nhật iOS', 'socket', 'Tiệm cận'], ['iPhone14,3']), record('B', ['Loa'], ['iPhone14,3'])], 'vi');
    expect(checks.softwareContext.map((g) => g.label)).toEqual(['Cập nhật iOS']);
    expect(checks.groups.map((g) => g.kind)).toEqual(['FRONT', 'OTHER']);
    expect(alternativeLabel(checks.groups[0], 'vi')).toBe('cụm cảm biến tiệm cận trên màn hình');
  });

  it('is single mode with one record, or none without targets', () => {
    const one = suggestedChecks(analysis('iPhone13,2'), [record('A', ['Loa', 'Pin'])], 'en');
    expect(one).toMatchObject({ alternatives: false, suspected: 'Loa / Pin' });
    expect(suggestedChecks(analysis('iPhone13,2'), [record('A', [])], 'en').targetRecords).toEqual([]);
  });
});
