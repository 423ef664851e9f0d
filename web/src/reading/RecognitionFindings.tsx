import { text } from '../i18n/localization';
import type { Completeness } from './analysis';
import { ViewFrame } from '../shell/ViewFrame';

export interface RecognitionFindingsProps {
  value: unknown;
  lang: string;
  completeness: Completeness;
}

// Signature recognition findings; nothing is drawn without a recognition result.
export function RecognitionFindings({ value, lang }: RecognitionFindingsProps) {
  if (value == null) return null;
  return <ViewFrame name="RecognitionFindings" title={text(lang, 'rec.title')} />;
}
