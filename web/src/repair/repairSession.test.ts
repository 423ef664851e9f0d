import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  acceptPendingDorer,
  activeTries,
  addDorerToSession,
  addShownDorer,
  armSameDevice,
  contextAnswers,
  currentRepairSession,
  isAwaitingSameDevice,
  isSeveralReportsShown,
  liveRepairContext,
  patchLastTry,
  recordContextAnswer,
  recordTry,
  resetRepairSession,
  restartProcedure,
  setLiveRepairContext,
  setSessionHazard,
  setSeveralReportsShown,
  subscribeLiveRepairContext,
  subscribeRepairSession,
  undoLastTry,
  type SessionDorer,
} from './repairSession';

const panic = (key: string, extra: Partial<SessionDorer> = {}): SessionDorer => ({
  key,
  title: `title ${key}`,
  value: null,
  model: 'iPhone14,5',
  board: 'D17',
  at: 1,
  incidentAt: null,
  ...extra,
});

let calls = 0;
let unsubscribe = () => {};
beforeEach(() => {
  resetRepairSession();
  calls = 0;
  unsubscribe = subscribeRepairSession(() => {
    calls += 1;
  });
});
afterEach(() => {
  unsubscribe();
  vi.useRealTimers();
});

describe('addDorerToSession', () => {
  it('refuses a panic without a key and changes nothing', () => {
    for (const p of [null, undefined, panic(''), { title: 'x' } as unknown as SessionDorer]) {
      expect(addDorerToSession(p).status).toBe('IGNORED_INVALID');
    }
    expect(currentRepairSession()).toBe(null);
    expect(calls).toBe(0);
  });

  it('answers FIRST again for the same panic, quietly', () => {
    const first = addDorerToSession(panic('k1'));
    expect(first.status).toBe('FIRST');
    expect(first.session?.id).toMatch(/^RS-[0-9a-z]+-\d+$/);
    expect(addDorerToSession(panic('k1'))).toEqual({ status: 'FIRST', session: first.session });
    expect(calls).toBe(1);
  });

  it('starts a new session for a different panic unless the same device is awaited', () => {
    addDorerToSession(panic('k1'));
    recordTry('g', 'label', 'NORMAL');
    const second = addDorerToSession(panic('k2', { model: 'iPhone12,1' }));
    expect(second.status).toBe('FIRST');
    expect(second.session?.panics.map((p) => p.key)).toEqual(['k2']);
    expect(second.session?.tries).toEqual([]);
  });

  it('compares a panic of the same device with the session', () => {
    addDorerToSession(panic('k1', { title: 'SMC', value: '0x20' }));
    armSameDevice();
    expect(isAwaitingSameDevice()).toBe(true);
    const same = addDorerToSession(panic('k2', { title: 'SMC', value: '0x20' }));
    expect(same).toMatchObject({ status: 'SAME_SIGNATURE', previous: { key: 'k1' } });
    expect(isAwaitingSameDevice()).toBe(false);
    armSameDevice();
    const changed = addDorerToSession(panic('k3', { title: 'SMC', value: '0x40' }));
    expect(changed).toMatchObject({ status: 'CHANGED', previous: { key: 'k2' } });
    expect(changed.session?.panics.map((p) => p.key)).toEqual(['k1', 'k2', 'k3']);
    // Shown again later, the latest panic keeps the answer it had.
    expect(addDorerToSession(panic('k3'))).toMatchObject({ status: 'CHANGED', previous: { key: 'k2' } });
  });

  it('answers a repeated panic of the same device as a duplicate and adds nothing', () => {
    addDorerToSession(panic('k1'));
    armSameDevice();
    addDorerToSession(panic('k2'));
    armSameDevice();
    expect(addDorerToSession(panic('k2'))).toMatchObject({ status: 'DUPLICATE_LOG', previous: { key: 'k2' } });
    expect(isAwaitingSameDevice()).toBe(false);
    armSameDevice();
    expect(addDorerToSession(panic('k1'))).toMatchObject({ status: 'DUPLICATE_LOG', previous: { key: 'k2' } });
    expect(currentRepairSession()?.panics).toHaveLength(2);
  });

  it('keeps an older report out of the session, and compares reports without times by title', () => {
    addDorerToSession(panic('k1', { incidentAt: 2000 }));
    armSameDevice();
    expect(addDorerToSession(panic('k0', { incidentAt: 1000 }))).toMatchObject({ status: 'OLDER_LOG', previous: { key: 'k1' } });
    expect(currentRepairSession()?.panics).toHaveLength(1);
    armSameDevice();
    expect(addDorerToSession(panic('k2', { incidentAt: null, title: 'title k1' })).status).toBe('SAME_SIGNATURE');
  });

  it('takes a report with the same incident time as the latest as a new panic, not an older one', () => {
    addDorerToSession(panic('k1', { incidentAt: 2000 }));
    armSameDevice();
    expect(addDorerToSession(panic('k2', { incidentAt: 2000 }))).toMatchObject({ status: 'CHANGED', previous: { key: 'k1' } });
    expect(currentRepairSession()?.panics.map((p) => p.key)).toEqual(['k1', 'k2']);
  });

  // Only the awaited device is compared: any other report starts a new repair, also one the
  // session holds or found older. The answer names the repair it ended.
  it('starts a new repair for any report but the latest while no device is awaited, naming the repair it ended', () => {
    addDorerToSession(panic('k1', { incidentAt: 2000 }));
    recordTry('charging', 'Cụm cáp chân sạc', 'NORMAL');
    armSameDevice();
    expect(addDorerToSession(panic('k0', { incidentAt: 1000 })).status).toBe('OLDER_LOG');
    armSameDevice();
    expect(addDorerToSession(panic('k2', { incidentAt: 3000 })).status).toBe('CHANGED');
    const repair = currentRepairSession();
    expect(addDorerToSession(panic('k2', { incidentAt: 3000 }))).toEqual({ status: 'CHANGED', session: repair, previous: repair?.panics[0] });
    for (const [key, ended] of [
      ['k0', repair],
      ['k1', 'the k0 repair'],
    ] as const) {
      const before = currentRepairSession();
      const answer = addDorerToSession(panic(key));
      expect(answer.status).toBe('FIRST');
      expect(answer.session?.panics.map((p) => p.key)).toEqual([key]);
      expect(answer.session?.tries).toEqual([]);
      expect(answer.replaced).toBe(before);
      if (ended === repair) expect(answer.replaced).toMatchObject({ id: repair?.id, panics: [{ key: 'k1' }, { key: 'k2' }], tries: [{ result: 'NORMAL' }] });
    }
    resetRepairSession();
    expect(addDorerToSession(panic('k1')).replaced).toBeUndefined();
  });

  it('holds a panic of another model or board until the technician accepts it', () => {
    const first = addDorerToSession(panic('k1', { board: 'D17' }));
    armSameDevice();
    expect(addDorerToSession(panic('k2', { board: 'd17', model: null, title: 'title k1' })).status).toBe('SAME_SIGNATURE');
    armSameDevice();
    const conflict = addDorerToSession(panic('k3', { model: 'iPhone14,2' }));
    expect(conflict).toMatchObject({ status: 'MODEL_CONFLICT', pending: { key: 'k3' } });
    expect(isAwaitingSameDevice()).toBe(true);
    expect(addDorerToSession(panic('k3'))).toMatchObject({ status: 'MODEL_CONFLICT', pending: { key: 'k3' } });
    const board = addDorerToSession(panic('k4', { board: 'D52' }));
    expect(board).toMatchObject({ status: 'MODEL_CONFLICT', pending: { key: 'k4' } });
    const counter = Number(first.session?.id.split('-')[2]);
    const accepted = acceptPendingDorer();
    expect(accepted.status).toBe('FIRST');
    expect(accepted.replaced).toBeUndefined();
    expect(accepted.session?.id.endsWith(`-${counter + 1}`)).toBe(true);
    expect(accepted.session?.panics.map((p) => p.key)).toEqual(['k4']);
    calls = 0;
    expect(acceptPendingDorer()).toMatchObject({ status: 'IGNORED_INVALID' });
    expect(calls).toBe(0);
  });

  it('ignores armSameDevice without a session', () => {
    armSameDevice();
    expect(isAwaitingSameDevice()).toBe(false);
    expect(calls).toBe(0);
  });
});

