// The analysis driver reads the analyse page's input and answers with the back end's
// reading of it: 350 ms after the input last changed, or at once on request. Every change
// and every run takes a new number; only the run whose number is still current may show
// anything, so a late reply for an older text is dropped without a trace.
import { useEffect, useMemo, useRef } from 'preact/hooks';
import { absenceAsItStands, callCommand, isDesktopShell, programAbsenceOf, type ProgramAbsence, type ProgramPresence } from '../bridge';
import type { TextKey } from '../i18n/localization';
import type { ViewId } from '../shell/views';
import { sendWindowEvent } from '../windowEvents';
import type { AnalysisResult, ReaderStage } from './analysis';
import { prepareResultView, type ResultViewMode } from './DorerResultView';
import type { AnalysisAction, AnalysisState } from './analysisState';
import { isSelectedForAnalysis } from './inputRules';
import { objectOf, textOf } from './replyFields';

export const ANALYSIS_DELAY_MS = 350;
export const INPUT_BYTE_LIMIT = 2 * 1024 * 1024;

export interface AnalysisDriver {
  // Runs an analysis at once (the Retry button, the input panel's analyse buttons), unless
  // the input's analysis is running or answered already.
  analyzeNow: () => void;
  // Drops any running analysis and clears its result, stage and error.
  invalidate: () => void;
}

export interface AnalysisRequest {
  command: 'input_action' | 'analyze_dorer_local';
  action: 'parse_ocr' | 'parse_text';
  args: Record<string, unknown>;
}

// Photos are analysed by the OCR reader with the passes chosen for analysis; any other
// input by the report reader with its file name.
export function analysisRequest(state: AnalysisState): AnalysisRequest {
  if (state.draft.method === 'IMAGE') {
    return {
      command: 'input_action',
      action: 'parse_ocr',
      args: { action: 'parse_ocr', data: { text: state.raw, ocr: state.draft.ocr.filter(isSelectedForAnalysis) } },
    };
  }
  return { command: 'analyze_dorer_local', action: 'parse_text', args: { rawText: state.raw, sourceFilename: state.sourceFileName } };
}

export function utf8Length(text: string): number {
  return new TextEncoder().encode(text).length;
}

// Whether the text takes more than `limit` bytes in UTF-8. Each UTF-16 unit takes one to
// three bytes (a surrogate pair four for its two units), so most texts are settled by their
// length alone; only the band between limit / 3 and limit units is encoded to count.
export function exceedsUtf8Bytes(text: string, limit: number): boolean {
  if (text.length > limit) return true;
  if (text.length * 3 <= limit) return false;
  return utf8Length(text) > limit;
}

// A reply is done when OCR found the photo readable, or when a report without OCR gave its
// panic text without a warning; anything else asks for review.
export function finishedStage(reply: AnalysisResult): ReaderStage {
  const observation = objectOf(reply.ocr_observation);
  if (observation) return observation.readability === 'READABLE' ? 'DONE' : 'REVIEW';
  const warnings = reply.parse_warnings;
  const clean = warnings === undefined || (Array.isArray(warnings) && warnings.length === 0);
  return textOf(reply.dorer_string) !== '' && clean ? 'DONE' : 'REVIEW';
}

// The failure as a sync error code: its upper-case letters, digits and underscores, at
// most 40 of them.
export function syncErrorCode(failure: unknown): string {
  const text = typeof failure === 'string' ? failure : failure instanceof Error ? failure.message : '';
  return text.replace(/[^A-Z0-9_]/g, '').slice(0, 40) || 'PARSE_FAILED';
}

// What the analysis says when no program answered for the page.
const ANALYSIS_ABSENCE_LINES: Readonly<Record<ProgramAbsence, TextKey>> = {
  PROGRAM_STOPPED: 'error.stopped',
  PROGRAM_RESTARTED: 'error.restarted',
};

// What the analysis line shows for the failure the analysis keeps, with the program as it
// stands now: the key of its text (none once the program answers the page again) and
// whether Retry is offered (never for a text too large to send); null without a failure.
export function analysisFailureShown(error: TextKey | null, presence: ProgramPresence): { line: TextKey | null; retry: boolean } | null {
  if (error === null) return null;
  const retry = error !== 'error.large';
  const absence = (Object.keys(ANALYSIS_ABSENCE_LINES) as ProgramAbsence[]).find((code) => ANALYSIS_ABSENCE_LINES[code] === error);
  if (absence === undefined) return { line: error, retry };
  const now = absenceAsItStands(absence, presence) as ProgramAbsence | null;
  return { line: now === null ? null : ANALYSIS_ABSENCE_LINES[now], retry };
}

export interface DriverDeps {
  dispatch: (action: AnalysisAction) => void;
  // The newest state, read when a run starts.
  state: () => AnalysisState;
  send: (request: AnalysisRequest) => Promise<unknown>;
  isDesktop: () => boolean;
  now: () => number;
  nextFrame: () => Promise<void>;
  // Works out what the result's first render needs, while the stage line waits for its frame.
  prepare?: (result: AnalysisResult, state: AnalysisState) => void;
  emit: typeof sendWindowEvent;
  setTimer: (run: () => void, ms: number) => unknown;
  clearTimer: (timer: unknown) => void;
}

