import { describe, expect, it, vi } from 'vitest';
import type { TextStorage } from '../storage';
import {
  BACKED_UP_STORAGE_KEYS,
  collectUiState,
  disabledControls,
  exclusiveRunner,
  backupOptionParts,
  diskFullSizes,
  diskSizeText,
  failureSentence,
  failureText,
  localMinute,
  isRestartRefusal,
  refreshBackups,
  RESTART_PROBE_EVERY_MS,
  sortBackups,
  waitForRestartedProgram,
  type BackupListItem,
  type ControlState,
} from './backupPanel';
import { backupPanelReducer, initialBackupPanelState } from './backupPanelState';

function memoryStorage(entries: Record<string, string>): TextStorage {
  const map = new Map(Object.entries(entries));
  return {
    getItem: (key) => map.get(key) ?? null,
    setItem: (key, value) => void map.set(key, value),
    removeItem: (key) => void map.delete(key),
  };
}

const draft = { raw: 'panic', filename: null, reference: 'R', details: '', outcome: 'pending', signal: '', bridgeNote: '' };

describe('collectUiState', () => {
  it('takes the backed-up keys that hold a value, unchanged, and the drafts', () => {
    const storage = memoryStorage({ 'vkr.dorer.theme': 'light', 'vkr.dorer.bridge': '{"signal":"I2C"}', 'vkr.other': 'x' });
    expect(collectUiState(storage, draft)).toEqual({
      localStorage: { 'vkr.dorer.bridge': '{"signal":"I2C"}', 'vkr.dorer.theme': 'light' },
      draft,
    });
    // filename travels as null when no file is loaded.
    expect(JSON.stringify(collectUiState(storage, draft).draft)).toContain('"filename":null');
  });

  it('leaves out every key when storage is missing or throws', () => {
    const throwing: TextStorage = { getItem: () => { throw new Error('denied'); }, setItem: () => {}, removeItem: () => {} };
    expect(collectUiState(null, draft).localStorage).toEqual({});
    expect(collectUiState(throwing, draft).localStorage).toEqual({});
  });

  it('keeps the eight keys in their order', () => {
    const all = Object.fromEntries(BACKED_UP_STORAGE_KEYS.map((key) => [key, key]));
    expect(Object.keys(collectUiState(memoryStorage(all), draft).localStorage)).toEqual([...BACKED_UP_STORAGE_KEYS]);
  });
});

describe('sortBackups', () => {
  it('puts the newest first and undated (invalid) backups before the dated ones', () => {
    const items: BackupListItem[] = [
      { id: '1-1', created_at: '2024-01-02T09:59:59+00:00', files: 3, valid: true },
      { id: '1-2', valid: false, error: 'BACKUP_IO' },
      { id: '1-3', created_at: '2024-03-01T08:30:00.5+00:00', files: 4, valid: true },
      { id: '1-4', created_at: '2024-01-02T10:00:00.123+00:00', files: 4, valid: true },
    ];
    expect(sortBackups(items).map((item) => item.id)).toEqual(['1-2', '1-3', '1-4', '1-1']);
    expect(items[0].id).toBe('1-1'); // the given list is left as it was
  });
});

describe('disabledControls', () => {
  const idle: ControlState = { busy: false, pending: false, dirty: false, selected: '1-1', lastRestore: null };
  const cases: Array<[string, Partial<ControlState>, string[]]> = [
    ['idle with a backup chosen', {}, ['rollback']],
    ['nothing chosen', { selected: '' }, ['validate', 'restore', 'rollback']],
    ['a safety backup to return to', { lastRestore: { status: 'APPLIED', rollback_backup: '1-9' } }, []],
    ['a failed restore names none', { lastRestore: { status: 'FAILED_ORIGINAL_PRESERVED' } }, ['rollback']],
    ['unsaved work', { dirty: true, lastRestore: { rollback_backup: '1-9' } }, ['create', 'restore', 'rollback']],
    ['busy', { busy: true }, ['create', 'refresh', 'select', 'validate', 'restore', 'rollback', 'restart', 'cancel']],
    ['a restore prepared', { pending: true, lastRestore: { rollback_backup: '1-9' } }, ['create', 'refresh', 'select', 'validate', 'restore', 'rollback']],
  ];
  it.each(cases)('%s', (_label, change, expected) => {
    const disabled = disabledControls({ ...idle, ...change });
    expect(Object.keys(disabled).filter((control) => disabled[control as keyof typeof disabled])).toEqual(expected);
  });
});

