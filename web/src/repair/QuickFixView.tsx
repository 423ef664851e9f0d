import { useTexts } from '../i18n/LanguageContext';
import { ViewFrame } from '../shell/ViewFrame';

// The quick-fix planner takes this place. It asks for the analyse page through the
// navigation context, and for a new device or log through the "vkr-new-input" event.
export function QuickFixView() {
  const t = useTexts();
  return <ViewFrame name="QuickFixView" title={t.phrase('Quick fix', 'Sửa nhanh')} />;
}
