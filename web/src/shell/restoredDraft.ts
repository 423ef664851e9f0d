// A draft the page start may hand over (after a restore of the page's state) before the
// shell's first render. The shell reads it once, when its state is created.
import type { UiDraft } from './unsavedWork';

let restoredDraft: UiDraft | null = null;

export function setRestoredDraft(draft: UiDraft | null): void {
  restoredDraft = draft;
}

export function takeRestoredDraft(): UiDraft | null {
  return restoredDraft;
}