export interface DriverCore extends AnalysisDriver {
  // Called whenever a watched value changes (text, file name, method, OCR items, the
  // panel's busy flag, the current page), and once at the first display.
  watch: (view: ViewId) => void;
  dispose: () => void;
  // Resolves when the run started by it has ended; for tests and the benchmark.
  run: () => Promise<void>;
}

export function createAnalysisDriver(deps: DriverDeps): DriverCore {
  let sequence = deps.state().generation;
  let timer: unknown = null;
  // The number of the last run started: while it is still the current one, the input has
  // not changed since it was read.
  let lastRun = -1;

  const stopTimer = () => {
    if (timer !== null) deps.clearTimer(timer);
    timer = null;
  };

  const run = async () => {
    const started = deps.now();
    const mine = ++sequence;
    lastRun = mine;
    const current = () => mine === sequence;
    const state = deps.state();
    deps.dispatch({ type: 'runStarted', generation: mine });
    if (state.raw.trim() === '') return;
    const refuse = (error: TextKey) => deps.dispatch({ type: 'runRefused', generation: mine, error });
    if (exceedsUtf8Bytes(state.raw, INPUT_BYTE_LIMIT)) return refuse('error.large');
    if (!deps.isDesktop()) return refuse('error.backend');
    const request = analysisRequest(state);
    deps.dispatch({ type: 'analysisStarted', generation: mine });
    deps.emit('vkr-reader-diagnostics', { command: request.command, action: request.action });
    let reply: unknown;
    try {
      reply = await deps.send(request);
    } catch (failure) {
      if (!current()) return;
      // No program answered for this page: nothing is known of the text, which stays as it
      // was typed, nor of the result read before, which stays too; the page asks for the
      // program, not for other data, and reports no reader failure.
      const absence = programAbsenceOf(failure);
      if (absence !== null) {
        deps.dispatch({ type: 'analysisUnanswered', generation: mine, error: ANALYSIS_ABSENCE_LINES[absence] });
        return;
      }
      deps.dispatch({ type: 'analysisFailed', generation: mine, error: 'error.parse', stage: 'ERROR' });
      deps.emit('vkr-sync-error', { kind: request.command === 'input_action' ? 'OCR' : 'PARSER', code: syncErrorCode(failure) });
      return;
    }
    deps.emit('vkr-reader-stage-timing', { stage: 'parser_ipc', duration_ms: deps.now() - started, progressive: false });
    if (!current()) return;
    deps.dispatch({ type: 'evidence', generation: mine });
    const result = objectOf(reply) ?? {};
    // The frame is asked for before the preparing starts: a preparing that runs past the
    // display's next beat then delays the result by what is left of it, not by a whole
    // frame more.
    const frame = deps.nextFrame();
    try {
      deps.prepare?.(result, state);
    } catch {
      // Only a head start: the render meets the same reply again and shows what it can.
    }
    await frame;
    if (!current()) return;
    const shownAt = deps.now();
    deps.dispatch({ type: 'analysisAnswered', generation: mine, result, stage: finishedStage(result) });
    await deps.nextFrame();
    await deps.nextFrame();
    if (!current()) return;
    deps.emit('vkr-reader-stage-timing', {
      stage: 'ui_paint',
      duration_ms: deps.now() - shownAt,
      analysis_total_ms: deps.now() - started,
      progressive: false,
    });
  };

  return {
    run,
    // The input is read at once, and the analysis its last change planned is not run again
    // after it. An input whose analysis is running or stands answered is not sent again: a
    // press then starts nothing.
    analyzeNow: () => {
      stopTimer();
      const state = deps.state();
      if (state.generation === lastRun && (state.analysing || state.result !== null)) return;
      void run();
    },
    // A waiting timer stays: it analyses whatever the input holds when it fires, and any
    // change of the input reschedules it anyway.
    invalidate: () => deps.dispatch({ type: 'invalidate', generation: ++sequence }),
    watch: (view) => {
      stopTimer();
      deps.dispatch({ type: 'scheduled', generation: ++sequence });
      const state = deps.state();
      if (view !== 'analyze' || state.inputBusy || state.raw.trim() === '') return;
      timer = deps.setTimer(() => {
        timer = null;
        void run();
      }, ANALYSIS_DELAY_MS);
    },
    dispose: stopTimer,
  };
}

function nextFrame(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => resolve()));
}

function sendRequest(request: AnalysisRequest): Promise<unknown> {
  return callCommand(request.command, request.args);
}

export function useAnalysisDriver(
  state: AnalysisState,
  view: ViewId,
  dispatch: (action: AnalysisAction) => void,
  resultMode: ResultViewMode,
): AnalysisDriver {
  const latest = useRef(state);
  latest.current = state;
  const mode = useRef(resultMode);
  mode.current = resultMode;
  const driver = useMemo(
    () =>
      createAnalysisDriver({
        dispatch,
        state: () => latest.current,
        send: sendRequest,
        isDesktop: isDesktopShell,
        now: () => performance.now(),
        nextFrame,
        prepare: (result, state) => prepareResultView(result, state.draft.ocr, state.draft.method === 'IMAGE', mode.current),
        emit: sendWindowEvent,
        setTimer: (run, ms) => setTimeout(run, ms),
        clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
      }),
    [dispatch],
  );
  useEffect(() => driver.watch(view), [driver, state.raw, state.sourceFileName, state.draft.method, state.draft.ocr, state.inputBusy, view]);
  useEffect(() => driver.dispose, [driver]);
  return driver;
}
