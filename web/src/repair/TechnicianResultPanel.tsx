// Where a reading ends: the technician's component view, or in owner mode the suggested
// checks panel.
import type { Rejection } from '../knowledge/caseClaims';
import type { ModelResolution } from '../knowledge/models';
import type { Report } from '../knowledge/values';
import { useTexts } from '../i18n/LanguageContext';
import type { Fields } from '../reading/replyFields';
import { ViewFrame } from '../shell/ViewFrame';
import { CaseSyncCard } from '../sync/CaseSyncCard';
import { InspectionCard, inspectionCardKey } from './InspectionCard';
import { QuickRepairSuggestions } from './QuickRepairSuggestions';
import { benchLines, buildTechnicianPlan } from './technicianPlan';

// What the case card needs beyond the analysis: how the model was resolved and the
// technician's own choice.
export interface CaseSyncContext {
  resolution: ModelResolution;
  technicianModel: string | null;
}

export interface TechnicianResultPanelProps {
  analysis: Report;
  matches: readonly Fields[];
  rejections: readonly Rejection[];
  ownerMode?: boolean;
  caseSync?: CaseSyncContext | null;
}

export function TechnicianResultPanel({ analysis, matches, rejections, ownerMode = false, caseSync = null }: TechnicianResultPanelProps) {
  if (ownerMode) return <QuickRepairSuggestions analysis={analysis} matches={matches} rejections={rejections} />;
  return <TechnicianComponentView analysis={analysis} matches={matches} caseSync={caseSync} />;
}

export const BENCH_SOP: readonly string[] = [
  'Bảo toàn dữ liệu khách hàng.',
  'Đọc và lưu log gốc.',
  'Xác định đúng model/board.',
  'Quan sát connector, cáp, dấu ăn mòn.',
  'Thử từng linh kiện tốt (known-good) phù hợp.',
  'So sánh panic sau mỗi bước.',
  'Nhiều sensor cùng lỗi: kiểm tra bus và nguồn dùng chung.',
  'Chuyển sang chẩn đoán main nếu các bước trên không giải quyết được.',
];

interface TechnicianComponentViewProps {
  analysis: Report;
  matches: readonly Fields[];
  caseSync: CaseSyncContext | null;
}

// The technician's plan (parts to inspect first, order, safety, bench notes) is drawn
// from the technician plan, which this frame awaits; the inspection card leads it in
// Vietnamese.
function TechnicianComponentView({ analysis, matches, caseSync }: TechnicianComponentViewProps) {
  const t = useTexts();
  const vietnamese = t.lang === 'vi';
  const plan = buildTechnicianPlan(analysis, matches, vietnamese);
  return (
    <>
      {vietnamese && <InspectionCard key={inspectionCardKey(analysis)} parsed={analysis} plan={plan} benchLines={benchLines} sop={BENCH_SOP} />}
      <ViewFrame name="TechnicianComponentView" title={t.phrase('Inspection sequence', 'Trình tự kiểm tra')} />
      {caseSync && (
        <CaseSyncCard
          parsed={analysis}
          plan={plan}
          matches={matches}
          resolution={caseSync.resolution}
          technicianModel={caseSync.technicianModel}
          lang={t.lang}
        />
      )}
    </>
  );
}
