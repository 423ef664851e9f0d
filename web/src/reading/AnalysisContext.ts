// The analyse page's state reaches its panels from here: the shell provides it, the input
// panel, the result panel and the shell's clear dialog read it and send its actions.
import { createContext } from 'preact';
import { useContext } from 'preact/hooks';
import type { AnalysisDriver } from './analysisDriver';
import type { AnalysisAction, AnalysisState } from './analysisState';

export interface AnalysisControls extends AnalysisDriver {
  state: AnalysisState;
  dispatch: (action: AnalysisAction) => void;
}

export const AnalysisContext = createContext<AnalysisControls | null>(null);

export function useAnalysis(): AnalysisControls {
  const controls = useContext(AnalysisContext);
  if (controls === null) throw new Error('The analysis state is only available inside the page shell');
  return controls;
}
