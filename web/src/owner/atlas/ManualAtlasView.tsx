import { useTexts } from '../../i18n/LanguageContext';
import { ViewFrame } from '../../shell/ViewFrame';

export interface ManualAtlasViewProps {
  visible: boolean;
}

// The technician atlas workspace; it exists throughout owner mode and shows on the atlas
// page only.
export function ManualAtlasView({ visible }: ManualAtlasViewProps) {
  const t = useTexts();
  return <ViewFrame name="ManualAtlasView" title={t.text('m15.title')} hidden={!visible} />;
}
