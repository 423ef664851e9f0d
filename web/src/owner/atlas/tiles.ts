// Which tiles of a stored photo the atlas viewer needs, and the small cache that keeps the
// recent ones. The back end cuts tiles of at most 512 pixels square from the photo scaled
// down by 2^level, so a photo of tens of millions of pixels never reaches the page whole.

export const TILE_EDGE = 512;
export const MAX_LEVEL = 8;
export const MAX_VIEW_TILES = 24;
export const CACHE_TILE_LIMIT = 32;
export const CACHE_BYTE_LIMIT = 16 * 1024 * 1024;

// The level whose pictures are drawn at more than a half and at most one page pixel.
export function tileLevel(zoom: number): number {
  if (!(zoom < 1)) return 0;
  return Math.min(MAX_LEVEL, Math.max(0, Math.floor(Math.log2(1 / zoom))));
}

// The level the tile block reports; unlike the level fetched it is not capped, so a test
// can see how far the zoom went below the last level.
export function reportedLevel(zoom: number): number {
  return zoom < 1 ? Math.max(0, Math.floor(Math.log2(1 / zoom))) : 0;
}

export interface TileSpec {
  key: string;
  level: number;
  column: number;
  row: number;
  // In image pixels.
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface ScreenBox {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface ImagePoint {
  x: number;
  y: number;
}

// The four corners of the scroll area in image pixels: the tile block is rotated about its
// centre, so each corner is turned back by the rotation before dividing by the zoom.
export function visibleCorners(view: ScreenBox, block: ScreenBox, width: number, height: number, zoom: number, rotation: number): ImagePoint[] {
  const cx = block.left + block.width / 2;
  const cy = block.top + block.height / 2;
  const theta = (rotation * Math.PI) / 180;
  const cos = Math.cos(theta);
  const sin = Math.sin(theta);
  const corners: Array<[number, number]> = [
    [view.left, view.top],
    [view.left + view.width, view.top],
    [view.left, view.top + view.height],
    [view.left + view.width, view.top + view.height],
  ];
  return corners.map(([px, py]) => ({
    x: ((px - cx) * cos + (py - cy) * sin + (width * zoom) / 2) / zoom,
    y: (-(px - cx) * sin + (py - cy) * cos + (height * zoom) / 2) / zoom,
  }));
}

export function tileKey(assetId: string, level: number, column: number, row: number): string {
  return `${assetId}/${level}/${column}/${row}`;
}

// The tiles covering the given image points, row by row from the top, each row from the
// left, at most 24: a view that needs more draws its top rows first.
export function viewTiles(assetId: string, width: number, height: number, zoom: number, corners: readonly ImagePoint[]): TileSpec[] {
  if (!(width > 0 && height > 0) || corners.length === 0) return [];
  const level = tileLevel(zoom);
  const span = TILE_EDGE * 2 ** level;
  const xs = corners.map((p) => p.x);
  const ys = corners.map((p) => p.y);
  const firstColumn = Math.max(0, Math.floor(Math.min(...xs) / span));
  const lastColumn = Math.min(Math.ceil(width / span) - 1, Math.floor(Math.max(...xs) / span));
  const firstRow = Math.max(0, Math.floor(Math.min(...ys) / span));
  const lastRow = Math.min(Math.ceil(height / span) - 1, Math.floor(Math.max(...ys) / span));
  const tiles: TileSpec[] = [];
  for (let row = firstRow; row <= lastRow; row += 1) {
    for (let column = firstColumn; column <= lastColumn; column += 1) {
      if (tiles.length === MAX_VIEW_TILES) return tiles;
      const x = column * span;
      const y = row * span;
      tiles.push({ key: tileKey(assetId, level, column, row), level, column, row, x, y, w: Math.min(span, width - x), h: Math.min(span, height - y) });
    }
  }
  return tiles;
}

// The arguments of the region request for one tile: positions in the scaled-down image.
export function regionRequest(assetId: string, tile: TileSpec): { assetId: string; x: number; y: number; level: number } {
  return { assetId, x: tile.column * TILE_EDGE, y: tile.row * TILE_EDGE, level: tile.level };
}

export interface CachedTile<P> extends TileSpec {
  picture: P;
  bytes: number;
}

// Least recently used first. Tiles of the current view are never evicted, even when that
// leaves the cache over its limits: the view would only fetch them again at once.
export class TileCache<P> {
  private readonly tiles = new Map<string, CachedTile<P>>();

  constructor(
    private readonly release: (picture: P) => void,
    private readonly tileLimit = CACHE_TILE_LIMIT,
    private readonly byteLimit = CACHE_BYTE_LIMIT,
  ) {}

  get size(): number {
    return this.tiles.size;
  }

  get bytes(): number {
    let total = 0;
    for (const tile of this.tiles.values()) total += tile.bytes;
    return total;
  }

  has(key: string): boolean {
    return this.tiles.has(key);
  }

  get(key: string): CachedTile<P> | undefined {
    return this.tiles.get(key);
  }

  keys(): string[] {
    return [...this.tiles.keys()];
  }

  // Stores (or refreshes) a tile as the newest, then evicts outside the current view.
  put(tile: CachedTile<P>, currentKeys: ReadonlySet<string>): void {
    const previous = this.tiles.get(tile.key);
    if (previous && previous.picture !== tile.picture) this.release(previous.picture);
    this.tiles.delete(tile.key);
    this.tiles.set(tile.key, tile);
    this.evict(currentKeys);
  }

  // Moves a tile to the newest end.
  touch(key: string, currentKeys: ReadonlySet<string>): void {
    const tile = this.tiles.get(key);
    if (!tile) return;
    this.tiles.delete(key);
    this.tiles.set(key, tile);
    this.evict(currentKeys);
  }

  private evict(currentKeys: ReadonlySet<string>): void {
    let bytes = this.bytes;
    while (this.tiles.size > this.tileLimit || bytes > this.byteLimit) {
      const oldest = [...this.tiles.values()].find((tile) => !currentKeys.has(tile.key));
      if (!oldest) return;
      this.tiles.delete(oldest.key);
      bytes -= oldest.bytes;
      this.release(oldest.picture);
    }
  }

  clear(): void {
    for (const tile of this.tiles.values()) this.release(tile.picture);
    this.tiles.clear();
  }
}

// The number of bytes a standard Base64 text stands for (the reply's picture arrives in
// this form).
export function base64ByteLength(text: string): number {
  const padding = text.endsWith('==') ? 2 : text.endsWith('=') ? 1 : 0;
  return Math.max(0, (text.length / 4) * 3 - padding);
}

// A tile's picture as the image element takes it: the reply's Base64 text as a data
// address. The browser decodes it off the page's thread; turning the text into bytes here
// (atob and a loop over every byte) held the page for tens of milliseconds per tile.
export function tilePicture(base64: string): { picture: string; bytes: number } {
  return { picture: `data:image/png;base64,${base64}`, bytes: base64ByteLength(base64) };
}

// One pass of the tile view: fetches the missing tiles of the view one after the other and
// stops as soon as a newer pass exists. Failures are reported only by the latest pass.
export interface TilePassHooks<P> {
  isLatest(): boolean;
  fetch(tile: TileSpec): Promise<unknown>;
  decode(base64: string): { picture: P; bytes: number };
  cache: TileCache<P>;
  draw(tiles: CachedTile<P>[]): void;
  fail(text: string): void;
}

export async function runTilePass<P>(tiles: readonly TileSpec[], hooks: TilePassHooks<P>): Promise<void> {
  const current = new Set(tiles.map((tile) => tile.key));
  const drawn = () => tiles.map((tile) => hooks.cache.get(tile.key)).filter((tile): tile is CachedTile<P> => tile !== undefined);
  hooks.draw(drawn());
  for (const tile of tiles) {
    if (!hooks.isLatest()) return;
    if (hooks.cache.has(tile.key)) {
      hooks.cache.touch(tile.key, current);
    } else {
      let reply: unknown;
      try {
        reply = await hooks.fetch(tile);
      } catch (failure) {
        if (hooks.isLatest()) hooks.fail(typeof failure === 'string' ? failure : String(failure));
        return;
      }
      if (!hooks.isLatest()) return;
      const body = (typeof reply === 'object' && reply !== null ? reply : {}) as { error?: unknown; base64?: unknown };
      if (body.error !== undefined && body.error !== null) {
        hooks.fail(`Error: ${String(body.error)}`);
        return;
      }
      let decoded: { picture: P; bytes: number };
      try {
        decoded = hooks.decode(typeof body.base64 === 'string' ? body.base64 : '');
      } catch (failure) {
        hooks.fail(String(failure));
        return;
      }
      hooks.cache.put({ ...tile, ...decoded }, current);
    }
    hooks.draw(drawn());
  }
}
