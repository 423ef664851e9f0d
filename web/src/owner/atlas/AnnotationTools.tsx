// Drawing on the current photo: every change saves the whole shape list as a new revision
// that names the one it replaces, so a change made meanwhile elsewhere is refused, never
// overwritten. The toolbar goes into the workspace's host element.
import { createPortal } from 'preact/compat';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { prototypeDispatch } from '../../bridge';
import { useTexts } from '../../i18n/LanguageContext';
import type { AtlasRecord } from './atlasModel';
import {
  TOOLS, afterSave, appendPenPoint, followRevisions, listsFromRevisions, movedShape, replaceOrAppend, saveRequest, savedRevisions, screenToImage,
  undoTarget, withLockFlipped, withoutShape, type AnnotationLists, type Point, type SaveKind, type Shape,
} from './annotations';
import { FailureLine, failureText, named, useHostElement } from './ownerUi';

export interface AnnotationToolsProps {
  assetId: string;
  caseId: string;
  width: number;
  height: number;
  zoom: number;
  events: AtlasRecord[];
  tool: string;
  onTool: (tool: string) => void;
  refresh: () => Promise<void>;
  focus?: boolean;
}

let instances = 0;

function ShapeDrawing({ shape, zoom, marker, opacity }: { shape: Shape; zoom: number; marker: string; opacity: number }) {
  const [first, last] = [shape.points[0], shape.points[shape.points.length - 1]];
  if (!first) return null;
  const common = { 'data-annotation-id': shape.id, stroke: shape.color, 'stroke-width': shape.width / zoom, fill: 'none', opacity };
  switch (shape.type) {
    case 'text':
      return (
        <text data-annotation-id={shape.id} x={first.x} y={first.y} fill={shape.color} font-size={14 / zoom} opacity={opacity}>
          {shape.text}
        </text>
      );
    case 'rectangle':
    case 'protected':
    case 'detail':
      return (
        <rect {...common} x={Math.min(first.x, last.x)} y={Math.min(first.y, last.y)} width={Math.abs(last.x - first.x)} height={Math.abs(last.y - first.y)}
          stroke-dasharray={shape.type === 'protected' ? `${5 / zoom} ${3 / zoom}` : undefined} />
      );
    case 'ellipse':
      return <ellipse {...common} cx={(first.x + last.x) / 2} cy={(first.y + last.y) / 2} rx={Math.abs(last.x - first.x) / 2} ry={Math.abs(last.y - first.y) / 2} />;
    default:
      return (
        <polyline {...common} points={shape.points.map((p) => `${p.x},${p.y}`).join(' ')} marker-end={shape.type === 'arrow' ? `url(#${marker})` : undefined} />
      );
  }
}

