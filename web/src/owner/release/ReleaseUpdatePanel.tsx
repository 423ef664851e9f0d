import { text } from '../../i18n/localization';
import { ViewFrame } from '../../shell/ViewFrame';

export interface ReleaseUpdatePanelProps {
  lang: string;
  visible: boolean;
  dirty: boolean;
}

// The release and update panel; it exists throughout owner mode and shows on the
// settings page only.
export function ReleaseUpdatePanel({ lang, visible }: ReleaseUpdatePanelProps) {
  if (!visible) return null;
  return <ViewFrame name="ReleaseUpdatePanel" title={text(lang, 'u.updates')} />;
}
