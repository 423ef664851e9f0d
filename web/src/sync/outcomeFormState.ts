// The outcome form's state: the values, whether the "Other" part field is open, the last
// message and whether a save runs. Every change of a value clears the message. A part is
// held under the one label it is recorded under, whichever of its names reached the form,
// so that it stays chosen when the page's language changes and is saved the same way.
import { recordedPartName } from '../repair/partNames';
import type { OutcomeMessage } from './caseCard';
import { samePart } from './partChoices';

export interface OutcomeFormState {
  values: Record<string, unknown>;
  otherOpen: boolean;
  message: OutcomeMessage | null;
  busy: boolean;
}

export type OutcomeFormAction =
  | { type: 'choose'; field: string; value: string | null }
  | { type: 'part'; part: string }
  | { type: 'toggleOther' }
  | { type: 'text'; field: 'component_other' | 'method'; value: string }
  | { type: 'saving' }
  | { type: 'saved'; message: OutcomeMessage };

export function initialOutcomeForm(initial: Record<string, unknown> | null | undefined): OutcomeFormState {
  const values: Record<string, unknown> = { status: '', ...(initial ?? {}) };
  if (typeof values.component === 'string' && values.component.trim() !== '') values.component = recordedPartName(values.component);
  return { values, otherOpen: false, message: null, busy: false };
}

export function outcomeFormReducer(state: OutcomeFormState, action: OutcomeFormAction): OutcomeFormState {
  const set = (values: Record<string, unknown>, otherOpen = state.otherOpen): OutcomeFormState => ({ ...state, values, otherOpen, message: null });
  switch (action.type) {
    case 'choose':
      // Clearing the status leaves the empty text, as the form starts.
      return set({ ...state.values, [action.field]: action.value ?? (action.field === 'status' ? '' : null) });
    case 'part': {
      const chosen = samePart(state.values.component, action.part) && !state.otherOpen;
      return set({ ...state.values, component: chosen ? null : recordedPartName(action.part), component_other: null }, false);
    }
    case 'toggleOther':
      return set({ ...state.values, component: null }, !state.otherOpen);
    case 'text':
      return set({ ...state.values, [action.field]: action.value });
    case 'saving':
      return { ...state, busy: true, message: null };
    case 'saved':
      return { ...state, busy: false, message: action.message };
  }
}
