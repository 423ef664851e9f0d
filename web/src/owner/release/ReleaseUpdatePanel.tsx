import { useTexts } from '../../i18n/LanguageContext';
import { ViewFrame } from '../../shell/ViewFrame';

export interface ReleaseUpdatePanelProps {
  visible: boolean;
  dirty: boolean;
}

// The release and update panel; it exists throughout owner mode and shows on the
// settings page only.
export function ReleaseUpdatePanel({ visible }: ReleaseUpdatePanelProps) {
  const t = useTexts();
  if (!visible) return null;
  return <ViewFrame name="ReleaseUpdatePanel" title={t.text('u.updates')} />;
}
