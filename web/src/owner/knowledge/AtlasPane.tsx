// The atlas authoring and review bench of the owner workspace: sources with usage rights,
// exact boards, permitted photos, draft test points picked on a turnable, zoomable photo,
// independent reviews and a measurement against a report. Points stay drafts until a field
// review is recorded, and a measurement never claims a repair.
import type { JSX } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { objectOf, textOf, textsOf, type Fields } from '../../reading/replyFields';
import { photoBase64Pieces } from '../atlas/photoUpload';
import { readStoredText } from '../../storage';
import { listenWindowEvent } from '../../windowEvents';
import { photoUrl } from '../guided/guidedLogic';
import { boardChoices, checkImage, formRequest, pickFractions, POINT_METHODS, RIGHTS, sceneSize, stageSize, type PaneEntry } from './atlasPaneLogic';
import { PageFailure, pText, recordsOf } from './knowledgeLogic';
import { desktopRequest, desktopRequestWithBase64, type Workspace } from './PrototypeKnowledgeView';

const ATLAS_MODEL_KEY = 'vkr14.atlas.model';

function entriesOf(form: HTMLFormElement): PaneEntry[] {
  const entries: PaneEntry[] = [];
  for (const element of Array.from(form.elements)) {
    const control = element as HTMLInputElement;
    if (!control.name || control.type === 'submit' || control.type === 'button' || control.type === 'file') continue;
    if (control.type === 'checkbox') entries.push({ name: control.name, value: '', checkbox: true, checked: control.checked });
    else entries.push({ name: control.name, value: control.value });
  }
  return entries;
}

