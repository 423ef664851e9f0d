import { useTexts } from '../../i18n/LanguageContext';
import { ViewFrame } from '../../shell/ViewFrame';

export interface DiagnosticWorkflowViewProps {
  visible: boolean;
  admin: boolean;
  importRaw: string;
}

// The earlier step-by-step workflow, inside the guided page's disclosure.
export function DiagnosticWorkflowView({ visible }: DiagnosticWorkflowViewProps) {
  const t = useTexts();
  return <ViewFrame name="DiagnosticWorkflowView" title={t.text('d.sessions')} hidden={!visible} />;
}
