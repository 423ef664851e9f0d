import { useTexts } from '../i18n/LanguageContext';
import { ViewFrame } from '../shell/ViewFrame';
import type { AnalysisResult } from './analysis';

export interface DorerResultViewProps {
  parsed: AnalysisResult;
  // The input method is "IMAGE".
  image: boolean;
  ocrImages: readonly unknown[];
}

// The technician's result for one analysis reply takes this place. The owner mode (the
// expert result) and the planner request (the guided page) come from the navigation
// context.
export function DorerResultView(_: DorerResultViewProps) {
  const t = useTexts();
  return <ViewFrame name="DorerResultView" title={t.text('result')} />;
}
