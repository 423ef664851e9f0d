// The analysis driver reads the analyse page's input and answers with the back end's
// reading of it. The shell owns the state; the driver is handed its reads and writes.
import type { TextKey } from '../i18n/localization';
import type { AnalysisResult, DorerInputDraft, ReaderStage } from './analysis';
import type { ViewId } from '../shell/views';

export interface AnalysisInput {
  raw: string;
  sourceFileName: string | null;
  draft: DorerInputDraft;
  inputBusy: boolean;
  view: ViewId;
}

export interface AnalysisOutput {
  setResult: (result: AnalysisResult | null) => void;
  setAnalysing: (analysing: boolean) => void;
  setAnalysisError: (key: TextKey | null) => void;
  setReaderStage: (stage: ReaderStage) => void;
  // Starts a new generation and returns it; answers of older generations are dropped.
  nextGeneration: () => number;
  currentGeneration: () => number;
}

// Returns the function that runs an analysis at once (the Retry button, the input panel's
// analyse buttons). Until the reader views arrive, nothing is sent.
export function useAnalysisDriver(_input: AnalysisInput, _output: AnalysisOutput): () => void {
  return noAnalysis;
}

function noAnalysis(): void {}
