import { text } from '../../i18n/localization';
import type { DorerInputDraft } from '../../reading/analysis';
import { ViewFrame } from '../../shell/ViewFrame';

export interface FastDiagnosisViewProps {
  lang: string;
  visible: boolean;
  importRaw: string;
  importDraft: DorerInputDraft;
  onDirty: (dirty: boolean) => void;
  onAtlas: (model: string) => void;
}

// Fast diagnosis; it exists throughout owner mode and shows on the guided page only.
export function FastDiagnosisView({ lang, visible }: FastDiagnosisViewProps) {
  return <ViewFrame name="FastDiagnosisView" title={text(lang, 'f.title')} hidden={!visible} />;
}
