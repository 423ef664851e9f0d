// The display-scaling check: a sample of where the page draws a stored marker, sent to the
// back end, which compares it with the marker's stored coordinates.

export const DPI_RUN_KEY = 'vkr15.dpi.run';
export const AUTO_SETTLE_MS = 280;
export const AUTO_TICK_MS = 1600;

const RUN_ID = /^[0-9A-Fa-f-]{36}$/;

export function isRunId(value: unknown): value is string {
  return typeof value === 'string' && RUN_ID.test(value);
}

// The stored run id when it has the run id's form, else a new one.
export function chooseRunId(stored: string | null, newId: () => string): string {
  return isRunId(stored) ? stored : newId();
}

export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface VisibilityInput {
  documentVisible: boolean;
  anchor: { x: number; y: number };
  scrollArea: Rect;
  windowWidth: number;
  windowHeight: number;
  marker: { x: number; y: number };
  crop: number;
}

// The anchor counts as seen only when it is on screen inside the scroll area and not in
// the margin the crop cuts away.
export function anchorVisible(v: VisibilityInput): boolean {
  const inside = (value: number, low: number, high: number) => value >= low && value <= high;
  const margin = v.crop / 100;
  return (
    v.documentVisible &&
    inside(v.anchor.x, Math.max(0, v.scrollArea.left), Math.min(v.windowWidth, v.scrollArea.right)) &&
    inside(v.anchor.y, Math.max(0, v.scrollArea.top), Math.min(v.windowHeight, v.scrollArea.bottom)) &&
    inside(v.marker.x, margin, 1 - margin) &&
    inside(v.marker.y, margin, 1 - margin)
  );
}

export interface ViewInput {
  matrix: [number, number, number, number, number, number];
  anchorCenter: [number, number];
  marker: { x: number; y: number };
  devicePixelRatio: number;
  zoom: number;
  rotation: number;
  crop: number;
  pan: [number, number];
  viewport: [number, number];
  anchorVisible: boolean;
  visualViewportScale: number | null;
}

// The view object, its fields in the order they are sent.
export function viewObject(v: ViewInput): Record<string, unknown> {
  return {
    matrix: v.matrix,
    anchor_center_css: v.anchorCenter,
    client_normalized: [v.marker.x, v.marker.y],
    device_pixel_ratio: v.devicePixelRatio,
    zoom: v.zoom,
    rotation: v.rotation,
    crop_percent: v.crop,
    pan_css: v.pan,
    viewport_css: v.viewport,
    anchor_visible: v.anchorVisible,
    visual_viewport_scale: v.visualViewportScale,
  };
}

// What makes two automatic samples the same: photo, marker, geometry and the native context.
export function sampleKey(assetId: string, markerId: string, view: unknown, native: unknown): string {
  return JSON.stringify({ asset: assetId, id: markerId, view, native });
}

export function sampleData(runId: string, caseRef: string, asset: { id: string; sha256?: unknown }, markerId: string, view: unknown): Record<string, unknown> {
  return { run_id: runId, case_ref: caseRef, asset_id: asset.id, asset_sha256: asset.sha256, marker_id: markerId, view };
}

const objectOr = (value: unknown): Record<string, unknown> => (typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {});

export interface ReportSummary {
  status: string;
  count: number;
  latest: Record<string, unknown> | null;
}

export function reportSummary(report: unknown): ReportSummary {
  const body = objectOr(report);
  const samples = Array.isArray(body.samples) ? body.samples : [];
  const status = objectOr(body.summary).DPI_COORDINATE_ACCURACY;
  return { status: typeof status === 'string' ? status : 'INSUFFICIENT_EVIDENCE', count: samples.length, latest: samples.length > 0 ? objectOr(samples[samples.length - 1]) : null };
}

export interface LatestLine {
  monitorScale: string;
  windowDpi: string;
  dpr: string;
  errorCss: string;
  errorSource: string;
  anchorVisible: boolean;
}

const shown = (value: unknown) => (value === null || value === undefined ? '—' : String(value));
const fixed4 = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value.toFixed(4) : '—');

export function latestLine(sample: Record<string, unknown>): LatestLine {
  const native = objectOr(sample.native);
  const view = objectOr(sample.view);
  return {
    monitorScale: shown(native.monitor_scale_percent),
    windowDpi: shown(native.window_dpi),
    dpr: shown(view.device_pixel_ratio),
    errorCss: fixed4(sample.error_css_px),
    errorSource: fixed4(sample.error_source_px),
    anchorVisible: view.anchor_visible !== false,
  };
}

// Auto-record: bursts of resizes and scrolls settle for 280 ms before one tick, and a
// steady tick every 1,600 ms catches what no event announces. Returns the stop function.
export interface TimerHost {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

export function startAutoRecord(
  tick: () => void,
  subscribe: (onChange: () => void) => () => void,
  timers: TimerHost = globalThis as unknown as TimerHost,
): () => void {
  let settle: unknown = null;
  const onChange = () => {
    if (settle !== null) timers.clearTimeout(settle);
    settle = timers.setTimeout(() => {
      settle = null;
      tick();
    }, AUTO_SETTLE_MS);
  };
  const unsubscribe = subscribe(onChange);
  const interval = timers.setInterval(tick, AUTO_TICK_MS);
  return () => {
    unsubscribe();
    if (settle !== null) timers.clearTimeout(settle);
    timers.clearInterval(interval);
  };
}

// One capture at a time; an automatic capture whose key did not change sends no sample.
export interface CaptureSteps {
  automatic: boolean;
  lastKey: string;
  measure(): Promise<{ view: Record<string, unknown> } | string>;
  context(): Promise<unknown>;
  keyFor(view: Record<string, unknown>, native: unknown): string;
  sample(view: Record<string, unknown>): Promise<unknown>;
}

export type CaptureOutcome = { kind: 'sent'; key: string; report: unknown } | { kind: 'same' } | { kind: 'failed'; text: string; stopAuto: boolean };

export async function captureSample(steps: CaptureSteps): Promise<CaptureOutcome> {
  try {
    const measured = await steps.measure();
    if (typeof measured === 'string') return { kind: 'failed', text: measured, stopAuto: false };
    const native = await steps.context();
    const key = steps.keyFor(measured.view, native);
    if (steps.automatic && key === steps.lastKey) return { kind: 'same' };
    const report = await steps.sample(measured.view);
    return { kind: 'sent', key, report };
  } catch (failure) {
    const text = typeof failure === 'string' ? failure : String(failure);
    return { kind: 'failed', text, stopAuto: text.includes('DPI_SAMPLE_LIMIT') };
  }
}
