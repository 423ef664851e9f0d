// The analysis driver reads the analyse page's input and answers with the back end's
// reading of it. The shell holds the state; the driver sends the reducer's actions, each
// stamped with a generation it issues, so the reducer drops the answers of older runs.
import { useMemo, useRef } from 'preact/hooks';
import type { ViewId } from '../shell/views';
import type { AnalysisAction, AnalysisState } from './analysisState';

export interface AnalysisDriver {
  // Runs an analysis at once (the Retry button, the input panel's analyse buttons).
  analyzeNow: () => void;
  // Drops any running analysis and clears its result, stage and error.
  invalidate: () => void;
}

// Until the reader views arrive, nothing is sent.
export function useAnalysisDriver(state: AnalysisState, _view: ViewId, dispatch: (action: AnalysisAction) => void): AnalysisDriver {
  const issued = useRef(state.generation);
  return useMemo(
    () => ({
      analyzeNow: noAnalysis,
      invalidate: () => dispatch({ type: 'invalidate', generation: ++issued.current }),
    }),
    [dispatch],
  );
}

function noAnalysis(): void {}
