import { describe, expect, it } from 'vitest';
import {
  afterSave, appendPenPoint, followRevisions, listsFromRevisions, movedShape, replaceOrAppend, saveRequest, savedRevisions, screenToImage,
  undoTarget, withLockFlipped, withoutShape, type AnnotationLists, type Shape,
} from './annotations';

const shape = (id: string, fields: Partial<Shape> = {}): Shape => ({ id, type: 'rectangle', points: [{ x: 0.1, y: 0.1 }, { x: 0.2, y: 0.2 }], text: '', color: '#61efff', width: 1.5, locked: false, ...fields });
const revision = (id: string, objects: Shape[], fields = {}) => ({ action: 'manual_annotation_save', case_ref: 'C', asset_id: 'A', entity_id: id, objects, ...fields });

describe('saved revisions', () => {
  it('start empty with expected null, so the first save sends null', () => {
    const lists = listsFromRevisions([]);
    expect(lists).toEqual({ shapes: [], undo: [], redo: [], expected: null });
    expect(saveRequest('C', 'A', lists.expected, [])).toEqual({ case_ref: 'C', actor: 'LOCAL_TECHNICIAN', asset_id: 'A', expected_event_id: null, objects: [] });
  });

  it('take the newest revision of this case and image, with up to 19 before it for undo', () => {
    const events = [
      ...Array.from({ length: 25 }, (_, i) => revision(`r${i}`, [shape(`s${i}`)])),
      revision('other-case', [], { case_ref: 'D' }),
      revision('other-image', [], { asset_id: 'B' }),
    ];
    const lists = listsFromRevisions(savedRevisions(events, 'C', 'A'));
    expect(lists.expected).toBe('r24');
    expect(lists.shapes.map((s) => s.id)).toEqual(['s24']);
    expect(lists.undo).toHaveLength(19);
    expect(lists.undo[0][0].id).toBe('s5');
  });

  it('follow a revision saved elsewhere and keep their own lists after their own save', () => {
    const own: AnnotationLists = { shapes: [shape('mine')], undo: [[]], redo: [[shape('x')]], expected: 'r1' };
    expect(followRevisions(own, [revision('r0', []), revision('r1', [shape('mine')])])).toBe(own);
    const taken = followRevisions(own, [revision('r1', [shape('mine')]), revision('r2', [shape('theirs')])]);
    expect(taken).toEqual({ shapes: [shape('theirs')], undo: [[shape('mine')]], redo: [], expected: 'r2' });
  });
});

describe('undo and redo', () => {
  it('keep 20 lists after 25 edits, and redo restores what undo took', () => {
    let lists = listsFromRevisions([]);
    for (let i = 1; i <= 25; i += 1) lists = afterSave(lists, 'edit', [shape(`s${i}`)], `r${i}`);
    expect(lists.undo).toHaveLength(20);
    const undone = lists.shapes;
    const target = undoTarget(lists, 'undo')!;
    lists = afterSave(lists, 'undo', target, 'r26');
    expect([lists.shapes, lists.undo.length, lists.redo]).toEqual([target, 19, [undone]]);
    lists = afterSave(lists, 'redo', undoTarget(lists, 'redo')!, 'r27');
    expect([lists.shapes, lists.undo.length, lists.redo.length, lists.expected]).toEqual([undone, 20, 0, 'r27']);
  });

  it('have nothing to go back to at the start, and an edit empties redo', () => {
    const lists = listsFromRevisions([]);
    expect(undoTarget(lists, 'undo')).toBeNull();
    expect(afterSave({ ...lists, redo: [[]] }, 'edit', [], 'r').redo).toEqual([]);
  });
});

describe('shape edits', () => {
  it('keep a pen stroke of 3,000 moves at 2,048 points: the first 2,047 and the newest', () => {
    let points = [{ x: 0, y: 0 }, { x: 0, y: 0 }];
    for (let i = 1; i <= 3000; i += 1) points = appendPenPoint(points, { x: i / 3000, y: 0 });
    expect(points).toHaveLength(2048);
    expect(points[2046]).toEqual({ x: 2045 / 3000, y: 0 });
    expect(points[2047]).toEqual({ x: 1, y: 0 });
  });

  it('stop a moved shape at the edge point by point, flattening it', () => {
    const moved = movedShape(shape('a'), { x: 0.5, y: 0.5 }, { x: 1.35, y: 0.5 });
    expect(moved.points).toEqual([{ x: 0.95, y: 0.1 }, { x: 1, y: 0.2 }].map((p) => ({ x: expect.closeTo(p.x), y: expect.closeTo(p.y) })));
  });

  it('replace by id, append, delete and flip the lock', () => {
    const list = [shape('a'), shape('b')];
    expect(replaceOrAppend(list, shape('a', { color: '#000000' })).map((s) => s.color)).toEqual(['#000000', '#61efff']);
    expect(replaceOrAppend(list, shape('c')).map((s) => s.id)).toEqual(['a', 'b', 'c']);
    expect(withoutShape(list, 'a').map((s) => s.id)).toEqual(['b']);
    expect(withLockFlipped(list, 'b').map((s) => s.locked)).toEqual([false, true]);
  });
});

describe('screen to image', () => {
  it('inverts a scaled, rotated and moved matrix', () => {
    // Image 400 x 200 at zoom 0.5, turned 90 degrees, placed at (300, 50).
    const m = { a: 0, b: 0.5, c: -0.5, d: 0, e: 300, f: 50 };
    // Image pixel (100, 50) lands at (300 - 25, 50 + 50).
    expect(screenToImage(m, 275, 100, 400, 200)).toEqual({ x: 0.25, y: 0.25 });
  });

  it('clamps outside points and refuses a flat matrix', () => {
    expect(screenToImage({ a: 1, b: 0, c: 0, d: 1, e: 0, f: 0 }, -10, 500, 100, 100)).toEqual({ x: 0, y: 1 });
    expect(screenToImage({ a: 0, b: 0, c: 0, d: 0, e: 0, f: 0 }, 1, 1, 100, 100)).toBeNull();
  });
});
