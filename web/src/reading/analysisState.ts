// The analyse page's state: the report being read, the input panel's draft and the
// analysis of it, and every change they go through. The shell holds it for the life of the
// page, so a change of page loses nothing; the input panel, the analysis driver and the
// clear dialog change it only through these actions.
import type { TextKey } from '../i18n/localization';
import { emptyDraft, type AnalysisResult, type DorerInputDraft, type ReaderStage } from './analysis';

export interface AnalysisState {
  readonly raw: string;
  readonly sourceFileName: string | null;
  readonly draft: DorerInputDraft;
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
  | { type: 'busy'; busy: boolean }
  | { type: 'toggleInput' }
  | { type: 'newInput' }
  | { type: 'clear' }
  | { type: 'expandInput' }
  | { type: 'invalidate'; generation: number }
  // The input changed: the shown result no longer belongs to it. A run still outstanding
  // becomes silent; the next run sets the loading flag again.
  | { type: 'scheduled'; generation: number }
  // A run begins: its number becomes the current one and the last result and error go.
  | { type: 'runStarted'; generation: number }
  | { type: 'runRefused'; generation: number; error: TextKey }
  | { type: 'analysisStarted'; generation: number }
  | { type: 'evidence'; generation: number }
  | { type: 'analysisAnswered'; generation: number; result: AnalysisResult; stage: ReaderStage }
  | { type: 'analysisFailed'; generation: number; error: TextKey; stage: ReaderStage };

// The text and file name a restore of the page's state hands over, if any.
export interface RestoredInput {
  raw: string;
  filename: string | null;
}

export function initialAnalysisState(restored: RestoredInput | null): AnalysisState {
  return {
    raw: restored?.raw ?? '',
    sourceFileName: restored?.filename ?? null,
    draft: emptyDraft(),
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
    case 'busy':
      return { ...state, inputBusy: action.busy };
    case 'toggleInput':
      return { ...state, inputCollapsed: !state.inputCollapsed };
    case 'expandInput':
      return { ...state, inputCollapsed: false };
    case 'newInput':
      // A new device or log: an empty input panel, unfolded.
      return { ...state, inputCollapsed: false, raw: '', draft: emptyDraft(), result: null, sourceFileName: null, readerStage: '' };
    case 'clear':
      return { ...state, raw: '', draft: emptyDraft(), sourceFileName: null, result: null, analysisError: null, readerStage: '' };
    case 'invalidate':
      return { ...state, generation: action.generation, result: null, analysing: false, analysisError: null, readerStage: '' };
    case 'scheduled':
      // The stage line speaks of the result ("processed — see below"): it goes with it.
      return { ...state, generation: action.generation, result: null, analysing: false, readerStage: '' };
    case 'runStarted':
      return { ...state, generation: action.generation, result: null, analysisError: null };
    case 'runRefused':
      if (action.generation !== state.generation) return state;
      return { ...state, analysisError: action.error };
    case 'analysisStarted':
      return { ...state, generation: action.generation, result: null, analysing: true, analysisError: null, readerStage: 'PARSING' };
    case 'evidence':
      if (action.generation !== state.generation) return state;
      return { ...state, readerStage: 'EVIDENCE' };
    case 'analysisAnswered':
      if (action.generation !== state.generation) return state;
      return { ...state, result: action.result, analysing: false, readerStage: action.stage };
    case 'analysisFailed':
      if (action.generation !== state.generation) return state;
      return { ...state, analysing: false, analysisError: action.error, readerStage: action.stage };
  }
}
