import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CaseCardRunner, caseMemoByDorerKey, panicWordsOf, saveOutcome, type CaseInputs, type CaseView, type SyncDeps } from './caseCard';
import { currentCasePreConsent, currentSyncCaseId, type SyncStatus } from './caseSyncClient';
import { reply, type ReplyName } from '../knowledge/fixtures/replies';
import { matchDorerLocally } from '../knowledge/localMatching';
import { buildTechnicianPlan } from '../repair/technicianPlan';

const ON: SyncStatus = { enabled: true, configured: true, scopes: ['DIAG', 'OUTCOME'] };
const OFF: SyncStatus = { enabled: true, configured: true, scopes: [] };

interface Call {
  action: string;
  data: Record<string, unknown>;
}

// A back end that answers each action by the script, and a status that tests can change.
function scripted(script: Partial<Record<string, (data: Record<string, unknown>) => unknown>> = {}) {
  const calls: Call[] = [];
  const state = { status: ON as SyncStatus | null, ids: 0 };
  const deps: SyncDeps = {
    syncAction: async <T,>(action: string, data: Record<string, unknown> = {}) => {
      calls.push({ action, data });
      const answer = script[action];
      if (answer) return (await answer(data)) as T;
      if (action === 'enqueue') return { queued: (data.events as unknown[]).length, duplicate: 0, refused: [] } as T;
      if (action === 'journal_put') return { seen_before: false } as T;
      return {} as T;
    },
    refreshSyncStatus: async () => state.status,
    digest: async (text: string) => text.length.toString(16).padStart(64, '0'),
    newId: () => `00000000-0000-4000-8000-${String(++state.ids).padStart(12, '0')}`,
    now: () => 1,
    warn: () => {},
  };
  const events = () => calls.filter((c) => c.action === 'enqueue').flatMap((c) => c.data.events as Record<string, any>[]);
  return { calls, state, deps, events };
}

let text = 0;
const report = (extra: Record<string, unknown> = {}): Record<string, unknown> => ({
  dorer_string: `SMC PANIC - ASSERT report ${++text}`,
  device_info: { model_identifier: 'iPhone14,5' },
  recognition: { primary_family: 'SMC', matches: [{ signature_id: 'SIG-1', family: 'SMC' }] },
  ...extra,
});
const inputs = (parsed: unknown, extra: Partial<CaseInputs> = {}): CaseInputs => ({
  parsed,
  plan: { cards: [{ label: 'Pin' }], groupGuidance: [] },
  matches: [{ id: 'VKR-CASE-001' }],
  resolution: { identifier: 'iPhone14,5', source: 'PARSED' },
  technicianModel: null,
  ...extra,
});

const flush = async () => {
  for (let i = 0; i < 40; i += 1) await Promise.resolve();
};
async function settle(ms = 1500) {
  await vi.advanceTimersByTimeAsync(ms);
  await flush();
}

beforeEach(() => {
  vi.useFakeTimers();
  caseMemoByDorerKey.clear();
});
afterEach(() => vi.useRealTimers());

