import { text } from '../../i18n/localization';
import { ViewFrame } from '../../shell/ViewFrame';

export interface DiagnosticWorkflowViewProps {
  lang: string;
  visible: boolean;
  admin: boolean;
  importRaw: string;
}

// The earlier step-by-step workflow, inside the guided page's disclosure.
export function DiagnosticWorkflowView({ lang, visible }: DiagnosticWorkflowViewProps) {
  return <ViewFrame name="DiagnosticWorkflowView" title={text(lang, 'd.sessions')} hidden={!visible} />;
}
