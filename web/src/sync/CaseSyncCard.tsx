// The case card at the end of the technician's result, the repair-outcome form and its row
// of toggle buttons. Texts are the views' own, in Vietnamese or English.
import { useEffect, useReducer, useRef, useState } from 'preact/hooks';
import { useTexts } from '../i18n/LanguageContext';
import { readStoredText, writeStoredText } from '../storage';
import { sendWindowEvent } from '../windowEvents';
import { CaseCardRunner, saveOutcome, type CaseInputs, type CaseView, type SaveContext } from './caseCard';
import { componentLabels, currentSyncStatus, hasSyncConsent, refreshSyncStatus, useSyncStatus } from './caseSyncClient';
import { initialOutcomeForm, outcomeFormReducer } from './outcomeFormState';
import { partButtons } from './partChoices';

export type LabelTable = readonly (readonly [string, string, string])[];

export const OutcomeStatusLabels: LabelTable = [
  ['FIXED', 'Fixed', 'Đã sửa xong'],
  ['TRIED_STILL_FAULT', 'Tried, still faulty', 'Đã thử, vẫn lỗi'],
  ['IN_PROGRESS', 'In progress', 'Đang sửa'],
  ['NOT_FIXED', 'Could not fix', 'Không sửa được'],
];
export const SuggestionLabels: LabelTable = [
  ['CORRECT', 'Correct', 'Đúng'],
  ['PARTIAL', 'Partly correct', 'Đúng một phần'],
  ['WRONG', 'Wrong', 'Sai'],
  ['NO_SUGGESTION', 'No suggestion', 'Không có gợi ý'],
];
export const ReadCorrectLabels: LabelTable = [
  ['YES', 'Read correctly', 'Đọc đúng'],
  ['WRONG_MODEL', 'Wrong model', 'Sai model'],
  ['WRONG_CODE', 'Wrong error code', 'Sai mã lỗi'],
  ['NOT_READ', 'Could not read', 'Không đọc được'],
];
export const StillRestartLabels: LabelTable = [
  ['NO', 'No more restarts', 'Hết khởi động lại'],
  ['YES', 'Still restarts', 'Vẫn khởi động lại'],
  ['UNKNOWN', 'Not sure yet', 'Chưa rõ'],
];
export const ObservedLabels: LabelTable = [
  ['LT1D', '< 1 day', 'Dưới 1 ngày'],
  ['D1_3', '1–3 days', '1–3 ngày'],
  ['GT3D', '> 3 days', 'Trên 3 ngày'],
];

export function labelIn(table: LabelTable, value: unknown, vi: boolean): string {
  const row = table.find(([v]) => v === value);
  return row ? (vi ? row[2] : row[1]) : '';
}

export const HINT_DISMISSED_KEY = 'vkr.sync.hint.dismissed';

interface ChoiceGroupProps {
  map: LabelTable;
  value: unknown;
  onChange: (value: string | null) => void;
  vi: boolean;
  testId: string;
}

export function OutcomeChoiceGroup({ map, value, onChange, vi, testId }: ChoiceGroupProps) {
  return (
    <div class="os-choices" data-testid={testId}>
      {map.map(([v, en, viText]) => (
        <button type="button" key={v} data-value={v} class={v === value ? 'os-on' : undefined} aria-pressed={v === value} onClick={() => onChange(v === value ? null : v)}>
          {vi ? viText : en}
        </button>
      ))}
    </div>
  );
}

export interface SyncOutcomeFormProps {
  caseId: string;
  components: readonly string[];
  vi: boolean;
  initial?: Record<string, unknown> | null;
  onSaved: (values: Record<string, unknown>) => void;
  preConsent?: boolean;
  recorded?: SaveContext['recorded'];
}

