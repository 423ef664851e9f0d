import { text } from '../i18n/localization';
import type { DorerInputDraft } from './analysis';
import { ViewFrame } from '../shell/ViewFrame';

export interface DorerInputPanelProps {
  lang: string;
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
export function DorerInputPanel({ lang }: DorerInputPanelProps) {
  return <ViewFrame name="DorerInputPanel" title={text(lang, 'in.label')} />;
}