describe('addShownDorer', () => {
  it('answers a report drawn again as when it was first shown, so that drawing it again never ends the repair', () => {
    addShownDorer(panic('k1', { incidentAt: 2000 }));
    recordTry('charging', 'Cụm cáp chân sạc', 'NORMAL');
    const repair = currentRepairSession();
    armSameDevice();
    // An older report, then the same report once more (a second analysis, a page change).
    for (let drawn = 0; drawn < 2; drawn += 1) {
      expect(addShownDorer(panic('k0', { incidentAt: 1000 }))).toMatchObject({ status: 'OLDER_LOG', previous: { key: 'k1' } });
      expect(currentRepairSession()?.id).toBe(repair?.id);
      expect(activeTries()).toHaveLength(1);
    }
    armSameDevice();
    for (let drawn = 0; drawn < 2; drawn += 1) expect(addShownDorer(panic('k1', { incidentAt: 2000 })).status).toBe('DUPLICATE_LOG');
    // A report shown anew is classified anew; the notice of the ended repair stays with it.
    const started = addShownDorer(panic('k2'));
    expect(started).toMatchObject({ status: 'FIRST', replaced: { id: repair?.id } });
    recordTry('g', 'label', 'NORMAL');
    expect(addShownDorer(panic('k2'))).toEqual({ ...started, session: currentRepairSession() });
    // Arming, a reset or an accepted conflict changes what the report is compared with.
    armSameDevice();
    expect(addShownDorer(panic('k2')).status).toBe('DUPLICATE_LOG');
    resetRepairSession();
    expect(addShownDorer(panic('k2'))).toEqual({ status: 'FIRST', session: currentRepairSession() });
    armSameDevice();
    expect(addShownDorer(panic('k3', { model: 'iPhone14,2' })).status).toBe('MODEL_CONFLICT');
    acceptPendingDorer();
    expect(addShownDorer(panic('k3', { model: 'iPhone14,2' }))).toEqual({ status: 'FIRST', session: currentRepairSession() });
    expect(addShownDorer(null).status).toBe('IGNORED_INVALID');
  });
});