export function AtlasPane({ workspace, visible }: { workspace: Workspace; visible: boolean }) {
  const { lang, inventory, busy, guarded, setError, setSaved, loadInventory, selectedReport, setSelectedReport } = workspace;
  const p = (key: string) => pText(lang, key);
  const [atlasModel, setAtlasModel] = useState(() => readStoredText(ATLAS_MODEL_KEY) ?? '');
  const [sourceId, setSourceId] = useState('');
  const [boardId, setBoardId] = useState('');
  const [assetId, setAssetId] = useState('');
  const [pointId, setPointId] = useState('');
  const [photo, setPhoto] = useState('');
  const [side, setSide] = useState('front');
  const [picked, setPicked] = useState<{ x: number; y: number } | null>(null);
  const [zoom, setZoom] = useState(1);
  const [rotation, setRotation] = useState(0);
  const [nextStep, setNextStep] = useState('');
  const [frameWidth, setFrameWidth] = useState(0);
  const sceneRef = useRef<HTMLDivElement>(null);
  const frameRef = useRef<HTMLDivElement>(null);

  useEffect(() => listenWindowEvent('vkr14-atlas-model', (detail) => setAtlasModel(detail === undefined || detail === null ? '' : String(detail))), []);

  useEffect(() => {
    setPhoto('');
    setPicked(null);
    setPointId('');
    setRotation(0);
    setZoom(1);
    if (assetId === '') return;
    void guarded(async () => setPhoto(photoUrl(await desktopRequest('get_asset', { asset_id: assetId }))));
  }, [assetId]);

  useEffect(() => {
    if (frameRef.current) setFrameWidth(frameRef.current.clientWidth);
  }, [photo, visible]);

  const sources = recordsOf(inventory, 'sources');
  const boards = boardChoices(inventory, sourceId, atlasModel);
  const assets = recordsOf(inventory, 'assets').filter((asset) => textOf(asset.board_id) === boardId);
  const asset = recordsOf(inventory, 'assets').find((entry) => textOf(entry.id) === assetId) ?? null;
  const points = recordsOf(inventory, 'points').filter((point) => textOf(point.asset_id) === assetId);
  const readiness = recordsOf(inventory, 'readiness').find((entry) => textOf(entry.point_id) === pointId) ?? null;
  const ready = readiness?.ready === true;
  const reports = recordsOf(inventory, 'artifacts').filter((artifact) => artifact.kind === 'dorer_full');

  const send = (action: string, fixed: () => Record<string, unknown>, follow: (reply: Fields) => void) => (event: Event) => {
    event.preventDefault();
    const form = event.currentTarget as HTMLFormElement;
    const submitter = (event as SubmitEvent).submitter as HTMLButtonElement | null;
    if (action === 'create_point' && !picked) {
      setError('pick');
      return;
    }
    let data: Record<string, unknown>;
    try {
      data = formRequest(fixed(), entriesOf(form), submitter?.name === 'approved' ? submitter.value : null);
    } catch (failure) {
      setError(failure instanceof PageFailure ? failure.message : String(failure));
      return;
    }
    void guarded(async () => {
      const reply = objectOf(await desktopRequest(action, data)) ?? {};
      await loadInventory();
      setSaved(true);
      follow(reply);
    });
  };

  const importPhoto = (event: Event) => {
    const picker = event.currentTarget as HTMLInputElement;
    const file = picker.files?.[0];
    picker.value = '';
    if (!file) return;
    void guarded(async () => {
      checkImage(file);
      const base64 = await photoBase64Pieces(file);
      const reply = objectOf(await desktopRequestWithBase64('import_asset', { board_id: boardId, side }, base64)) ?? {};
      await loadInventory();
      setSaved(true);
      setAssetId(textOf(reply.id));
    });
  };

  const scene = asset ? sceneSize({ width: Number(asset.width) || 0, height: Number(asset.height) || 0 }) : { width: 0, height: 0 };
  const stage = stageSize(scene, rotation, zoom, frameWidth);
  const pick = (event: JSX.TargetedMouseEvent<HTMLDivElement>) => {
    if ((event.target as HTMLElement).closest('.atlas-point')) return;
    const box = sceneRef.current?.getBoundingClientRect();
    if (!box) return;
    const found = pickFractions({ x: event.clientX, y: event.clientY }, { x: box.left + box.width / 2, y: box.top + box.height / 2 }, scene, rotation, zoom);
    if (found) setPicked(found);
  };

  const pointChoice = (
    <label>
      {p('p.point')}
      <select data-testid="atlas-pane-point-choice" value={pointId} onChange={(e) => setPointId((e.currentTarget as HTMLSelectElement).value)}>
        <option value="">{p('p.select')}</option>
        {points.map((point) => (
          <option key={textOf(point.id)} value={textOf(point.id)}>{textOf(point.net)}</option>
        ))}
      </select>
    </label>
  );
  const text = (name: string, label: string, multi = false, max = multi ? 4000 : 256) => (
    <label>
      {p(label)}
      {multi ? <textarea name={name} maxLength={max} /> : <input name={name} maxLength={max} />}
    </label>
  );
  const number = (name: string, label: string) => (
    <label>
      {p(label)}
      <input name={name} type="number" step="any" />
    </label>
  );
  const check = (name: string, label: string) => (
    <label class="check">
      <input type="checkbox" name={name} />
      {p(label)}
    </label>
  );
  const methodChoice = (
    <label>
      {p('p.method')}
      <select name="method">
        {POINT_METHODS.map((method) => (
          <option key={method} value={method}>{p(`p.method.${method}`)}</option>
        ))}
      </select>
    </label>
  );

  return (
    <div class="atlas-pane" data-testid="atlas-pane" hidden={!visible}>
      {atlasModel !== '' && (
        <p data-testid="atlas-pane-model">
          {p('f.atlasScope')}: <strong>{atlasModel}</strong>
        </p>
      )}
      <p>{p('p.atlasIntro')}</p>
      <div class="atlas-pane-toolbar">
        <label>
          {p('p.source')}
          <select data-testid="atlas-pane-source" value={sourceId} onChange={(e) => { setSourceId((e.currentTarget as HTMLSelectElement).value); setBoardId(''); setAssetId(''); }}>
            <option value="">{p('p.select')}</option>
            {sources.map((s) => (
              <option key={textOf(s.id)} value={textOf(s.id)}>{textOf(s.title)}</option>
            ))}
          </select>
        </label>
        <label>
          {p('p.board')}
          <select data-testid="atlas-pane-board" value={boardId} onChange={(e) => { setBoardId((e.currentTarget as HTMLSelectElement).value); setAssetId(''); }}>
            <option value="">{p('p.select')}</option>
            {boards.map((b) => (
              <option key={textOf(b.id)} value={textOf(b.id)}>{[textOf(b.model), textOf(b.board_code), textOf(b.revision)].join(' · ')}</option>
            ))}
          </select>
        </label>
        <label>
          {p('p.asset')}
          <select data-testid="atlas-pane-asset" value={assetId} onChange={(e) => setAssetId((e.currentTarget as HTMLSelectElement).value)}>
            <option value="">{p('p.select')}</option>
            {assets.map((a) => (
              <option key={textOf(a.id)} value={textOf(a.id)}>{p(`p.${textOf(a.side)}`)} · {textOf(a.sha256).slice(0, 12)}</option>
            ))}
          </select>
        </label>
      </div>
      <div class="panel">
        <label>
          {p('p.zoom')}
          <input type="range" data-testid="atlas-pane-zoom" min={0.5} max={3} step={0.25} value={zoom} onInput={(e) => setZoom(Number((e.currentTarget as HTMLInputElement).value))} />
        </label>
        <button type="button" data-testid="atlas-pane-rotate" onClick={() => setRotation((rotation + 90) % 360)}>{p('p.rotate')}</button>
        <button type="button" data-testid="atlas-pane-reset-view" onClick={() => { setRotation(0); setZoom(1); }}>{p('p.resetView')}</button>
        {photo !== '' && asset ? (
          <>
            <p class="draft-mark">{p('p.draft')}</p>
            <p>{p('p.clickPoint')}</p>
            <div class="atlas-pane-frame" ref={frameRef}>
              <div class="atlas-pane-stage" style={{ width: `${stage.width}px`, height: `${stage.height}px` }}>
                <div
                  class="atlas-pane-scene"
                  data-testid="atlas-pane-scene"
                  ref={sceneRef}
                  onClick={pick}
                  style={{ width: `${scene.width}px`, height: `${scene.height}px`, transform: `translate(-50%, -50%) scale(${zoom}) rotate(${rotation}deg)` }}
                >
                  <img src={photo} alt="" />
                  {points.map((point, index) => (
                    <button
                      type="button"
                      key={textOf(point.id)}
                      class={textOf(point.id) === pointId ? 'atlas-point selected-point' : 'atlas-point'}
                      aria-label={`${p('p.point')} ${index + 1}`}
                      style={{ left: `${Number(point.x) * 100}%`, top: `${Number(point.y) * 100}%` }}
                      onClick={() => setPointId(textOf(point.id))}
                    >
                      {index + 1}
                    </button>
                  ))}
                  {picked && (
                    <span class="picked-cross" data-testid="picked-coordinate" style={{ left: `${picked.x * 100}%`, top: `${picked.y * 100}%` }}>
                      +
                    </span>
                  )}
                </div>
              </div>
            </div>
            <p class="technical">{textOf(asset.sha256)}</p>
            {picked && (
              <p data-testid="coordinate-values" data-x={String(picked.x)} data-y={String(picked.y)}>
                {p('p.coordinate')}: {picked.x.toFixed(4)}, {picked.y.toFixed(4)}
              </p>
            )}
          </>
        ) : (
          <p>{p('p.noAsset')}</p>
        )}
      </div>
      <div class="atlas-pane-forms">
        <details class="panel">
          <summary>{p('p.sourceForm')}</summary>
          <form data-testid="atlas-pane-source-form" onSubmit={send('create_source', () => ({}), (reply) => setSourceId(textOf(reply.id)))}>
            {text('title', 'p.title')}
            {text('locator', 'p.locator')}
            {text('author', 'p.author')}
            <label>
              {p('p.rights')}
              <select name="rights_basis">
                {RIGHTS.map((basis) => (
                  <option key={basis} value={basis}>{p(`p.rights.${basis}`)}</option>
                ))}
              </select>
            </label>
            {text('rights_evidence', 'p.rightsEvidence', true)}
            {check('rights_declared', 'p.rightsDeclare')}
            <button type="submit" class="primary" disabled={busy}>{p('p.createSource')}</button>
          </form>
        </details>
        <details class="panel">
          <summary>{p('p.boardForm')}</summary>
          <form data-testid="atlas-pane-board-form" onSubmit={send('create_board', () => ({ source_id: sourceId }), (reply) => setBoardId(textOf(reply.id)))}>
            {text('model', 'p.model')}
            {text('board_code', 'p.boardCode')}
            {text('revision', 'p.revision')}
            <button type="submit" disabled={busy || sourceId === ''}>{p('p.createBoard')}</button>
          </form>
        </details>
        <details class="panel">
          <summary>{p('p.assetForm')}</summary>
          <label>
            {p('p.side')}
            <select data-testid="atlas-pane-side" value={side} onChange={(e) => setSide((e.currentTarget as HTMLSelectElement).value)}>
              <option value="front">{p('p.front')}</option>
              <option value="back">{p('p.back')}</option>
            </select>
          </label>
          <label>
            {p('p.chooseImage')}
            <input type="file" data-testid="atlas-image" accept="image/png,image/jpeg" disabled={busy || boardId === ''} onChange={importPhoto} />
          </label>
        </details>
        <details class="panel">
          <summary>{p('p.pointForm')}</summary>
          <form
            data-testid="atlas-pane-point-form"
            onSubmit={send('create_point', () => ({ asset_id: assetId, x: picked?.x, y: picked?.y }), (reply) => setPointId(textOf(reply.id)))}
          >
            <p>{p('p.clickPoint')}</p>
            {text('net', 'p.net')}
            {methodChoice}
            {text('condition', 'p.condition', true)}
            {number('expected_low', 'p.low')}
            {number('expected_high', 'p.high')}
            {text('unit', 'p.unit')}
            {text('pass_branch', 'p.passBranch', true)}
            {text('fail_branch', 'p.failBranch', true)}
            {text('author', 'p.author')}
            {text('evidence_ref', 'p.evidenceRef')}
            {text('guide_json', 'g.recipeJson', true, 48000)}
            <p>{p('g.recipeHelp')}</p>
            <button type="submit" disabled={busy || assetId === '' || !picked}>{p('p.createPoint')}</button>
          </form>
        </details>
        <details class="panel">
          <summary>{p('p.sourceReview')}</summary>
          <form data-testid="atlas-pane-source-review" onSubmit={send('review_source', () => ({ source_id: sourceId }), () => {})}>
            <p>{p('p.reviewWarning')}</p>
            {text('reviewer', 'p.reviewer')}
            {text('evidence_ref', 'p.evidenceRef')}
            {check('rights_checked', 'p.rightsChecked')}
            <button type="submit" name="approved" value="true" disabled={busy || sourceId === ''}>{p('p.approveSource')}</button>
            <button type="submit" name="approved" value="false" disabled={busy || sourceId === ''}>{p('p.withdrawSource')}</button>
          </form>
        </details>
        <details class="panel">
          <summary>{p('p.pointReview')}</summary>
          <form data-testid="atlas-pane-point-review" onSubmit={send('review_point', () => ({ point_id: pointId }), () => {})}>
            {pointChoice}
            {readiness && (
              <div class="warning-box" data-testid="atlas-pane-readiness">
                <p>{p(ready ? 'p.ready' : 'p.notReady')}</p>
                {textsOf(readiness.blockers).map((blocker) => (
                  <p key={blocker}>{p(`p.error.${blocker}`)}</p>
                ))}
              </div>
            )}
            <p>{p('p.reviewWarning')}</p>
            {text('reviewer', 'p.reviewer')}
            {text('model', 'p.model')}
            {text('board_code', 'p.boardCode')}
            {text('revision', 'p.revision')}
            {methodChoice}
            {text('unit', 'p.unit')}
            {number('reference_measurement', 'p.referenceMeasurement')}
            {text('evidence_ref', 'p.evidenceRef')}
            {check('guide_checked', 'p.guideChecked')}
            {check('point_identity_checked', 'p.pointChecked')}
            {check('condition_confirmed', 'p.conditionChecked')}
            <button type="submit" name="approved" value="true" disabled={busy || pointId === ''}>{p('p.approvePoint')}</button>
            <button type="submit" name="approved" value="false" disabled={busy || pointId === ''}>{p('p.withdrawPoint')}</button>
          </form>
        </details>
        <details class="panel">
          <summary>{p('p.measureForm')}</summary>
          <form
            data-testid="atlas-pane-measure"
            onSubmit={send('measure', () => ({ point_id: pointId, artifact_sha256: selectedReport }), (reply) => setNextStep(textOf(reply.next_step)))}
          >
            <label>
              {p('p.report')}
              <select data-testid="atlas-pane-report" value={selectedReport} onChange={(e) => setSelectedReport((e.currentTarget as HTMLSelectElement).value)}>
                <option value="">{p('p.select')}</option>
                {reports.map((a) => (
                  <option key={textOf(a.sha256)} value={textOf(a.sha256)}>{textOf(a.filename)} · {textOf(a.device_identifier) || p('unknown')}</option>
                ))}
              </select>
            </label>
            {pointChoice}
            <p>{p('p.scopeRetype')}</p>
            {!ready && <p class="warning-box">{p('p.notReady')}</p>}
            {text('model', 'p.model')}
            {text('board_code', 'p.boardCode')}
            {text('revision', 'p.revision')}
            {text('unit', 'p.unit')}
            {number('actual_value', 'p.actual')}
            {text('observer', 'p.observer')}
            {text('evidence_ref', 'p.evidenceRef')}
            {check('condition_confirmed', 'p.conditionChecked')}
            <button type="submit" data-testid="atlas-pane-measure-button" disabled={busy || !ready || selectedReport === ''}>{p('p.measure')}</button>
            {nextStep !== '' && (
              <div data-testid="atlas-pane-next-step">
                <h4>{p('p.nextStep')}</h4>
                <p class="user-evidence">{nextStep}</p>
                <p>{p('p.noRepairTruth')}</p>
              </div>
            )}
          </form>
        </details>
      </div>
    </div>
  );
}