describe('the case card run', () => {
  it('records, queues one CASE event without a panic text, then marks the case queued', async () => {
    const b = scripted();
    const views: CaseView[] = [];
    const runner = new CaseCardRunner((v) => views.push(v), b.deps);
    runner.update(inputs(report()), ON);
    await settle();
    expect(b.calls.map((c) => c.action)).toEqual(['journal_put', 'enqueue', 'journal_put']);
    expect(b.calls[0].data.data).not.toHaveProperty('pre_consent');
    expect(b.calls[0].data.data).toMatchObject({ model: 'iPhone14,5', family: 'SMC', state: 'CARD', sig_key: 'iPhone14,5|SIG-1', components: ['Pin'] });
    expect((b.calls[0].data.data as Record<string, unknown>).panic_words).toMatch(/^SMC PANIC - ASSERT report \d+$/);
    const [event] = b.events();
    expect(event).toMatchObject({ type: 'CASE', case_id: views.at(-1)!.caseId, payload: { text_policy: 'NONE', text_reason: 'NEW_SIGNATURE' } });
    expect(event.payload.dorer_sha256).toMatch(/^[0-9a-f]{64}$/);
    expect(b.calls[2].data).toEqual({ case_id: views.at(-1)!.caseId, data: { case_queued: true } });
    expect([currentSyncCaseId, currentCasePreConsent]).toEqual([views.at(-1)!.caseId, false]);
  });

  it.each([
    ['the first text reason', { device_info: {} }, {}, { text_reason: 'UNKNOWN_MODEL' }],
    ['none when seen before', {}, { seen_before: true }, {}],
  ])('CASE payload: %s', async (_name, extra, reply, expected) => {
    const b = scripted({ journal_put: (data) => ('case_queued' in (data.data as object) ? {} : reply) });
    const runner = new CaseCardRunner(() => {}, b.deps);
    runner.update(inputs(report(extra), { resolution: {} }), ON);
    await settle();
    const payload = b.events()[0].payload;
    expect(payload.text_reason).toBe((expected as { text_reason?: string }).text_reason);
  });

  it('keeps a case first shown without diagnosis consent from ever being queued', async () => {
    const b = scripted();
    b.state.status = OFF;
    const parsed = report();
    const views: CaseView[] = [];
    const first = new CaseCardRunner((v) => views.push(v), b.deps);
    first.update(inputs(parsed), OFF);
    await settle();
    expect(b.calls.map((c) => c.action)).toEqual(['journal_put']);
    expect(b.calls[0].data.data).toMatchObject({ pre_consent: true });
    expect(views.at(-1)!.preConsent).toBe(true);
    b.state.status = ON;
    const again = new CaseCardRunner(() => {}, b.deps);
    again.update(inputs(parsed), ON);
    await settle();
    expect(b.events()).toEqual([]);
    expect(currentCasePreConsent).toBe(true);
  });

  it('follows a duplicate reply of the journal: its case id, queued or pre-consent state', async () => {
    const b = scripted({ journal_put: () => ({ existing_case_id: 'older-case', case_queued: true, seen_before: true }) });
    const views: CaseView[] = [];
    new CaseCardRunner((v) => views.push(v), b.deps).update(inputs(report()), ON);
    await settle();
    expect(views.at(-1)).toEqual({ caseId: 'older-case', preConsent: false });
    expect(b.events().filter((e) => e.type === 'CASE')).toEqual([]);
    const p = scripted({ journal_put: () => ({ existing_case_id: 'older-pre', pre_consent: true }) });
    new CaseCardRunner(() => {}, p.deps).update(inputs(report()), ON);
    await settle();
    expect(p.events()).toEqual([]);
    expect(currentCasePreConsent).toBe(true);
  });

  it('after the CASE event, queues one ACTION event per newly chosen model', async () => {
    const b = scripted();
    const parsed = report({ device_info: {} });
    const runner = new CaseCardRunner(() => {}, b.deps);
    runner.update(inputs(parsed, { resolution: {} }), ON);
    await settle();
    for (const model of ['iPhone14,2', 'iPhone14,2', null]) {
      runner.update(inputs(parsed, { resolution: model ? { identifier: model, source: 'TECHNICIAN_SUPPLIED' } : {}, technicianModel: model }), ON);
      await settle();
    }
    const types = b.events().map((e) => [e.type, e.payload.step ?? null, e.payload.group ?? null, e.payload.result ?? null]);
    expect(types).toEqual([
      ['CASE', null, null, null],
      ['ACTION', 'MODEL_SELECTED iPhone14,2', 'MODEL', 'NOT_CHECKED'],
    ]);
  });

  it('leaves a case refused with QUEUE_FULL unqueued; the next reset builds a new event', async () => {
    let full = true;
    const b = scripted({ enqueue: (data) => (full ? { queued: 0, duplicate: 0, refused: [{ event_id: (data.events as any[])[0].event_id, reason: 'QUEUE_FULL' }] } : { queued: 1 }) });
    const parsed = report();
    const runner = new CaseCardRunner(() => {}, b.deps);
    runner.update(inputs(parsed), ON);
    await settle();
    expect(b.calls.filter((c) => c.action === 'journal_put')).toHaveLength(1);
    full = false;
    runner.update(inputs(parsed), { ...ON, scopes: ['DIAG'] });
    await settle();
    const [first, second] = b.events();
    expect(second.type).toBe('CASE');
    expect(second.event_id).not.toBe(first.event_id);
    expect(b.calls.at(-1)!.data).toMatchObject({ data: { case_queued: true } });
  });

  it('starts one run for three model changes within 1,500 ms, 1,500 ms after the last', async () => {
    const b = scripted();
    const parsed = report();
    const runner = new CaseCardRunner(() => {}, b.deps);
    for (const model of ['iPhone14,2', 'iPhone14,3', 'iPhone14,4']) {
      runner.update(inputs(parsed, { resolution: { identifier: model } }), ON);
      await vi.advanceTimersByTimeAsync(400);
    }
    await vi.advanceTimersByTimeAsync(1000);
    await flush();
    expect(b.calls).toEqual([]);
    await settle(100);
    expect(b.calls.filter((c) => c.action === 'journal_put')).toHaveLength(2);
    expect(b.events()).toHaveLength(1);
    expect(b.calls[0].data.data).toMatchObject({ model: 'iPhone14,4' });
  });

  const records = (b: ReturnType<typeof scripted>) =>
    b.calls.filter((c) => c.action === 'journal_put' && 'dorer_key' in (c.data.data as object)).map((c) => c.data.data as Record<string, unknown>);

  it('drops the waiting run of a report replaced or left within 1,500 ms; a run already started records its own inputs', async () => {
    const b = scripted();
    const runner = new CaseCardRunner(() => {}, b.deps);
    runner.update(inputs(report()), ON);
    await settle(500);
    runner.update(inputs(report({ device_info: { model_identifier: 'iPhone12,1' } }), { resolution: {} }), ON);
    await settle(500);
    runner.dispose();
    await settle(5000);
    expect(b.calls).toEqual([]);

    // The second status refresh of a run waits here until released: the run has started.
    let release: () => void = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    let refreshes = 0;
    const deps: SyncDeps = { ...b.deps, refreshSyncStatus: async () => ((refreshes += 1) === 2 && (await held), b.state.status) };
    const card = new CaseCardRunner(() => {}, deps);
    const started = report();
    const after = report({ device_info: { model_identifier: 'iPhone12,1' } });
    card.update(inputs(started), ON);
    await settle();
    card.update(inputs(after, { resolution: {} }), ON);
    release();
    await settle(0);
    expect(records(b)).toMatchObject([{ model: 'iPhone14,5', panic_words: started.dorer_string }]);
    await settle();
    expect(records(b)).toMatchObject([
      { model: 'iPhone14,5', panic_words: started.dorer_string },
      { model: 'iPhone12,1', panic_words: after.dorer_string },
    ]);
  });

  // The same report read again before its run: the model found, the plan's cards built.
  it.each([
    ['on the same card, the model read', false, false],
    ['on the same card, the same model with the plan built', true, false],
    ['on a new card after the first went away', false, true],
  ])('records the better reading of a report shown again before its run: %s', async (_name, modelKnown, newCard) => {
    const b = scripted();
    const text = report().dorer_string;
    const better = report({ dorer_string: text });
    const worse = modelKnown ? better : { dorer_string: text };
    const first = new CaseCardRunner(() => {}, b.deps);
    first.update(inputs(worse, { plan: { cards: [], groupGuidance: [] }, resolution: modelKnown ? { identifier: 'iPhone14,5' } : {} }), ON);
    await settle(500);
    let card = first;
    if (newCard) {
      first.dispose();
      card = new CaseCardRunner(() => {}, b.deps);
    }
    card.update(inputs(better), ON);
    await settle(5000);
    expect(records(b)).toMatchObject([{ model: 'iPhone14,5', state: 'CARD', components: ['Pin'] }]);
    expect(b.events().map((e) => [e.type, e.payload.model, e.payload.state])).toEqual([['CASE', 'iPhone14,5', 'CARD']]);
  });

  it('drops the waiting run of a case when sync goes off before it', async () => {
    const b = scripted();
    const runner = new CaseCardRunner(() => {}, b.deps);
    const parsed = report();
    runner.update(inputs(parsed), ON);
    await settle(500);
    runner.update(inputs(parsed), null);
    await settle(5000);
    expect(b.calls).toEqual([]);
  });

  it('serialises overlapping runs of one case, so it never queues two CASE events', async () => {
    let release: () => void = () => {};
    const slow = new Promise<void>((resolve) => (release = resolve));
    let puts = 0;
    const b = scripted({ journal_put: async () => (++puts === 1 ? (await slow, { seen_before: false }) : { seen_before: true }) });
    const parsed = report();
    const runner = new CaseCardRunner(() => {}, b.deps);
    runner.update(inputs(parsed), ON);
    await settle();
    runner.update(inputs(parsed), { ...ON, scopes: ['DIAG'] });
    await settle();
    release();
    await settle(10);
    expect(b.events().filter((e) => e.type === 'CASE')).toHaveLength(1);
  });

  it('shows nothing and sends nothing for a blank panic text or without an enabled status', async () => {
    const b = scripted();
    const views: CaseView[] = [];
    const runner = new CaseCardRunner((v) => views.push(v), b.deps);
    runner.update(inputs(report({ dorer_string: '  ' })), ON);
    runner.update(inputs(report()), null);
    await settle();
    expect(views).toEqual([
      { caseId: null, preConsent: false },
      { caseId: null, preConsent: false },
    ]);
    expect(b.calls).toEqual([]);
  });
});

