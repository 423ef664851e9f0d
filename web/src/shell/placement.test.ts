import { describe, expect, it } from 'vitest';
import { languageMenuPlacement, nextOptionIndex, tooltipPlacement } from './placement';

describe('tooltipPlacement', () => {
  it('never starts more than 688 px from the left in a 1000 px window', () => {
    for (const left of [0, 500, 688, 689, 900, 2000]) {
      const { left: placed } = tooltipPlacement({ left, top: 100, bottom: 130 }, { width: 1000, height: 800 });
      expect(placed).toBeLessThanOrEqual(688);
      expect(placed).toBeGreaterThanOrEqual(12);
    }
  });

  it('always starts 12 px from the left in a 200 px window', () => {
    for (const left of [0, 50, 190]) {
      expect(tooltipPlacement({ left, top: 10, bottom: 30 }, { width: 200, height: 800 }).left).toBe(12);
    }
  });

  it.each([
    ['well above the bottom: below the anchor', { left: 20, top: 100, bottom: 130 }, 138],
    ['109 px above the bottom: still below', { left: 20, top: 661, bottom: 691 }, 699],
    ['108 px above the bottom: 90 px above the anchor', { left: 20, top: 662, bottom: 692 }, 572],
    ['near the top and the bottom of a short window: never above 12 px', { left: 20, top: 40, bottom: 100 }, 12],
  ])('%s', (_, anchor, top) => {
    const height = anchor.top === 40 ? 150 : 800;
    expect(tooltipPlacement(anchor, { width: 1000, height }).top).toBe(top);
  });
});

describe('languageMenuPlacement', () => {
  it('opens below its button, right-aligned, at full size in a large window', () => {
    const placed = languageMenuPlacement({ left: 900, right: 1100, top: 90, bottom: 130 }, { width: 1150, height: 780 });
    expect(placed).toEqual({ left: 810, top: 136, width: 290, height: 280 });
  });

  it('keeps 14 px from both edges and shrinks in a narrow window', () => {
    const placed = languageMenuPlacement({ left: 0, right: 40, top: 10, bottom: 50 }, { width: 200, height: 780 });
    expect(placed.width).toBe(172);
    expect(placed.left).toBe(14);
    const right = languageMenuPlacement({ left: 1140, right: 1300, top: 10, bottom: 50 }, { width: 1150, height: 780 });
    expect(right.left).toBe(1150 - 290 - 14);
  });

  it('opens above when the list would run past the bottom, but not above the top', () => {
    expect(languageMenuPlacement({ left: 0, right: 300, top: 600, bottom: 640 }, { width: 1150, height: 780 }).top).toBe(600 - 280 - 6);
    const short = languageMenuPlacement({ left: 0, right: 300, top: 60, bottom: 100 }, { width: 1150, height: 200 });
    expect(short.height).toBe(120);
    expect(short.top).toBe(8);
  });
});

describe('nextOptionIndex', () => {
  it.each([
    ['ArrowDown', -1, 0],
    ['ArrowDown', 6, 0],
    ['ArrowUp', -1, 6],
    ['ArrowUp', 0, 6],
    ['ArrowUp', 3, 2],
    ['Home', 4, 0],
    ['End', 0, 6],
    ['Enter', 2, null],
  ])('%s from %i of seven goes to %s', (key, from, expected) => {
    expect(nextOptionIndex(key, from, 7)).toBe(expected);
  });

  it('moves nowhere in an empty list', () => {
    expect(nextOptionIndex('ArrowDown', -1, 0)).toBeNull();
  });
});
