// The analyse page's state: the report being read, the input panel's draft and the
// analysis of it, and every change they go through. The shell holds it for the life of the
// page, so a change of page loses nothing; the input panel, the analysis driver and the
// clear dialog change it only through these actions. A result stays until a new one is
// read or the input it belongs to changes: leaving the page, the panel's work and a
// reading that found no program leave it standing.
import type { TextKey } from '../i18n/localization';
import { emptyDraft, type AnalysisResult, type DorerInputDraft, type ReaderStage } from './analysis';
import type { HeldInput } from './inputRules';

export interface AnalysisState {
  readonly raw: string;
  readonly sourceFileName: string | null;
  readonly draft: DorerInputDraft;
  // Files taken in while no program answered for the page, waiting to be read.
  readonly held: HeldInput | null;
  readonly inputBusy: boolean;
  readonly inputCollapsed: boolean;
  readonly result: AnalysisResult | null;
  readonly analysing: boolean;
  readonly analysisError: TextKey | null;
  readonly readerStage: ReaderStage;
  // The analysis whose answer is still wanted; answers of any other are dropped.
  readonly generation: number;
}

export type AnalysisAction =
  | { type: 'raw'; raw: string }
  | { type: 'draft'; draft: DorerInputDraft }
  | { type: 'held'; held: HeldInput | null }
  | { type: 'busy'; busy: boolean }
  | { type: 'toggleInput' }
  | { type: 'newInput' }
  | { type: 'clear' }
  | { type: 'expandInput' }
  | { type: 'invalidate'; generation: number }
  // A watched value changed: a run still outstanding becomes silent; the next run sets the
  // loading flag again.
  | { type: 'scheduled'; generation: number }
  // A run begins: its number becomes the current one and the last error goes.
  | { type: 'runStarted'; generation: number }
  | { type: 'runRefused'; generation: number; error: TextKey }
  | { type: 'analysisStarted'; generation: number }
  | { type: 'evidence'; generation: number }
  | { type: 'analysisAnswered'; generation: number; result: AnalysisResult; stage: ReaderStage }
  | { type: 'analysisFailed'; generation: number; error: TextKey; stage: ReaderStage }
  // No program answered: nothing was read, so what was read before stands.
  | { type: 'analysisUnanswered'; generation: number; error: TextKey };

// The input the page starts with: the text and file name a restore of the page's state
// hands over, or what this tab's page before held when the program's new address was
// opened (its draft and its unread files too).
export interface RestoredInput {
  raw: string;
  filename: string | null;
  draft?: DorerInputDraft;
  held?: HeldInput | null;
}

export function initialAnalysisState(restored: RestoredInput | null): AnalysisState {
  return {
    raw: restored?.raw ?? '',
    sourceFileName: restored?.filename ?? null,
    draft: restored?.draft ?? emptyDraft(),
    held: restored?.held ?? null,
    inputBusy: false,
    inputCollapsed: false,
    result: null,
    analysing: false,
    analysisError: null,
    readerStage: '',
    generation: 0,
  };
}

export function analysisReducer(state: AnalysisState, action: AnalysisAction): AnalysisState {
  switch (action.type) {
    case 'raw':
      // Only a new text clears: the same text pasted again would not be analysed again.
      if (action.raw === state.raw) return state;
      return { ...state, raw: action.raw, result: null, analysisError: null };
    case 'draft':
      return { ...state, draft: action.draft, sourceFileName: action.draft.artifacts[0]?.name ?? null, result: null };
    case 'held':
      return { ...state, held: action.held };
    case 'busy':
      return { ...state, inputBusy: action.busy };
    case 'toggleInput':
      return { ...state, inputCollapsed: !state.inputCollapsed };
    case 'expandInput':
      return { ...state, inputCollapsed: false };
    case 'newInput':
      // A new device or log: an empty input panel, unfolded.
      return { ...state, inputCollapsed: false, raw: '', draft: emptyDraft(), held: null, result: null, sourceFileName: null, readerStage: '' };
    case 'clear':
      return { ...state, raw: '', draft: emptyDraft(), held: null, sourceFileName: null, result: null, analysisError: null, readerStage: '' };
    case 'invalidate':
      return { ...state, generation: action.generation, result: null, analysing: false, analysisError: null, readerStage: '' };
    case 'scheduled':
      // A line of a run still under way goes with the run; the one that speaks of the
      // standing result ("processed — see below") stays with it.
      return { ...state, generation: action.generation, analysing: false, readerStage: speaksOfResult(state) ? state.readerStage : '' };
    case 'runStarted':
      return { ...state, generation: action.generation, analysisError: null };
    case 'runRefused':
      if (action.generation !== state.generation) return state;
      return { ...state, analysisError: action.error };
    case 'analysisStarted':
      return { ...state, generation: action.generation, analysing: true, analysisError: null, readerStage: 'PARSING' };
    case 'evidence':
      if (action.generation !== state.generation) return state;
      return { ...state, readerStage: 'EVIDENCE' };
    case 'analysisAnswered':
      if (action.generation !== state.generation) return state;
      return { ...state, result: action.result, analysing: false, readerStage: action.stage };
    case 'analysisFailed':
      if (action.generation !== state.generation) return state;
      return { ...state, result: null, analysing: false, analysisError: action.error, readerStage: action.stage };
    case 'analysisUnanswered':
      if (action.generation !== state.generation) return state;
      return { ...state, analysing: false, analysisError: action.error, readerStage: speaksOfResult(state) ? state.readerStage : '' };
  }
}

function speaksOfResult(state: AnalysisState): boolean {
  return state.result !== null && (state.readerStage === 'DONE' || state.readerStage === 'REVIEW');
}
