import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { emptyDraft } from '../../reading/analysis';
import {
  ActionGuard,
  boardFormFrom,
  canSaveFeedback,
  envelopeOf,
  evidenceText,
  finishOrResume,
  freshForm,
  hasUnsavedWork,
  intakeOf,
  issueTest,
  missingTextKey,
  postRepairNote,
  previewAllowed,
  PreviewScheduler,
  restoredIntakeOf,
  shownPanicLine,
  skipTest,
  submitResult,
  type DirtyInputs,
  type FastView,
  type SessionHost,
} from './fastLogic';

describe('intake', () => {
  const base = { log: 'panic(cpu 0 caller)\n', symptom: 'RESTART', source: 'THIRD_PARTY_ANALYZER_OUTPUT', danger: true, revision: '' };
  it.each([
    ['pasted text keeps the chosen source', { ...emptyDraft() }, 'THIRD_PARTY_ANALYZER_OUTPUT'],
    ['photo text is an interpretation', { ...emptyDraft(), method: 'IMAGE' as const }, 'USER_INTERPRETATION'],
    ['file text edited after reading', { ...emptyDraft(), method: 'FILE' as const, original_text: 'panic(cpu 1)\n' }, 'USER_INTERPRETATION'],
    ['file text differing only in line ends', { ...emptyDraft(), method: 'FILE' as const, original_text: 'panic(cpu 0 caller)\r\n' }, 'THIRD_PARTY_ANALYZER_OUTPUT'],
  ])('%s', (_name, draft, expected) => {
    const intake = intakeOf({ ...base, draft });
    expect(intake.source_type).toBe(expected);
  });

  it('sends an empty board revision as null and keeps the other fields', () => {
    expect(intakeOf({ ...base, draft: emptyDraft() })).toEqual({
      raw_text: base.log,
      source_type: 'THIRD_PARTY_ANALYZER_OUTPUT',
      symptom: 'RESTART',
      model_override: null,
      revision: null,
      danger: true,
    });
    expect(intakeOf({ ...base, revision: '820-01', draft: emptyDraft() }).revision).toBe('820-01');
  });
});

describe('preview rule and scheduler', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());
  const ok = { visible: true, inputBusy: false, sessionId: '', log: 'x', draft: emptyDraft() };

  it.each([
    ['hidden', { visible: false }, false],
    ['input busy', { inputBusy: true }, false],
    ['with a session', { sessionId: 's1' }, false],
    ['blank text', { log: '  \n' }, false],
    ['unreviewed photo text', { draft: { ...emptyDraft(), method: 'IMAGE' as const } }, false],
    ['reviewed photo text', { draft: { ...emptyDraft(), method: 'IMAGE' as const, reviewed: true } }, true],
    ['typed text', {}, true],
  ])('%s', (_name, change, expected) => {
    expect(previewAllowed({ ...ok, ...change })).toBe(expected);
  });

  it('runs once, 350 ms after the last of several quick changes', () => {
    const run = vi.fn();
    const scheduler = new PreviewScheduler(() => false, run);
    for (let i = 0; i < 5; i += 1) {
      scheduler.schedule(true);
      vi.advanceTimersByTime(100);
    }
    expect(run).not.toHaveBeenCalled();
    vi.advanceTimersByTime(249);
    expect(run).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(run).toHaveBeenCalledTimes(1);
  });

  it('waits in 50 ms steps while an action runs, and a later change makes the reply stale', () => {
    let busy = true;
    const seen: Array<() => boolean> = [];
    const scheduler = new PreviewScheduler(() => busy, (isCurrent) => seen.push(isCurrent));
    scheduler.schedule(true);
    vi.advanceTimersByTime(450);
    expect(seen).toHaveLength(0);
    busy = false;
    vi.advanceTimersByTime(50);
    expect(seen).toHaveLength(1);
    expect(seen[0]()).toBe(true);
    scheduler.schedule(false);
    expect(seen[0]()).toBe(false);
    vi.advanceTimersByTime(1000);
    expect(seen).toHaveLength(1);
  });
});

