import { describe, expect, it } from 'vitest';
import { TileCache, regionRequest, reportedLevel, runTilePass, tileLevel, tilePicture, viewTiles, visibleCorners, type CachedTile, type TileSpec } from './tiles';

describe('tile level', () => {
  it.each([
    [1, 0, 0],
    [3, 0, 0],
    [0.5, 1, 1],
    [0.3, 1, 1],
    [0.2, 2, 2],
    [0.001, 8, 9],
  ])('zoom %s fetches level %s and reports %s', (zoom, level, reported) => {
    expect(tileLevel(zoom)).toBe(level);
    expect(reportedLevel(zoom)).toBe(reported);
  });
});

const whole = (w: number, h: number) => [
  { x: 0, y: 0 },
  { x: w, y: h },
];

describe('view tiles', () => {
  it('covers a 1000 x 700 image in view at zoom 1 with two columns and two rows, edge tiles cut to the image', () => {
    const tiles = viewTiles('a', 1000, 700, 1, whole(999, 699));
    expect(tiles.map((t) => [t.key, t.w, t.h])).toEqual([
      ['a/0/0/0', 512, 512],
      ['a/0/1/0', 488, 512],
      ['a/0/0/1', 512, 188],
      ['a/0/1/1', 488, 188],
    ]);
    expect(regionRequest('a', tiles[3])).toEqual({ assetId: 'a', x: 512, y: 512, level: 0 });
  });

  it('stops at 24 tiles in reading order, top rows first', () => {
    const tiles = viewTiles('a', 8000, 8000, 1, whole(7999, 7999));
    expect(tiles).toHaveLength(24);
    expect(tiles.slice(14, 18).map((t) => [t.column, t.row])).toEqual([[14, 0], [15, 0], [0, 1], [1, 1]]);
  });

  it('asks level-1 tiles by their position in the halved image', () => {
    const [, second] = viewTiles('a', 3000, 1000, 0.5, whole(2999, 999));
    expect(second).toMatchObject({ x: 1024, w: 1024, level: 1 });
    expect(regionRequest('a', second)).toEqual({ assetId: 'a', x: 512, y: 0, level: 1 });
  });

  it('maps a corner through the rotation about the block centre', () => {
    // A 200 x 100 image at zoom 1 turned 90 degrees: the block's on-screen box is 100 x 200.
    const block = { left: 0, top: 0, width: 100, height: 200 };
    const [topLeft] = visibleCorners({ left: 0, top: 0, width: 10, height: 10 }, block, 200, 100, 1, 90);
    expect(topLeft.x).toBeCloseTo(0);
    expect(topLeft.y).toBeCloseTo(100);
  });

  it('clips a view scrolled past the image to its last tiles and lists nothing outside it', () => {
    expect(viewTiles('a', 1000, 700, 1, [{ x: 900, y: 600 }, { x: 1900, y: 1600 }]).map((t) => t.key)).toEqual(['a/0/1/1']);
    expect(viewTiles('a', 1000, 700, 1, [{ x: 2000, y: 0 }, { x: 2500, y: 100 }])).toEqual([]);
  });
});

function tile(key: string, bytes = 1): CachedTile<string> {
  return { key, level: 0, column: 0, row: 0, x: 0, y: 0, w: 1, h: 1, picture: `url:${key}`, bytes };
}

describe('tile picture', () => {
  it('is the reply text as a data address and counts the bytes it stands for', () => {
    for (const [bytes, text] of [[0, ''], [1, 'QQ=='], [2, 'QUI='], [3, 'QUJD'], [4, 'QUJDRA==']] as const) {
      expect(tilePicture(text)).toEqual({ picture: `data:image/png;base64,${text}`, bytes });
      expect(atob(text).length).toBe(bytes);
    }
  });
});

describe('tile cache', () => {
  it('evicts the least recently used tile outside the view and releases its picture', () => {
    const released: string[] = [];
    const cache = new TileCache<string>((p) => released.push(p), 3, 100);
    cache.put(tile('a'), new Set());
    cache.put(tile('b'), new Set());
    cache.put(tile('c'), new Set());
    cache.touch('a', new Set());
    cache.put(tile('d'), new Set(['d']));
    expect(cache.keys()).toEqual(['c', 'a', 'd']);
    expect(released).toEqual(['url:b']);
  });

  it('never evicts a tile of the current view, even over both limits', () => {
    const cache = new TileCache<string>(() => {}, 2, 10);
    const view = new Set(['a', 'b', 'c']);
    for (const key of view) cache.put(tile(key, 8), view);
    expect(cache.keys()).toEqual(['a', 'b', 'c']);
  });

  it('keeps to the byte limit: 16 MiB of pictures by default', () => {
    const released: string[] = [];
    const cache = new TileCache<string>((p) => released.push(p));
    for (let i = 0; i < 5; i += 1) cache.put(tile(`t${i}`, 4 * 1024 * 1024), new Set([`t${i}`]));
    expect(cache.size).toBe(4);
    expect(released).toEqual(['url:t0']);
    cache.clear();
    expect(released).toHaveLength(5);
  });
});

describe('tile pass', () => {
  const specs = viewTiles('a', 1000, 700, 1, whole(999, 699));

  function hooks(fetch: (t: TileSpec) => Promise<unknown>, latest = () => true) {
    const log = { fetched: [] as string[], drawn: [] as number[], failed: [] as string[] };
    const cache = new TileCache<string>(() => {});
    return {
      log,
      cache,
      hooks: {
        isLatest: latest,
        fetch: (t: TileSpec) => {
          log.fetched.push(t.key);
          return fetch(t);
        },
        decode: (b: string) => ({ picture: b, bytes: b.length }),
        cache,
        draw: (tiles: CachedTile<string>[]) => log.drawn.push(tiles.length),
        fail: (text: string) => log.failed.push(text),
      },
    };
  }

  it('fetches one tile after another, draws each as it arrives, and draws cached ones without a request', async () => {
    const { log, hooks: h } = hooks(async () => ({ base64: 'AAAA' }));
    await runTilePass(specs, h);
    expect(log.fetched).toHaveLength(4);
    expect(log.drawn).toEqual([0, 1, 2, 3, 4]);
    await runTilePass(specs, h);
    expect(log.fetched).toHaveLength(4);
  });

  it('reports a reply with error as Error: CODE and a refusal as the code, then stops', async () => {
    const replied = hooks(async () => ({ error: 'INVALID_REGION' }));
    await runTilePass(specs, replied.hooks);
    expect(replied.log).toMatchObject({ fetched: ['a/0/0/0'], failed: ['Error: INVALID_REGION'] });
    const refused = hooks(() => Promise.reject('REGION_BUSY'));
    await runTilePass(specs, refused.hooks);
    expect(refused.log.failed).toEqual(['REGION_BUSY']);
  });

  it('drops the reply of an overtaken pass and reports none of its failures', async () => {
    let latest = true;
    const { log, cache, hooks: h } = hooks(async () => {
      latest = false;
      return { error: 'X' };
    }, () => latest);
    await runTilePass(specs, h);
    expect(log.failed).toEqual([]);
    expect(cache.size).toBe(0);
  });
});
