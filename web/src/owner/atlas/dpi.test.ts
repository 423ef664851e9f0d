import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { anchorVisible, captureSample, chooseRunId, latestLine, reportSummary, sampleKey, startAutoRecord, viewObject } from './dpi';

describe('run id', () => {
  const fresh = () => 'NEW';
  it.each([
    ['a stored version-4 id', '0f8fad5b-d9cb-469f-a165-70867728950e', '0f8fad5b-d9cb-469f-a165-70867728950e'],
    ['upper-case hexadecimal', '0F8FAD5B-D9CB-469F-A165-70867728950E', '0F8FAD5B-D9CB-469F-A165-70867728950E'],
    ['35 characters', '0f8fad5b-d9cb-469f-a165-70867728950', 'NEW'],
    ['a character outside hex and hyphen', '0f8fad5b-d9cb-469f-a165-70867728950g', 'NEW'],
    ['nothing stored', null, 'NEW'],
  ])('%s', (_name, stored, chosen) => expect(chooseRunId(stored, fresh)).toBe(chosen));
});

describe('anchor visible', () => {
  const base = {
    documentVisible: true,
    anchor: { x: 400, y: 300 },
    scrollArea: { left: 100, top: 100, right: 900, bottom: 700 },
    windowWidth: 1150,
    windowHeight: 780,
    marker: { x: 0.5, y: 0.5 },
    crop: 0,
  };
  it.each([
    ['centred in view', {}, true],
    ['on the scroll area edge', { anchor: { x: 100, y: 700 } }, true],
    ['past the window edge', { scrollArea: { left: -50, top: 0, right: 1400, bottom: 900 }, anchor: { x: 1151, y: 10 } }, false],
    ['left of the scroll area', { anchor: { x: 99, y: 300 } }, false],
    ['the document hidden', { documentVisible: false }, false],
    ['inside a 10 % crop margin', { marker: { x: 0.05, y: 0.5 }, crop: 10 }, false],
    ['on the crop line', { marker: { x: 0.1, y: 0.9 }, crop: 10 }, true],
  ])('%s', (_name, change, visible) => expect(anchorVisible({ ...base, ...change })).toBe(visible));
});

it('builds the view object with its fields in sending order, and the sample key from it', () => {
  const view = viewObject({
    matrix: [1, 0, 0, 1, 10, 20],
    anchorCenter: [30, 40],
    marker: { x: 0.25, y: 0.75 },
    devicePixelRatio: 1.5,
    zoom: 2,
    rotation: 0,
    crop: 5,
    pan: [3, 4],
    viewport: [1150, 780],
    anchorVisible: true,
    visualViewportScale: null,
  });
  expect(Object.keys(view)).toEqual(['matrix', 'anchor_center_css', 'client_normalized', 'device_pixel_ratio', 'zoom', 'rotation', 'crop_percent', 'pan_css', 'viewport_css', 'anchor_visible', 'visual_viewport_scale']);
  expect(view.client_normalized).toEqual([0.25, 0.75]);
  expect(sampleKey('A', 'm', view, { window_dpi: null })).toBe(JSON.stringify({ asset: 'A', id: 'm', view, native: { window_dpi: null } }));
});

describe('report', () => {
  it('reads the verdict, the count and the latest sample, with a dash for missing native values', () => {
    expect(reportSummary(null)).toEqual({ status: 'INSUFFICIENT_EVIDENCE', count: 0, latest: null });
    const summary = reportSummary({ summary: { DPI_COORDINATE_ACCURACY: 'FAIL' }, samples: [{}, { native: { window_dpi: null }, view: { device_pixel_ratio: 2, anchor_visible: false }, error_css_px: 0.12345, error_source_px: 1 }] });
    expect([summary.status, summary.count]).toEqual(['FAIL', 2]);
    expect(latestLine(summary.latest!)).toEqual({ monitorScale: '—', windowDpi: '—', dpr: '2', errorCss: '0.1235', errorSource: '1.0000', anchorVisible: false });
  });
});

describe('auto-record', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('ticks every 1,600 ms, once 280 ms after a burst of changes, and stops with its listeners', () => {
    const tick = vi.fn();
    let notify = () => {};
    const unsubscribe = vi.fn();
    const stop = startAutoRecord(tick, (onChange) => {
      notify = onChange;
      return unsubscribe;
    });
    vi.advanceTimersByTime(1600);
    expect(tick).toHaveBeenCalledTimes(1);
    notify();
    vi.advanceTimersByTime(200);
    notify();
    vi.advanceTimersByTime(279);
    expect(tick).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1);
    expect(tick).toHaveBeenCalledTimes(2);
    notify();
    stop();
    vi.advanceTimersByTime(5000);
    expect(tick).toHaveBeenCalledTimes(2);
    expect(unsubscribe).toHaveBeenCalledOnce();
  });
});

describe('capture', () => {
  const steps = (over: Partial<Parameters<typeof captureSample>[0]> = {}) => ({
    automatic: true,
    lastKey: '',
    measure: async () => ({ view: { zoom: 1 } }),
    context: vi.fn(async () => ({ window_dpi: null })),
    keyFor: (view: Record<string, unknown>, native: unknown) => sampleKey('A', 'm', view, native),
    sample: vi.fn(async () => ({ samples: [{}] })),
    ...over,
  });

  it('sends context every time but an unchanged automatic sample only once; a manual one always', async () => {
    const first = steps();
    const sent = await captureSample(first);
    expect(sent.kind).toBe('sent');
    const key = (sent as { key: string }).key;
    const again = steps({ lastKey: key });
    expect(await captureSample(again)).toEqual({ kind: 'same' });
    expect(again.context).toHaveBeenCalledOnce();
    expect(again.sample).not.toHaveBeenCalled();
    expect((await captureSample(steps({ lastKey: key, automatic: false }))).kind).toBe('sent');
  });

  it('turns auto-record off on DPI_SAMPLE_LIMIT and shows a local failure as given', async () => {
    expect(await captureSample(steps({ sample: vi.fn(() => Promise.reject('DPI_SAMPLE_LIMIT')) }))).toEqual({ kind: 'failed', text: 'DPI_SAMPLE_LIMIT', stopAuto: true });
    expect(await captureSample(steps({ measure: async () => 'Error: Select a marker' }))).toEqual({ kind: 'failed', text: 'Error: Select a marker', stopAuto: false });
  });
});
