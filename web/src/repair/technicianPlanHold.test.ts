import { describe, expect, it, vi } from 'vitest';
import { textReply } from '../knowledge/fixtures/replies';
import { buildTechnicianPlan, holdValueOf } from './technicianPlan';

// The shipped hold table is empty; these rows stand in for a model whose value readings
// conflict.
vi.mock('./planTables', async (original) => ({
  ...(await original<typeof import('./planTables')>()),
  HOLD_VALUES: { 'iPhone14,5': [0x20] },
}));

const sArray = (values: number[]) => ({
  smc_observation: {
    arrays: [{ kind: 'S', label_status: 'EXACT_RANGE_SYNTAX', range_start_literal: '0', values: values.map((value, k) => ({ element_index: k, value })) }],
  },
});

const report = (values: number[], model = 'iPhone14,5') =>
  textReply('SMC PANIC - ASSERT', { device_info: { model_identifier: model, conflicts: [] }, recognition: sArray(values) });

const matches = [
  { id: 'A', targets: ['Cáp nút nguồn', 'https://x.invalid/ Pin '], models: ['iPhone14,5'], evidence: [] },
  { id: 'B', targets: ['Cáp nút nguồn'], models: ['iPhone12,1'], applies_to_case: true },
  { id: 'C', targets: ['Màn hình'], models: ['iPhone12,1'] },
  { id: 'D', group_level: true, group_targets: ['Cụm sạc không dây'] },
];

describe('a held sensor value', () => {
  it('names no part and leads the group guidance with a hold entry', () => {
    expect(holdValueOf(report([0, 0x20]))).toBe(0x20);
    const plan = buildTechnicianPlan(report([0, 0x20]), matches);
    expect(plan.cards).toEqual([]);
    expect(plan.groupGuidance.map((g) => [g.signature, g.targets, g.conflict])).toEqual([
      ['HOLD', ['Cáp nút nguồn', 'Pin'], true],
      [null, ['Cụm sạc không dây'], false],
    ]);
    expect(plan.groupGuidance[0].bench).toEqual({ warning: 'Giá trị này đang có nhiều cách giải thích mâu thuẫn (HOLD) — chưa chọn một linh kiện.' });
  });

  it('holds only the listed values of the listed model', () => {
    expect(holdValueOf(report([0x40]))).toBe(null);
    expect(holdValueOf(report([0x20], 'iPhone12,1'))).toBe(null);
    expect(buildTechnicianPlan(report([0x40]), matches).cards.map((c) => c.label)).toEqual(['Cáp nút nguồn', 'Pin']);
  });
});