describe('exclusiveRunner', () => {
  it('starts one action for two quick uses and keeps the failure code as the error text', async () => {
    const busy: boolean[] = [];
    const errors: string[] = [];
    const run = exclusiveRunner({ setBusy: (b) => busy.push(b), setError: (e) => errors.push(e) });
    let release!: () => void;
    const step = vi.fn(() => new Promise<void>((resolve) => (release = resolve)));
    const first = run(step);
    const second = run(step); // the guard is already set: nothing happens
    expect(step).toHaveBeenCalledTimes(1);
    release();
    await Promise.all([first, second]);
    expect(busy).toEqual([true, false]);
    expect(errors).toEqual(['']);

    await run(() => Promise.reject('RESTORE_NOT_PENDING'));
    expect(errors.at(-1)).toBe('RESTORE_NOT_PENDING');
    expect(busy.at(-1)).toBe(false);
    // After a failure the next use runs again.
    const again = vi.fn(() => Promise.resolve());
    await run(again);
    expect(again).toHaveBeenCalledTimes(1);
    expect(errors.at(-1)).toBe('');
  });

  it('shows the page\'s own failures by their message', () => {
    expect(failureText('DATA_BUSY')).toBe('DATA_BUSY');
    expect(failureText(new Error('No desktop command channel'))).toBe('No desktop command channel');
  });
});

describe('a full disk told in the page language', () => {
  it('reads the sizes only from the exact disk-full answer', () => {
    expect(diskFullSizes('BACKUP_DISK_FULL needed=5940000 free=12')).toEqual({ needed: 5940000, free: 12 });
    for (const other of ['BACKUP_IO', 'BACKUP_DISK_FULL', 'BACKUP_DISK_FULL needed=1 free=-2', 'x BACKUP_DISK_FULL needed=1 free=2']) {
      expect(diskFullSizes(other), other).toBeNull();
    }
  });

  it.each([
    [0, 'en-GB', '0 MB'],
    [40_000, 'en-GB', '0.04 MB'],
    [5_940_000, 'en-GB', '5.9 MB'],
    [5_940_000, 'de-GB', '5,9 MB'],
    [734_600_000, 'en-GB', '735 MB'],
    [999_999_999, 'en-GB', '1,000 MB'],
    [1_000_000_000, 'en-GB', '1 GB'],
    [1_520_000_000, 'vi-VN', '1,5 GB'],
    [215_300_000_000, 'en-GB', '215 GB'],
    [2_500_000_000, 'ko-KR', '2.5GB'],
  ])('%d bytes in %s read %s', (bytes, locale, shown) => {
    expect(diskSizeText(bytes, locale)).toBe(shown);
  });

  it('fills both sizes into the sentence, and leaves other failures to their code', () => {
    expect(failureSentence('BACKUP_DISK_FULL needed=1520000000 free=5940000', 'needs %NEEDED, free %FREE', 'en-GB')).toBe(
      'needs 1.5 GB, free 5.9 MB',
    );
    expect(failureSentence('DATA_BUSY', 'needs %NEEDED, free %FREE', 'en-GB')).toBeNull();
  });
});

describe('refreshBackups', () => {
  it('sends list and status together and applies both answers', async () => {
    const sent: string[] = [];
    const call = async (action: string) => {
      sent.push(action);
      if (action === 'list') return { backups: [{ id: '1-1', created_at: 'a', files: 1, valid: true }, { id: '1-2', created_at: 'b', files: 1, valid: true }] };
      return { pending: true, last_restore: { status: 'APPLIED', rollback_backup: '1-0' }, root: '/x' };
    };
    const list = await refreshBackups(call);
    expect(sent).toEqual(['list', 'status']);
    expect(list.backups.map((item) => item.id)).toEqual(['1-2', '1-1']);
    expect(list.pending).toBe(true);
    expect(list.lastRestore?.rollback_backup).toBe('1-0');
  });

  it('fails whole when either request fails', async () => {
    const call = async (action: string) => {
      if (action === 'status') throw 'DATA_BUSY';
      return { backups: [] };
    };
    await expect(refreshBackups(call)).rejects.toBe('DATA_BUSY');
  });
});

