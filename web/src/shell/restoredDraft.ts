// What the page start may hand over before the shell's first render: a draft (after a
// restore of the page's state), and the analyse page's input carried over from this tab's
// page before the program's new address was opened. The shell reads them once, when its
// state is created.
import type { RestoredInput } from '../reading/analysisState';
import type { UiDraft } from './unsavedWork';

let restoredDraft: UiDraft | null = null;

export function setRestoredDraft(draft: UiDraft | null): void {
  restoredDraft = draft;
}

export function takeRestoredDraft(): UiDraft | null {
  return restoredDraft;
}

let carriedInput: RestoredInput | null = null;

export function setCarriedInput(input: RestoredInput | null): void {
  carriedInput = input;
}

export function takeCarriedInput(): RestoredInput | null {
  return carriedInput;
}
