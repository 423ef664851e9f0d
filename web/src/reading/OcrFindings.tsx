import { useTexts } from '../i18n/LanguageContext';
import { ViewFrame } from '../shell/ViewFrame';

export interface OcrFindingsProps {
  value: unknown;
}

// Observations read from a photographed report; nothing is drawn without one.
export function OcrFindings({ value }: OcrFindingsProps) {
  const t = useTexts();
  if (value == null) return null;
  return <ViewFrame name="OcrFindings" title={t.text('ocr.title')} />;
}