describe('backupPanelReducer', () => {
  it('keeps the chosen backup across refreshes and replaces the rest', () => {
    let state = backupPanelReducer(initialBackupPanelState, { type: 'select', id: '1-1' });
    state = backupPanelReducer(state, { type: 'result', result: { id: '1-1', path: '/b/1-1' } });
    state = backupPanelReducer(state, { type: 'refreshed', list: { backups: [], pending: true, lastRestore: null } });
    expect(state.selected).toBe('1-1');
    expect(state.pending).toBe(true);
    expect(state.lastResult?.path).toBe('/b/1-1');
  });

  it('chooses a backup just made, and only a made backup', () => {
    const made = { id: '9-9', path: '/b/9-9', manifest_sha256: 'ab'.repeat(32), files: 3 };
    const chosen = backupPanelReducer({ ...initialBackupPanelState, selected: '1-1' }, { type: 'result', result: made });
    expect(chosen.selected).toBe('9-9');
    // A verification answer names no new backup: the choice stays.
    const verified = backupPanelReducer(chosen, { type: 'result', result: { valid: true, files: 3 } });
    expect(verified.selected).toBe('9-9');
  });
});

describe('backup option text', () => {
  it.each([
    ['2026-12-14T17:27:50.028558545+00:00', 'UTC', '2026-12-14 17:27'],
    ['2026-12-14T17:27:50.028558545+00:00', 'Asia/Ho_Chi_Minh', '2026-12-15 00:27'],
    ['2026-12-14T23:59:59Z', 'Europe/Berlin', '2026-12-15 00:59'],
    ['2026-12-14T17:27:50+07:00', 'UTC', '2026-12-14 10:27'],
    ['yesterday', 'UTC', null],
    ['2026-13-45T99:99:99Z', 'UTC', null],
  ])('%s in %s reads %s', (stamp, zone, shown) => expect(localMinute(stamp, zone)).toBe(shown));

  it('falls back to the stored text or the id when there is no readable time', () => {
    expect(backupOptionParts({ id: '7-7', valid: true, files: 2, created_at: 'odd' }, 'UTC').when).toBe('odd');
    expect(backupOptionParts({ id: '7-7', valid: false }, 'UTC')).toEqual({ when: '7-7', valid: false, files: 0 });
  });
});

describe('after "restart now"', () => {
  it('treats only a code of the program as a refusal; a lost connection means the program is restarting', () => {
    expect(isRestartRefusal('RESTORE_NOT_PENDING')).toBe(true);
    expect(isRestartRefusal(new TypeError('Failed to fetch'))).toBe(false);
    expect(isRestartRefusal(new Error('The desktop program refused data_backup_action (HTTP 503)'))).toBe(false);
  });

  it('waits through failed probes and a program with the restore still waiting, until the new one answers', async () => {
    let clock = 0;
    const answers: (boolean | Error)[] = [false, new Error('Failed to fetch'), new Error('Failed to fetch'), true];
    const probe = vi.fn(async () => {
      const next = answers.shift();
      if (next instanceof Error) throw next;
      return next ?? false;
    });
    const back = await waitForRestartedProgram({ probe, sleep: async (ms) => void (clock += ms), now: () => clock });
    expect(back).toBe(true);
    expect(probe).toHaveBeenCalledTimes(4);
    expect(clock).toBe(4 * RESTART_PROBE_EVERY_MS);
  });

  it('gives up after the limit when no program comes back', async () => {
    let clock = 0;
    const probe = vi.fn(async () => {
      throw new Error('Failed to fetch');
    });
    expect(await waitForRestartedProgram({ probe, sleep: async (ms) => void (clock += ms), now: () => clock }, 3_000)).toBe(false);
    expect(probe).toHaveBeenCalledTimes(3_000 / RESTART_PROBE_EVERY_MS);
  });
});
