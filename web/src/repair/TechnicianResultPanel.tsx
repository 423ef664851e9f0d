// Where a reading ends: the technician's component view, or in owner mode the suggested
// checks panel.
import type { Rejection } from '../knowledge/caseClaims';
import type { Report } from '../knowledge/values';
import { useTexts } from '../i18n/LanguageContext';
import type { Fields } from '../reading/replyFields';
import { ViewFrame } from '../shell/ViewFrame';
import { QuickRepairSuggestions } from './QuickRepairSuggestions';

export interface TechnicianResultPanelProps {
  analysis: Report;
  matches: readonly Fields[];
  rejections: readonly Rejection[];
  ownerMode?: boolean;
}

export function TechnicianResultPanel({ analysis, matches, rejections, ownerMode = false }: TechnicianResultPanelProps) {
  if (ownerMode) return <QuickRepairSuggestions analysis={analysis} matches={matches} rejections={rejections} />;
  return <TechnicianComponentView />;
}

// The technician's plan (parts to inspect first, order, safety, bench notes, inspection
// card and case card) is drawn from the technician plan, which this frame awaits.
function TechnicianComponentView() {
  const t = useTexts();
  return <ViewFrame name="TechnicianComponentView" title={t.phrase('Inspection sequence', 'Trình tự kiểm tra')} />;
}
