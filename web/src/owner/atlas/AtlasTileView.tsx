// The current photo drawn from tiles that the back end cuts for the part in view. One
// request is in flight per pass; a newer pass (scroll, zoom, rotation) makes the older one
// stop at its next step. Pictures live as data addresses of the replies' PNG text.
import { useEffect, useRef, useState } from 'preact/hooks';
import { invokeCommand } from '../../bridge';
import { failureText } from './ownerUi';
import { TileCache, regionRequest, reportedLevel, runTilePass, tilePicture, viewTiles, visibleCorners, type CachedTile } from './tiles';

export interface AtlasTileViewProps {
  assetId: string;
  width: number;
  height: number;
  zoom: number;
  rotation: number;
  onError: (text: string) => void;
}

const boxOf = (element: Element) => {
  const r = element.getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height };
};

export function AtlasTileView({ assetId, width, height, zoom, rotation, onError }: AtlasTileViewProps) {
  const blockRef = useRef<HTMLDivElement>(null);
  const cache = useRef<TileCache<string> | null>(null);
  // Data addresses: nothing to release when a tile is evicted.
  cache.current ??= new TileCache<string>(() => {});
  const pass = useRef(0);
  const [tick, setTick] = useState(0);
  const [drawn, setDrawn] = useState<{ tiles: CachedTile<string>[]; cached: number }>({ tiles: [], cached: 0 });
  const onErrorRef = useRef(onError);
  onErrorRef.current = onError;

  // Scrolls and size changes of the scroll area, at most one tick per frame.
  useEffect(() => {
    const area = blockRef.current?.closest('.m15-scroll');
    if (!area) return;
    let frame = 0;
    const request = () => {
      if (frame === 0) frame = requestAnimationFrame(() => {
        frame = 0;
        setTick((n) => n + 1);
      });
    };
    area.addEventListener('scroll', request, { passive: true });
    const observer = new ResizeObserver(request);
    observer.observe(area);
    return () => {
      area.removeEventListener('scroll', request);
      observer.disconnect();
      if (frame !== 0) cancelAnimationFrame(frame);
    };
  }, []);

  useEffect(() => {
    const number = ++pass.current;
    const block = blockRef.current;
    const area = block?.closest('.m15-scroll');
    const tiles = cache.current!;
    if (!block || !area) return;
    const corners = visibleCorners(boxOf(area), boxOf(block), width, height, zoom, rotation);
    void runTilePass(viewTiles(assetId, width, height, zoom, corners), {
      isLatest: () => pass.current === number,
      fetch: (tile) => invokeCommand('atlas_region', regionRequest(assetId, tile)),
      decode: tilePicture,
      cache: tiles,
      draw: (list) => setDrawn({ tiles: list, cached: tiles.size }),
      fail: (failure) => onErrorRef.current(failureText(failure)),
    });
  }, [assetId, width, height, zoom, rotation, tick]);

  // A new image or the end of the view: stop any pass and free every picture.
  useEffect(
    () => () => {
      pass.current += 1;
      cache.current?.clear();
    },
    [assetId],
  );

  return (
    <div
      ref={blockRef}
      class="atlas-tiles"
      data-testid="atlas-tiles"
      data-level={reportedLevel(zoom)}
      data-cache-tiles={drawn.cached}
      data-native-width={width}
      data-native-height={height}
    >
      {drawn.tiles.map((tile) => (
        <img
          key={tile.key}
          src={tile.picture}
          alt=""
          draggable={false}
          data-atlas-surface="true"
          data-tile-key={tile.key}
          style={{ left: `${tile.x * zoom}px`, top: `${tile.y * zoom}px`, width: `${tile.w * zoom}px`, height: `${tile.h * zoom}px` }}
        />
      ))}
    </div>
  );
}
