import { useTexts } from '../i18n/LanguageContext';
import type { AnalysisResult } from './analysis';
import { ViewFrame } from '../shell/ViewFrame';

export interface DorerResultViewProps {
  parsed: AnalysisResult;
  image: boolean;
  ocrImages: readonly unknown[];
  onPlanner: () => void;
  internalQa: boolean;
}

// The technician's result for one analysis reply takes this place.
export function DorerResultView(_: DorerResultViewProps) {
  const t = useTexts();
  return <ViewFrame name="DorerResultView" title={t.text('result')} />;
}
