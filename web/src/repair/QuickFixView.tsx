import { useTexts } from '../i18n/LanguageContext';
import { ViewFrame } from '../shell/ViewFrame';

export interface QuickFixViewProps {
  onGoAnalyze: () => void;
}

// The quick-fix planner takes this place.
export function QuickFixView(_: QuickFixViewProps) {
  const t = useTexts();
  return <ViewFrame name="QuickFixView" title={t.phrase('Quick fix', 'Sửa nhanh')} />;
}
