// The full-data backup panel's logic: the page state handed to every backup and prepared
// restore, the order of the list, which controls a state allows, and the one action at a
// time. The view only arranges what these return.
import { callCommand } from '../bridge';
import type { UiDraft } from '../shell/unsavedWork';
import { readStoredText, type TextStorage } from '../storage';

// The local-storage keys a backup keeps, in the order the snapshot lists them.
export const BACKED_UP_STORAGE_KEYS = [
  'vkr.dorer.feedback',
  'vkr.dorer.bridge',
  'vkr.dorer.workflow.session',
  'vkr14.session',
  'vkr14.atlas.model',
  'vkr15.case',
  'vkr.dorer.language',
  'vkr.dorer.theme',
] as const;

export interface UiStateSnapshot {
  localStorage: Record<string, string>;
  draft: UiDraft;
}

export interface BackupListItem {
  id: string;
  created_at?: string;
  files?: number;
  valid: boolean;
  error?: string;
}

export interface BackupActionResult {
  path?: string;
  manifest_sha256?: string;
  valid?: boolean;
  files?: number;
  [key: string]: unknown;
}

export interface LastRestore {
  status?: string;
  rollback_backup?: unknown;
  [key: string]: unknown;
}

// The page's state at this moment: the backed-up keys that hold a value, unchanged, and
// the shell's drafts.
export function collectUiState(storage: TextStorage | null, draft: UiDraft): UiStateSnapshot {
  const stored: Record<string, string> = {};
  for (const key of BACKED_UP_STORAGE_KEYS) {
    const value = readStoredText(key, storage);
    if (value !== null) stored[key] = value;
  }
  return { localStorage: stored, draft: { ...draft } };
}

// Newest first: the creation times compared as texts in the locale's order, greatest
// first. An item without a time sorts as the text "undefined", before every dated one.
export function sortBackups(items: readonly BackupListItem[]): BackupListItem[] {
  return [...items].sort((a, b) => String(b.created_at).localeCompare(String(a.created_at)));
}

// The option text of a listed backup: its time (or id), validity and file count.
export function backupOptionParts(item: BackupListItem, timeZone?: string): { when: string; valid: boolean; files: number } {
  const when = item.created_at === undefined ? item.id : localMinute(item.created_at, timeZone) ?? item.created_at;
  return { when, valid: item.valid, files: item.files ?? 0 };
}

// The back end writes UTC with nanoseconds ("2026-12-14T17:27:50.028558545+00:00"); the
// technician wants the wall-clock minute: "2026-12-14 18:27" in the computer's own zone.
// Null when the text is not such a time.
export function localMinute(stamp: string, timeZone?: string): string | null {
  const m = /^(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})(?:\.(\d+))?(Z|[+-]\d{2}:\d{2})$/.exec(stamp);
  if (!m) return null;
  const date = new Date(`${m[1]}.${(m[2] ?? '0').padEnd(3, '0').slice(0, 3)}${m[3]}`);
  if (Number.isNaN(date.getTime())) return null;
  const parts = new Intl.DateTimeFormat('en-CA', {
    timeZone, year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', hourCycle: 'h23',
  }).formatToParts(date);
  const part = (type: string) => parts.find((p) => p.type === type)?.value ?? '';
  return `${part('year')}-${part('month')}-${part('day')} ${part('hour')}:${part('minute')}`;
}

export interface ControlState {
  busy: boolean;
  pending: boolean;
  dirty: boolean;
  selected: string;
  lastRestore: LastRestore | null;
}

export type Control = 'create' | 'refresh' | 'select' | 'validate' | 'restore' | 'rollback' | 'restart' | 'cancel';

// Whether the last restore named the safety backup made before it.
export function canRollBack(lastRestore: LastRestore | null): boolean {
  return typeof lastRestore?.rollback_backup === 'string' && lastRestore.rollback_backup !== '';
}

// Which controls are disabled in a state. Unsaved work blocks what would replace or copy
// the data; verifying and refreshing stay available.
export function disabledControls(state: ControlState): Record<Control, boolean> {
  const { busy, pending, dirty, selected, lastRestore } = state;
  const nothingSelected = selected === '';
  return {
    create: busy || pending || dirty,
    refresh: busy || pending,
    select: busy || pending,
    validate: busy || pending || nothingSelected,
    restore: busy || pending || dirty || nothingSelected,
    rollback: busy || pending || dirty || !canRollBack(lastRestore),
    restart: busy,
    cancel: busy,
  };
}

