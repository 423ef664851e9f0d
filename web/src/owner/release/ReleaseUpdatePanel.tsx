// The owner's software-update section of the settings page. The back end does all update
// work; the panel drives it, shows its status, and keeps telling it whether an
// installation would lose unsaved work. It stays mounted while other pages are shown, so
// its timer and listener run for as long as the owner mode is on.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { invokeCommand, isDesktopShell } from '../../bridge';
import { useTexts } from '../../i18n/LanguageContext';
import { dictionaryText } from '../../i18n/localization';
import { readStoredText, writeStoredText } from '../../storage';
import { listenWindowEvent } from '../../windowEvents';
import {
  CHANNEL_KEY, GUARD_INTERVAL_MS, checkTolerant, guardedRunner, installSequence, phaseOf, progressPercent, readChannel, readStatus, releaseNotes, shownError,
  sizeMiB, type UpdaterStatus,
} from './releasePanel';

export interface ReleaseUpdatePanelProps {
  visible: boolean;
  dirty: boolean;
}

const updater = (action: string, data?: Record<string, unknown>) => invokeCommand('updater_action', data === undefined ? { action } : { action, data });

export function ReleaseUpdatePanel({ visible, dirty }: ReleaseUpdatePanelProps) {
  const t = useTexts();
  const [status, setStatus] = useState<UpdaterStatus>({});
  const [channel, setChannel] = useState(() => readChannel(readStoredText(CHANNEL_KEY)));
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const [workflowDirty, setWorkflowDirty] = useState(false);
  const pending = useRef(false);
  pending.current = dirty || workflowDirty;
  const channelRef = useRef(channel);
  channelRef.current = channel;

  const refresh = async () => setStatus(readStatus(await updater('status')));
  const guarded = useMemo(() => guardedRunner({ setBusy, setError, refresh }), []);
  const sendGuard = () => updater('guard', { dirty: pending.current }).catch(() => {});

  useEffect(() => {
    if (!isDesktopShell()) return;
    const stopListening = listenWindowEvent('vkr-workflow-dirty', (detail) => setWorkflowDirty(Boolean(detail)));
    const timer = setInterval(() => {
      void sendGuard();
      void refresh().catch(() => {});
    }, GUARD_INTERVAL_MS);
    void updater('ready').catch(() => {});
    void guarded(() => checkTolerant(updater, channelRef.current));
    return () => {
      clearInterval(timer);
      stopListening();
    };
  }, []);

  useEffect(() => {
    if (isDesktopShell()) void sendGuard();
  }, [dirty || workflowDirty]);

  const chooseChannel = (next: 'stable' | 'beta') =>
    guarded(async () => {
      setChannel(next);
      writeStoredText(CHANNEL_KEY, next);
      await updater('check', { channel: next });
    });

  const install = () => {
    if (!window.confirm(t.text('u.restartWarning'))) return;
    void guarded(() => installSequence(updater, () => pending.current));
  };

  const phase = phaseOf(status);
  const locked = busy || status.busy === true;
  const work = dirty || workflowDirty;
  const release = status.release;
  const failure = shownError(error, status);
  const lastState = status.last_result?.state;

  return (
    <div class="release-panel" data-testid="release-access-panel" hidden={!visible} aria-busy={busy}>
      {status.disabled !== true && (
        <form class="panel settings-panel" onSubmit={(e) => e.preventDefault()}>
          <h2>{t.text('u.updates')}</h2>
          <p>
            {t.text('u.current')}: <strong>{status.version ?? ''}</strong>
          </p>
          <label>
            {t.text('u.channel')}{' '}
            <select data-testid="update-channel" value={channel} disabled={locked} onChange={(e) => void chooseChannel(readChannel(e.currentTarget.value))}>
              <option value="stable">{t.text('u.stable')}</option>
              <option value="beta">{t.text('u.beta')}</option>
            </select>
          </label>
          <button type="button" class="ghost-button" data-testid="update-check" disabled={locked} onClick={() => void guarded(() => checkTolerant(updater, channel))}>
            {t.text('u.check')}
          </button>
          <p role="status" data-testid="update-phase">
            {dictionaryText(t.lang, `u.phase.${phase}`) ?? phase}
          </p>
          {release && (
            <>
              <p data-testid="update-release">{`${t.text('u.version')}: ${release.version ?? ''} · ${sizeMiB(release.size)} ${t.phrase('MiB')}`}</p>
              <h3>{t.text('u.changes')}</h3>
              <ul>
                {releaseNotes(status, t.lang).map((note, i) => (
                  <li key={i}>{note}</li>
                ))}
              </ul>
            </>
          )}
          {phase === 'downloading' && (
            <>
              <progress aria-label={t.text('u.progress')} value={status.downloaded ?? 0} max={release?.size || 1} style={{ width: '100%' }} />
              <p data-testid="update-progress">{progressPercent(status.downloaded, release?.size)}</p>
            </>
          )}
          {(phase === 'available' || phase === 'download_error') && (
            <button type="button" class="ghost-button" data-testid="update-download" disabled={locked} onClick={() => void guarded(async () => void (await updater('download')))}>
              {t.text('u.download')}
            </button>
          )}
          {phase === 'ready' && (
            <>
              <p>{t.text('u.verified')}</p>
              <p class="notice">{t.text('u.restartWarning')}</p>
              <button type="button" class="primary-button" data-testid="update-install" disabled={busy || work} onClick={install}>
                {t.text('u.install')}
              </button>
            </>
          )}
          {work && (
            <p class="notice" data-testid="update-unsaved">
              {t.text('u.UPDATE_UNSAVED')}
            </p>
          )}
          {lastState && <p data-testid="update-last-result">{dictionaryText(t.lang, `u.result.${lastState}`) ?? lastState}</p>}
        </form>
      )}
      {failure !== '' && (
        <p class="error" role="alert" data-testid="release-error">
          {dictionaryText(t.lang, `u.${failure}`) ?? t.text('u.GENERIC')} <code>{failure}</code>
        </p>
      )}
    </div>
  );
}
