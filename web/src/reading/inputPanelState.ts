// The input panel's own visible state and every change it goes through. The task and job
// bookkeeping that async work must read at once lives beside it in the panel's refs.
import type { InputMethod } from './analysis';
import { DEFAULT_NATURAL, DEFAULT_PREVIEW_WIDTH, EMPTY_JOURNAL, recordImportStep, ZOOM_MAX, ZOOM_MIN, type ImportJournal } from './inputRules';

export type AutoStage = '' | 'READING' | 'OCR' | 'SAME_INCIDENT' | 'SEPARATE_IMAGES';

export interface InputPanelState {
  tab: InputMethod;
  error: string;
  jobId: string;
  selected: number;
  zoom: number;
  classification: string;
  stage: AutoStage;
  natural: { width: number; height: number };
  previewWidth: number;
  journal: ImportJournal;
}

export type InputPanelAction =
  | { type: 'tab'; tab: InputMethod }
  | { type: 'error'; code: string }
  | { type: 'job'; jobId: string }
  | { type: 'select'; index: number }
  | { type: 'zoom'; zoom: number }
  | { type: 'classification'; classification: string }
  | { type: 'stage'; stage: AutoStage }
  | { type: 'natural'; width: number; height: number }
  | { type: 'previewWidth'; width: number }
  | { type: 'record'; elapsedMs: number; stage: string; fields?: Readonly<Record<string, unknown>> }
  // Nothing is left in the input: the panel forgets what it showed about it.
  | { type: 'emptied' };

// `error`: the line a panel drawn again starts with (why the files its host holds wait).
export function initialInputPanelState(tab: InputMethod, error = ''): InputPanelState {
  return {
    tab,
    error,
    jobId: '',
    selected: 0,
    zoom: 1,
    classification: '',
    stage: '',
    natural: DEFAULT_NATURAL,
    previewWidth: DEFAULT_PREVIEW_WIDTH,
    journal: EMPTY_JOURNAL,
  };
}

export function inputPanelReducer(state: InputPanelState, action: InputPanelAction): InputPanelState {
  switch (action.type) {
    case 'tab':
      return { ...state, tab: action.tab };
    case 'error':
      return { ...state, error: action.code };
    case 'job':
      return { ...state, jobId: action.jobId };
    case 'select':
      return { ...state, selected: action.index };
    case 'zoom':
      return { ...state, zoom: Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, action.zoom)) };
    case 'classification':
      return { ...state, classification: action.classification };
    case 'stage':
      return { ...state, stage: action.stage };
    case 'natural':
      return { ...state, natural: { width: action.width, height: action.height } };
    case 'previewWidth':
      return { ...state, previewWidth: action.width };
    case 'record':
      return { ...state, journal: recordImportStep(state.journal, action.elapsedMs, action.stage, action.fields) };
    case 'emptied':
      return { ...state, error: '', classification: '', selected: 0, zoom: 1 };
  }
}
