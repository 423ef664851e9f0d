import { useTexts } from '../../i18n/LanguageContext';
import { ViewFrame } from '../../shell/ViewFrame';

export interface DiagnosticWorkflowViewProps {
  visible: boolean;
  // The analyse page's text, or nothing when it was read from photos.
  importRaw: string;
}

// The earlier step-by-step workflow, inside the guided page's disclosure. Its owner-only
// parts follow the mode of the navigation context.
export function DiagnosticWorkflowView({ visible }: DiagnosticWorkflowViewProps) {
  const t = useTexts();
  return <ViewFrame name="DiagnosticWorkflowView" title={t.text('d.sessions')} hidden={!visible} />;
}