export function SyncOutcomeForm({ caseId, components, vi, initial = null, onSaved, preConsent = false, recorded }: SyncOutcomeFormProps) {
  const [state, dispatch] = useReducer(outcomeFormReducer, initial, initialOutcomeForm);
  const texts = useTexts();
  const status = useSyncStatus();
  const { values } = state;
  const t = (en: string, viText: string) => (vi ? viText : en);
  const save = async () => {
    dispatch({ type: 'saving' });
    const result = await saveOutcome(values, { caseId, preConsent, status: status ?? currentSyncStatus(), recorded });
    if (result.saved) onSaved(result.saved);
    dispatch({ type: 'saved', message: result.message });
  };
  const choose = (field: string) => (value: string | null) => dispatch({ type: 'choose', field, value });
  return (
    <div class="os-outcome" data-testid="sync-outcome-form">
      <OutcomeChoiceGroup map={OutcomeStatusLabels} value={values.status} onChange={choose('status')} vi={vi} testId="sync-outcome-status" />
      {values.status !== '' && (
        <>
          <label class="os-muted">{t('Part replaced / repaired', 'Linh kiện đã thay / sửa')}</label>
          <div class="os-choices" data-testid="sync-outcome-component">
            {partButtons(components, values.component, texts).map(({ part, text, chosen }) => {
              const on = chosen && !state.otherOpen;
              return (
                <button type="button" key={part} data-value={part} class={on ? 'os-on' : undefined} aria-pressed={on} onClick={() => dispatch({ type: 'part', part })}>
                  {text}
                </button>
              );
            })}
            <button type="button" class={state.otherOpen ? 'os-on' : undefined} aria-pressed={state.otherOpen} onClick={() => dispatch({ type: 'toggleOther' })}>
              {t('Other', 'Khác')}
            </button>
          </div>
          {state.otherOpen && (
            <input
              data-testid="sync-outcome-component-other"
              maxLength={120}
              placeholder={t('Which part?', 'Linh kiện nào?')}
              value={typeof values.component_other === 'string' ? values.component_other : ''}
              onInput={(e) => dispatch({ type: 'text', field: 'component_other', value: (e.currentTarget as HTMLInputElement).value })}
            />
          )}
          <label class="os-muted">{t('Was the Velkora suggestion right?', 'Gợi ý của Velkora có đúng không?')}</label>
          <OutcomeChoiceGroup map={SuggestionLabels} value={values.suggestion} onChange={choose('suggestion')} vi={vi} testId="sync-outcome-suggestion" />
          <label class="os-muted">{t('Was the Dorer read correctly?', 'Phần mềm đọc Dorer có đúng không?')}</label>
          <OutcomeChoiceGroup map={ReadCorrectLabels} value={values.read_correct} onChange={choose('read_correct')} vi={vi} testId="sync-outcome-read" />
          {values.status === 'FIXED' && (
            <>
              <label class="os-muted">{t('After the repair', 'Sau khi sửa')}</label>
              <OutcomeChoiceGroup map={StillRestartLabels} value={values.still_restart} onChange={choose('still_restart')} vi={vi} testId="sync-outcome-restart" />
              <OutcomeChoiceGroup map={ObservedLabels} value={values.observed} onChange={choose('observed')} vi={vi} testId="sync-outcome-observed" />
            </>
          )}
          <details>
            <summary>{t('How it was fixed (optional)', 'Cách sửa (không bắt buộc)')}</summary>
            <textarea
              data-testid="sync-outcome-method"
              rows={3}
              maxLength={500}
              placeholder={t('e.g. replaced the charging flex, measured line…', 'VD: thay cáp sạc, đo line…')}
              value={typeof values.method === 'string' ? values.method : ''}
              onInput={(e) => dispatch({ type: 'text', field: 'method', value: (e.currentTarget as HTMLTextAreaElement).value })}
            />
            <p class="os-muted">{t('Do not write customer names, phone numbers, IMEI or serial numbers.', 'Không ghi tên, số điện thoại khách, IMEI hoặc Serial.')}</p>
          </details>
          <button type="button" class="primary" data-testid="sync-outcome-save" disabled={state.busy} onClick={() => void save()}>
            {t('Save result', 'Lưu kết quả')}
          </button>
        </>
      )}
      {state.message && (
        <p class={state.message.ok ? 'os-ok' : 'os-warn'} data-testid="sync-outcome-message">
          {t(state.message.text.en, state.message.text.vi)}
        </p>
      )}
    </div>
  );
}

export interface CaseSyncCardProps extends CaseInputs {
  lang: string;
}

export function CaseSyncCard({ parsed, plan, matches, resolution, technicianModel, lang }: CaseSyncCardProps) {
  const vi = lang === 'vi';
  const t = (en: string, viText: string) => (vi ? viText : en);
  const status = useSyncStatus();
  const [view, setView] = useState<CaseView>({ caseId: null, preConsent: false });
  const [open, setOpen] = useState(false);
  const [saved, setSaved] = useState<Record<string, unknown> | null>(null);
  const runner = useRef<CaseCardRunner | null>(null);
  runner.current ??= new CaseCardRunner(setView);

  useEffect(() => {
    if (runner.current?.update({ parsed, plan, matches, resolution, technicianModel }, status)) {
      setOpen(false);
      setSaved(null);
    }
  });
  useEffect(() => () => runner.current?.dispose(), []);

  if (!view.caseId || status?.enabled !== true) return null;
  const hint = status.configured === true && Array.isArray(status.scopes) && status.scopes.length === 0 && readStoredText(HINT_DISMISSED_KEY) !== '1';
  return (
    <section class="os-card" data-testid="sync-case-card" data-case={view.caseId}>
      <div class="os-head">
        <strong>{t('Repair result for this phone', 'Kết quả sửa máy này')}</strong>
        {saved ? (
          <span>
            {t('Saved: ', 'Đã lưu: ')}
            {labelIn(OutcomeStatusLabels, saved.status, vi)}
          </span>
        ) : (
          <span class="os-muted">{t('Takes 10 seconds — helps the next technician.', 'Mất 10 giây — giúp thợ sau sửa nhanh hơn.')}</span>
        )}
        <button type="button" data-testid="sync-case-toggle" onClick={() => setOpen(!open)}>
          {open ? t('Close', 'Đóng') : saved ? t('Update', 'Cập nhật') : t('Report result', 'Báo kết quả')}
        </button>
      </div>
      {open && (
        <SyncOutcomeForm
          caseId={view.caseId}
          components={componentLabels(plan)}
          vi={vi}
          initial={saved}
          onSaved={setSaved}
          preConsent={view.preConsent}
          recorded={() => runner.current?.recorded() ?? Promise.resolve(null)}
        />
      )}
      {hint && (
        <div class="os-hint" data-testid="sync-consent-hint">
          <p>
            {t(
              'Sharing is off. You can turn on technical data sharing in Settings → Data & sync.',
              'Đang tắt chia sẻ dữ liệu. Có thể bật chia sẻ dữ liệu kỹ thuật trong Cài đặt → Dữ liệu & đồng bộ.',
            )}
          </p>
          <button type="button" onClick={() => sendWindowEvent('vkr-open-settings')}>
            {t('Open settings', 'Mở cài đặt')}
          </button>
          <button
            type="button"
            onClick={() => {
              writeStoredText(HINT_DISMISSED_KEY, '1');
              void refreshSyncStatus();
            }}
          >
            {t('Hide', 'Ẩn')}
          </button>
        </div>
      )}
    </section>
  );
}

export { hasSyncConsent };
