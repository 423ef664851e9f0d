// The technician's repair outcome for the report on screen, kept in the back end's
// append-only feedback journal. Nothing leaves the machine; notes are never exported.
import { useMemo, useReducer, useRef } from 'preact/hooks';
import { callCommand } from '../bridge';
import { useTexts } from '../i18n/LanguageContext';
import type { CommunityMatch } from '../knowledge/community';
import { downloadText } from '../reading/download';
import { objectOf, textOf, type Fields } from '../reading/replyFields';
import {
  buildAppendRequest,
  candidateText,
  COMPONENT_CHOICES,
  feedbackCandidates,
  OPERATION_CHOICES,
  OUTCOME_CHOICES,
  type FeedbackChoices,
  type FeedbackContext,
} from './feedbackContext';
import { feedbackFormReducer, initialFeedbackForm } from './feedbackFormState';

export const PACK_FILE_LIMIT = 10_000_000;
const NOTE_LIMIT = 4000;

export function repairFeedbackAction<T = unknown>(action: string, data: Record<string, unknown> = {}): Promise<T> {
  return callCommand<T>('repair_feedback_action', { action, data });
}

export interface RepairFeedbackFormProps {
  // The report's context, with the session id made for this report.
  context: FeedbackContext;
  matches: readonly CommunityMatch[];
}

const SELECTS: ReadonlyArray<{ field: keyof FeedbackChoices; en: string; vi: string; choices: ReadonlyArray<readonly [string, string]> }> = [
  { field: 'component', en: 'Component checked', vi: 'Bộ phận thực kiểm tra', choices: COMPONENT_CHOICES },
  { field: 'operation', en: 'Action performed', vi: 'Thao tác đã làm', choices: OPERATION_CHOICES },
  { field: 'outcome', en: 'Reported result', vi: 'Kết quả thực tế', choices: OUTCOME_CHOICES },
];

function failureText(failure: unknown): string {
  if (typeof failure === 'string') return failure;
  return failure instanceof Error ? failure.message : String(failure);
}

