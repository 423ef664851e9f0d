// Where a reading ends: the technician's component view, or in owner mode the suggested
// checks panel.
import { useState } from 'preact/hooks';
import type { Rejection } from '../knowledge/caseClaims';
import type { ModelResolution } from '../knowledge/models';
import { dorerTextOf, modelOf, type Report } from '../knowledge/values';
import { useTexts } from '../i18n/LanguageContext';
import type { Fields } from '../reading/replyFields';
import { holdsSeveralReports, severalReportsLine } from '../reading/severalReports';
import { Disclosure } from '../shell/Disclosure';
import { ViewFrame } from '../shell/ViewFrame';
import { CaseSyncCard } from '../sync/CaseSyncCard';
import { InspectionCard } from './InspectionCard';
import { partName } from './partNames';
import { QuickRepairSuggestions } from './QuickRepairSuggestions';
import { useRepairSessionLink } from './useRepairSessionLink';
import { benchLines, buildTechnicianPlan, type BenchNote, type ComponentCard, type GroupEntry, type TechnicianPlan } from './technicianPlan';
import {
  BENCH_PROCEDURE,
  BENCH_PROCEDURE_NOTE,
  cardPrefix,
  isResearchOnlyCard,
  REPAIR_HISTORY,
  repairHistoryNotes,
  safetyLine,
  technicianDeviceLine,
  unlocalisedText,
  watchdogEvidenceLine,
  type RepairHistoryKey,
} from './technicianView';

