import { translatePhrase } from '../i18n/localization';
import { ViewFrame } from '../shell/ViewFrame';

export interface CaseSyncPanelProps {
  lang: string;
}

// The case-sync settings take this place on the settings page.
export function CaseSyncPanel(_: CaseSyncPanelProps) {
  return <ViewFrame name="CaseSyncPanel" title={translatePhrase('Case sync', 'Đồng bộ ca')} />;
}
