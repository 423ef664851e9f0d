import { useTexts } from '../i18n/LanguageContext';
import type { Completeness } from './analysis';
import { ViewFrame } from '../shell/ViewFrame';

export interface RecognitionFindingsProps {
  value: unknown;
  completeness: Completeness;
}

// Signature recognition findings; nothing is drawn without a recognition result.
export function RecognitionFindings({ value }: RecognitionFindingsProps) {
  const t = useTexts();
  if (value == null) return null;
  return <ViewFrame name="RecognitionFindings" title={t.text('rec.title')} />;
}
