import { describe, expect, it } from 'vitest';
import { initialOutcomeForm, outcomeFormReducer, type OutcomeFormAction } from './outcomeFormState';

const walk = (actions: OutcomeFormAction[], initial: Record<string, unknown> | null = null) => actions.reduce(outcomeFormReducer, initialOutcomeForm(initial));

describe('the outcome form state', () => {
  it('starts from the saved outcome with the "Other" field closed', () => {
    expect(initialOutcomeForm({ status: 'FIXED', component_other: 'x', extra: 1 })).toEqual({
      values: { status: 'FIXED', component_other: 'x', extra: 1 },
      otherOpen: false,
      message: null,
      busy: false,
    });
    expect(initialOutcomeForm(null).values).toEqual({ status: '' });
  });

  it('clears the typed part when a listed part is pressed, keeps it when "Other" is closed', () => {
    const typed = walk([
      { type: 'toggleOther' },
      { type: 'text', field: 'component_other', value: 'Loa ngoài' },
    ]);
    expect(typed.values).toMatchObject({ component: null, component_other: 'Loa ngoài' });
    expect(outcomeFormReducer(typed, { type: 'part', part: 'Pin' }).values).toMatchObject({ component: 'Pin', component_other: null });
    expect(outcomeFormReducer(typed, { type: 'toggleOther' })).toMatchObject({ otherOpen: false, values: { component_other: 'Loa ngoài' } });
  });

  it('unchooses a part pressed again, and a status pressed again returns to the empty text', () => {
    const s = walk([
      { type: 'part', part: 'Pin' },
      { type: 'part', part: 'Pin' },
      { type: 'choose', field: 'status', value: 'FIXED' },
      { type: 'choose', field: 'status', value: null },
    ]);
    expect(s.values).toMatchObject({ component: null, status: '' });
  });

  it('keeps hidden choices and clears the message on every change', () => {
    const s = walk([
      { type: 'choose', field: 'status', value: 'FIXED' },
      { type: 'choose', field: 'still_restart', value: 'NO' },
      { type: 'saving' },
      { type: 'saved', message: { ok: true, text: { en: 'ok', vi: 'được' } } },
    ]);
    expect(s).toMatchObject({ busy: false, message: { ok: true, text: { en: 'ok', vi: 'được' } } });
    const changed = outcomeFormReducer(s, { type: 'choose', field: 'status', value: 'IN_PROGRESS' });
    expect(changed.message).toBeNull();
    expect(changed.values.still_restart).toBe('NO');
  });
});
