import { describe, expect, it } from 'vitest';
import { candidateOffsets, dragEdit, labelHeight, leaderEnd, placeLabels, type MarkerRecord } from './labels';

describe('label box height', () => {
  it.each([
    ['', 30],
    ['a'.repeat(18), 30],
    ['a'.repeat(19), 42],
    ['a'.repeat(72), 72],
    ['a'.repeat(200), 84],
  ])('%s', (label, height) => expect(labelHeight(label)).toBe(height));
});

it('tries the stored offset and then 128 slots, right before left, above before below', () => {
  const offsets = candidateOffsets(undefined, 7);
  expect(offsets).toHaveLength(129);
  expect(offsets.slice(0, 6)).toEqual([[32, 7], [32, -38], [32, 12], [-164, -38], [-164, 12], [32, -78]]);
});

const marker = (id: string, x: number, y: number, extra: Partial<MarkerRecord> = {}): MarkerRecord => ({ entity_id: id, x, y, label: id, ...extra });
const place = (points: MarkerRecord[], more: Partial<Parameters<typeof placeLabels>[0]> = {}) =>
  placeLabels({ points, selected: '', canvasWidth: 1000, canvasHeight: 1000, pinSize: 14, protectedRegions: [], ...more });

describe('label placement', () => {
  it('keeps a free stored offset', () => {
    expect(place([marker('a', 0.5, 0.5, { label_dx: -150, label_dy: 40 })]).get('a')).toEqual({ dx: -150, dy: 40, visible: true });
  });

  it('gives two close markers labels that do not overlap', () => {
    const placed = place([marker('a', 0.5, 0.5), marker('b', 0.51, 0.5)]);
    expect(placed.get('a')).toEqual({ dx: 32, dy: -38, visible: true });
    // b's default slot overlaps a's label and a's anchor; it takes the next free slot.
    expect(placed.get('b')).toMatchObject({ visible: true });
    const [a, b] = [placed.get('a')!, placed.get('b')!];
    const boxA = { l: 500 + a.dx, t: 500 + a.dy };
    const boxB = { l: 510 + b.dx, t: 500 + b.dy };
    const overlap = boxA.l < boxB.l + 132 && boxB.l < boxA.l + 132 && boxA.t < boxB.t + 30 && boxB.t < boxA.t + 30;
    expect(overlap).toBe(false);
  });

  it('moves a label off a protected region, and hides it when no slot is free', () => {
    const region = { points: [{ x: 0.5, y: 0.4 }, { x: 0.7, y: 0.5 }] };
    const moved = place([marker('a', 0.5, 0.5)], { protectedRegions: [region] }).get('a')!;
    expect(moved).toEqual({ dx: 32, dy: 12, visible: true });
    const everywhere = { points: [{ x: 0, y: 0 }, { x: 1, y: 1 }] };
    expect(place([marker('a', 0.5, 0.5)], { protectedRegions: [everywhere] }).get('a')?.visible).toBe(false);
  });

  it('places the selected marker first so it wins the contested slot', () => {
    // Each default box overlaps the other's; neither anchor lies under the other box.
    const points = [marker('a', 0.2, 0.5), marker('b', 0.25, 0.505)];
    const slot = (p: Map<string, { dx: number; dy: number }>, id: string) => [p.get(id)?.dx, p.get(id)?.dy];
    expect(slot(place(points), 'a')).toEqual([32, -38]);
    expect(slot(place(points), 'b')).not.toEqual([32, -38]);
    expect(slot(place(points, { selected: 'b' }), 'b')).toEqual([32, -38]);
    expect(slot(place(points, { selected: 'b' }), 'a')).not.toEqual([32, -38]);
  });

  it('draws the leader to the near edge of the label', () => {
    expect(leaderEnd({ dx: -164, dy: 12, visible: true })).toEqual([-32, 27]);
    expect(leaderEnd({ dx: 32, dy: -38, visible: true })).toEqual([32, -23]);
  });
});

describe('drag edits', () => {
  const m = marker('a', 0.5, 0.5);
  it.each([
    ['a click of under 3 px sends nothing', 'anchor', 2, 2, 0, null],
    ['a pin moves by the travel over the canvas size', 'anchor', 100, -50, 0, { label_only: false, x: 0.6, y: 0.45 }],
    ['a pin dragged past the edge stops at 1', 'anchor', 900, 0, 0, { x: 1, y: 0.5 }],
    ['a rotated pin moves in the image directions', 'anchor', 0, 100, 90, { x: 0.6, y: 0.5 }],
    ['a label keeps page pixels', 'label', 10, 20, 0, { label_only: true, label_dx: 42, label_dy: -18 }],
  ] as const)('%s', (_name, kind, tx, ty, rotation, expected) => {
    const edit = dragEdit(m, { kind, startX: 100, startY: 100, dx: 32, dy: -38 }, 100 + tx, 100 + ty, rotation, 1000, 1000);
    if (expected === null) expect(edit).toBeNull();
    else {
      expect(edit).toMatchObject({ entity_id: 'a' });
      for (const [field, value] of Object.entries(expected)) expect(edit?.[field]).toBeCloseTo(value as number);
    }
  });
});
