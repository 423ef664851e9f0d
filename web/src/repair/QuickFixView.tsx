import { translatePhrase } from '../i18n/localization';
import { ViewFrame } from '../shell/ViewFrame';

export interface QuickFixViewProps {
  onGoAnalyze: () => void;
}

// The quick-fix planner takes this place.
export function QuickFixView(_: QuickFixViewProps) {
  return <ViewFrame name="QuickFixView" title={translatePhrase('Quick fix', 'Sửa nhanh')} />;
}