describe('guarded action', () => {
  it('drops a second press, shows known codes and falls back to GENERIC', async () => {
    const busy: boolean[] = [];
    const errors: string[] = [];
    const guard = new ActionGuard((b) => busy.push(b), (e) => errors.push(e), (code) => code === 'STALE_SESSION_REVISION');
    let release!: () => void;
    const first = guard.run(() => new Promise<void>((resolve) => (release = resolve)));
    expect(await guard.run(async () => {})).toBe(false);
    release();
    expect(await first).toBe(true);
    await guard.run(() => Promise.reject('STALE_SESSION_REVISION'));
    await guard.run(() => Promise.reject('PROTOTYPE_DEBUG_ONLY'));
    await guard.run(() => Promise.reject(new Error('refused')));
    expect(errors.filter((e) => e !== '')).toEqual(['STALE_SESSION_REVISION', 'GENERIC', 'GENERIC']);
    expect(busy).toEqual([true, false, true, false, true, false, true, false]);
  });
});

// A scripted back end: each request is logged, each reply comes from the script.
function scripted(replies: Record<string, (data: Record<string, unknown>) => unknown>, start: FastView | null = null) {
  const log: Array<[string, Record<string, unknown>]> = [];
  let current = start;
  const call = (kind: string) => async (action: string, data: Record<string, unknown>) => {
    log.push([`${kind}:${action}`, data]);
    const reply = replies[action];
    if (!reply) throw 'UNSCRIPTED';
    return reply(data);
  };
  const host: SessionHost = {
    fast: call('fast'),
    input: call('input'),
    current: () => current,
    adopt: (view) => (current = view),
    setSessions: () => {},
    intake: () => ({ raw_text: 'x' }),
    savedDraft: () => ({ method: 'PASTE' }),
  };
  return { host, log, actions: () => log.map(([name]) => name), view: () => current };
}

const pending = { id: 'e1', definition_id: 'PORT_HISTORY', definition_version: 2, permitted_hypothesis_ids: ['PORT_GROUP'] };

