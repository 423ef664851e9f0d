// The page's own state after a full-data restore: the back end hands back the snapshot
// that came with the restored backup, and the page writes it into local storage once per
// restore (its generation), then hands its draft to the shell before the first render.
import { BACKED_UP_STORAGE_KEYS } from '../backup/backupPanel';
import type { TextStorage } from '../storage';
import { BRIDGE_KEY } from './ownerRecords';
import type { UiDraft } from './unsavedWork';

export const RESTORE_APPLIED_KEY = 'vkr15.restore.applied';

const DRAFT_TEXTS = ['raw', 'reference', 'details', 'outcome', 'signal', 'bridgeNote'] as const;

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// The draft's text members over an empty draft (the outcome of a new note is "pending").
export function draftFrom(value: unknown): UiDraft {
  const given = isObject(value) ? value : {};
  const text = (key: string, fallback: string) => (typeof given[key] === 'string' ? (given[key] as string) : fallback);
  const draft: UiDraft = { raw: '', filename: null, reference: '', details: '', outcome: 'pending', signal: '', bridgeNote: '' };
  for (const key of DRAFT_TEXTS) draft[key] = text(key, draft[key]);
  draft.filename = typeof given.filename === 'string' ? given.filename : null;
  return draft;
}

// Applies a "restore_ui" answer to local storage when its generation is new to the page.
// Returns the draft for the shell, or null when there is nothing to apply. Throws on an
// answer of another shape and when storage refuses a write; the generation is stored last,
// so a start that fails part-way applies the whole snapshot again next time.
export function applyRestoredPageState(answer: unknown, storage: TextStorage): UiDraft | null {
  if (answer === null) return null;
  if (!isObject(answer) || typeof answer.generation !== 'string' || !isObject(answer.state)) {
    throw new Error('unexpected restore_ui answer');
  }
  const { generation, state } = answer;
  if (storage.getItem(RESTORE_APPLIED_KEY) === generation) return null;
  const stored = isObject(state.localStorage) ? state.localStorage : {};
  for (const key of BACKED_UP_STORAGE_KEYS) {
    const value = stored[key];
    if (typeof value === 'string') storage.setItem(key, value);
    else storage.removeItem(key);
  }
  const draft = draftFrom(state.draft);
  // The bridge texts being edited when the snapshot was taken win over the saved note.
  if (isObject(state.draft) && typeof state.draft.signal === 'string') {
    storage.setItem(BRIDGE_KEY, JSON.stringify({ signal: draft.signal, note: draft.bridgeNote }));
  }
  storage.setItem(RESTORE_APPLIED_KEY, generation);
  return draft;
}
