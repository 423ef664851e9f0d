// Checks that the workspace draws a stored marker where its stored coordinates say, under
// every display scale and zoom: a sample of the on-screen geometry goes to the back end,
// which compares it with the stored marker; the run's verdict is shown.
import { createPortal } from 'preact/compat';
import { useEffect, useRef, useState } from 'preact/hooks';
import { invokeCommand } from '../../bridge';
import { useTexts } from '../../i18n/LanguageContext';
import { readStoredText, writeStoredText } from '../../storage';
import type { AtlasAsset } from './atlasModel';
import { DPI_RUN_KEY, anchorVisible, captureSample, chooseRunId, latestLine, reportSummary, sampleData, sampleKey, startAutoRecord, viewObject } from './dpi';
import type { MarkerRecord } from './labels';
import { FailureLine, failureText, ownFailure, useHostElement } from './ownerUi';

export interface DpiDiagnosticsProps {
  asset: AtlasAsset;
  caseId: string;
  selected: MarkerRecord | undefined;
  zoom: number;
  rotation: number;
  crop: number;
}

const dpiAction = (action: string, data: Record<string, unknown>) => invokeCommand('atlas_dpi_action', { action, data });
const twoFrames = () => new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));

export function DpiDiagnostics({ asset, caseId, selected, zoom, rotation, crop }: DpiDiagnosticsProps) {
  const t = useTexts();
  const host = useHostElement();
  const basis = useRef<SVGSVGElement>(null);
  const [runId, setRunId] = useState(() => {
    const chosen = chooseRunId(readStoredText(DPI_RUN_KEY), () => crypto.randomUUID());
    writeStoredText(DPI_RUN_KEY, chosen);
    return chosen;
  });
  const [auto, setAuto] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [report, setReport] = useState<unknown>(null);
  const [exported, setExported] = useState<{ path: string; sha256: string } | null>(null);
  const [tick, setTick] = useState(0);
  const inFlight = useRef(false);
  const lastKey = useRef('');
  const markerId = selected?.entity_id ?? '';

  useEffect(() => {
    dpiAction('report', { run_id: runId }).then(setReport, (failure) => setError(failureText(failure)));
  }, [runId]);

  // The geometry as the page sees it, or the failure text when a piece is missing.
  const measure = async (automatic: boolean): Promise<{ view: Record<string, unknown> } | string> => {
    const canvas = basis.current?.parentElement;
    const pin = () => canvas?.querySelector(`[data-marker-id="${CSS.escape(markerId)}"]`);
    if (!automatic) pin()?.scrollIntoView({ block: 'center', inline: 'center', behavior: 'instant' });
    await twoFrames();
    const matrix = basis.current?.getScreenCTM();
    const marker = pin();
    const area = canvas?.closest('.m15-scroll');
    if (!matrix || !canvas || !marker || !area || !selected) return ownFailure(t.text('dpi.missing'));
    const box = marker.getBoundingClientRect();
    const anchor = { x: box.left + box.width / 2, y: box.top + box.height / 2 };
    const areaBox = area.getBoundingClientRect();
    const visible = anchorVisible({
      documentVisible: document.visibilityState === 'visible',
      anchor,
      scrollArea: areaBox,
      windowWidth: window.innerWidth,
      windowHeight: window.innerHeight,
      marker: { x: selected.x, y: selected.y },
      crop,
    });
    return {
      view: viewObject({
        matrix: [matrix.a, matrix.b, matrix.c, matrix.d, matrix.e, matrix.f],
        anchorCenter: [anchor.x, anchor.y],
        marker: { x: selected.x, y: selected.y },
        devicePixelRatio: window.devicePixelRatio,
        zoom,
        rotation,
        crop,
        pan: [area.scrollLeft, area.scrollTop],
        viewport: [window.innerWidth, window.innerHeight],
        anchorVisible: visible,
        visualViewportScale: window.visualViewport ? window.visualViewport.scale : null,
      }),
    };
  };

  const capture = async (automatic: boolean) => {
    if (!selected || inFlight.current) return;
    inFlight.current = true;
    setBusy(true);
    setError('');
    const outcome = await captureSample({
      automatic,
      lastKey: lastKey.current,
      measure: () => measure(automatic),
      context: () => dpiAction('context', { run_id: runId }),
      keyFor: (view, native) => sampleKey(asset.id, markerId, view, native),
      sample: (view) => dpiAction('sample', sampleData(runId, caseId, asset, markerId, view)),
    });
    if (outcome.kind === 'sent') {
      lastKey.current = outcome.key;
      setReport(outcome.report);
    } else if (outcome.kind === 'failed') {
      setError(outcome.text);
      if (outcome.stopAuto) setAuto(false);
    }
    inFlight.current = false;
    setBusy(false);
  };

  useEffect(() => {
    if (!auto) return;
    const area = basis.current?.closest('.m15-scroll');
    return startAutoRecord(
      () => setTick((n) => n + 1),
      (onChange) => {
        window.addEventListener('resize', onChange);
        area?.addEventListener('scroll', onChange, { passive: true });
        return () => {
          window.removeEventListener('resize', onChange);
          area?.removeEventListener('scroll', onChange);
        };
      },
    );
  }, [auto]);

  useEffect(() => {
    if (auto) void capture(true);
  }, [auto, tick, markerId, zoom, rotation, crop]);

  const newRun = () => {
    setAuto(false);
    const id = crypto.randomUUID();
    writeStoredText(DPI_RUN_KEY, id);
    setRunId(id);
    setExported(null);
    lastKey.current = '';
  };

  const exportRun = async () => {
    setBusy(true);
    setError('');
    try {
      const reply = (await dpiAction('export', { run_id: runId })) as { path?: unknown; sha256?: unknown } | null;
      setExported({ path: String(reply?.path ?? ''), sha256: String(reply?.sha256 ?? '') });
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setBusy(false);
    }
  };

  const summary = reportSummary(report);
  const latest = summary.latest ? latestLine(summary.latest) : null;
  const panel = (
    <details class="panel dpi-panel" data-testid="dpi-diagnostics">
      <summary>{t.text('dpi.title')}</summary>
      <p>{t.text('dpi.help')}</p>
      <div class="atlas-row">
        <button type="button" class="ghost-button" data-testid="dpi-capture" disabled={busy || !selected} onClick={() => void capture(false)}>
          {t.text('dpi.capture')}
        </button>
        <label class="atlas-check">
          <input type="checkbox" data-testid="dpi-auto" checked={auto} onChange={(e) => setAuto(e.currentTarget.checked)} /> {t.text('dpi.auto')}
        </label>
        <button type="button" class="ghost-button" data-testid="dpi-export" disabled={busy || summary.count === 0} onClick={() => void exportRun()}>
          {t.text('dpi.export')}
        </button>
        <button type="button" class="ghost-button" disabled={busy} onClick={newRun}>
          {t.text('dpi.new')}
        </button>
      </div>
      <p>
        {t.text('dpi.status')}: <code data-testid="dpi-status">{summary.status}</code> · {summary.count}
      </p>
      {latest && (
        <p data-testid="dpi-latest">
          {`${t.text('dpi.native')}: ${latest.monitorScale}${t.phrase('% · DPI')} ${latest.windowDpi} ${t.phrase('· DPR')} ${latest.dpr} · ${t.text('dpi.error')}: ${latest.errorCss} ${t.phrase('CSS px /')} ${latest.errorSource} ${t.text('dpi.sourcePixel')}`}
          {latest.anchorVisible ? '' : ` · ${t.text('dpi.notVisible')}`}
        </p>
      )}
      {exported && (
        <p role="status" data-testid="dpi-export-result">
          {t.text('dpi.saved')}: <code>{exported.path}</code>
          <br />
          {t.phrase('SHA-256:')} <code>{exported.sha256}</code>
        </p>
      )}
      <FailureLine label="" error={error} />
      <p class="muted">{t.text('dpi.limit')}</p>
    </details>
  );

  return (
    <>
      <svg ref={basis} class="dpi-coordinate-basis" aria-hidden="true" viewBox={`0 0 ${asset.width ?? 600} ${asset.height ?? 400}`} preserveAspectRatio="none" />
      {host && createPortal(panel, host)}
    </>
  );
}