describe('session sequences', () => {
  it('recording a check with no session saves, starts, lists, then issues', async () => {
    const s = scripted({
      save: () => ({ id: 'b1' }),
      fast_start: (d) => ({ session_id: 's1', revision: 1, input_bundle_id: d.input_bundle_id }),
      fast_list: () => ({ sessions: [] }),
      fast_issue: () => ({ session_id: 's1', revision: 2, pending }),
    });
    await issueTest(s.host, { reason: '' });
    expect(s.actions()).toEqual(['input:save', 'fast:fast_start', 'fast:fast_list', 'fast:fast_issue']);
    expect(s.log[1][1].input_bundle_id).toBe('b1');
    expect(s.log[3][1]).toEqual({ session_id: 's1', expected_revision: 1, retry_confirmed: false, retry_reason: '' });
  });

  it('with a session only issues; with a pending test sends nothing', async () => {
    const s = scripted({ fast_issue: () => ({ session_id: 's1', revision: 3, pending }) }, { session_id: 's1', revision: 2 });
    await issueTest(s.host, { reason: ' again ' });
    expect(s.actions()).toEqual(['fast:fast_issue']);
    expect(s.log[0][1].retry_confirmed).toBe(true);
    expect(s.log[0][1].retry_reason).toBe(' again ');
    await issueTest(s.host, { reason: '' });
    expect(s.actions()).toHaveLength(1);
  });

  it('skip with no pending test issues first and skips with the issued revision', async () => {
    const s = scripted(
      { fast_issue: () => ({ session_id: 's1', revision: 7, pending }), fast_skip: () => ({ session_id: 's1', revision: 8 }) },
      { session_id: 's1', revision: 6 },
    );
    await skipTest(s.host, { reason: '' });
    expect(s.actions()).toEqual(['fast:fast_issue', 'fast:fast_skip']);
    expect(s.log[1][1]).toEqual({ session_id: 's1', expected_revision: 7 });
  });

  it.each([
    ['a running session stops', 'ACTIVE', 'fast_finish'],
    ['a suspended session resumes', 'SESSION_SUSPENDED', 'fast_resume'],
    ['a session under manual review resumes', 'MANUAL_REVIEW_REQUIRED', 'fast_resume'],
  ])('%s', async (_name, engine_state, action) => {
    const s = scripted({ [action]: () => ({ session_id: 's1', revision: 5 }) }, { session_id: 's1', revision: 4, engine_state });
    await finishOrResume(s.host);
    expect(s.log).toEqual([[`fast:${action}`, { session_id: 's1', expected_revision: 4 }]]);
  });

  it('submits the envelope of the pending test, and nothing without one', async () => {
    const s = scripted(
      { fast_submit: () => ({ session_id: 's1', revision: 9 }), fast_list: () => ({ sessions: [] }) },
      { session_id: 's1', revision: 8, pending },
    );
    const form = { ...freshForm(), observation: 'port clean', method: 'PRIOR_KNOWN_GOOD', knownGood: true, conditionRef: 'ref' };
    expect(await submitResult(s.host, form)).toBe(true);
    expect(s.log[0][1]).toEqual({
      session_id: 's1',
      expected_revision: 8,
      envelope: envelopeOf('s1', pending),
      observation: 'port clean',
      result: 'PRESENT',
      conditions_confirmed: false,
      method: 'PRIOR_KNOWN_GOOD',
      compatible: false,
      known_good_verified: true,
      condition_ref: 'ref',
    });
    expect(envelopeOf('s1', pending)).toEqual({
      session_id: 's1',
      test_execution_id: 'e1',
      test_definition_id: 'PORT_HISTORY',
      test_definition_version: 2,
      permitted_hypothesis_ids: ['PORT_GROUP'],
      reported_hypothesis_ids: ['PORT_GROUP'],
    });
    expect(await submitResult(s.host, form)).toBe(false);
    expect(s.actions()).toEqual(['fast:fast_submit', 'fast:fast_list']);
  });

  it('a failed start leaves no session and stops the sequence', async () => {
    const s = scripted({ save: () => ({ id: 'b1' }), fast_start: () => Promise.reject('DEVICE_INFORMATION_CONFLICT') });
    await expect(issueTest(s.host, { reason: '' })).rejects.toBe('DEVICE_INFORMATION_CONFLICT');
    expect(s.view()).toBeNull();
    expect(s.actions()).toEqual(['input:save', 'fast:fast_start']);
  });
});

describe('unsaved work', () => {
  const clean: DirtyInputs = {
    inputBusy: false,
    boardChanged: false,
    working: false,
    log: '',
    sessionId: '',
    form: freshForm(),
    feedback: { cause: '', action: '', outcome: '', recurrence: '' },
    feedbackNote: '',
    feedbackSaved: false,
    pending: false,
  };
  it.each([
    ['nothing typed', {}, false],
    ['log without a session', { log: 'x' }, true],
    ['log with a session', { log: 'x', sessionId: 's1' }, false],
    ['an observation', { form: { ...freshForm(), observation: 'o' } }, true],
    ['unsaved feedback field', { feedback: { ...clean.feedback, cause: 'c' } }, true],
    ['saved feedback', { feedbackNote: 'n', feedbackSaved: true }, false],
    ['board form changed', { boardChanged: true }, true],
    ['working', { working: true }, true],
    ['a pending test with a changed result', { pending: true, form: { ...freshForm(), result: 'ABSENT' } }, true],
    ['a changed result with nothing pending', { form: { ...freshForm(), result: 'ABSENT' } }, false],
  ])('%s', (_name, change, expected) => {
    expect(hasUnsavedWork({ ...clean, ...change })).toBe(expected);
  });
});