// What the case card needs beyond the plan: how the model was settled and what the
// technician chose.
export interface CaseSyncContext {
  resolution: ModelResolution;
  modelChoice: string | null;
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

const SHOWN_CARDS = 3;
const INSPECTION_CARD_KEY_TEXT = 300;

interface TechnicianComponentViewProps {
  analysis: Report;
  matches: readonly Fields[];
  caseSync: CaseSyncContext | null;
}

export function TechnicianComponentView({ analysis, matches, caseSync }: TechnicianComponentViewProps) {
  const t = useTexts();
  const vietnamese = t.lang === 'vi';
  const plan = buildTechnicianPlan(analysis, matches, vietnamese);
  const located = plan.cards.length > 0 || plan.groupGuidance.length > 0;
  // A new model or another panic makes a fresh inspection card.
  const inspectionKey = `${modelOf(analysis) ?? ''}\u0000${dorerTextOf(analysis).slice(0, INSPECTION_CARD_KEY_TEXT)}`;
  const details = (
    <>
      <PlanDetails analysis={analysis} plan={plan} vietnamese={vietnamese} />
      {vietnamese && located && <RepairContextNote plan={plan} analysis={analysis} />}
      {vietnamese && <BenchProcedure />}
    </>
  );
  // A text of several reports is one line, said once: by the Vietnamese card's title, or in
  // place of the plan. No procedure of a report folds out below it.
  const several = holdsSeveralReports(analysis);
  return (
    <section class="quick-repair technician-view" data-testid="quick-repair" data-view="technician">
      {vietnamese ? (
        <InspectionCard key={inspectionKey} parsed={analysis} plan={plan} benchLines={benchLines} sop={BENCH_PROCEDURE} />
      ) : (
        <RepairSessionJoin key={inspectionKey} analysis={analysis} matches={matches} />
      )}
      {several ? (
        !vietnamese && <SeveralReportsPlan />
      ) : vietnamese ? (
        <Disclosure class="technician-detail" testId="technician-detail" summary="Chi tiết kỹ thuật và trình tự kiểm tra">
          {details}
        </Disclosure>
      ) : (
        details
      )}
      {caseSync && !several && (
        // A case is recorded with the parts as the datasets name them, whatever the page's
        // language: one part is one text in the journal and in what is shared. A text of
        // several reports is no phone's case: it has no card to report a result on.
        <CaseSyncCard
          parsed={analysis}
          plan={buildTechnicianPlan(analysis, matches, true)}
          matches={matches}
          resolution={caseSync.resolution}
          technicianModel={caseSync.modelChoice}
          lang={t.lang}
        />
      )}
    </section>
  );
}

// Without the card, the reading still joins the repair session, so that the quick fix
// follows it; only a session it ended is said, since nothing else here shows the session
// (and so nothing here names it either: the line says which session by what happened).
function RepairSessionJoin({ analysis, matches }: { analysis: Report; matches: readonly Fields[] }) {
  const t = useTexts();
  const { added } = useRepairSessionLink(analysis, buildTechnicianPlan(analysis, matches, true));
  if (!added?.replaced) return null;
  return (
    <p class="sr-warn" data-testid="sr-replaced">
      {t.phrase(
        'This panic was not added to the open repair session, so a new repair session started; the earlier session was closed.',
        'Dorer này không được gộp vào phiên đang mở nên đã bắt đầu phiên sửa chữa mới; phiên trước đã đóng.',
      )}
    </p>
  );
}

// A text of several reports reads no panic: the one thing to say is why, and what to do.
function SeveralReportsPlan() {
  const t = useTexts();
  return (
    <div class="technician-plan">
      <p class="warning-box" data-testid="technician-several-reports">
        {severalReportsLine(t.lang)}
      </p>
    </div>
  );
}

function PlanDetails({ analysis, plan, vietnamese }: { analysis: Report; plan: TechnicianPlan; vietnamese: boolean }) {
  const t = useTexts();
  const watchdogLine = watchdogEvidenceLine(analysis, vietnamese);
  const safety = safetyLine(plan.cards, vietnamese);
  const shown = plan.cards.slice(0, SHOWN_CARDS);
  const more = plan.cards.slice(SHOWN_CARDS);
  return (
    <div class="technician-plan">
      <p class="technician-device" data-testid="technician-device">
        {technicianDeviceLine(analysis, plan.family, t.lang)}
      </p>
      {watchdogLine !== null && (
        <p class="muted" data-testid="technician-watchdog-evidence">
          {watchdogLine}
        </p>
      )}
      {plan.groupGuidance.length > 0 && (
        <div class="technician-groups" data-testid="technician-group-guidance">
          <h4>{t.phrase('Fault-group inspection', 'Hướng kiểm tra theo nhóm lỗi')}</h4>
          {plan.groupGuidance.map((group, index) => (
            <GroupGuidance key={index} group={group} vietnamese={vietnamese} />
          ))}
          <p class="muted">{t.phrase('No single component localized; inspect the groups above.', 'Chưa khoanh vùng được linh kiện cụ thể; kiểm tra theo nhóm trên.')}</p>
        </div>
      )}
      {plan.cards.length > 0 && (
        <>
          <p class="hypothesis-status" data-testid="quick-hypothesis-status">
            {t.phrase('Inspect with less intervention first; component failure is unconfirmed.', 'Ưu tiên kiểm tra ít can thiệp; chưa kết luận linh kiện hỏng.')}
          </p>
          <div data-testid="technician-components">
            {shown.map((card, index) => (
              <ComponentCardView key={index} card={card} index={index} vietnamese={vietnamese} />
            ))}
          </div>
          {more.length > 0 && (
            <details data-testid="technician-more-components">
              <summary>
                {t.phrase('Other inspection paths', 'Các hướng kiểm tra còn lại')} ({more.length})
              </summary>
              {more.map((card, index) => (
                <ComponentCardView key={index} card={card} index={SHOWN_CARDS + index} vietnamese={vietnamese} />
              ))}
            </details>
          )}
          <p class="muted" data-testid="technician-photo-fallback">
            {t.phrase('No approved component photo for this model.', 'Chưa có ảnh linh kiện đúng model đã được duyệt.')}
          </p>
          <h4>{t.phrase('Inspection sequence', 'Trình tự kiểm tra')}</h4>
          {safety !== null && (
            <p class="warning-box" data-testid="technician-safety">
              {safety}
            </p>
          )}
          {plan.steps.length > 0 ? (
            <ol data-testid="technician-repair-steps">
              {plan.steps.map((step, index) => (
                <li key={index}>{t.data(step)}</li>
              ))}
            </ol>
          ) : (
            <p class="muted" data-testid="technician-step-gap">
              {t.phrase('Evidence does not support a specific repair or replacement yet.', 'Chưa đủ căn cứ cho thao tác sửa hoặc thay thế cụ thể.')}
            </p>
          )}
          <p data-testid="technician-next-step">
            {t.phrase('If the fault remains: ', 'Nếu chưa hết lỗi: ')}
            {(plan.next === null ? null : t.data(plan.next)) ??
              t.phrase(
                'Replacement is not indicated. Stop before board intervention without confirming measurements.',
                'Chưa chỉ định thay linh kiện. Dừng trước khi can thiệp main nếu chưa có phép đo xác nhận.',
              )}
          </p>
        </>
      )}
      {!plan.cards.length && !plan.groupGuidance.length && (
        <p class="muted" data-testid="technician-unknown">
          {unlocalisedText(analysis, t.lang)}
        </p>
      )}
    </div>
  );
}

function GroupGuidance({ group, vietnamese }: { group: GroupEntry; vietnamese: boolean }) {
  const t = useTexts();
  return (
    <div class="technician-group">
      <p>
        {group.conflict && t.phrase('Several directions: ', 'Có nhiều hướng: ')}
        {group.targets.map(t.data).join(' · ')}
      </p>
      {vietnamese && <TechnicianBench notes={group.bench ? [group.bench] : []} />}
    </div>
  );
}

function ComponentCardView({ card, index, vietnamese }: { card: ComponentCard; index: number; vietnamese: boolean }) {
  const t = useTexts();
  return (
    <article class="technician-component" data-testid="technician-component">
      <p class="technician-component-label">
        {cardPrefix(card, index, vietnamese)}
        <strong>{partName(t, card.label)}</strong>
      </p>
      {isResearchOnlyCard(card) && (
        <p class="muted" data-testid="technician-component-research">
          {t.phrase('Community research source · not yet confirmed by VKR repairs', 'Nguồn nghiên cứu cộng đồng · chưa xác nhận bằng ca sửa của VKR')}
        </p>
      )}
      {card.scopeRank >= 2 && (
        <p class="muted" data-testid="technician-component-general-scope">
          {t.phrase('General technician experience · not model-specific', 'Kinh nghiệm thợ chung · chưa gắn model cụ thể')}
        </p>
      )}
      {card.reasons.length > 0 && (
        <p class="muted" data-testid="technician-component-evidence">
          {t.phrase('Related evidence: ', 'Dấu hiệu liên quan: ')}
          {card.reasons.slice(0, 3).map(t.data).join(' · ')}
        </p>
      )}
      {card.inspectionOnly && (
        <p class="muted">{t.phrase('Board intervention or replacement is not indicated.', 'Chưa chỉ định can thiệp hoặc thay linh kiện trên main.')}</p>
      )}
      {vietnamese && <TechnicianBench notes={card.bench} />}
    </article>
  );
}

export function TechnicianBench({ notes }: { notes: readonly BenchNote[] }) {
  const lines = benchLines(notes);
  if (lines.length === 0) return null;
  return (
    <details class="technician-bench" data-testid="technician-bench">
      <summary>Hướng dẫn tại bàn</summary>
      <ul>
        {lines.map((line, index) => (
          <li key={index}>
            <strong>{line.label}</strong>: {line.text}
          </li>
        ))}
      </ul>
    </details>
  );
}

// The repair history only orders the checks; the ticks live in this view alone.
export function RepairContextNote({ plan, analysis }: { plan: TechnicianPlan; analysis: Report }) {
  const [ticked, setTicked] = useState<ReadonlySet<RepairHistoryKey>>(new Set());
  const toggle = (key: RepairHistoryKey) => {
    const next = new Set(ticked);
    if (!next.delete(key)) next.add(key);
    setTicked(next);
  };
  const notes = repairHistoryNotes(plan, analysis, ticked);
  return (
    <details class="repair-context" data-testid="repair-context">
      <summary>Lịch sử sửa chữa (không bắt buộc)</summary>
      <div class="repair-context-boxes">
        {REPAIR_HISTORY.map((box) => (
          <label key={box.key}>
            <input type="checkbox" data-history={box.key} checked={ticked.has(box.key)} onChange={() => toggle(box.key)} /> {box.label}
          </label>
        ))}
      </div>
      <ul data-testid="repair-context-notes">
        {notes.map((note, index) => (
          <li key={index}>{note}</li>
        ))}
      </ul>
      <p class="muted">Thông tin này chỉ giúp sắp xếp thứ tự kiểm tra, không phải kết luận linh kiện hỏng.</p>
    </details>
  );
}

function BenchProcedure() {
  return (
    <div class="bench-sop" data-testid="bench-sop">
      <h4>Quy trình kiểm tra tại bàn</h4>
      <ol>
        {BENCH_PROCEDURE.map((step) => (
          <li key={step}>{step}</li>
        ))}
      </ol>
      <p class="muted">{BENCH_PROCEDURE_NOTE}</p>
    </div>
  );
}
