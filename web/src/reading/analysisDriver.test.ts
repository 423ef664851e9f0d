import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ProgramAway } from '../bridge';
import { emptyDraft, type AnalysisResult } from './analysis';
import {
  analysisFailureShown,
  analysisRequest,
  ANALYSIS_DELAY_MS,
  createAnalysisDriver,
  exceedsUtf8Bytes,
  finishedStage,
  INPUT_BYTE_LIMIT,
  syncErrorCode,
  type AnalysisRequest,
} from './analysisDriver';
import { analysisReducer, initialAnalysisState, type AnalysisAction, type AnalysisState } from './analysisState';

// The driver against the real reducer, a scripted back end, fake timers and instant frames.
function harness(options: { desktop?: boolean; holdFrames?: boolean } = {}) {
  let state: AnalysisState = initialAnalysisState(null);
  const requests: AnalysisRequest[] = [];
  const replies: Array<{ resolve: (value: unknown) => void; reject: (error: unknown) => void }> = [];
  const events: Array<[string, unknown]> = [];
  // What the driver prepared, and whether the result was already set then.
  const prepared: Array<{ result: AnalysisResult; shown: boolean }> = [];
  // The order in which frames were asked for and replies prepared; held frames wait for
  // the test to let them pass.
  const steps: string[] = [];
  const heldFrames: Array<() => void> = [];
  const dispatch = (action: AnalysisAction) => {
    state = analysisReducer(state, action);
  };
  const driver = createAnalysisDriver({
    dispatch,
    state: () => state,
    send: (request) => {
      requests.push(request);
      return new Promise((resolve, reject) => replies.push({ resolve, reject }));
    },
    isDesktop: () => options.desktop ?? true,
    now: () => Date.now(),
    nextFrame: () => {
      steps.push('frame');
      return options.holdFrames ? new Promise<void>((resolve) => heldFrames.push(resolve)) : Promise.resolve();
    },
    prepare: (result) => {
      steps.push('prepare');
      prepared.push({ result, shown: state.result !== null });
      if (result.dorer_string === 'throws') throw new Error('prepare failed');
    },
    emit: ((name: string, detail?: unknown) => events.push([name, detail])) as never,
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
  });
  // What the page does on every change of a watched value.
  const change = (action: AnalysisAction, view: 'analyze' | 'fix' = 'analyze') => {
    dispatch(action);
    driver.watch(view);
  };
  return { driver, requests, replies, events, prepared, steps, heldFrames, change, get state() { return state; } };
}

const settle = () => vi.advanceTimersByTimeAsync(0);
const reply = (dorer: string, warnings: string[] = []): AnalysisResult => ({ dorer_string: dorer, parse_warnings: warnings });