describe('expert panel records', () => {
  const proposal = (reported: unknown) => ({ kind: 'BOARD_PROPOSAL', note: JSON.stringify({ reason: 'X', reported }) });
  const session = { device_info: { model_identifier: 'iPhone12,1' }, snapshot: { intake: { revision: 'r2' } } };
  it.each([
    ['the last board proposal', [proposal({ model: 'a' }), { kind: 'REPAIR_FEEDBACK', note: '{}' }, proposal({ damage: 'b' })], { damage: 'b' }],
    ['a proposal without reported', [{ kind: 'BOARD_PROPOSAL', note: '{}' }], {}],
    ['a note that is not JSON', [{ kind: 'BOARD_PROPOSAL', note: '{oops' }], { model: 'iPhone12,1', revision: 'r2' }],
    ['no proposal', 'not a list', { model: 'iPhone12,1', revision: 'r2' }],
  ])('board form from %s', (_name, research_notes, expected) => {
    expect(boardFormFrom({ ...session, research_notes })).toEqual(expected);
  });

  it('writes the post-repair note in its fixed order, unverified and not for upload', () => {
    const feedback = { cause: '<b>x</b>', action: '', outcome: '', recurrence: '' };
    const text = postRepairNote({ session_id: 's1', device_info: { model_identifier: 'm' } }, feedback, 'note');
    expect(Object.keys(JSON.parse(text))).toEqual([
      'schema_version', 'model', 'dorer_session_ref', 'tests_session_ref', 'reported', 'note', 'verification', 'consent_to_upload',
    ]);
    expect(JSON.parse(text)).toMatchObject({ dorer_session_ref: 's1', tests_session_ref: 's1', verification: 'UNVERIFIED', consent_to_upload: false });
  });

  it('shows the evidence fields in order and leaves absent ones out', () => {
    const text = evidenceText({ history: [], parsed: { a: 1 }, audit: [], extra: 1 });
    expect(Object.keys(JSON.parse(text))).toEqual(['parsed', 'history', 'audit']);
  });

  it('enables saving feedback once a field or the note is filled', () => {
    const empty = { cause: '', action: '', outcome: '', recurrence: '' };
    expect(canSaveFeedback(empty, '  ')).toBe(false);
    expect(canSaveFeedback({ ...empty, outcome: 'ok' }, '')).toBe(true);
  });

  it('restores the intake of a reopened session and falls back on odd values', () => {
    const restored = restoredIntakeOf({
      source_text: 'log',
      snapshot: { intake: { symptom: 'NO_CHARGE', source_type: 'WEIRD', revision: 'r9', danger: true } },
      input_provenance: { bundle: { draft: { method: 'FILE', original_text: 'log' } } },
    });
    expect(restored).toMatchObject({ log: 'log', symptom: 'NO_CHARGE', source: 'RAW_DORER_LOG', revision: 'r9', danger: true });
    expect(restored.draft.method).toBe('FILE');
    expect(restoredIntakeOf({}).draft).toEqual(emptyDraft());
  });
});

describe('a cut report in the preview', () => {
  const cut: FastView = {
    parsed: { dorer_string: '', format: 'Unsupported' },
    missing: ['RAW_LOG_REQUIRED'],
    text_fragment: { dorer_string: 'Debugger message: WDT timeout\nMemory ID: 0x6', dorer_string_cut: true },
  };
  const whole: FastView = { parsed: { dorer_string: 'panic(cpu 0 caller 0x1): x\nmore' }, missing: [] };

  it.each([
    ['a whole report shows its own panic line', whole, { line: 'panic(cpu 0 caller 0x1): x', fromCutReport: false }],
    ['a cut report shows what the reader read, marked', cut, { line: 'Debugger message: WDT timeout', fromCutReport: true }],
    ['a text with no panic shows nothing', { parsed: { dorer_string: '' } }, { line: '', fromCutReport: false }],
  ])('%s', (_name, view, expected) => {
    expect(shownPanicLine(view)).toEqual(expected);
  });

  it('says why a cut report cannot start the flow, and leaves the other codes as they are', () => {
    expect(missingTextKey('RAW_LOG_REQUIRED', cut)).toBe('missing.RAW_LOG_CUT');
    expect(missingTextKey('RAW_LOG_REQUIRED', { ...cut, text_fragment: null })).toBe('missing.RAW_LOG_REQUIRED');
    expect(missingTextKey('MODEL_NOT_IN_LOG', cut)).toBe('missing.MODEL_NOT_IN_LOG');
  });
});
