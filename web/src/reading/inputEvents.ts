// The analyse page's window events: a new device or log (from the quick fix or the case
// card) empties the input and, once the panel has drawn, brings its text field into view;
// a request to unfold the input section unfolds it.
import { useEffect } from 'preact/hooks';
import { listenWindowEvent } from '../windowEvents';
import type { AnalysisAction } from './analysisState';

const FOCUS_DELAY_MS = 50;

function focusReportField(): void {
  try {
    const field = document.querySelector<HTMLElement>('[data-testid="fast-raw"]');
    field?.focus();
    field?.scrollIntoView({ block: 'center' });
  } catch {
    // Focusing is a convenience; the cleared input is what matters.
  }
}

export function useNewInputEvent(dispatch: (action: AnalysisAction) => void): void {
  useEffect(() => {
    let focusTimer: ReturnType<typeof setTimeout> | undefined;
    const stop = listenWindowEvent('vkr-new-input', () => {
      dispatch({ type: 'newInput' });
      clearTimeout(focusTimer);
      focusTimer = setTimeout(focusReportField, FOCUS_DELAY_MS);
    });
    const stopExpand = listenWindowEvent('vkr-expand-input', () => dispatch({ type: 'expandInput' }));
    return () => {
      clearTimeout(focusTimer);
      stop();
      stopExpand();
    };
  }, [dispatch]);
}
