import { useTexts } from '../i18n/LanguageContext';
import type { DorerInputDraft } from './analysis';
import { ViewFrame } from '../shell/ViewFrame';

export interface DorerInputPanelProps {
  raw: string;
  onRaw: (raw: string) => void;
  draft: DorerInputDraft;
  onDraft: (draft: DorerInputDraft) => void;
  disabled: boolean;
  busy: boolean;
  onBusy: (busy: boolean) => void;
  onAnalyze: () => void;
  onCurrent: () => void;
  current: boolean;
  showCurrent: boolean;
  requireReview: boolean;
  automatic: boolean;
  onInvalidate: () => void;
  internalQa: boolean;
}

// The report input panel (paste, file, photos) takes this place.
export function DorerInputPanel(_: DorerInputPanelProps) {
  const t = useTexts();
  return <ViewFrame name="DorerInputPanel" title={t.text('in.label')} />;
}
