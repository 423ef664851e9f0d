// The release panel's logic: one guarded action at a time, the check rule, the install
// sequence, and the texts of size and progress. All update work is the back end's.

export const CHANNEL_KEY = 'vkr.dorer.update.channel';
export const GUARD_INTERVAL_MS = 1000;
export const PHASES = ['idle', 'checking', 'available', 'latest', 'downloading', 'ready', 'download_error', 'error'] as const;

export type UpdaterCall = (action: string, data?: Record<string, unknown>) => Promise<unknown>;

export interface UpdaterStatus {
  disabled?: boolean;
  version?: string;
  busy?: boolean;
  phase?: string;
  release?: { version?: string; size?: number; notes_en?: unknown; notes_vi?: unknown };
  downloaded?: number;
  last_result?: { state?: string };
  error?: string;
}

export function readStatus(reply: unknown): UpdaterStatus {
  return typeof reply === 'object' && reply !== null && !Array.isArray(reply) ? (reply as UpdaterStatus) : {};
}

export function readChannel(stored: string | null): 'stable' | 'beta' {
  return stored === 'beta' ? 'beta' : 'stable';
}

// The failure's text without a leading "Error:" and the blanks after it.
export function actionFailureText(failure: unknown): string {
  const raw = typeof failure === 'string' ? failure : failure instanceof Error ? String(failure) : String(failure);
  return raw.replace(/^Error:\s*/, '');
}

export interface GuardedHooks {
  setBusy(busy: boolean): void;
  setError(text: string): void;
  refresh(): Promise<void>;
}

// A press while an action runs is dropped. The status is refreshed after every action,
// whatever its outcome; a failed refresh is not shown.
export function guardedRunner(hooks: GuardedHooks): (action: () => Promise<void>) => Promise<void> {
  let inFlight = false;
  return async (action) => {
    if (inFlight) return;
    inFlight = true;
    hooks.setBusy(true);
    hooks.setError('');
    try {
      await action();
    } catch (failure) {
      hooks.setError(actionFailureText(failure));
    } finally {
      inFlight = false;
      hooks.setBusy(false);
      await hooks.refresh().catch(() => {});
    }
  };
}

// The first check and the check button: an updater that is switched off is no error there.
export async function checkTolerant(call: UpdaterCall, channel: string): Promise<void> {
  try {
    await call('check', { channel });
  } catch (failure) {
    if (failure !== 'UPDATE_DISABLED') throw failure;
  }
}

// Guard first, so the back end knows about pending work before it hands out a permit.
export async function installSequence(call: UpdaterCall, pendingWork: () => boolean): Promise<void> {
  const pending = pendingWork();
  await call('guard', { dirty: pending });
  if (pending) throw 'UPDATE_UNSAVED';
  const prepared = await call('prepare_install', { dirty: pendingWork() });
  const permit = typeof prepared === 'object' && prepared !== null ? (prepared as { permit?: unknown }).permit : undefined;
  await call('install', { permit });
}

export function sizeMiB(size: unknown): string {
  return typeof size === 'number' && Number.isFinite(size) ? (size / 1048576).toFixed(1) : '0.0';
}

export function progressPercent(downloaded: unknown, size: unknown): string {
  const done = typeof downloaded === 'number' && Number.isFinite(downloaded) ? downloaded : 0;
  const total = typeof size === 'number' && Number.isFinite(size) && size > 0 ? size : 1;
  return `${Math.floor((100 * done) / total)}%`;
}

export function phaseOf(status: UpdaterStatus): string {
  return typeof status.phase === 'string' && status.phase !== '' ? status.phase : 'idle';
}

export function releaseNotes(status: UpdaterStatus, lang: string): string[] {
  const notes = lang === 'vi' ? status.release?.notes_vi : status.release?.notes_en;
  return Array.isArray(notes) ? notes.map(String) : [];
}

// The error line: the panel's own failure, else the service's.
export function shownError(own: string, status: UpdaterStatus): string {
  return own !== '' ? own : typeof status.error === 'string' ? status.error : '';
}
