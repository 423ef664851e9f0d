// The backup panel's state and every change it goes through.
import type { BackupActionResult, BackupListItem, LastRestore, RefreshedList } from './backupPanel';

export interface BackupPanelState {
  readonly backups: readonly BackupListItem[];
  readonly selected: string;
  readonly busy: boolean;
  readonly error: string;
  readonly lastResult: BackupActionResult | null;
  readonly pending: boolean;
  readonly lastRestore: LastRestore | null;
}

export type BackupPanelAction =
  | { type: 'busy'; busy: boolean }
  | { type: 'error'; error: string }
  | { type: 'select'; id: string }
  | { type: 'result'; result: BackupActionResult }
  | { type: 'refreshed'; list: RefreshedList };

export const initialBackupPanelState: BackupPanelState = {
  backups: [],
  selected: '',
  busy: false,
  error: '',
  lastResult: null,
  pending: false,
  lastRestore: null,
};

export function backupPanelReducer(state: BackupPanelState, action: BackupPanelAction): BackupPanelState {
  switch (action.type) {
    case 'busy':
      return { ...state, busy: action.busy };
    case 'error':
      return { ...state, error: action.error };
    case 'select':
      return { ...state, selected: action.id };
    case 'result':
      // A backup just made is the one the technician is most likely to verify next.
      return typeof action.result.id === 'string' && typeof action.result.manifest_sha256 === 'string'
        ? { ...state, lastResult: action.result, selected: action.result.id }
        : { ...state, lastResult: action.result };
    case 'refreshed':
      // The chosen backup stays chosen across refreshes, as the technician left it.
      return { ...state, backups: action.list.backups, pending: action.list.pending, lastRestore: action.list.lastRestore };
  }
}
