import { useTexts } from '../i18n/LanguageContext';
import { ViewFrame } from '../shell/ViewFrame';

// The case-sync settings take this place on the settings page; the interface language
// comes from the shell's language context.
export function CaseSyncPanel() {
  const t = useTexts();
  return <ViewFrame name="CaseSyncPanel" title={t.phrase('Case sync', 'Đồng bộ ca')} />;
}
