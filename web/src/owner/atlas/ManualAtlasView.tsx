import { text } from '../../i18n/localization';
import { ViewFrame } from '../../shell/ViewFrame';

export interface ManualAtlasViewProps {
  lang: string;
  visible: boolean;
}

// The technician atlas workspace; it exists throughout owner mode and shows on the atlas
// page only.
export function ManualAtlasView({ lang, visible }: ManualAtlasViewProps) {
  return <ViewFrame name="ManualAtlasView" title={text(lang, 'm15.title')} hidden={!visible} />;
}
