// The "Data & sync" panel of the settings page: consent per scope, the queue, sending,
// the pending data, clearing, deleting what was shared, and the recent cases with their
// outcomes. Its texts are its own, in Vietnamese or English.
import { Fragment } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { useTexts } from '../i18n/LanguageContext';
import { type Bilingual, inBoth } from '../i18n/localization';
import { objectOf } from '../knowledge/values';
import { refreshSyncStatus, syncAction, useSyncStatus } from './caseSyncClient';
import { labelIn, OutcomeStatusLabels, SyncOutcomeForm } from './CaseSyncCard';
import {
  canSaveChoice,
  deleteConfirmation,
  journalListOf,
  pendingViewOf,
  recentCases,
  SCOPES,
  SHARING_NOTICE,
  shownScopes,
  statusRows,
  SyncScopeTexts,
  toggledScopes,
} from './syncPanel';

const POLL_MS = 15_000;
const errorText = (failure: unknown) => (typeof failure === 'string' ? failure : failure instanceof Error ? failure.message : String(failure));
// The panel keeps what it said of an action in both languages and says it in the page's
// language at each drawing: a change of language reaches a message still standing.
const failed = (failure: unknown) => inBoth(`Failed: ${errorText(failure)}`, `Không thực hiện được: ${errorText(failure)}`);

