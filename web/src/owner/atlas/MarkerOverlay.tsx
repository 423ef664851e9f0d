// One crosshair pin per marker and its label, placed clear of the edges, the protected
// regions, other labels and the anchors. Drags of a pin or a label become marker edits.
import { useEffect, useRef, useState } from 'preact/hooks';
import { LABEL_WIDTH, dragEdit, labelHeight, leaderEnd, placeLabels, type MarkerDrag, type MarkerRecord } from './labels';

export interface MarkerOverlayProps {
  points: MarkerRecord[];
  width: number;
  height: number;
  zoom: number;
  rotation: number;
  selected: string;
  size: number;
  opacity: number;
  protectedRegions?: Array<{ points?: unknown }>;
  onSuppressed: (hidden: number) => void;
  onSelect: (marker: MarkerRecord) => void;
  onEdit: (edit: Record<string, unknown>) => void;
}

const FLASH_MS = 900;

function Crosshair() {
  return (
    <svg viewBox="0 0 20 20" width="100%" height="100%" aria-hidden="true">
      <circle cx="10" cy="10" r="7" fill="none" stroke="currentColor" stroke-width="1.5" />
      <path d="M10 0v5M10 15v5M0 10h5M15 10h5" stroke="currentColor" stroke-width="1.5" />
    </svg>
  );
}

export function MarkerOverlay(props: MarkerOverlayProps) {
  const { points, width, height, zoom, rotation, selected, size, opacity } = props;
  const D = width * zoom;
  const F = height * zoom;
  const placements = placeLabels({ points, selected, canvasWidth: D, canvasHeight: F, pinSize: size, protectedRegions: props.protectedRegions ?? [] });
  const hidden = [...placements.values()].filter((p) => !p.visible).length;
  const [flashing, setFlashing] = useState('');
  const drag = useRef<(MarkerDrag & { id: string }) | null>(null);

  const onSuppressed = useRef(props.onSuppressed);
  onSuppressed.current = props.onSuppressed;
  useEffect(() => onSuppressed.current(hidden), [hidden]);

  useEffect(() => {
    setFlashing(selected);
    const timer = setTimeout(() => setFlashing(''), FLASH_MS);
    return () => clearTimeout(timer);
  }, [selected]);

  const press = (marker: MarkerRecord, kind: MarkerDrag['kind']) => (event: PointerEvent) => {
    if (event.button !== 0) return;
    // The workspace below must not see this press, or it would create a marker.
    event.stopPropagation();
    (event.currentTarget as Element).setPointerCapture?.(event.pointerId);
    const placement = placements.get(marker.entity_id) ?? { dx: 32, dy: -38 };
    drag.current = { id: marker.entity_id, kind, startX: event.clientX, startY: event.clientY, dx: placement.dx, dy: placement.dy };
    props.onSelect(marker);
  };
  const release = (marker: MarkerRecord) => (event: PointerEvent) => {
    const current = drag.current;
    if (!current || current.id !== marker.entity_id) return;
    drag.current = null;
    const edit = dragEdit(marker, current, event.clientX, event.clientY, rotation, D, F);
    if (edit) props.onEdit(edit);
  };
  const cancel = () => {
    drag.current = null;
  };

  return (
    <div class="marker-overlay" style={{ width: `${D}px`, height: `${F}px` }}>
      <svg class="precision-leaders" width={D} height={F} aria-hidden="true">
        {points.map((m) => {
          const p = placements.get(m.entity_id);
          if (!p?.visible) return null;
          const [ex, ey] = leaderEnd(p);
          const ax = m.x * D;
          const ay = m.y * F;
          return <line key={m.entity_id} class="precision-leader" x1={ax} y1={ay} x2={ax + ex} y2={ay + ey} opacity={opacity} />;
        })}
      </svg>
      {points.map((m) => {
        const p = placements.get(m.entity_id);
        const ax = m.x * D;
        const ay = m.y * F;
        const label = String(m.label ?? '');
        return [
          <button
            key={`pin-${m.entity_id}`}
            type="button"
            class={`m15-pin precision-anchor${flashing === m.entity_id ? ' precision-flash' : ''}`}
            data-marker-id={m.entity_id}
            data-source-x={m.x}
            data-source-y={m.y}
            aria-label={label}
            title={label}
            aria-pressed={m.entity_id === selected}
            style={{ left: `${ax - size / 2}px`, top: `${ay - size / 2}px`, width: `${size}px`, height: `${size}px`, opacity }}
            onPointerDown={press(m, 'anchor')}
            onPointerUp={release(m)}
            onPointerCancel={cancel}
          >
            <Crosshair />
          </button>,
          p?.visible ? (
            <button
              key={`label-${m.entity_id}`}
              type="button"
              class="precision-label"
              data-label-for={m.entity_id}
              title={label}
              style={{ left: `${ax + p.dx}px`, top: `${ay + p.dy}px`, width: `${LABEL_WIDTH}px`, height: `${labelHeight(label)}px`, opacity }}
              onPointerDown={press(m, 'label')}
              onPointerUp={release(m)}
              onPointerCancel={cancel}
            >
              {label}
            </button>
          ) : null,
        ];
      })}
    </div>
  );
}
