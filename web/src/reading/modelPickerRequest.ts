// The quick fix asks the technician for the phone's model, which is chosen in the result's
// model picker. The request waits for the next result shown: coming from another view, the
// analyse page reads the report again before its picker exists. That result takes it once.
import { listenerSet } from '../repair/listenerSet';

let asked = false;
const listeners = listenerSet<void>();

export function requestModelPicker(): void {
  asked = true;
  listeners.notify(undefined);
}

export function takeModelPickerRequest(): boolean {
  const was = asked;
  asked = false;
  return was;
}

export function subscribeModelPickerRequest(listener: () => void): () => void {
  return listeners.subscribe(listener);
}

interface PickerElement {
  scrollIntoView(options?: ScrollIntoViewOptions): void;
  focus(options?: FocusOptions): void;
  showPicker?: () => void;
}

// Brings the picker into view, focused and with its list open. A browser that refuses to
// open the list (no recent press of the technician) leaves it focused.
export function openModelPicker(select: PickerElement): void {
  select.scrollIntoView({ block: 'center', behavior: 'smooth' });
  select.focus({ preventScroll: true });
  try {
    select.showPicker?.();
  } catch {
    // The focused picker is still one key press from its list.
  }
}
