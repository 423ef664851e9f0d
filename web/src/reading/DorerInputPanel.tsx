import { useTexts } from '../i18n/LanguageContext';
import { ViewFrame } from '../shell/ViewFrame';
import type { DorerInputDraft } from './analysis';

// What the host hands the panel: the text and the draft it analyses with their setters,
// and the callbacks through which the panel reports its work. The analyse page and the
// fast diagnosis view each bind the panel to their own state.
export interface InputHost {
  raw: string;
  onRaw: (raw: string) => void;
  draft: DorerInputDraft;
  onDraft: (draft: DorerInputDraft) => void;
  busy: boolean;
  // Called with true when one of the panel's tasks starts, with false when it ends.
  onBusy: (busy: boolean) => void;
  onAnalyze: () => void;
  // Called when the panel resets or cancels its work, to drop a running analysis.
  onInvalidate: () => void;
  // Whether the host has a current log to offer, and its loader.
  current: boolean;
  onCurrent: () => void;
}

// How the host wants the panel to behave.
export interface InputPanelMode {
  // The input is frozen (a saved session owns it).
  disabled: boolean;
  showCurrent: boolean;
  // Photo text must be marked reviewed before analysis.
  requireReview: boolean;
  // Every input starts its work at once and replaces what was there.
  automatic: boolean;
  // The import diagnostics and the raw OCR readings are shown.
  internalQa: boolean;
}

export interface DorerInputPanelProps {
  host: InputHost;
  mode: InputPanelMode;
}

// The report input panel (paste, file, photos) takes this place.
export function DorerInputPanel(_: DorerInputPanelProps) {
  const t = useTexts();
  return <ViewFrame name="DorerInputPanel" title={t.text('in.label')} />;
}
