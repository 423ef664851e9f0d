// Where each marker's label goes, and what a drag of a pin or a label changes. All sizes
// are page pixels of the canvas (image pixels times the zoom); labels keep their size at
// every zoom, so their offsets are page pixels too.

export const LABEL_WIDTH = 132;
export const DRAG_THRESHOLD = 3;

export interface MarkerRecord {
  entity_id: string;
  x: number;
  y: number;
  label?: string;
  label_dx?: number;
  label_dy?: number;
  [field: string]: unknown;
}

export interface Placement {
  dx: number;
  dy: number;
  visible: boolean;
}

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export function labelHeight(label: string): number {
  const characters = [...label].length;
  return Math.min(84, Math.max(30, Math.ceil(characters / 18) * 15 + 12));
}

// The stored offset first (with the defaults for absent values), then 128 slots fanning
// out above and below, right of the anchor before left of it.
export function candidateOffsets(storedDx: number | undefined, storedDy: number | undefined): Array<[number, number]> {
  const offsets: Array<[number, number]> = [[finiteOr(storedDx, 32), finiteOr(storedDy, -38)]];
  for (let r = 0; r < 32; r += 1) {
    for (const dx of [32, -164]) {
      for (const dy of [-38 - 40 * r, 12 + 40 * r]) offsets.push([dx, dy]);
    }
  }
  return offsets;
}

function finiteOr(value: unknown, fallback: number): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

function overlaps(a: Box, b: Box): boolean {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The rectangle between a protected shape's first two points, in canvas pixels.
function regionBox(points: unknown, width: number, height: number): Box | null {
  if (!Array.isArray(points) || points.length < 2) return null;
  const [a, b] = points as Array<{ x?: unknown; y?: unknown }>;
  const ax = Number(a?.x) * width;
  const ay = Number(a?.y) * height;
  const bx = Number(b?.x) * width;
  const by = Number(b?.y) * height;
  if (![ax, ay, bx, by].every(Number.isFinite)) return null;
  return { left: Math.min(ax, bx), top: Math.min(ay, by), right: Math.max(ax, bx), bottom: Math.max(ay, by) };
}

export interface PlacementInput {
  points: readonly MarkerRecord[];
  selected: string;
  // Canvas size in page pixels: image width and height times the zoom.
  canvasWidth: number;
  canvasHeight: number;
  pinSize: number;
  protectedRegions: ReadonlyArray<{ points?: unknown }>;
}

// Places the selected marker's label first, then the others in order. A label shows only
// where it costs nothing: inside the canvas, clear of protected regions, of labels already
// placed and of every anchor.
export function placeLabels(input: PlacementInput): Map<string, Placement> {
  const { points, selected, canvasWidth: D, canvasHeight: F, pinSize } = input;
  const regions = input.protectedRegions.map((shape) => regionBox(shape.points, D, F)).filter((box): box is Box => box !== null);
  const anchors = points.map((point) => [point.x * D, point.y * F] as const);
  const margin = pinSize / 2 + 2;
  const order = [...points.filter((p) => p.entity_id === selected), ...points.filter((p) => p.entity_id !== selected)];
  const placed: Box[] = [];
  const result = new Map<string, Placement>();
  for (const marker of order) {
    if (result.has(marker.entity_id)) continue;
    const ax = marker.x * D;
    const ay = marker.y * F;
    const h = labelHeight(String(marker.label ?? ''));
    let best: Placement = { dx: 0, dy: 0, visible: false };
    let bestCost = Infinity;
    for (const [dx, dy] of candidateOffsets(marker.label_dx, marker.label_dy)) {
      const box = { left: ax + dx, top: ay + dy, right: ax + dx + LABEL_WIDTH, bottom: ay + dy + h };
      let cost = box.left < 0 || box.top < 0 || box.right > D || box.bottom > F ? 500 : 0;
      for (const region of regions) if (overlaps(box, region)) cost += 2000;
      for (const other of placed) if (overlaps(box, other)) cost += 100;
      for (const [x, y] of anchors) {
        if (x > box.left - margin && x < box.right + margin && y > box.top - margin && y < box.bottom + margin) cost += 1000;
      }
      if (cost < bestCost) {
        bestCost = cost;
        best = { dx, dy, visible: false };
        if (cost === 0) break;
      }
    }
    best.visible = bestCost === 0;
    if (best.visible) placed.push({ left: ax + best.dx, top: ay + best.dy, right: ax + best.dx + LABEL_WIDTH, bottom: ay + best.dy + h });
    result.set(marker.entity_id, best);
  }
  return result;
}

// The leader line's far end relative to the anchor: the label's near edge, 15 px down.
export function leaderEnd(placement: Placement): [number, number] {
  return placement.dx < 0 ? [placement.dx + LABEL_WIDTH, placement.dy + 15] : [placement.dx, placement.dy + 15];
}

const clamp01 = (value: number) => Math.min(1, Math.max(0, value));

export interface MarkerDrag {
  kind: 'anchor' | 'label';
  startX: number;
  startY: number;
  dx: number;
  dy: number;
}

// The edit a finished drag asks for, or null for a click. The pointer's travel is on the
// screen; the canvas is rotated, so it is turned back into the image's own directions.
export function dragEdit(
  marker: MarkerRecord,
  drag: MarkerDrag,
  endX: number,
  endY: number,
  rotation: number,
  canvasWidth: number,
  canvasHeight: number,
): Record<string, unknown> | null {
  const tx = endX - drag.startX;
  const ty = endY - drag.startY;
  if (Math.hypot(tx, ty) < DRAG_THRESHOLD) return null;
  const theta = (rotation * Math.PI) / 180;
  const u = tx * Math.cos(theta) + ty * Math.sin(theta);
  const v = -tx * Math.sin(theta) + ty * Math.cos(theta);
  if (drag.kind === 'label') return { ...marker, label_only: true, label_dx: drag.dx + u, label_dy: drag.dy + v };
  return { ...marker, label_only: false, x: clamp01(marker.x + u / canvasWidth), y: clamp01(marker.y + v / canvasHeight) };
}
