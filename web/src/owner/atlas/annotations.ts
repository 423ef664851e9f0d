// The annotation list of one image and one case: its shapes, the revision the next save
// replaces, and the undo and redo lists. Every change is saved whole as a new revision,
// so an edit made meanwhile in another window is refused rather than overwritten.
import type { AtlasRecord } from './atlasModel';

export const UNDO_LIMIT = 20;
export const PEN_POINT_LIMIT = 2048;

export const TOOLS = ['marker', 'select', 'pen', 'line', 'polyline', 'arrow', 'ellipse', 'rectangle', 'text', 'protected', 'detail'] as const;
export type Tool = (typeof TOOLS)[number];

export interface Point {
  x: number;
  y: number;
}

export interface Shape {
  id: string;
  type: string;
  points: Point[];
  text: string;
  color: string;
  width: number;
  locked: boolean;
}

export interface AnnotationLists {
  readonly shapes: readonly Shape[];
  readonly undo: ReadonlyArray<readonly Shape[]>;
  readonly redo: ReadonlyArray<readonly Shape[]>;
  // The entity id of the revision the next save replaces; null before the first save.
  readonly expected: string | null;
}

function shapesOf(value: unknown): Shape[] {
  return Array.isArray(value) ? (value.filter((s) => typeof s === 'object' && s !== null) as Shape[]) : [];
}

export function savedRevisions(events: readonly AtlasRecord[], caseRef: string, assetId: string): AtlasRecord[] {
  return events.filter((e) => e.action === 'manual_annotation_save' && e.case_ref === caseRef && e.asset_id === assetId);
}

// The lists as the store has them: the newest revision and up to 19 before it for undo.
export function listsFromRevisions(revisions: readonly AtlasRecord[]): AnnotationLists {
  if (revisions.length === 0) return { shapes: [], undo: [], redo: [], expected: null };
  const newest = revisions[revisions.length - 1];
  const before = revisions.slice(Math.max(0, revisions.length - UNDO_LIMIT), -1);
  return { shapes: shapesOf(newest.objects), undo: before.map((r) => shapesOf(r.objects)), redo: [], expected: String(newest.entity_id ?? '') };
}

// After a reload: a current revision other than the expected one (saved elsewhere, or the
// first one found) replaces everything; after this part's own save nothing changes.
export function followRevisions(lists: AnnotationLists, revisions: readonly AtlasRecord[]): AnnotationLists {
  if (revisions.length === 0) return lists;
  const newestId = String(revisions[revisions.length - 1].entity_id ?? '');
  return newestId === lists.expected ? lists : listsFromRevisions(revisions);
}

export type SaveKind = 'edit' | 'undo' | 'redo';

const keepLast = <T>(items: readonly T[], limit: number) => items.slice(Math.max(0, items.length - limit));

// The lists once a save of `next` under `kind` succeeded with the given revision id.
export function afterSave(lists: AnnotationLists, kind: SaveKind, next: readonly Shape[], revision: string): AnnotationLists {
  const was = lists.shapes;
  switch (kind) {
    case 'edit':
      return { shapes: next, undo: keepLast([...lists.undo, was], UNDO_LIMIT), redo: [], expected: revision };
    case 'undo':
      return { shapes: next, undo: lists.undo.slice(0, -1), redo: [...lists.redo, was], expected: revision };
    case 'redo':
      return { shapes: next, undo: keepLast([...lists.undo, was], UNDO_LIMIT), redo: lists.redo.slice(0, -1), expected: revision };
  }
}

// The list an undo or redo saves, or null when there is nothing to go back to.
export function undoTarget(lists: AnnotationLists, kind: 'undo' | 'redo'): readonly Shape[] | null {
  const from = kind === 'undo' ? lists.undo : lists.redo;
  return from.length > 0 ? from[from.length - 1] : null;
}

// A pen stroke keeps at most 2,048 points: once full, its last point follows the pointer.
export function appendPenPoint(points: readonly Point[], point: Point): Point[] {
  if (points.length >= PEN_POINT_LIMIT) return [...points.slice(0, PEN_POINT_LIMIT - 1), point];
  return [...points, point];
}

const clamp01 = (value: number) => Math.min(1, Math.max(0, value));

// Moves every point of the shape as it was by the travel; each coordinate stops at the
// image's edge on its own, so a shape pushed past it may flatten.
export function movedShape(original: Shape, start: Point, now: Point): Shape {
  const dx = now.x - start.x;
  const dy = now.y - start.y;
  return { ...original, points: original.points.map((p) => ({ x: clamp01(p.x + dx), y: clamp01(p.y + dy) })) };
}

export function replaceOrAppend(shapes: readonly Shape[], shape: Shape): Shape[] {
  return shapes.some((s) => s.id === shape.id) ? shapes.map((s) => (s.id === shape.id ? shape : s)) : [...shapes, shape];
}

export function withoutShape(shapes: readonly Shape[], id: string): Shape[] {
  return shapes.filter((s) => s.id !== id);
}

export function withLockFlipped(shapes: readonly Shape[], id: string): Shape[] {
  return shapes.map((s) => (s.id === id ? { ...s, locked: !s.locked } : s));
}

export interface Matrix {
  a: number;
  b: number;
  c: number;
  d: number;
  e: number;
  f: number;
}

// A screen point through the inverse of the surface's screen matrix, as fractions of the
// image. Null for a matrix that cannot be inverted (a surface of no size).
export function screenToImage(m: Matrix, clientX: number, clientY: number, width: number, height: number): Point | null {
  const det = m.a * m.d - m.b * m.c;
  if (!Number.isFinite(det) || det === 0 || !(width > 0 && height > 0)) return null;
  const x = clientX - m.e;
  const y = clientY - m.f;
  const px = (m.d * x - m.c * y) / det;
  const py = (-m.b * x + m.a * y) / det;
  return { x: clamp01(px / width), y: clamp01(py / height) };
}

export function saveRequest(caseRef: string, assetId: string, expected: string | null, objects: readonly Shape[]): Record<string, unknown> {
  return { case_ref: caseRef, actor: 'LOCAL_TECHNICIAN', asset_id: assetId, expected_event_id: expected, objects };
}
