// What the shell hands its backup and update panels: whether the page has unsaved or
// running work, and the drafts a backup carries. Pure functions of the shell's state.
import type { DorerInputDraft } from '../reading/analysis';

export interface BridgeTexts {
  signal: string;
  note: string;
}

// The shell's drafts that a backup carries, so a restore can bring back unsaved edits.
export interface UiDraft {
  raw: string;
  filename: string | null;
  reference: string;
  details: string;
  outcome: string;
  signal: string;
  bridgeNote: string;
}

export interface WorkState {
  workflowDirty: boolean;
  analysing: boolean;
  inputBusy: boolean;
  draft: DorerInputDraft;
}

// Backups and restores must not run while the page has unsaved or running work.
export function hasUnsavedWork(state: WorkState): boolean {
  return state.workflowDirty || state.analysing || state.inputBusy || state.draft.artifacts.length > 0;
}

export interface EditedTexts {
  raw: string;
  reference: string;
  details: string;
  bridge: BridgeTexts;
}

// An update restarts the program, so it also waits for typed texts that are not stored
// yet, including bridge texts that differ from the saved bridge note.
export function blocksUpdate(state: WorkState, edited: EditedTexts, savedBridge: BridgeTexts): boolean {
  return (
    hasUnsavedWork(state) ||
    edited.raw !== '' ||
    edited.reference !== '' ||
    edited.details !== '' ||
    edited.bridge.signal !== savedBridge.signal ||
    edited.bridge.note !== savedBridge.note
  );
}