describe('analysis driver', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('sends one request 350 ms after the last of ten quick keys', async () => {
    const h = harness();
    let text = '';
    for (const key of 'panic(cpu0') {
      text += key;
      h.change({ type: 'raw', raw: text });
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(h.requests).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(ANALYSIS_DELAY_MS - 100 - 1);
    expect(h.requests).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.requests).toEqual([{ command: 'analyze_dorer_local', action: 'parse_text', args: { rawText: 'panic(cpu0', sourceFilename: null } }]);
    expect(h.state).toMatchObject({ analysing: true, readerStage: 'PARSING' });
  });

  it.each([
    ['a blank text', '  \n\t', 'analyze'],
    ['another page', 'panic', 'fix'],
  ] as const)('sends nothing for %s', async (_, raw, view) => {
    const h = harness();
    h.change({ type: 'raw', raw }, view);
    await vi.advanceTimersByTimeAsync(2000);
    expect(h.requests).toHaveLength(0);
    expect(h.state.result).toBeNull();
  });

  it('waits while the panel is busy and analyses 350 ms after it finishes', async () => {
    const h = harness();
    h.change({ type: 'busy', busy: true });
    h.change({ type: 'raw', raw: 'panic' });
    await vi.advanceTimersByTimeAsync(2000);
    expect(h.requests).toHaveLength(0);
    h.change({ type: 'busy', busy: false });
    await vi.advanceTimersByTimeAsync(ANALYSIS_DELAY_MS);
    expect(h.requests).toHaveLength(1);
  });

  it('drops a reply for an older text and leaves the loading flag with the newer run', async () => {
    const h = harness();
    h.change({ type: 'raw', raw: 'panic one' });
    await vi.advanceTimersByTimeAsync(ANALYSIS_DELAY_MS);
    h.change({ type: 'raw', raw: 'panic two' });
    await vi.advanceTimersByTimeAsync(ANALYSIS_DELAY_MS);
    expect(h.requests).toHaveLength(2);
    h.replies[0].resolve(reply('panic one'));
    await settle();
    expect(h.state).toMatchObject({ result: null, analysing: true, readerStage: 'PARSING' });
    h.replies[1].resolve(reply('panic two'));
    await settle();
    expect(h.state).toMatchObject({ result: reply('panic two'), analysing: false, readerStage: 'DONE' });
    // The overtaken run sent its wire timing and nothing after it.
    expect(h.events.filter(([name]) => name === 'vkr-reader-stage-timing').map(([, d]) => (d as { stage: string }).stage)).toEqual([
      'parser_ipc',
      'parser_ipc',
      'ui_paint',
    ]);
  });

  it('prepares the reply before it is shown, only for the current run, and shows it even when preparing fails', async () => {
    const h = harness();
    h.change({ type: 'raw', raw: 'panic one' });
    await vi.advanceTimersByTimeAsync(ANALYSIS_DELAY_MS);
    h.change({ type: 'raw', raw: 'panic two' });
    await vi.advanceTimersByTimeAsync(ANALYSIS_DELAY_MS);
    h.replies[0].resolve(reply('panic one'));
    h.replies[1].resolve(reply('throws'));
    await settle();
    expect(h.prepared).toEqual([{ result: reply('throws'), shown: false }]);
    expect(h.state).toMatchObject({ result: reply('throws'), analysing: false });
    expect(h.events.some(([name, detail]) => name === 'vkr-reader-stage-timing' && (detail as { stage: string }).stage === 'ui_paint')).toBe(true);
  });

  it('asks for the frame before preparing, and shows the result only once that frame came', async () => {
    const h = harness({ holdFrames: true });
    h.change({ type: 'raw', raw: 'panic' });
    await vi.advanceTimersByTimeAsync(ANALYSIS_DELAY_MS);
    h.replies[0].resolve(reply('panic'));
    await settle();
    expect(h.steps).toEqual(['frame', 'prepare']);
    expect(h.state).toMatchObject({ result: null, readerStage: 'EVIDENCE' });
    h.heldFrames.shift()?.();
    await settle();
    expect(h.state).toMatchObject({ result: reply('panic'), readerStage: 'DONE' });
    expect(h.steps).toEqual(['frame', 'prepare', 'frame']);
  });

  it('leaves the page and comes back: the same text is analysed again, and its result stands until the new one comes', async () => {
    const h = harness();
    h.change({ type: 'raw', raw: 'panic' });
    await vi.advanceTimersByTimeAsync(ANALYSIS_DELAY_MS);
    h.replies[0].resolve(reply('panic'));
    await settle();
    h.driver.watch('fix');
    expect(h.state.result).toEqual(reply('panic'));
    h.driver.watch('analyze');
    await vi.advanceTimersByTimeAsync(ANALYSIS_DELAY_MS);
    expect(h.requests).toHaveLength(2);
    expect(h.state).toMatchObject({ analysing: true, result: reply('panic') });
    h.replies[1].resolve(reply('panic', ['W']));
    await settle();
    expect(h.state).toMatchObject({ analysing: false, result: reply('panic', ['W']) });
  });

  // While no program answers, a file chosen (the panel busy, then idle) or a page left and
  // come back to reads the same text again; that reading finds no program and nothing new
  // was read, so the result read before stays beside the line that says so.
  it.each([
    ['a file chosen while the program is away', (h: ReturnType<typeof harness>) => (h.change({ type: 'busy', busy: true }), h.change({ type: 'busy', busy: false }))],
    ['a page left and come back to', (h: ReturnType<typeof harness>) => (h.driver.watch('settings'), h.driver.watch('analyze'))],
  ])('%s keeps the result read before', async (_, away) => {
    const h = harness();
    h.change({ type: 'raw', raw: 'panic' });
    await vi.advanceTimersByTimeAsync(ANALYSIS_DELAY_MS);
    h.replies[0].resolve(reply('panic'));
    await settle();
    away(h);
    await vi.advanceTimersByTimeAsync(ANALYSIS_DELAY_MS);
    h.replies[1].reject(new ProgramAway('PROGRAM_STOPPED', 'analyze_dorer_local'));
    await settle();
    expect(h.state).toMatchObject({ result: reply('panic'), analysisError: 'error.stopped', analysing: false });
  });

  it('reads a changed input once when the Analyse button is pressed before its planned analysis', async () => {
    const h = harness();
    h.change({ type: 'raw', raw: 'panic' });
    h.driver.analyzeNow();
    await vi.advanceTimersByTimeAsync(ANALYSIS_DELAY_MS * 3);
    expect(h.requests).toHaveLength(1);
    // Pressed again while that analysis runs, and once it stands answered: nothing new is sent.
    h.driver.analyzeNow();
    h.replies[0].resolve(reply('panic'));
    await settle();
    h.driver.analyzeNow();
    await vi.advanceTimersByTimeAsync(ANALYSIS_DELAY_MS * 3);
    expect(h.requests).toHaveLength(1);
    expect(h.state).toMatchObject({ result: reply('panic'), readerStage: 'DONE', analysing: false });
  });

  it('sends nothing more for a press while the planned analysis runs; Retry after its failure, and a press after a change, read again', async () => {
    const h = harness();
    h.change({ type: 'raw', raw: 'panic' });
    await vi.advanceTimersByTimeAsync(ANALYSIS_DELAY_MS);
    h.driver.analyzeNow();
    expect(h.requests).toHaveLength(1);
    h.replies[0].reject('Dorer log is empty');
    await settle();
    expect(h.state.analysisError).toBe('error.parse');
    h.driver.analyzeNow();
    await settle();
    expect(h.requests).toHaveLength(2);
    h.replies[1].resolve(reply('panic'));
    await settle();
    h.change({ type: 'raw', raw: 'panic two' });
    h.driver.analyzeNow();
    await vi.advanceTimersByTimeAsync(ANALYSIS_DELAY_MS * 3);
    expect(h.requests.map((r) => r.args.rawText)).toEqual(['panic', 'panic', 'panic two']);
  });

  it.each([
    ['exactly 2 MiB of UTF-8', 'a'.repeat(INPUT_BYTE_LIMIT - 3) + 'ạ', 1, null],
    ['one byte more', 'a'.repeat(INPUT_BYTE_LIMIT - 2) + 'ạ', 0, 'error.large'],
  ])('%s', async (_, raw, sent, error) => {
    const h = harness();
    h.change({ type: 'raw', raw });
    h.driver.analyzeNow();
    await settle();
    expect(h.requests).toHaveLength(sent);
    expect(h.state.analysisError).toBe(error);
  });

  it('sends nothing outside the desktop window', async () => {
    const h = harness({ desktop: false });
    h.change({ type: 'raw', raw: 'panic' });
    await vi.advanceTimersByTimeAsync(ANALYSIS_DELAY_MS);
    expect(h.requests).toHaveLength(0);
    expect(h.state.analysisError).toBe('error.backend');
  });

  it.each([
    ['Filename too long', 'PARSER', 'F'],
    ['lower case only', 'PARSER', 'PARSE_FAILED'],
    ['INPUT_LIMIT', 'OCR', 'INPUT_LIMIT'],
  ])('a refusal "%s" shows error.parse and reports %s %s', async (failure, kind, code) => {
    const h = harness();
    if (kind === 'OCR') h.change({ type: 'draft', draft: { ...emptyDraft(), method: 'IMAGE' } });
    h.change({ type: 'raw', raw: 'panic' });
    await vi.advanceTimersByTimeAsync(ANALYSIS_DELAY_MS);
    h.replies[0].reject(failure);
    await settle();
    expect(h.state).toMatchObject({ analysisError: 'error.parse', readerStage: 'ERROR', analysing: false, result: null });
    expect(h.events.at(-1)).toEqual(['vkr-sync-error', { kind, code }]);
  });

  // No program answered for the page (stopped, or started again without the page's session):
  // the line asks for the program, not for other data, no stage line blames the input, no
  // reader failure is reported, and the text stays.
  it.each([
    ['PROGRAM_STOPPED', 'error.stopped'],
    ['PROGRAM_RESTARTED', 'error.restarted'],
  ] as const)('a call that found %s says so with %s and keeps the text', async (absence, line) => {
    const h = harness();
    h.change({ type: 'raw', raw: 'panic' });
    await vi.advanceTimersByTimeAsync(ANALYSIS_DELAY_MS);
    h.replies[0].reject(new ProgramAway(absence, 'analyze_dorer_local'));
    await settle();
    expect(h.state).toMatchObject({ raw: 'panic', analysisError: line, readerStage: '', analysing: false, result: null });
    expect(h.events.some(([name]) => name === 'vkr-sync-error')).toBe(false);
  });

  // The line kept for a text no program read follows the program, as the footer does: a
  // stop that became a restart says started again before Retry is pressed, and once the
  // program answers the page no absence is told while Retry stays. Other lines stand.
  it.each([
    ['error.stopped', 'PROGRAM_STOPPED', { line: 'error.stopped', retry: true }],
    ['error.stopped', 'PROGRAM_RESTARTED', { line: 'error.restarted', retry: true }],
    ['error.restarted', 'PROGRAM_STOPPED', { line: 'error.stopped', retry: true }],
    ['error.stopped', 'PROGRAM_RUNNING', { line: null, retry: true }],
    ['error.parse', 'PROGRAM_RESTARTED', { line: 'error.parse', retry: true }],
    ['error.large', 'PROGRAM_RUNNING', { line: 'error.large', retry: false }],
    [null, 'PROGRAM_STOPPED', null],
  ] as const)('the line kept as %s shows, while the program is %s, as %j', (error, presence, shown) => {
    expect(analysisFailureShown(error, presence)).toEqual(shown);
  });

  it('a failure of an overtaken run stays silent', async () => {
    const h = harness();
    h.change({ type: 'raw', raw: 'panic one' });
    await vi.advanceTimersByTimeAsync(ANALYSIS_DELAY_MS);
    h.driver.invalidate();
    h.replies[0].reject('Dorer log is empty');
    await settle();
    expect(h.state).toMatchObject({ analysisError: null, readerStage: '' });
    expect(h.events.some(([name]) => name === 'vkr-sync-error')).toBe(false);
  });
});

