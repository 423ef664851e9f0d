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

// The 128 slots fanning out above and below the anchor, right of it before left of it.
const FIXED_OFFSETS: ReadonlyArray<readonly [number, number]> = (() => {
  const offsets: Array<[number, number]> = [];
  for (let r = 0; r < 32; r += 1) {
    for (const dx of [32, -164]) {
      for (const dy of [-38 - 40 * r, 12 + 40 * r]) offsets.push([dx, dy]);
    }
  }
  return offsets;
})();

// The stored offset first (with the defaults for absent values), then the fixed slots.
export function candidateOffsets(storedDx: number | undefined, storedDy: number | undefined): Array<readonly [number, number]> {
  return [[finiteOr(storedDx, 32), finiteOr(storedDy, -38)], ...FIXED_OFFSETS];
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

// Boxes bucketed by a coarse grid, so a candidate is checked only against what lies near
// it: with hundreds of markers the plain pairwise test took far longer than one frame.
class BoxGrid {
  private readonly cells = new Map<number, Box[]>();
  // Marks the boxes already visited by the current query; cheaper than a set per query.
  private readonly seen = new WeakMap<Box, number>();
  private query = 0;
  constructor(private readonly cell: number) {}

  add(box: Box): void {
    const [x0, x1, y0, y1] = this.span(box);
    for (let y = y0; y <= y1; y += 1) {
      for (let x = x0; x <= x1; x += 1) {
        const key = y * 1_000_003 + x;
        const list = this.cells.get(key);
        if (list) list.push(box);
        else this.cells.set(key, [box]);
      }
    }
  }

  // Calls `visit` once per stored box near the query until it returns true.
  some(box: Box, visit: (item: Box) => boolean): void {
    const query = ++this.query;
    const [x0, x1, y0, y1] = this.span(box);
    for (let y = y0; y <= y1; y += 1) {
      for (let x = x0; x <= x1; x += 1) {
        for (const item of this.cells.get(y * 1_000_003 + x) ?? []) {
          if (this.seen.get(item) === query) continue;
          this.seen.set(item, query);
          if (visit(item)) return;
        }
      }
    }
  }

  private span(box: Box): [number, number, number, number] {
    const c = this.cell;
    return [Math.floor(box.left / c), Math.floor(box.right / c), Math.floor(box.top / c), Math.floor(box.bottom / c)];
  }
}

// Places the selected marker's label first, then the others in order. A label shows only
// where it costs nothing: inside the canvas, clear of protected regions, of labels already
// placed and of every anchor.
export function placeLabels(input: PlacementInput): Map<string, Placement> {
  const { points, selected, canvasWidth: D, canvasHeight: F, pinSize } = input;
  const regions = input.protectedRegions.map((shape) => regionBox(shape.points, D, F)).filter((box): box is Box => box !== null);
  const margin = pinSize / 2 + 2;
  // An anchor counts against a box widened by the margin: as a point it is a box of no size.
  const anchors = new BoxGrid(128);
  for (const point of points) {
    const x = point.x * D;
    const y = point.y * F;
    if (Number.isFinite(x) && Number.isFinite(y)) anchors.add({ left: x, top: y, right: x, bottom: y });
  }
  const placed = new BoxGrid(128);
  const order = [...points.filter((p) => p.entity_id === selected), ...points.filter((p) => p.entity_id !== selected)];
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
      // Only a strictly lower cost can win, so each sum stops as soon as it cannot.
      let cost = box.left < 0 || box.top < 0 || box.right > D || box.bottom > F ? 500 : 0;
      for (const region of regions) if (cost < bestCost && overlaps(box, region)) cost += 2000;
      if (cost < bestCost) placed.some(box, (other) => overlaps(box, other) && (cost += 100) >= bestCost);
      if (cost < bestCost) {
        const widened = { left: box.left - margin, top: box.top - margin, right: box.right + margin, bottom: box.bottom + margin };
        anchors.some(widened, (a) => a.left > widened.left && a.left < widened.right && a.top > widened.top && a.top < widened.bottom && (cost += 1000) >= bestCost);
      }
      if (cost < bestCost) {
        bestCost = cost;
        best = { dx, dy, visible: false };
        if (cost === 0) break;
      }
    }
    best.visible = bestCost === 0;
    if (best.visible) placed.add({ left: ax + best.dx, top: ay + best.dy, right: ax + best.dx + LABEL_WIDTH, bottom: ay + best.dy + h });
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