// Real replies to texts of two phones' reports, pasted and photographed: the reply still
// carries what it read of the first report (its model, family and, pasted, its panic text).
describe('a text of several reports', () => {
  const caseInputsOf = (name: ReplyName): CaseInputs => {
    const { effective, matches, resolution } = matchDorerLocally(reply(name));
    return { parsed: effective, plan: buildTechnicianPlan(effective, matches, true), matches, resolution, technicianModel: null };
  };

  it.each(['several-phones-chat', 'several-phones', 'several-files-tg0b-mic1-12-1.ocr'] as const)(
    '%s is no case: after a report of one phone, the card shows none and records and queues nothing of it',
    async (name) => {
      const b = scripted();
      const views: CaseView[] = [];
      const runner = new CaseCardRunner((v) => views.push(v), b.deps);
      runner.update(caseInputsOf('smc-d73'), ON);
      await settle();
      // The report of one phone is its case, as ever.
      expect(b.calls.map((c) => c.action)).toEqual(['journal_put', 'enqueue', 'journal_put']);
      expect(b.calls[0].data.data).toMatchObject({ model: 'iPhone15,2', family: 'SMC' });
      const single = views.at(-1)!.caseId;
      runner.update(caseInputsOf(name), ON);
      await settle();
      expect(views.at(-1)).toEqual({ caseId: null, preConsent: false });
      expect(b.calls).toHaveLength(3);
      expect(await runner.recorded()).toBeNull();
      // What the quick fix queues later still belongs to the case last shown.
      expect(currentSyncCaseId).toBe(single);
    },
  );
});