// The text a failure shows: the back end's code as it came, or the page's own error.
export function failureText(failure: unknown): string {
  if (typeof failure === 'string') return failure;
  if (failure instanceof Error) return failure.message;
  return String(failure);
}

// A backup that found no room answers "BACKUP_DISK_FULL needed=N free=M" (bytes): the
// figures the user needs to make room. Null for any other failure text.
export function diskFullSizes(failure: string): { needed: number; free: number } | null {
  const m = /^BACKUP_DISK_FULL needed=(\d+) free=(\d+)$/.exec(failure);
  return m ? { needed: Number(m[1]), free: Number(m[2]) } : null;
}

// A size as people read a disk's: decimal megabytes below a gigabyte, else gigabytes, in
// the page locale's digits ("5,9 MB", "1.5 GB"). A tenth more below ten of a unit, and one
// significant digit below one, so a small size never reads as nothing.
export function diskSizeText(bytes: number, locale: string): string {
  const giga = bytes >= 1e9;
  const value = bytes / (giga ? 1e9 : 1e6);
  const digits = value > 0 && value < 1 ? { maximumSignificantDigits: 1 } : { maximumFractionDigits: value < 10 ? 1 : 0 };
  return new Intl.NumberFormat(locale, { style: 'unit', unit: giga ? 'gigabyte' : 'megabyte', ...digits }).format(value);
}

// A full disk told as `sentence` (the page language's, with "%NEEDED" and "%FREE") with its
// sizes in `locale`; null for any other failure, which the panel shows as its code.
export function failureSentence(failure: string, sentence: string, locale: string): string | null {
  const sizes = diskFullSizes(failure);
  if (!sizes) return null;
  return sentence
    .replace('%NEEDED', diskSizeText(sizes.needed, locale))
    .replace('%FREE', diskSizeText(sizes.free, locale));
}

export interface ExclusiveHooks {
  setBusy(busy: boolean): void;
  setError(text: string): void;
}

// One action at a time: the guard is set synchronously, before the first request leaves,
// so two quick clicks start one action. A step's failure becomes the error text.
export function exclusiveRunner(hooks: ExclusiveHooks): (step: () => Promise<void>) => Promise<void> {
  let running = false;
  return async (step) => {
    if (running) return;
    running = true;
    hooks.setBusy(true);
    hooks.setError('');
    try {
      await step();
    } catch (failure) {
      hooks.setError(failureText(failure));
    } finally {
      hooks.setBusy(false);
      running = false;
    }
  };
}

// ---- after "restart now" ----

export const RESTART_WAIT_LIMIT_MS = 60_000;
export const RESTART_PROBE_EVERY_MS = 500;

// A restart ends this program before, or just after, it answers; the page may then see the
// call fail as a lost connection. Only a code the program gave back is a refusal to restart.
export function isRestartRefusal(failure: unknown): boolean {
  return typeof failure === 'string';
}

export interface RestartWaitDeps {
  // Answers whether the program that answers now has applied the restore (none waits).
  probe: () => Promise<boolean>;
  sleep: (ms: number) => Promise<void>;
  now: () => number;
}

// Waits until a program answers on the page's address with no restore waiting: the new
// program, with the restore applied. True once it does; false after the limit. A probe that
// fails (the program is between its two images) is asked again.
export async function waitForRestartedProgram(deps: RestartWaitDeps, limitMs = RESTART_WAIT_LIMIT_MS): Promise<boolean> {
  const until = deps.now() + limitMs;
  while (deps.now() < until) {
    await deps.sleep(RESTART_PROBE_EVERY_MS);
    try {
      if (await deps.probe()) return true;
    } catch {
      // Not back yet.
    }
  }
  return false;
}

export type BackupCall = (action: string, data: Record<string, unknown>) => Promise<unknown>;

export const dataBackupAction: BackupCall = (action, data) => callCommand('data_backup_action', { action, data });

export interface RefreshedList {
  backups: BackupListItem[];
  pending: boolean;
  lastRestore: LastRestore | null;
}

function asObject(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

// "list" and "status" together; when either fails, neither answer is used.
export async function refreshBackups(call: BackupCall = dataBackupAction): Promise<RefreshedList> {
  const [listed, status] = await Promise.all([call('list', {}), call('status', {})]);
  const items = asObject(listed).backups;
  const backups = Array.isArray(items) ? (items.filter((item) => typeof asObject(item).id === 'string') as BackupListItem[]) : [];
  const state = asObject(status);
  const last = state.last_restore;
  return {
    backups: sortBackups(backups),
    pending: state.pending === true,
    lastRestore: typeof last === 'object' && last !== null ? (last as LastRestore) : null,
  };
}