describe('tries and answers', () => {
  it('records, patches, undoes and restarts tries against the latest panic', () => {
    vi.useFakeTimers({ now: 5000 });
    addDorerToSession(panic('k1'));
    recordTry('g1', 'Cáp sạc', 'NORMAL', { actionId: 'g1:inspect', kind: 'inspect', group: 'other' } as never);
    armSameDevice();
    addDorerToSession(panic('k2'));
    recordTry('g1', 'Cáp sạc', 'STILL_FAILING', { actionId: 'g1:swap', kind: 'swap_known_good' });
    patchLastTry({ quality: 'VERIFIED_GOOD', dorerKey: 'forged' });
    recordTry('g2', 'Pin', 'SKIPPED');
    expect(activeTries()).toEqual([
      { group: 'g1', label: 'Cáp sạc', result: 'NORMAL', dorerKey: 'k1', at: 5000, actionId: 'g1:inspect', kind: 'inspect' },
      { group: 'g1', label: 'Cáp sạc', result: 'STILL_FAILING', dorerKey: 'k2', at: 5000, actionId: 'g1:swap', kind: 'swap_known_good', quality: 'VERIFIED_GOOD' },
      { group: 'g2', label: 'Pin', result: 'SKIPPED', dorerKey: 'k2', at: 5000 },
    ]);
    undoLastTry();
    expect(activeTries().map((t) => t.result)).toEqual(['NORMAL', 'STILL_FAILING']);
    expect(currentRepairSession()?.tries[2].voidedAt).toBe(5000);
    restartProcedure();
    expect(activeTries().map((t) => t.dorerKey)).toEqual(['k1']);
  });

  it('keeps the newest answer per key and the hazard flag with the session', () => {
    recordContextAnswer('history', 'NONE');
    expect(contextAnswers()).toEqual({});
    addDorerToSession(panic('k1'));
    recordContextAnswer('history', 'NONE');
    recordContextAnswer('trigger', 'USE');
    recordContextAnswer('history', 'BACK');
    recordContextAnswer('__proto__', 'x');
    expect(contextAnswers()).toEqual({ history: 'BACK', trigger: 'USE', ['__proto__']: 'x' });
    setSessionHazard(true);
    expect(currentRepairSession()?.hazard).toBe(true);
    resetRepairSession();
    expect(currentRepairSession()).toBe(null);
    expect(activeTries()).toEqual([]);
  });

  it('replaces the session on every change, so a holder of the old one sees what it had', () => {
    const before = addDorerToSession(panic('k1')).session;
    recordTry('g', 'l', 'NORMAL');
    expect(currentRepairSession()).not.toBe(before);
    expect(before?.tries).toEqual([]);
  });
});

describe('listeners', () => {
  it('are called in order, once each, past one that throws', () => {
    const order: string[] = [];
    const a = () => order.push('a');
    const offA = subscribeRepairSession(a);
    subscribeRepairSession(a);
    const offB = subscribeRepairSession(() => {
      throw new Error('view failed');
    });
    const offC = subscribeRepairSession(() => order.push('c'));
    addDorerToSession(panic('k1'));
    expect(order).toEqual(['a', 'c']);
    offA();
    offB();
    offC();
    addDorerToSession(panic('k2'));
    expect(order).toEqual(['a', 'c']);
  });

  it('of the live context hear every publication', () => {
    const seen: unknown[] = [];
    const off = subscribeLiveRepairContext((context) => seen.push(context?.pkey ?? null));
    subscribeLiveRepairContext(() => {
      throw new Error('x');
    });
    setLiveRepairContext({ pkey: 'k1', model: null });
    setLiveRepairContext('junk' as never);
    expect(liveRepairContext()).toBe(null);
    expect(seen).toEqual(['k1', null]);
    off();
  });
});

describe('a reading of several reports', () => {
  it('is what the quick fix follows until another reading or another phone, and leaves the session as it was', () => {
    addDorerToSession(panic('k1'));
    setLiveRepairContext({ pkey: 'k1', model: null });
    const heard: boolean[] = [];
    const off = subscribeLiveRepairContext(() => heard.push(isSeveralReportsShown()));
    setSeveralReportsShown(true);
    setSeveralReportsShown(true);
    expect(isSeveralReportsShown()).toBe(true);
    // The session and its latest panic's context stand, for the next reading of one report.
    expect(currentRepairSession()?.panics.map((p) => p.key)).toEqual(['k1']);
    expect(liveRepairContext()?.pkey).toBe('k1');
    setSeveralReportsShown(false);
    expect(heard).toEqual([true, false]);
    setSeveralReportsShown(true);
    resetRepairSession();
    expect(isSeveralReportsShown()).toBe(false);
    off();
  });
});
