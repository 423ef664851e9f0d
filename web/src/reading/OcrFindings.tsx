import { text } from '../i18n/localization';
import { ViewFrame } from '../shell/ViewFrame';

export interface OcrFindingsProps {
  value: unknown;
  lang: string;
}

// Observations read from a photographed report; nothing is drawn without one.
export function OcrFindings({ value, lang }: OcrFindingsProps) {
  if (value == null) return null;
  return <ViewFrame name="OcrFindings" title={text(lang, 'ocr.title')} />;
}
