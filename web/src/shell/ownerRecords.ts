// The saved schematic bridge note, read when the shell starts (its texts seed the bridge
// page) and on every render (edits that differ from it block an update).
import { readStoredJson, type TextStorage, pageStorage } from '../storage';
import type { BridgeTexts } from './unsavedWork';

export const BRIDGE_KEY = 'vkr.dorer.bridge';

function textOf(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

// The saved bridge note's two texts, each empty when missing or not a text.
export function readBridgeNote(storage: TextStorage | null = pageStorage()): BridgeTexts {
  const stored = readStoredJson<unknown>(BRIDGE_KEY, null, storage);
  const record = typeof stored === 'object' && stored !== null ? (stored as Record<string, unknown>) : {};
  return { signal: textOf(record.signal), note: textOf(record.note) };
}

export const FEEDBACK_KEY = 'vkr.dorer.feedback';

// One local repair note of the owner's notes page.
export interface LocalRepairNote {
  id: string;
  reference: string;
  details: string;
  outcome: string;
  recordedAt: string;
  verification: string;
  [field: string]: unknown;
}

// The stored notes, newest first; a stored value that is not a list counts as empty, and
// entries without a text reference and text details are dropped.
export function readLocalRepairNotes(storage: TextStorage | null = pageStorage()): LocalRepairNote[] {
  const stored = readStoredJson<unknown>(FEEDBACK_KEY, [], storage);
  if (!Array.isArray(stored)) return [];
  return stored.filter(
    (entry): entry is LocalRepairNote =>
      typeof entry === 'object' && entry !== null && typeof entry.reference === 'string' && typeof entry.details === 'string',
  );
}
