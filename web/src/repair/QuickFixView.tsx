// The quick-fix page: the phone on the bench, the one next step of its repair, the reasons
// behind it and the session's history with undo, restart and the anonymous export. It
// reads the repair session, the context the inspection card published and whether the
// reading shown last held several reports; it calls nothing in the back end.
import { useTexts } from '../i18n/LanguageContext';
import { severalReportsLine } from '../reading/severalReports';
import { useNavigation } from '../shell/ShellContext';
import { LineIcon } from '../shell/icons';
import { tryHistoryLine, contextKeyLabel, contextValueLabel, exportQuickFixFeedback, hasActiveTries } from './quickFixFeedback';
import { startNewDevice, startSameDeviceDorer } from './quickFixActions';
import { quickFixPlanFor } from './quickFixPlanner';
import { familyTitle } from './inspectionHeadline';
import { QuickFixQuestionFlow } from './QuickFixQuestionFlow';
import { quickFixWhy } from './quickFixWhy';
import { isAwaitingSameDevice, isSeveralReportsShown, liveRepairContext, restartProcedure, setSessionHazard, undoLastTry, type LiveRepairContext } from './repairSession';
import { useRepairStores } from './useRepairSession';

interface Alert {
  family?: unknown;
  title?: unknown;
  value?: unknown;
  facts?: unknown;
  summary?: unknown;
}

