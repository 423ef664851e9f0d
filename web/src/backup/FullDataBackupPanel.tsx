// The page's control of the full-data backups: create, list and verify them, prepare the
// restore of one (or of the safety backup made before the last restore) for the next
// start, then restart or cancel. Each backup and prepared restore carries the page's own
// state, which the next start hands back (main.tsx).
import { useEffect, useMemo, useReducer, useRef, useState } from 'preact/hooks';
import { useTexts } from '../i18n/LanguageContext';
import type { UiDraft } from '../shell/unsavedWork';
import { pageStorage } from '../storage';
import {
  backupOptionParts,
  collectUiState,
  dataBackupAction,
  disabledControls,
  exclusiveRunner,
  failureSentence,
  isRestartRefusal,
  refreshBackups,
  waitForRestartedProgram,
  type BackupActionResult,
} from './backupPanel';
import { backupPanelReducer, initialBackupPanelState } from './backupPanelState';

// The last failure, shown under the panel and, while a restore waits, in its dialog.
function FailureLine({ error }: { error: string }) {
  const t = useTexts();
  if (error === '') return null;
  const sentence = failureSentence(error, t.text('backup.diskFull'), t.phrase('en-GB'));
  return (
    <p class="error-line" role="alert">
      {t.text('backup.error')} {sentence ?? <code>{error}</code>}
    </p>
  );
}

interface PanelButtonProps {
  label: string;
  disabled: boolean;
  onClick: () => void;
  testId?: string;
  primary?: boolean;
}

function PanelButton({ label, disabled, onClick, testId, primary }: PanelButtonProps) {
  return (
    <button type="button" class={primary ? 'primary-button' : 'ghost-button'} data-testid={testId} disabled={disabled} onClick={onClick}>
      {label}
    </button>
  );
}

export interface FullDataBackupPanelProps {
  dirty: boolean;
  draft: UiDraft;
}

