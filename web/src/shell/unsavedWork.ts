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

// The texts of the owner pages (the repair-note form and the schematic bridge), as the
// shell holds them.
export type OwnerTexts = Omit<UiDraft, 'raw' | 'filename'>;

// What these rules read of the shell's state and of the analyse page's.
export interface ShellWork {
  workflowDirty: boolean;
  ownerTexts: OwnerTexts;
}

export interface AnalysisWork {
  raw: string;
  sourceFileName: string | null;
  analysing: boolean;
  inputBusy: boolean;
  draft: DorerInputDraft;
}

function workStateOf(shell: ShellWork, analysis: AnalysisWork): WorkState {
  return { workflowDirty: shell.workflowDirty, analysing: analysis.analysing, inputBusy: analysis.inputBusy, draft: analysis.draft };
}

export function backupBlocked(shell: ShellWork, analysis: AnalysisWork): boolean {
  return hasUnsavedWork(workStateOf(shell, analysis));
}

// The draft a backup carries.
export function backupDraft(shell: ShellWork, analysis: AnalysisWork): UiDraft {
  return { raw: analysis.raw, filename: analysis.sourceFileName, ...shell.ownerTexts };
}

// The caller reads the saved bridge note at that moment, not when the shell started.
export function updateBlockedFor(shell: ShellWork, analysis: AnalysisWork, savedBridge: BridgeTexts): boolean {
  const { reference, details, signal, bridgeNote } = shell.ownerTexts;
  return blocksUpdate(workStateOf(shell, analysis), { raw: analysis.raw, reference, details, bridge: { signal, note: bridgeNote } }, savedBridge);
}
