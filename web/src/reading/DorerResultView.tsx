import { text } from '../i18n/localization';
import type { AnalysisResult } from './analysis';
import { ViewFrame } from '../shell/ViewFrame';

export interface DorerResultViewProps {
  parsed: AnalysisResult;
  lang: string;
  image: boolean;
  ocrImages: readonly unknown[];
  onPlanner: () => void;
  internalQa: boolean;
}

// The technician's result for one analysis reply takes this place.
export function DorerResultView({ lang }: DorerResultViewProps) {
  return <ViewFrame name="DorerResultView" title={text(lang, 'result')} />;
}
