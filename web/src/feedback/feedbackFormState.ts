// The repair-feedback form's state and every change it goes through. A pending append
// request survives a failed save, so a retry sends the same event; any change to what
// the event would say discards it first.
import type { FeedbackAppendRequest, FeedbackChoices, FeedbackContext } from './feedbackContext';

export interface FeedbackFormState {
  open: boolean;
  choices: FeedbackChoices;
  note: string;
  status: string;
  listed: readonly unknown[] | null;
  ownerToken: string;
  // A listed session's context while the technician adds to it; null shows the report's.
  shownContext: FeedbackContext | null;
  candidateKey: string;
  pending: FeedbackAppendRequest | null;
  busy: boolean;
}

export type FeedbackFormAction =
  | { type: 'toggle' }
  | { type: 'choose'; field: keyof FeedbackChoices; value: string }
  | { type: 'note'; note: string }
  | { type: 'candidate'; key: string }
  | { type: 'ownerToken'; token: string }
  | { type: 'started' }
  | { type: 'finished'; status?: string }
  | { type: 'pending'; request: FeedbackAppendRequest | null }
  | { type: 'listed'; items: readonly unknown[] }
  | { type: 'appendTo'; context: FeedbackContext; component: string }
  | { type: 'showReport' };

export function initialFeedbackForm(): FeedbackFormState {
  return {
    open: false,
    choices: { component: 'UNKNOWN', operation: 'NOT_TESTED', outcome: 'NOT_TESTED' },
    note: '',
    status: '',
    listed: null,
    ownerToken: '',
    shownContext: null,
    candidateKey: '',
    pending: null,
    busy: false,
  };
}

export function feedbackFormReducer(state: FeedbackFormState, action: FeedbackFormAction): FeedbackFormState {
  switch (action.type) {
    case 'toggle':
      return { ...state, open: !state.open };
    case 'choose':
      return { ...state, pending: null, choices: { ...state.choices, [action.field]: action.value } };
    case 'note':
      return { ...state, pending: null, note: action.note };
    case 'candidate':
      return { ...state, pending: null, candidateKey: action.key };
    case 'ownerToken':
      return { ...state, ownerToken: action.token };
    case 'started':
      return { ...state, busy: true, status: '…' };
    case 'finished':
      return { ...state, busy: false, status: action.status ?? state.status };
    case 'pending':
      return { ...state, pending: action.request };
    case 'listed':
      return { ...state, listed: action.items };
    case 'appendTo':
      return {
        ...state,
        pending: null,
        candidateKey: '',
        shownContext: action.context,
        choices: { component: action.component as FeedbackChoices['component'], operation: 'NOT_TESTED', outcome: 'NOT_TESTED' },
        note: '',
      };
    case 'showReport':
      return { ...state, pending: null, shownContext: null };
  }
}
