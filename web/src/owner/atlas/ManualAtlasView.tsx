// The technician atlas workspace: a case, imported board photos, one photo at a time in a
// zoomable, rotatable and croppable tiled viewer, markers with quick meter readings, and
// the annotation tools, region links, packs, fault library and display check around it.
// Every change is one technician action; after each the whole inventory is reloaded and
// everything is drawn from it again. The view stores nothing but the case reference.
import { useEffect, useLayoutEffect, useMemo, useReducer, useRef } from 'preact/hooks';
import { prototypeDispatch, prototypeDispatchWithBase64 } from '../../bridge';
import { useTexts } from '../../i18n/LanguageContext';
import { readStoredText, writeStoredText } from '../../storage';
import { listenWindowEvent } from '../../windowEvents';
import { AnnotationTools } from './AnnotationTools';
import { AtlasTileView } from './AtlasTileView';
import {
  ACTOR, CASE_KEY, IMAGE_TYPES, MEASURE_MODES, historyRows, imageList, importFailure, markersOfImage, measureRequest, pressCreatesMarker, pressPoint,
  protectedRegions, readInventory, type MeasureMode,
} from './atlasModel';
import { atlasReducer, initialAtlasState, pendingScrollReady, type AtlasInput } from './atlasState';
import { DpiDiagnostics } from './DpiDiagnostics';
import { FaultLibrary } from './FaultLibrary';
import { MarkerOverlay } from './MarkerOverlay';
import { photoBase64Pieces, type ImportProgress } from './photoUpload';
import { ModelPackManager } from './ModelPackManager';
import { FailureLine, HOST_ID, exclusiveRunner, named, ownFailure } from './ownerUi';
import { RegionLinkForm } from './RegionLinkForm';

export interface ManualAtlasViewProps {
  visible: boolean;
}