export function AnnotationTools(props: AnnotationToolsProps) {
  const { assetId, caseId, width, height, zoom, events, tool } = props;
  const t = useTexts();
  const host = useHostElement();
  const instance = useMemo(() => `ann${++instances}`, []);
  const revisions = savedRevisions(events, caseId, assetId);
  const [lists, setLists] = useState<AnnotationLists>(() => listsFromRevisions(revisions));
  const [drawing, setDrawing] = useState<Shape | null>(null);
  const [move, setMove] = useState<{ original: Shape; start: Point } | null>(null);
  const [selectedId, setSelectedId] = useState('');
  const [color, setColor] = useState('#61efff');
  const [strokeWidth, setStrokeWidth] = useState(1.5);
  const [text, setText] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const saving = useRef(false);
  const surface = useRef<SVGSVGElement>(null);

  const newestId = revisions.length > 0 ? String(revisions[revisions.length - 1].entity_id ?? '') : '';
  useEffect(() => setLists((held) => followRevisions(held, revisions)), [newestId]);

  // Image pixels, as fractions of the photo, of a pointer position; null without a matrix.
  const pointOf = (event: PointerEvent): Point | null => {
    const m = surface.current?.getScreenCTM();
    return m ? screenToImage(m, event.clientX, event.clientY, width, height) : null;
  };

  const save = async (kind: SaveKind, next: readonly Shape[]) => {
    if (saving.current || caseId === '') return;
    saving.current = true;
    setBusy(true);
    setError('');
    try {
      const reply = await prototypeDispatch<{ entity_id?: unknown }>('manual_annotation_save', saveRequest(caseId, assetId, lists.expected, next));
      setLists((held) => afterSave(held, kind, [...next], String(reply?.entity_id ?? '')));
      await props.refresh().catch(() => {});
    } catch (failure) {
      setError(failureText(failure));
      // A refused save (another tab saved first, most often) leaves the view on the store's
      // newest revision, so that the next save follows it instead of being refused again.
      await props.refresh().catch(() => {});
    } finally {
      saving.current = false;
      setBusy(false);
    }
  };

  const newShape = (point: Point): Shape => ({ id: crypto.randomUUID(), type: tool, points: [point, point], text, color, width: strokeWidth, locked: false });

  const onPointerDown = (event: PointerEvent) => {
    if (event.button !== 0 || busy || tool === 'marker') return;
    event.stopPropagation();
    const point = pointOf(event);
    if (!point) return;
    const target = event.currentTarget as Element;
    if (tool === 'select') {
      const id = (event.target as Element).closest('[data-annotation-id]')?.getAttribute('data-annotation-id') ?? '';
      const shape = lists.shapes.find((s) => s.id === id);
      setSelectedId(shape ? shape.id : '');
      if (shape && !shape.locked) {
        target.setPointerCapture?.(event.pointerId);
        setMove({ original: shape, start: point });
        setDrawing(shape);
      }
      return;
    }
    if (tool === 'polyline') {
      setDrawing((held) => (held && held.type === 'polyline' ? { ...held, points: [...held.points, point] } : { ...newShape(point), points: [point] }));
      return;
    }
    if (tool === 'text') {
      void save('edit', [...lists.shapes, { ...newShape(point), points: [point] }]);
      return;
    }
    target.setPointerCapture?.(event.pointerId);
    setDrawing(newShape(point));
  };

  const onPointerMove = (event: PointerEvent) => {
    if (!drawing || tool === 'polyline') return;
    event.stopPropagation();
    const point = pointOf(event);
    if (!point) return;
    if (move) setDrawing(movedShape(move.original, move.start, point));
    else if (drawing.type === 'pen') setDrawing({ ...drawing, points: appendPenPoint(drawing.points, point) });
    else setDrawing({ ...drawing, points: [drawing.points[0], point] });
  };

  const onPointerUp = (event: PointerEvent) => {
    if (!drawing || tool === 'polyline') return;
    event.stopPropagation();
    const next = replaceOrAppend(lists.shapes, drawing);
    setDrawing(null);
    setMove(null);
    void save('edit', next);
  };

  const onCancel = () => {
    if (tool === 'polyline') return;
    setDrawing(null);
    setMove(null);
  };

  const chooseTool = (next: string) => {
    setDrawing(null);
    setMove(null);
    props.onTool(next);
  };

  const selected = lists.shapes.find((s) => s.id === selectedId);
  const undo = undoTarget(lists, 'undo');
  const redo = undoTarget(lists, 'redo');
  const polylineReady = tool === 'polyline' && drawing !== null && drawing.points.length >= 2;
  const hideDisabled = props.focus === true;
  const button = (label: string, disabled: boolean, onClick: () => void) =>
    disabled && hideDisabled ? null : (
      <button type="button" class="ghost-button" disabled={disabled} onClick={onClick}>
        {label}
      </button>
    );

  const toolbar = (
    <div class="annotation-toolbar" data-testid="annotation-tools">
      <select aria-label={t.text('ann.tool')} value={tool} onChange={(e) => chooseTool(e.currentTarget.value)}>
        {TOOLS.map((name) => (
          <option key={name} value={name}>
            {named(t.lang, 'ann.', name)}
          </option>
        ))}
      </select>
      <label>
        {t.text('ann.color')} <input type="color" value={color} onInput={(e) => setColor(e.currentTarget.value)} />
      </label>
      <label>
        {t.text('ann.width')}{' '}
        <input type="number" min={0.5} max={12} step={0.5} value={strokeWidth} onInput={(e) => setStrokeWidth(Number(e.currentTarget.value) || 1.5)} />
      </label>
      {tool === 'text' && (
        <label>
          {t.text('ann.text')} <input value={text} onInput={(e) => setText(e.currentTarget.value)} />
        </label>
      )}
      {button(t.text('ann.undo'), busy || !undo, () => undo && void save('undo', undo))}
      {button(t.text('ann.redo'), busy || !redo, () => redo && void save('redo', redo))}
      {button(t.text('ann.delete'), busy || !selected, () => void save('edit', withoutShape(lists.shapes, selectedId)))}
      {button(selected?.locked ? t.text('ann.unlock') : t.text('ann.lock'), busy || !selected, () => void save('edit', withLockFlipped(lists.shapes, selectedId)))}
      {tool === 'polyline' &&
        button(t.text('ann.finish'), busy || !polylineReady, () => {
          if (!drawing) return;
          const next = [...lists.shapes, drawing];
          setDrawing(null);
          void save('edit', next);
        })}
      <FailureLine label={t.text('ann.error')} error={error} />
    </div>
  );

  return (
    <>
      {host && createPortal(toolbar, host)}
      <svg
        ref={surface}
        class="annotation-surface"
        data-testid="annotation-surface"
        viewBox={`0 0 ${width} ${height}`}
        preserveAspectRatio="none"
        style={{ pointerEvents: tool === 'marker' ? 'none' : 'auto' }}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={onCancel}
      >
        <defs>
          {[...lists.shapes, ...(drawing ? [drawing] : [])]
            .filter((s) => s.type === 'arrow')
            .map((s) => (
              <marker key={s.id} id={`${instance}-${s.id}`} viewBox="0 0 10 10" refX="9" refY="5" markerWidth="7" markerHeight="7" markerUnits="strokeWidth" orient="auto">
                <path d="M0 0L10 5L0 10z" fill={s.color} />
              </marker>
            ))}
        </defs>
        {lists.shapes
          .filter((s) => s.id !== drawing?.id)
          .map((s) => (
            <ShapeDrawing key={s.id} shape={scaled(s, width, height)} zoom={zoom} marker={`${instance}-${s.id}`} opacity={s.id === selectedId ? 0.8 : 1} />
          ))}
        {drawing && <ShapeDrawing shape={scaled(drawing, width, height)} zoom={zoom} marker={`${instance}-${drawing.id}`} opacity={1} />}
      </svg>
    </>
  );
}

// Shapes are stored in fractions of the photo and drawn in its pixels; widths and text
// sizes are divided by the zoom so that they come out in page pixels at every zoom.
function scaled(shape: Shape, width: number, height: number): Shape {
  return { ...shape, points: shape.points.map((p) => ({ x: p.x * width, y: p.y * height })) };
}