export function RepairFeedbackForm({ context: reportContext, matches }: RepairFeedbackFormProps) {
  const t = useTexts();
  const [state, dispatch] = useReducer(feedbackFormReducer, undefined, initialFeedbackForm);
  const running = useRef(false);
  const vietnamese = t.lang === 'vi';
  const context = state.shownContext ?? reportContext;
  const candidates = useMemo(() => feedbackCandidates(matches, reportContext), [matches, reportContext]);

  // One action at a time; a failure shows the back end's code and keeps what was pending.
  const guarded = async (work: () => Promise<string | undefined>) => {
    if (running.current) return;
    running.current = true;
    dispatch({ type: 'started' });
    try {
      dispatch({ type: 'finished', status: await work() });
    } catch (failure) {
      dispatch({ type: 'finished', status: failureText(failure) });
    } finally {
      running.current = false;
    }
  };

  const reload = async () => {
    const items = await repairFeedbackAction<unknown>('list');
    dispatch({ type: 'listed', items: Array.isArray(items) ? items : [] });
  };

  const save = () =>
    guarded(async () => {
      const candidate = state.shownContext === null ? (candidates.find((c) => c.key === state.candidateKey) ?? null) : null;
      const request = state.pending ?? buildAppendRequest(context, state.choices, candidate, state.note, crypto.randomUUID(), new Date());
      dispatch({ type: 'pending', request });
      await repairFeedbackAction('append', request as unknown as Record<string, unknown>);
      dispatch({ type: 'pending', request: null });
      await reload();
      return t.phrase('Saved locally; not sent to Owner.', 'Đã lưu tại máy; chưa gửi Owner.');
    });

  const history = () =>
    guarded(async () => {
      await reload();
      return '';
    });

  const exportPack = () =>
    guarded(async () => {
      const pack = await repairFeedbackAction<unknown>('export');
      downloadText('VKR_FEEDBACK_v1.json', 'application/json', JSON.stringify(pack, null, 2));
      await repairFeedbackAction('mark_exported', { pack });
      await reload();
      return t.phrase('Download requested. Check saved file; Owner receipt unconfirmed.', 'Đã yêu cầu lưu file. Kiểm tra file trước khi gửi; chưa có xác nhận Owner nhận.');
    });

  const ownerImport = (file: File | undefined) =>
    guarded(async () => {
      if (!file) return '';
      if (file.size > PACK_FILE_LIMIT) throw new Error('PACK_LIMIT');
      const pack: unknown = JSON.parse(await file.text());
      const reply = await repairFeedbackAction('owner_import', { pack, admin_token: state.ownerToken });
      dispatch({ type: 'ownerToken', token: '' });
      return JSON.stringify(reply);
    });

  const ownerList = () =>
    guarded(async () => {
      const items = await repairFeedbackAction<unknown>('owner_list', { admin_token: state.ownerToken });
      dispatch({ type: 'listed', items: Array.isArray(items) ? items : [] });
      dispatch({ type: 'ownerToken', token: '' });
      return '';
    });

  const offered = candidates.filter((candidate) => context.rule_ids.includes(candidate.record_id));

  return (
    <section class="repair-feedback" data-testid="repair-feedback">
      <button type="button" class="ghost-button" aria-expanded={state.open} onClick={() => dispatch({ type: 'toggle' })}>
        {t.phrase('Record repair feedback', 'Ghi nhận kết quả sửa chữa')}
      </button>
      <p class="muted">
        {t.phrase(
          'Optional offline feedback. Reported resolution does not verify a component. Notes stay local.',
          'Phản hồi tùy chọn, lưu offline. Báo hết lỗi không tự xác minh linh kiện. Ghi chú chỉ lưu tại máy.',
        )}
      </p>
      {state.open && (
        <div class="feedback-form">
          <p class="feedback-context" data-testid="feedback-context">
            {context.model ?? 'UNKNOWN'} · {context.family} · {context.rule_ids.join(', ') || 'UNKNOWN'} {t.phrase('· Session')} {context.session_id}
          </p>
          {state.shownContext !== null && (
            <button type="button" class="ghost-button small" onClick={() => dispatch({ type: 'showReport' })}>
              {t.phrase('Return to current Reader case', 'Trở về ca Reader hiện tại')}
            </button>
          )}
          {state.shownContext === null && offered.length > 0 && (
            <label>
              {t.phrase('Suggested candidate under test', 'Candidate đã đề xuất đang kiểm tra')}
              <select data-testid="feedback-candidate" value={state.candidateKey} onChange={(e) => dispatch({ type: 'candidate', key: (e.currentTarget as HTMLSelectElement).value })}>
                <option value="">{t.phrase('Chưa chọn candidate')}</option>
                {offered.map((candidate) => (
                  <option key={candidate.key} value={candidate.key}>
                    {candidateText(candidate, t)}
                  </option>
                ))}
              </select>
            </label>
          )}
          <div class="feedback-selects">
            {SELECTS.map(({ field, en, vi, choices }) => (
              <label key={field}>
                {t.phrase(en, vi)}
                <select
                  data-testid={`feedback-${field}`}
                  value={state.choices[field]}
                  onChange={(e) => dispatch({ type: 'choose', field, value: (e.currentTarget as HTMLSelectElement).value })}
                >
                  {choices.map(([value, label]) => (
                    <option key={value} value={value}>
                      {vietnamese ? label : value}
                    </option>
                  ))}
                </select>
              </label>
            ))}
          </div>
          <label class="feedback-note">
            {t.phrase('Local repair notes')}
            <textarea
              data-testid="feedback-note"
              maxLength={NOTE_LIMIT}
              value={state.note}
              placeholder={t.phrase('Local notes — excluded from export', 'Ghi chú tại máy — không xuất mặc định')}
              onInput={(e) => dispatch({ type: 'note', note: (e.currentTarget as HTMLTextAreaElement).value })}
            />
          </label>
          <div class="feedback-actions">
            <button type="button" class="primary-button" data-testid="feedback-save" disabled={state.busy} onClick={() => void save()}>
              {t.phrase('Save new feedback', 'Lưu phản hồi mới')}
            </button>
            <button type="button" class="ghost-button" data-testid="feedback-history" disabled={state.busy} onClick={() => void history()}>
              {t.phrase('Local history', 'Xem lịch sử tại máy')}
            </button>
            <button type="button" class="ghost-button" data-testid="feedback-export" disabled={state.busy} onClick={() => void exportPack()}>
              {t.phrase('Export all / re-export JSON', 'Xuất toàn bộ / xuất lại JSON')}
            </button>
          </div>
          {state.listed !== null && <FeedbackTable items={state.listed} onAppend={(ctx, component) => dispatch({ type: 'appendTo', context: ctx, component })} />}
          <details class="owner-import">
            <summary>{t.phrase('Owner offline import', 'Owner nhập feedback offline')}</summary>
            <p class="muted">{t.phrase('Requires existing Admin authorization. Import does not update Knowledge.', 'Cần quyền quản trị hiện có. Việc nhập không cập nhật kho dữ liệu.')}</p>
            <label>
              {t.phrase('Owner admin token')}
              <input type="password" value={state.ownerToken} onInput={(e) => dispatch({ type: 'ownerToken', token: (e.currentTarget as HTMLInputElement).value })} />
            </label>
            <input
              type="file"
              accept=".json"
              data-testid="feedback-import-file"
              onChange={(e) => {
                const input = e.currentTarget as HTMLInputElement;
                const file = input.files?.[0];
                input.value = '';
                void ownerImport(file);
              }}
            />
            <button type="button" class="ghost-button small" disabled={state.busy} onClick={() => void ownerList()}>
              {t.phrase('View Owner received data', 'Xem dữ liệu Owner nhận')}
            </button>
          </details>
        </div>
      )}
      <p class="feedback-status" role="status" data-testid="feedback-status">
        {state.status}
      </p>
    </section>
  );
}

function FeedbackTable({ items, onAppend }: { items: readonly unknown[]; onAppend: (context: FeedbackContext, component: string) => void }) {
  const t = useTexts();
  return (
    <table class="fields-table feedback-table" data-testid="feedback-table">
      <thead>
        <tr>
          <th>Session</th>
          <th>Outcome</th>
          <th>Component</th>
          <th>Delivery</th>
          <th>History</th>
        </tr>
      </thead>
      <tbody>
        {items.map((item, index) => {
          const row: Fields = objectOf(item) ?? {};
          const event = objectOf(row.event) ?? {};
          const context = objectOf(event.context) ?? {};
          const candidate = objectOf(event.selected_candidate);
          const delivery = textOf(row.delivery_status);
          return (
            <tr key={index}>
              <td>
                {textOf(context.model) || 'UNKNOWN'} · {textOf(context.session_id)}
              </td>
              <td>{textOf(event.outcome)}</td>
              <td>
                {textOf(event.component)}
                {candidate && ` · ${candidateText({ record_id: textOf(candidate.record_id), target: textOf(candidate.target) }, t, ': ')}`}
              </td>
              <td>{delivery}</td>
              <td>
                {delivery !== 'RECEIVED_BY_OWNER' && (
                  <button type="button" class="ghost-button small" onClick={() => onAppend(context as unknown as FeedbackContext, textOf(event.component))}>
                    {t.phrase('Append to this session', 'Bổ sung vào hồ sơ này')}
                  </button>
                )}
              </td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}