export function ManualAtlasView({ visible }: ManualAtlasViewProps) {
  const t = useTexts();
  const m15 = (name: string) => named(t.lang, 'm15.', name);
  const [s, dispatch] = useReducer(atlasReducer, undefined, () => initialAtlasState(readStoredText(CASE_KEY) ?? ''));
  // Async work reads the state as it is when each step runs, not as it was when it began.
  const latest = useRef(s);
  latest.current = s;
  const scrollRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLDivElement>(null);
  const pan = useRef<{ x: number; y: number; left: number; top: number } | null>(null);

  const run = useMemo(
    () => exclusiveRunner({ setBusy: (busy) => dispatch({ type: 'busy', busy }), setError: (error) => dispatch({ type: 'error', error }) }),
    [],
  );
  const reload = useMemo(
    () => async () => {
      const inventory = readInventory(await prototypeDispatch('manual_inventory', {}));
      dispatch({ type: 'inventory', inventory });
    },
    [],
  );
  const input = (changes: Partial<AtlasInput>) => dispatch({ type: 'input', changes });

  useEffect(() => {
    if (visible) void run(reload);
  }, [visible]);

  // The fast diagnosis view opens the atlas for its device: the list shows that model.
  useEffect(() => listenWindowEvent('vkr14-atlas-model', (model) => input({ model: model ?? '' })), []);

  useEffect(() => {
    writeStoredText(CASE_KEY, s.caseRef);
  }, [s.caseRef]);

  useLayoutEffect(() => {
    const ready = pendingScrollReady(s);
    const area = scrollRef.current;
    if (!ready || !area) return;
    area.scrollLeft = ready.scrollLeft;
    area.scrollTop = ready.scrollTop;
    dispatch({ type: 'scrollApplied' });
  });

  const scrollNow = () => (canvasRef.current && scrollRef.current ? { left: scrollRef.current.scrollLeft, top: scrollRef.current.scrollTop } : null);
  const innerWidth = () => scrollRef.current?.clientWidth || undefined;
  const open = (assetId: string, backStep = false) => dispatch({ type: 'open', assetId, backStep, scroll: scrollNow(), innerWidth: innerWidth() });

  const inv = s.inventory;
  const asset = inv.assets.find((a) => a.id === s.current);
  const board = asset ? inv.boards.find((b) => b.id === asset.board_id) : undefined;
  const markers = markersOfImage(inv.events, s.caseRef, s.current);
  const selectedMarker = markers.find((m) => m.entity_id === s.selected);
  const search = s.search.toLowerCase();
  const shownMarkers = markers.filter((m) => m.entity_id === s.selected || String(m.label ?? '').toLowerCase().includes(search));
  const images = imageList(inv.events, { caseRef: s.caseRef, model: s.model, variant: s.variant, revision: s.revision });
  const width = asset?.width || 600;
  const height = asset?.height || 400;
  const common = () => ({ case_ref: latest.current.caseRef, actor: ACTOR });
  const modeRow = MEASURE_MODES[s.mode];

  const importFiles = (files: File[]) =>
    run(async () => {
      if (latest.current.caseRef.trim() === '') throw ownFailure('CASE_REQUIRED');
      const progress = (file: File, index: number, phase: ImportProgress['phase'], fraction: number) =>
        dispatch({ type: 'importProgress', progress: { name: file.name, index: index + 1, count: files.length, phase, fraction } });
      try {
        for (const [index, file] of files.entries()) {
          const now = latest.current;
          const failure = importFailure(now.caseRef, file);
          if (failure) throw ownFailure(failure);
          progress(file, index, 'preparing', 0);
          const base64 = await photoBase64Pieces(file, (fraction) => progress(file, index, 'preparing', fraction));
          progress(file, index, 'storing', 1);
          const reply = await prototypeDispatchWithBase64<{ asset_id?: unknown }>(
            'manual_import',
            {
              ...common(),
              model: now.model,
              variant: now.variant,
              revision: now.revision === '' ? 'UNKNOWN' : now.revision,
              image_type: now.imageType,
              title: file.name,
              source: now.source,
              rights_note: now.note,
              rights_declared: now.rightsDeclared,
            },
            base64,
          );
          await reload();
          // Opened at once: its first tile shows as soon as the back end has cut it.
          open(String(reply?.asset_id ?? ''));
        }
      } finally {
        dispatch({ type: 'importProgress', progress: null });
      }
    });

  const selectMarker = (marker: { entity_id: string; label?: unknown } | null) => dispatch({ type: 'select', marker });
  const pickMarker = (id: string) => {
    const marker = markers.find((m) => m.entity_id === id) ?? null;
    selectMarker(marker);
    if (!marker) return;
    requestAnimationFrame(() =>
      canvasRef.current?.querySelector(`[data-marker-id="${CSS.escape(id)}"]`)?.scrollIntoView({ block: 'center', inline: 'center', behavior: 'instant' }),
    );
  };

  const onCanvasPress = (event: PointerEvent) => {
    const now = latest.current;
    const onSurface = event.target instanceof Element && event.target.closest('[data-atlas-surface]') !== null;
    if (!pressCreatesMarker({ primary: event.button === 0, onSurface, rotation: now.rotation, label: now.label, caseRef: now.caseRef })) return;
    const box = canvasRef.current!.getBoundingClientRect();
    const point = pressPoint(event.clientX, event.clientY, box);
    void run(async () => {
      const reply = await prototypeDispatch<{ entity_id?: unknown }>('manual_marker_create', { ...common(), asset_id: now.current, x: point.x, y: point.y, label: now.label, note: now.note });
      await reload();
      selectMarker({ entity_id: String(reply?.entity_id ?? ''), label: latest.current.label });
    });
  };

  const markerAction = (action: string, record: Record<string, unknown>, after?: () => void) =>
    run(async () => {
      await prototypeDispatch(action, { ...common(), asset_id: latest.current.current, ...record });
      await reload();
      after?.();
    });

  const onScrollPointerDown = (event: PointerEvent) => {
    if (event.button !== 1) return;
    const area = event.currentTarget as HTMLElement;
    area.setPointerCapture?.(event.pointerId);
    pan.current = { x: event.clientX, y: event.clientY, left: area.scrollLeft, top: area.scrollTop };
  };
  const onScrollPointerMove = (event: PointerEvent) => {
    const start = pan.current;
    if (!start) return;
    const area = event.currentTarget as HTMLElement;
    area.scrollLeft = start.left - (event.clientX - start.x);
    area.scrollTop = start.top - (event.clientY - start.y);
  };
  const endPan = () => {
    pan.current = null;
  };
  const onWheel = (event: WheelEvent) => {
    if (!event.ctrlKey) return;
    event.preventDefault();
    dispatch({ type: 'wheel', deltaY: event.deltaY });
  };

  const fromPaste = (event: ClipboardEvent) => {
    const files = [...(event.clipboardData?.files ?? [])];
    if (files.length === 0) return;
    event.preventDefault();
    void importFiles(files);
  };
  const fromDrop = (event: DragEvent) => {
    event.preventDefault();
    void importFiles([...(event.dataTransfer?.files ?? [])]);
  };

  const rotated = s.rotation % 180 !== 0;
  const canvasW = width * s.zoom;
  const canvasH = height * s.zoom;
  const classes = ['manual-atlas', s.focus ? 'viewer-focus' : '', s.measurementShown ? '' : 'measurements-hidden'].filter(Boolean).join(' ');
  const textInput = (key: 'caseRef' | 'model' | 'variant' | 'revision', label: string, placeholder?: string) => (
    <label class="m15-hide-in-focus">
      {label}
      <input value={s[key]} placeholder={placeholder} data-testid={`m15-${key}`} onInput={(e) => input({ [key]: e.currentTarget.value })} />
    </label>
  );

  return (
    // Hidden, not removed: the panels keep their state while other pages are shown.
    <section class={classes} data-testid="manual-atlas" hidden={!visible}>
      <h2 class="m15-hide-in-focus">{m15('title')}</h2>
      <p class="muted m15-hide-in-focus">{m15('observation')}</p>
      <FailureLine label={m15('error')} error={s.error} code testId="atlas-error" />
      <div class="atlas-grid m15-hide-in-focus">
        {textInput('caseRef', m15('case'))}
        {textInput('model', m15('model'), 'iPhone14,3')}
        {textInput('variant', m15('variant'))}
        {textInput('revision', m15('revision'))}
      </div>
      <details class="panel atlas-panel m15-hide-in-focus">
        <summary>{m15('import')}</summary>
        <div class="atlas-grid">
          <label>
            {m15('type')}
            <select value={s.imageType} onChange={(e) => input({ imageType: e.currentTarget.value })}>
              {IMAGE_TYPES.map((type) => (
                <option key={type} value={type}>
                  {m15(type)}
                </option>
              ))}
            </select>
          </label>
          <label>
            {m15('source')}
            <input value={s.source} onInput={(e) => input({ source: e.currentTarget.value })} />
          </label>
          <label>
            {m15('rights')}
            <input value={s.note} onInput={(e) => input({ note: e.currentTarget.value })} />
          </label>
        </div>
        <label class="atlas-check">
          <input type="checkbox" data-testid="m15-declare" checked={s.rightsDeclared} onChange={(e) => input({ rightsDeclared: e.currentTarget.checked })} /> {m15('declare')}
        </label>
        <div class="m15-drop" data-testid="m15-drop" tabIndex={0} onPaste={fromPaste} onDragOver={(e) => e.preventDefault()} onDrop={fromDrop}>
          <p>{m15('drop')}</p>
          <input
            type="file"
            data-testid="m15-files"
            accept="image/png,image/jpeg"
            multiple
            disabled={s.busy}
            onChange={(e) => {
              const chooser = e.currentTarget;
              const files = [...(chooser.files ?? [])];
              chooser.value = '';
              void importFiles(files);
            }}
          />
        </div>
        {s.importProgress && <ImportProgressLine progress={s.importProgress} m15={m15} />}
      </details>
      <label class="m15-hide-in-focus">
        {m15('image')}
        <select data-testid="m15-image" value={s.current} onChange={(e) => open(e.currentTarget.value)}>
          <option value="">{m15('select')}</option>
          {images.map((e, i) => (
            <option key={`${String(e.entity_id)}-${i}`} value={String(e.asset_id ?? '')}>
              {[String(e.model ?? ''), String(e.revision ?? ''), m15(String(e.image_type ?? '')), String(e.title ?? '')].join(' · ')}
            </option>
          ))}
        </select>
      </label>
      <div class="atlas-row m15-buttons">
        <button type="button" class="ghost-button" onClick={() => dispatch({ type: 'zoomStep', direction: 1 })}>
          +
        </button>
        <button type="button" class="ghost-button" onClick={() => dispatch({ type: 'zoomStep', direction: -1 })}>
          −
        </button>
        <button type="button" class="ghost-button" onClick={() => dispatch({ type: 'fit', innerWidth: innerWidth() })}>
          {m15('fit')}
        </button>
        {[1, 2, 4].map((zoom) => (
          <button key={zoom} type="button" class="ghost-button" data-testid={`zoom-${zoom}`} onClick={() => dispatch({ type: 'zoomTo', zoom })}>
            {`${zoom * 100} %`}
          </button>
        ))}
        <button type="button" class="ghost-button" data-testid="rotate" onClick={() => dispatch({ type: 'rotate' })}>
          {m15('rotate')}
        </button>
        <label class="atlas-check">
          <input type="checkbox" checked={s.overlays} onChange={(e) => input({ overlays: e.currentTarget.checked })} /> {m15('markers')}
        </label>
        <input aria-label={m15('search')} placeholder={m15('search')} value={s.search} onInput={(e) => input({ search: e.currentTarget.value })} />
      </div>
      <div class="atlas-row m15-buttons">
        <button type="button" class="ghost-button" data-testid="inspect-toggle" onClick={() => input({ overlays: !s.overlays })}>
          {s.overlays ? m15('inspect') : m15('exitInspect')}
        </button>
        <label>
          {m15('markerSize')}{' '}
          <input type="range" min={8} max={28} value={s.anchorSize} onInput={(e) => input({ anchorSize: Number(e.currentTarget.value) })} />
        </label>
        <label>
          {m15('markerOpacity')}{' '}
          <input type="range" min={0.2} max={1} step={0.1} value={s.opacity} onInput={(e) => input({ opacity: Number(e.currentTarget.value) })} />
        </label>
      </div>
      <p class="muted m15-hide-in-focus">{m15('labelLimit')}</p>
      <p class="m15-hide-in-focus" data-testid="zoom-line">
        {`${m15('pixelZoom')}: ${Math.round(s.zoom * 100)}% · ${width} × ${height}`}
      </p>
      {s.zoom > 1 && <p class="warning">{m15('qualityLimit')}</p>}
      <label class="m15-hide-in-focus">
        {m15('cropView')}{' '}
        <input type="range" min={0} max={40} value={s.crop} data-testid="crop" onInput={(e) => input({ crop: Number(e.currentTarget.value) })} />
      </label>
      <div class="atlas-row m15-buttons">
        <button
          type="button"
          class="ghost-button"
          data-testid="save-view"
          disabled={s.busy || !asset || s.caseRef === ''}
          onClick={() =>
            void run(async () => {
              const now = latest.current;
              const crop = now.crop;
              await prototypeDispatch('manual_view', { ...common(), asset_id: now.current, zoom: now.zoom, rotation: now.rotation, crop_left: crop, crop_top: crop, crop_right: crop, crop_bottom: crop });
              await reload();
            })
          }
        >
          {m15('saveView')}
        </button>
      </div>
      <p class="muted m15-hide-in-focus">
        {m15('click')}
        {s.rotation !== 0 ? ` ${m15('rotateNote')}` : ''}
      </p>
      <label class="m15-hide-in-focus">
        {m15('label')}
        <input data-testid="marker-label" value={s.label} onInput={(e) => input({ label: e.currentTarget.value })} />
      </label>
      <div class="atlas-row m15-buttons">
        <button type="button" class="ghost-button" data-testid="viewer-focus-toggle" onClick={() => input({ focus: !s.focus })}>
          {s.focus ? m15('exitFocus') : m15('focus')}
        </button>
        <button type="button" class="ghost-button" data-testid="back-overview" disabled={s.backStack.length === 0} onClick={() => dispatch({ type: 'back', scroll: scrollNow(), innerWidth: innerWidth() })}>
          {m15('backOverview')}
        </button>
      </div>
      {s.hiddenLabels > 0 && (
        <p role="status" data-testid="suppressed-labels">
          {`${m15('labelsHidden')}: ${s.hiddenLabels}`}
        </p>
      )}
      <div class="atlas-row m15-buttons">
        <button type="button" class="ghost-button" data-testid="measurement-toggle" onClick={() => input({ measurementShown: !s.measurementShown })}>
          {s.measurementShown ? m15('hideMeasurement') : m15('showMeasurement')}
        </button>
        <label>
          {m15('selectedMarker')}{' '}
          <select data-testid="marker-picker" value={s.selected} onChange={(e) => pickMarker(e.currentTarget.value)}>
            <option value="">{m15('select')}</option>
            {markers.map((m, i) => (
              <option key={m.entity_id} value={m.entity_id}>
                {`${i + 1}. ${String(m.label ?? '')}`}
              </option>
            ))}
          </select>
        </label>
      </div>
      {selectedMarker && (
        <div class="panel m15-marker-card" data-testid="selected-marker-card">
          <strong>{String(selectedMarker.label ?? '')}</strong> {`x=${Number(selectedMarker.x).toFixed(7)} · y=${Number(selectedMarker.y).toFixed(7)}`}
        </div>
      )}
      <div id={HOST_ID} />
      <div class="m15-viewer">
        <div
          ref={scrollRef}
          class="m15-scroll"
          onPointerDown={onScrollPointerDown}
          onPointerMove={onScrollPointerMove}
          onPointerUp={endPan}
          onPointerCancel={endPan}
          onWheel={onWheel}
        >
          <div class="m15-stage" style={{ width: `${rotated ? canvasH : canvasW}px`, height: `${rotated ? canvasW : canvasH}px` }}>
            <div
              ref={canvasRef}
              class="m15-canvas"
              data-testid="atlas-canvas"
              style={{
                width: `${canvasW}px`,
                height: `${canvasH}px`,
                left: `${((rotated ? canvasH : canvasW) - canvasW) / 2}px`,
                top: `${((rotated ? canvasW : canvasH) - canvasH) / 2}px`,
                transform: `rotate(${s.rotation}deg)`,
                clipPath: s.crop > 0 ? `inset(${s.crop}% ${s.crop}% ${s.crop}% ${s.crop}%)` : undefined,
              }}
              onPointerDown={onCanvasPress}
            >
              {visible && asset && <DpiDiagnostics key={`${asset.id}/dpi`} asset={asset} caseId={s.caseRef} selected={selectedMarker} zoom={s.zoom} rotation={s.rotation} crop={s.crop} />}
              {visible && asset && s.tileMode === 'TILED' && (
                <AtlasTileView key={asset.id} assetId={asset.id} width={width} height={height} zoom={s.zoom} rotation={s.rotation} onError={(error) => dispatch({ type: 'error', error })} />
              )}
              {asset && s.overlays && (
                <RegionLinkForm key={`${asset.id}/links`} assetId={asset.id} caseId={s.caseRef} width={width} height={height} inv={inv} onOpen={(id) => open(id, true)} refresh={reload} />
              )}
              {asset && s.overlays && (
                <AnnotationTools
                  key={`${asset.id}/${s.caseRef}`}
                  assetId={asset.id}
                  caseId={s.caseRef}
                  width={width}
                  height={height}
                  zoom={s.zoom}
                  events={inv.events}
                  tool={s.tool}
                  onTool={(tool) => input({ tool })}
                  refresh={reload}
                  focus={s.focus}
                />
              )}
              {asset && s.overlays && (
                <MarkerOverlay
                  points={shownMarkers}
                  width={width}
                  height={height}
                  zoom={s.zoom}
                  rotation={s.rotation}
                  selected={s.selected}
                  size={s.anchorSize}
                  opacity={s.opacity}
                  protectedRegions={protectedRegions(inv.events, s.caseRef, asset.id)}
                  onSuppressed={(hiddenLabels) => input({ hiddenLabels })}
                  onSelect={selectMarker}
                  onEdit={(edit) => void markerAction(edit.label_only === true ? 'manual_marker_label_edit' : 'manual_marker_edit', edit)}
                />
              )}
            </div>
          </div>
        </div>
        {s.measurementShown && (
          <aside class="panel m15-measure" data-testid="measurement-panel">
            <h3>{m15('measurement')}</h3>
            {selectedMarker && (
              <>
                <p>{[String(selectedMarker.label ?? ''), String(board?.model ?? ''), String(board?.revision ?? '')].join(' · ')}</p>
                <div class="atlas-row">
                  <button type="button" class="ghost-button" data-testid="marker-rename" disabled={s.busy} onClick={() => void markerAction('manual_marker_edit', { ...selectedMarker, label: s.label, note: s.note })}>
                    {m15('rename')}
                  </button>
                  <button type="button" class="danger-button" data-testid="marker-delete" disabled={s.busy} onClick={() => void markerAction('manual_marker_delete', { ...selectedMarker }, () => selectMarker(null))}>
                    {m15('delete')}
                  </button>
                </div>
                <label>
                  {m15('mode')}
                  <select value={s.mode} onChange={(e) => dispatch({ type: 'mode', mode: e.currentTarget.value as MeasureMode })}>
                    {Object.keys(MEASURE_MODES).map((mode) => (
                      <option key={mode} value={mode}>
                        {m15(mode)}
                      </option>
                    ))}
                  </select>
                </label>
                <label>
                  {m15('value')}
                  <input type="number" data-testid="measure-value" value={s.value} disabled={s.meterState !== 'NUMERIC'} onInput={(e) => input({ value: e.currentTarget.value })} />
                </label>
                <label>
                  {m15('unit')}
                  <select value={s.unit} onChange={(e) => input({ unit: e.currentTarget.value })}>
                    {modeRow.units.map((unit) => (
                      <option key={unit} value={unit}>
                        {unit}
                      </option>
                    ))}
                  </select>
                </label>
                <label>
                  {m15('state')}
                  <select value={s.meterState} onChange={(e) => input({ meterState: e.currentTarget.value })}>
                    {modeRow.states.map((state) => (
                      <option key={state} value={state}>
                        {m15(state)}
                      </option>
                    ))}
                  </select>
                </label>
                <label>
                  {m15('markerB')}
                  <select value={s.markerB} onChange={(e) => input({ markerB: e.currentTarget.value })}>
                    <option value="">{m15('unknown')}</option>
                    {markers
                      .filter((m) => m.entity_id !== s.selected)
                      .map((m) => (
                        <option key={m.entity_id} value={m.entity_id}>
                          {String(m.label ?? '')}
                        </option>
                      ))}
                  </select>
                </label>
                <label>
                  {m15('note')}
                  <textarea value={s.note} onInput={(e) => input({ note: e.currentTarget.value })} />
                </label>
                <button
                  type="button"
                  class="primary-button"
                  data-testid="measure-save"
                  disabled={s.busy || s.caseRef === '' || (s.meterState === 'NUMERIC' && s.value === '')}
                  onClick={() =>
                    void run(async () => {
                      const now = latest.current;
                      await prototypeDispatch('manual_measure', measureRequest(common(), now, board));
                      await reload();
                      input({ value: '' });
                    })
                  }
                >
                  {m15('save')}
                </button>
                <p class="warning">{m15('noReference')}</p>
              </>
            )}
            <p class="warning">{m15('guidedBlocked')}</p>
          </aside>
        )}
      </div>
      <ModelPackManager inv={inv} caseId={s.caseRef} model={s.model} variant={s.variant} revision={s.revision} refresh={reload} onOpen={(id) => open(id)} />
      <FaultLibrary inv={inv} caseId={s.caseRef} model={s.model} variant={s.variant} revision={s.revision} refresh={reload} onOpen={(id) => open(id)} assetId={s.current} />
      <details class="panel atlas-panel m15-hide-in-focus" data-testid="atlas-history">
        <summary>{m15('history')}</summary>
        <table>
          <thead>
            <tr>
              <th>{m15('time')}</th>
              <th>{m15('event')}</th>
              <th>{m15('value')}</th>
            </tr>
          </thead>
          <tbody>
            {historyRows(inv.events, s.caseRef).map((row, i) => (
              <tr key={i}>
                <td>{row.time}</td>
                <td>{row.event === 'marker' ? 'Marker' : m15(row.event)}</td>
                <td>{row.value}</td>
              </tr>
            ))}
          </tbody>
        </table>
        <details>
          <summary>{m15('expertAudit')}</summary>
          <pre>{JSON.stringify(inv.events.filter((e) => e.case_ref === s.caseRef), null, 2)}</pre>
        </details>
      </details>
    </section>
  );
}

// One line under the drop zone while photos travel: the photo, its place in the batch and a
// bar, filled while its text is prepared and running without a value while the back end
// checks and stores it.
function ImportProgressLine({ progress, m15 }: { progress: ImportProgress; m15: (name: string) => string }) {
  const storing = progress.phase === 'storing';
  return (
    <div class="m15-import-progress" role="status" data-testid="import-progress" data-phase={progress.phase}>
      <span>
        {m15('importing')} {progress.name}
        {progress.count > 1 ? ` (${progress.index}/${progress.count})` : ''}
        {storing ? ` · ${m15('importStoring')}` : ` · ${Math.round(progress.fraction * 100)} %`}
      </span>
      {storing ? <progress /> : <progress max={1} value={progress.fraction} />}
    </div>
  );
}