describe('the request and the stage of a reply', () => {
  it('sends photos to the OCR reader with only the items chosen for analysis', () => {
    const ocr = [{ raw_text: 'a', analysis_selected: true }, { raw_text: 'b', analysis_selected: false }, { raw_text: 'c' }];
    const state = { ...initialAnalysisState(null), raw: 'text', draft: { ...emptyDraft(), method: 'IMAGE' as const, ocr } };
    expect(analysisRequest(state).args).toEqual({ action: 'parse_ocr', data: { text: 'text', ocr: [ocr[0], ocr[2]] } });
  });

  it.each([
    [{ dorer_string: 'panic', parse_warnings: [] }, 'DONE'],
    [{ dorer_string: 'panic', parse_warnings: ['Object 2 ...'] }, 'REVIEW'],
    [{ dorer_string: '', parse_warnings: [] }, 'REVIEW'],
    [{ dorer_string: 'panic', parse_warnings: [], ocr_observation: { readability: 'READABLE' } }, 'DONE'],
    [{ dorer_string: 'panic', parse_warnings: [], ocr_observation: { readability: 'PARTIAL' } }, 'REVIEW'],
  ])('%j ends in %s', (result, stage) => {
    expect(finishedStage(result)).toBe(stage);
  });

  it('reduces a failure text to its code characters', () => {
    expect(syncErrorCode('Dorer log exceeds 2 MiB limit')).toBe('D2MB');
    expect(syncErrorCode(new Error('X'.repeat(50)))).toBe('X'.repeat(40));
    expect(syncErrorCode({})).toBe('PARSE_FAILED');
  });
});

describe('the input limit in UTF-8 bytes', () => {
  const limit = 12;
  // 'ạ' takes three bytes for one unit, '😀' four for two units.
  it.each([
    ['empty', '', false],
    ['a third of the limit in three-byte letters', 'ạ'.repeat(4), false],
    ['exactly the limit, counted', 'ạ'.repeat(3) + 'abc', false],
    ['one byte over, counted', 'ạ'.repeat(3) + 'abcd', true],
    ['exactly the limit in surrogate pairs', '😀'.repeat(3), false],
    ['one byte over with a surrogate pair', '😀'.repeat(3) + 'a', true],
    ['the limit in single-byte letters', 'a'.repeat(limit), false],
    ['more units than the limit', 'a'.repeat(limit + 1), true],
  ])('%s', (_, text, over) => {
    expect(exceedsUtf8Bytes(text, limit)).toBe(over);
    expect(exceedsUtf8Bytes(text, limit)).toBe(new TextEncoder().encode(text).length > limit);
  });
});