export function CaseSyncPanel() {
  const vi = useTexts().lang === 'vi';
  const t = (en: string, viText: string) => (vi ? viText : en);
  const status = useSyncStatus();
  const [unsaved, setUnsaved] = useState<string[] | null>(null);
  const [message, setMessage] = useState<Bilingual | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [journal, setJournal] = useState<unknown[]>([]);
  const [openCase, setOpenCase] = useState<string | null>(null);
  const [pending, setPending] = useState('');

  useEffect(() => {
    const timer = setInterval(() => void refreshSyncStatus(), POLL_MS);
    return () => clearInterval(timer);
  }, []);

  const loadJournal = async () => {
    try {
      setJournal(journalListOf(await syncAction('journal_list')));
    } catch {
      setJournal([]);
    }
  };
  const enabled = status?.enabled === true;
  useEffect(() => {
    if (enabled) void loadJournal();
  }, [enabled]);

  if (!status || !enabled) return null;

  const act = async (action: string, data: Record<string, unknown>, confirmation: (reply: unknown) => Bilingual) => {
    try {
      setMessage(confirmation(await syncAction(action, data)));
    } catch (failure) {
      setMessage(failed(failure));
    }
    await refreshSyncStatus();
  };
  const viewPending = async () => {
    try {
      const view = pendingViewOf(await syncAction('export_pending'));
      setPending(view.text);
      setMessage(view.message);
    } catch (failure) {
      setPending('');
      setMessage(failed(failure));
    }
  };
  const shown = shownScopes(unsaved, status);
  const hasPending = typeof status.pending === 'number' && status.pending !== 0;

  return (
    <section class="panel os-panel" data-testid="sync-panel">
      <h2>{t('Data & sync', 'Dữ liệu & đồng bộ')}</h2>
      {status.configured === true ? (
        <>
          <div class="os-notice" data-testid="sync-beta-notice">
            {SHARING_NOTICE[vi ? 'vi' : 'en'].map((line) => (
              <p key={line}>{line}</p>
            ))}
          </div>
          {SCOPES.map((scope) => {
            const [title, text] = SyncScopeTexts[scope][vi ? 'vi' : 'en'];
            return (
              <label key={scope} class="os-scope">
                <input
                  type="checkbox"
                  data-testid={`sync-scope-${scope}`}
                  checked={shown.includes(scope)}
                  onChange={(e) => setUnsaved(toggledScopes(shown, scope, (e.currentTarget as HTMLInputElement).checked))}
                />
                <span>
                  <b>{title}</b> — {text}
                </span>
              </label>
            );
          })}
          <button
            type="button"
            data-testid="sync-consent-save"
            disabled={!canSaveChoice(unsaved, status)}
            onClick={() => {
              const scopes = unsaved ?? [];
              setUnsaved(null);
              void act('set_consent', { scopes }, () =>
                scopes.length > 0 ? inBoth('Saved. Thank you for sharing!', 'Đã lưu lựa chọn. Cảm ơn anh/chị đã chia sẻ!') : inBoth('Sharing is off. Pending data was deleted.', 'Đã tắt chia sẻ. Dữ liệu đang chờ gửi đã được xóa.'),
              );
            }}
          >
            {t('Save choice', 'Lưu lựa chọn')}
          </button>
          <dl class="os-status" data-testid="sync-status">
            {statusRows(status, vi).map((row) => (
              <Fragment key={row.label}>
                <dt>{row.label}</dt>
                <dd>{row.value}</dd>
              </Fragment>
            ))}
          </dl>
          {status.queue_warn === true && (
            <p class="os-warn">{t('The send queue is almost full. Connect to the internet or clear the queue.', 'Hàng chờ gửi gần đầy. Hãy kết nối mạng hoặc xóa hàng chờ.')}</p>
          )}
          <div class="os-actions">
            <button type="button" data-testid="sync-now" disabled={!hasPending} onClick={() => void act('sync_now', {}, () => inBoth('Sending in the background…', 'Đang gửi ngầm…'))}>
              {t('Send now', 'Gửi ngay')}
            </button>
            <button type="button" data-testid="sync-export" onClick={() => void viewPending()}>
              {t('View pending data', 'Xem dữ liệu chờ gửi')}
            </button>
            <button type="button" data-testid="sync-clear" disabled={!hasPending} onClick={() => void act('clear_pending', {}, () => inBoth('Queue cleared.', 'Đã xóa hàng chờ.'))}>
              {t('Clear queue', 'Xóa hàng chờ')}
            </button>
            {confirming ? (
              <span class="os-confirm">
                {t('Delete everything this PC sent and turn sharing off?', 'Xóa toàn bộ dữ liệu máy này đã gửi và tắt chia sẻ?')}
                <button
                  type="button"
                  data-testid="sync-delete-confirm"
                  onClick={() => {
                    setConfirming(false);
                    void act('delete_remote', {}, deleteConfirmation);
                  }}
                >
                  {t('Delete', 'Xóa')}
                </button>
                <button type="button" onClick={() => setConfirming(false)}>
                  {t('Cancel', 'Hủy')}
                </button>
              </span>
            ) : (
              <button type="button" data-testid="sync-delete-remote" onClick={() => setConfirming(true)}>
                {t('Delete my data on the server', 'Xóa dữ liệu đã gửi trên máy chủ')}
              </button>
            )}
          </div>
        </>
      ) : (
        <p class="os-muted" data-testid="sync-not-configured">
          {t('This build is not connected to the data server. Repair results are kept on this PC only.', 'Bản này chưa kết nối máy chủ dữ liệu. Kết quả sửa chữa chỉ lưu trên máy này.')}
        </p>
      )}
      {message !== null && (
        <p data-testid="sync-message" role="status">
          {t(message.en, message.vi)}
        </p>
      )}
      {pending !== '' && <pre data-testid="sync-pending-view">{pending}</pre>}
      <h3>{t('Recent cases on this PC', 'Ca gần đây trên máy này')}</h3>
      {journal.length === 0 ? (
        <p class="os-muted">{t('No cases yet.', 'Chưa có ca nào.')}</p>
      ) : (
        <ul class="os-journal" data-testid="sync-journal">
          {recentCases(journal, vi).map(({ caseId, when, model, family, data }, index) => {
            const outcome = objectOf(data.outcome);
            const isOpen = openCase === caseId && caseId !== '';
            return (
              <li key={`${caseId}-${index}`} data-case={caseId}>
                {when} · <b>{model || t('unknown model', 'chưa rõ model')}</b> · {family}{' '}
                {data.outcome !== undefined && data.outcome !== null ? (
                  <span class="os-ok">{labelIn(OutcomeStatusLabels, outcome.status, vi)}</span>
                ) : (
                  <span class="os-muted">{t('no result yet', 'chưa báo kết quả')}</span>
                )}{' '}
                <button type="button" data-testid="sync-journal-toggle" onClick={() => setOpenCase(isOpen ? null : caseId)}>
                  {isOpen ? t('Close', 'Đóng') : t('Update result', 'Cập nhật kết quả')}
                </button>
                {isOpen && (
                  <SyncOutcomeForm
                    caseId={caseId}
                    components={Array.isArray(data.components) ? data.components.filter((c): c is string => typeof c === 'string') : []}
                    vi={vi}
                    initial={data.outcome !== undefined && data.outcome !== null ? outcome : null}
                    preConsent={data.pre_consent === true}
                    onSaved={() => void loadJournal()}
                  />
                )}
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
