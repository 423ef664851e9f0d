import { useTexts } from '../../i18n/LanguageContext';
import type { DorerInputDraft } from '../../reading/analysis';
import { ViewFrame } from '../../shell/ViewFrame';

export interface FastDiagnosisViewProps {
  visible: boolean;
  importRaw: string;
  importDraft: DorerInputDraft;
  onDirty: (dirty: boolean) => void;
  onAtlas: (model: string) => void;
}

// Fast diagnosis; it exists throughout owner mode and shows on the guided page only.
export function FastDiagnosisView({ visible }: FastDiagnosisViewProps) {
  const t = useTexts();
  return <ViewFrame name="FastDiagnosisView" title={t.text('f.title')} hidden={!visible} />;
}