const texts = (value: unknown): string[] => (Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string' && v !== '') : []);
const text = (value: unknown): string => (typeof value === 'string' ? value : '');

function modelLine(context: LiveRepairContext, d: (vietnamese: string) => string): { cls: string; text: string } {
  const sentence = d(text(context.modelStatusText) || (context.model ? 'Model đọc từ log' : 'Chưa xác định model'));
  if (context.modelStatus) return { cls: 'qf-model-warn', text: `⚠ ${sentence}` };
  if (text(context.modelStatusText).includes('chưa kiểm chứng')) return { cls: 'qf-model-info', text: `ⓘ ${sentence}` };
  return { cls: 'qf-model-ok', text: `✓ ${sentence}` };
}

export function QuickFixView({ onGoAnalyze }: { onGoAnalyze?: () => void }) {
  useRepairStores();
  const t = useTexts();
  const d = t.data;
  const { navigateTo } = useNavigation();
  const goAnalyze = onGoAnalyze ?? (() => navigateTo('analyze'));
  const context = liveRepairContext();
  const { session, live, plan, cards } = quickFixPlanFor(context);
  // The text just read held several reports: no step of an earlier reading is offered as if
  // it followed from it, and the page asks for one report at a time.
  if (isSeveralReportsShown()) {
    return (
      <section class="qf qf-empty qf-several" data-testid="quick-fix" data-status="SEVERAL_REPORTS">
        <h2 data-testid="qf-several-reports">{severalReportsLine(t.lang)}</h2>
        <button type="button" class="primary" data-testid="qf-go-analyze" onClick={goAnalyze}>
          {d('→ Đọc Dorer')}
        </button>
      </section>
    );
  }
  if (!context || !live) {
    return (
      <section class="qf qf-empty" data-testid="quick-fix" data-status="NO_SESSION">
        <h2>{d('Chưa có Dorer hợp lệ trong phiên sửa chữa')}</h2>
        <p>{d('Nhập Dorer Log ở Đọc Dorer. Sửa nhanh dùng lại kết quả đó, không cần dán lại.')}</p>
        <button type="button" class="primary" data-testid="qf-go-analyze" onClick={goAnalyze}>
          {d('→ Đọc Dorer')}
        </button>
      </section>
    );
  }
  const alert = (typeof context.alert === 'object' && context.alert !== null ? context.alert : {}) as Alert;
  const facts = texts(alert.facts);
  const activeCard = cards.find((card) => card.group === plan.activeGroup) ?? null;
  const reasons = texts(activeCard?.reasons).slice(0, 3);
  const action = plan.action;
  const answers = session?.context ?? [];
  const tries = session?.tries ?? [];
  const canUndo = hasActiveTries(session);
  const line = modelLine(context, d);
  // A panic known only by its family is named by the family's name in the language.
  const title = text(alert.family) !== '' ? familyTitle(t.lang, text(alert.family)) : d(text(alert.title));
  const subline = [text(context.model), context.board ? `Board ${context.board}` : ''].filter((part) => part !== '').join(' • ');
  return (
    <section class="qf" data-testid="quick-fix" data-status={plan.status}>
      <header class="qf-head">
        <span class="qf-phone" aria-hidden="true">
          📱
        </span>
        <div class="qf-device">
          <strong>{text(context.modelName) || text(context.model) || d('Chưa xác định model')}</strong>
          {subline && <small>{subline}</small>}
          <div class={line.cls} data-testid="qf-model-status">
            {line.text}
          </div>
          {title && <div class="qf-alert">⚠ {[title, d(text(alert.value))].filter((part) => part !== '').join(' – ')}</div>}
        </div>
        <div class="qf-device-buttons">
          <button type="button" data-testid="qf-new-device" onClick={startNewDevice}>
            <LineIcon name="plus" size={19} /> {d('Máy mới')}
          </button>
          <button type="button" data-testid="qf-same-device" onClick={startSameDeviceDorer}>
            <LineIcon name="refresh" size={19} /> {d('Dorer mới của máy này')}
          </button>
        </div>
      </header>
      {isAwaitingSameDevice() && (
        <p class="qf-note" data-testid="qf-armed">
          {d('Đang chờ log lỗi mới của máy này ở Đọc Dorer.')}
        </p>
      )}
      {plan.dataWarning && (
        <p class="qf-warn" data-testid="qf-data-warning">
          ⚠ {d(plan.dataWarning)}
        </p>
      )}
      <QuickFixQuestionFlow plan={plan} model={context.model} />
      {plan.status !== 'STOPPED_SAFETY' && (
        <button type="button" class="qf-hazard" data-testid="qf-hazard" onClick={() => setSessionHazard(true)}>
          {d('⚠ Pin phồng, máy nóng bất thường hoặc còn ướt?')}
        </button>
      )}
      <details class="qf-details" data-testid="qf-details">
        <summary>{d('Vì sao · Chi tiết kỹ thuật · Lịch sử')}</summary>
        <h4>{d('Vì sao')}</h4>
        {quickFixWhy(text(alert.summary), facts, reasons, t).map((line, index) => (
          <p key={index}>{line}</p>
        ))}
        <p class="qf-muted">
          {d('Gợi ý kiểm tra, không khẳng định linh kiện hỏng. Kỹ thuật viên chịu trách nhiệm đo kiểm, an toàn và bảo toàn dữ liệu.')}
        </p>
        {action && action.kind !== 'verify' && action.detail.length > 0 && (
          <>
            <h4>{d('Chi tiết kỹ thuật')}</h4>
            <ul>
              {action.detail.map((detail) => (
                <li key={detail}>{d(detail)}</li>
              ))}
            </ul>
          </>
        )}
        {plan.referrals.length > 0 && (
          <>
            <h4>{d('Cần kỹ thuật viên chuyên sâu')}</h4>
            <ul>
              {plan.referrals.map((label) => (
                <li key={label}>{d(label)}</li>
              ))}
            </ul>
          </>
        )}
        {cards.length > 0 && (
          <>
            <h4>{d('Các hướng kiểm tra của ca này')}</h4>
            <ol class="qf-cands">
              {cards.map((card) => {
                const tag = plan.groups[card.group]?.tag;
                return (
                  <li key={card.group} class={card.group === plan.activeGroup ? 'qf-cur' : undefined}>
                    {d(card.label)}
                    {tag ? ` — ${d(tag)}` : ''}
                  </li>
                );
              })}
            </ol>
          </>
        )}
        {answers.length > 0 && (
          <>
            <h4>{d('Thông tin kỹ thuật viên xác nhận')}</h4>
            {answers.map((answer, index) => (
              <p key={index}>
                {d(contextKeyLabel(answer.key))}: {d(contextValueLabel(answer.value))}
              </p>
            ))}
          </>
        )}
        <h4>{d('Lịch sử phiên')}</h4>
        {tries.length > 0 ? (
          <ol data-testid="qf-history">
            {tries.map((entry, index) => (
              <li key={index} class={entry.voidedAt !== undefined ? 'qf-voided' : undefined}>
                {d(entry.voidedAt !== undefined ? `${tryHistoryLine(entry)} (đã hủy)` : tryHistoryLine(entry))}
              </li>
            ))}
          </ol>
        ) : (
          <p>{d('Chưa có thao tác.')}</p>
        )}
        <div class="qf-history-buttons">
          <button type="button" data-testid="qf-undo" disabled={!canUndo} onClick={undoLastTry}>
            {d('↶ Hủy thao tác vừa chọn')}
          </button>
          <button type="button" disabled={!canUndo} onClick={restartProcedure}>
            {d('⟳ Làm lại quy trình')}
          </button>
          <button type="button" data-testid="qf-export" onClick={() => exportQuickFixFeedback(liveRepairContext(), session)}>
            {d('Xuất phản hồi ẩn danh')}
          </button>
        </div>
      </details>
    </section>
  );
}