export function FullDataBackupPanel({ dirty, draft }: FullDataBackupPanelProps) {
  const t = useTexts();
  const [state, dispatch] = useReducer(backupPanelReducer, initialBackupPanelState);
  const runExclusive = useMemo(
    () =>
      exclusiveRunner({
        setBusy: (busy) => dispatch({ type: 'busy', busy }),
        setError: (error) => dispatch({ type: 'error', error }),
      }),
    [],
  );
  // The draft at the moment of the action, not of the render that made the handler.
  const draftRef = useRef(draft);
  draftRef.current = draft;
  const dialogRef = useRef<HTMLDialogElement>(null);
  const [restart, setRestart] = useState<'idle' | 'waiting' | 'lost'>('idle');

  const refresh = async () => dispatch({ type: 'refreshed', list: await refreshBackups() });
  const actThenRefresh = (action: string, data: Record<string, unknown>) =>
    runExclusive(async () => {
      const result = (await dataBackupAction(action, data)) as BackupActionResult;
      dispatch({ type: 'result', result: typeof result === 'object' && result !== null ? result : {} });
      await refresh();
    });
  const uiState = () => collectUiState(pageStorage(), draftRef.current);

  // Shown once per opening of the settings page.
  useEffect(() => {
    void runExclusive(refresh);
  }, [runExclusive]);

  // The pending dialog follows the pending flag; it can only be left by restart or cancel.
  useEffect(() => {
    const dialog = dialogRef.current;
    if (!dialog) return;
    if (state.pending && !dialog.open) {
      try {
        dialog.showModal();
      } catch {
        dialog.setAttribute('open', '');
      }
    } else if (!state.pending && dialog.open) {
      dialog.close();
    }
  }, [state.pending]);

  const disabled = disabledControls({ ...state, dirty });
  const onCreate = () => actThenRefresh('backup', { ui_state: uiState() });
  const onRefresh = () => runExclusive(refresh);
  const onValidate = () =>
    runExclusive(async () => {
      const result = (await dataBackupAction('validate', { id: state.selected })) as BackupActionResult;
      dispatch({ type: 'result', result });
    });
  const onRestore = () => {
    if (!window.confirm(t.text('backup.confirm'))) return;
    void actThenRefresh('prepare_restore', { id: state.selected, confirmed: true, ui_state: uiState() });
  };
  const onRollback = () => {
    if (!window.confirm(t.text('backup.confirmRollback'))) return;
    void actThenRefresh('rollback', { confirmed: true, ui_state: uiState() });
  };
  // Applying the restore ends this program, so the answer may be a lost connection. The
  // page then waits for the new program and reloads, so that it reads the restored data and
  // page state; in the program's own window as in an outside browser.
  const onRestart = () =>
    runExclusive(async () => {
      try {
        await dataBackupAction('restart', {});
      } catch (failure) {
        if (isRestartRefusal(failure)) throw failure;
      }
      setRestart('waiting');
      const back = await waitForRestartedProgram({
        probe: async () => !(await refreshBackups()).pending,
        sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
        now: () => Date.now(),
      });
      if (back) window.location.reload();
      else setRestart('lost');
    });
  const onCancel = () =>
    runExclusive(async () => {
      await dataBackupAction('cancel_restore', {});
      await refresh();
    });

  const result = state.lastResult;
  return (
    <section class="panel full-data-backup" data-testid="full-data-backup">
      <h2>{t.text('backup.title')}</h2>
      <p class="muted">{t.text('backup.scope')}</p>
      {dirty && <p class="warning-box">{t.text('backup.unsaved')}</p>}
      <div class="backup-row">
        <PanelButton testId="full-backup-create" primary label={t.text('backup.create')} disabled={disabled.create} onClick={onCreate} />
        <PanelButton label={t.text('backup.refresh')} disabled={disabled.refresh} onClick={onRefresh} />
      </div>
      <label class="backup-select">
        <span>{t.text('backup.select')}</span>
        <select
          data-testid="full-backup-select"
          value={state.selected}
          disabled={disabled.select}
          onChange={(event) => dispatch({ type: 'select', id: (event.currentTarget as HTMLSelectElement).value })}
        >
          <option value="">{t.text('backup.choose')}</option>
          {state.backups.map((item) => {
            const parts = backupOptionParts(item);
            return (
              <option key={item.id} value={item.id}>
                {parts.when} · {t.text(parts.valid ? 'backup.valid' : 'backup.invalid')} · {parts.files} {t.text('backup.fileCount')}
              </option>
            );
          })}
        </select>
      </label>
      <div class="backup-row">
        <PanelButton testId="full-backup-validate" label={t.text('backup.validate')} disabled={disabled.validate} onClick={onValidate} />
        <PanelButton testId="full-backup-restore" label={t.text('backup.restore')} disabled={disabled.restore} onClick={onRestore} />
        <PanelButton testId="full-backup-rollback" label={t.text('backup.rollback')} disabled={disabled.rollback} onClick={onRollback} />
      </div>
      {result && (
        <div class="backup-result" role="status" data-testid="full-backup-result">
          {result.path !== undefined && (
            <p>
              {t.text('backup.savedAt')} <code>{String(result.path)}</code>
            </p>
          )}
          {result.manifest_sha256 !== undefined && (
            <p>
              {t.phrase('SHA-256:')} <code>{String(result.manifest_sha256)}</code>
            </p>
          )}
          {result.valid === true && (
            <p>
              {t.text('backup.validated')} · {String(result.files)} {t.text('backup.fileCount')}
            </p>
          )}
        </div>
      )}
      {state.lastRestore && (
        <p class="backup-last-restore" data-testid="full-backup-last-restore">
          {t.text('backup.lastRestore')} <code>{String(state.lastRestore.status)}</code>
        </p>
      )}
      <FailureLine error={state.error} />
      <dialog ref={dialogRef} class="modal-dialog backup-pending" data-testid="full-backup-pending" onCancel={(event) => event.preventDefault()}>
        <h2>{t.text('backup.pending')}</h2>
        <p>{t.text('backup.pendingHelp')}</p>
        {restart !== 'idle' && (
          <p class={restart === 'lost' ? 'error-line' : 'muted'} role="status" data-testid="full-backup-restarting">
            {t.text(restart === 'lost' ? 'backup.restartLost' : 'backup.restarting')}
          </p>
        )}
        <div class="modal-actions">
          <PanelButton testId="full-backup-restart" primary label={t.text('backup.restart')} disabled={disabled.restart} onClick={onRestart} />
          <PanelButton testId="full-backup-cancel" label={t.text('backup.cancel')} disabled={disabled.cancel} onClick={onCancel} />
        </div>
        <FailureLine error={state.error} />
      </dialog>
    </section>
  );
}