describe('saving an outcome', () => {
  const context = { caseId: 'case-1', preConsent: false, status: ON };
  // The message as the English page says it.
  const inEnglish = ({ ok, text }: { ok: boolean; text: { en: string } }) => ({ ok, text: text.en });

  it('journals the outcome without revision, then queues it with the journal revision', async () => {
    const b = scripted({ journal_outcome: () => ({ revision: 2 }) });
    const result = await saveOutcome({ status: 'FIXED', component: 'Pin', still_restart: 'NO' }, context, b.deps);
    expect(b.calls[0]).toEqual({ action: 'journal_outcome', data: { case_id: 'case-1', outcome: { status: 'FIXED', still_restart: 'NO', component: 'Pin' } } });
    expect(b.events()[0]).toMatchObject({ type: 'OUTCOME', case_id: 'case-1', payload: { revision: 2, status: 'FIXED' } });
    expect(inEnglish(result.message)).toEqual({ ok: true, text: 'Saved. It will be sent in the background when online. Thank you!' });
  });

  it.each([
    ['no status', { status: '' }, {}, { ok: false, text: 'Choose a result first.' }, false, 0],
    ['an identifier left after redaction', { status: 'FIXED', method: 'x@y.com490154203237518' }, {}, { ok: false, text: 'Remove customer identifiers (IMEI, serial, phone, e-mail) from the text.' }, false, 0],
    ['a bad choice', { status: 'FIXED', observed: 'WEEK' }, {}, { ok: false, text: 'BAD_OBSERVED' }, false, 0],
    ['the journal refuses', { status: 'FIXED' }, { journal_outcome: () => Promise.reject('JOURNAL_NOT_FOUND') }, { ok: false, text: 'Could not save: JOURNAL_NOT_FOUND' }, false, 1],
    ['a full queue', { status: 'FIXED' }, { enqueue: () => ({ queued: 0, refused: [{ reason: 'QUEUE_FULL' }] }) }, { ok: false, text: 'Saved on this PC. The send queue is full — open Settings → Data & sync.' }, true, 2],
    ['the queue refuses the event otherwise', { status: 'FIXED' }, { enqueue: () => ({ queued: 0, refused: [{ reason: 'NO_CONSENT_OUTCOME' }] }) }, { ok: true, text: 'Saved on this PC only (repair-result sharing is off).' }, true, 2],
    ['enqueue rejects after the journal kept it', { status: 'FIXED' }, { enqueue: () => Promise.reject('SYNC_STORAGE') }, { ok: false, text: 'Saved on this PC; sending failed: SYNC_STORAGE' }, true, 2],
  ])('%s', async (_name, values, script, message, saved, calls) => {
    const b = scripted(script as never);
    const result = await saveOutcome(values, context, b.deps);
    expect(inEnglish(result.message)).toEqual(message);
    expect(result.saved !== null).toBe(saved);
    expect(b.calls).toHaveLength(calls);
  });

  it('saved before the card recorded its case, waits for that record, under the case the journal names', async () => {
    // The journal holds an older case of the same report; its row is what the outcome joins.
    const b = scripted({ journal_put: () => ({ existing_case_id: 'older-case', seen_before: true, case_queued: true }) });
    const views: CaseView[] = [];
    const runner = new CaseCardRunner((v) => views.push(v), b.deps);
    runner.update(inputs(report()), ON);
    await flush();
    expect(b.calls.map((c) => c.action)).toEqual([]);
    const shown = views.at(-1)!.caseId!;
    const result = await saveOutcome({ status: 'FIXED' }, { ...context, caseId: shown, recorded: () => runner.recorded() }, b.deps);
    const actions = b.calls.map((c) => c.action);
    expect(actions[0]).toBe('journal_put');
    const outcome = b.calls.find((c) => c.action === 'journal_outcome');
    expect(outcome?.data.case_id).toBe('older-case');
    expect(b.events().find((e) => e.type === 'OUTCOME')).toMatchObject({ case_id: 'older-case' });
    expect(result.message.ok).toBe(true);
    // The timer that would have started the run no longer does.
    await settle();
    expect(b.calls.filter((c) => c.action === 'journal_put')).toHaveLength(1);
  });

  it('keeps a pre-consent case on the PC and says why, in Vietnamese too', async () => {
    const b = scripted();
    const result = await saveOutcome({ status: 'NOT_FIXED' }, { ...context, preConsent: true }, b.deps);
    expect(b.events()).toEqual([]);
    expect(result.message.text).toEqual({
      en: 'Saved on this PC only (this case was diagnosed before sharing was turned on, so it is never sent).',
      vi: 'Đã lưu trên máy này (ca này chẩn đoán trước khi bật chia sẻ nên không gửi).',
    });
  });
});

describe('the first words of a panic for the journal', () => {
  it.each([
    ['panic(cpu 0 caller 0xfffffff028c5c6c0): initproc exited -- exit reason namespace 2 subcode 0x4', 'initproc exited'],
    ['SMC PANIC - ASSERT report', 'SMC PANIC - ASSERT report'],
    ['panic(cpu 0 caller 0x1): user a@b.com left a mark', null],
    ['  ', null],
    // A longer panic line gives exactly its first 60 characters.
    [
      'panic(cpu 0 caller 0x1): thermal monitor saw the battery temperature rising beyond its limits while charging',
      'thermal monitor saw the battery temperature rising beyond it',
    ],
  ])('%s', (text, words) => {
    expect(panicWordsOf({ dorer_string: text })).toBe(words);
  });
});
