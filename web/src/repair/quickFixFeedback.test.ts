import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { openModelPicker, takeModelPickerRequest } from '../reading/modelPickerRequest';
import { pressAnswer, pressOutcome, startNewDevice, startSameDeviceDorer } from './quickFixActions';
import { buildQuickFixFeedback, tryHistoryLine } from './quickFixFeedback';
import { quickFixPlanFor, type RepairPlan } from './quickFixPlanner';
import {
  addDorerToSession,
  currentRepairSession,
  isAwaitingSameDevice,
  liveRepairContext,
  resetRepairSession,
  setLiveRepairContext,
  setSessionHazard,
  undoLastTry,
  type LiveRepairContext,
  type SessionTry,
} from './repairSession';

const PANIC = 'panic(cpu 0 caller 0xfffffff0): SMC PANIC - ASSERT 2026-01-02 10:11:12';
const CARD = { group: 'charging_port_flex', label: 'Cụm cáp chân sạc', part: 'charging_port_flex' };

const events: [string, unknown][] = [];
const fakeWindow = {
  dispatchEvent: (event: Event) => {
    events.push([event.type, (event as CustomEvent).detail]);
    return true;
  },
  addEventListener: () => {},
  removeEventListener: () => {},
};

function open(text = PANIC): LiveRepairContext {
  const key = `key of ${text}`;
  addDorerToSession({ key, title: 'LỖI GIAO TIẾP CẢM BIẾN', value: '0x20', model: 'iPhone12,1', board: 'n104', at: 1, incidentAt: null });
  const context: LiveRepairContext = {
    pkey: key,
    model: 'iPhone12,1',
    board: 'n104',
    ios: '17.2',
    dorerText: text,
    cards: [CARD],
    groupGuidance: [],
    alert: { state: 'SPECIFIC', title: 'LỖI GIAO TIẾP CẢM BIẾN', value: '0x20', facts: [], summary: 's' },
  };
  setLiveRepairContext(context);
  return context;
}

const plan = (): RepairPlan => quickFixPlanFor(liveRepairContext()).plan;
function press(label: string): void {
  const p = plan();
  if (p.question) {
    const answer = [...p.question.outcomes, ...(p.question.skip ? [p.question.skip] : [])].find((a) => a.label === label);
    if (!answer) throw new Error(`no answer ${label}`);
    return pressAnswer(answer);
  }
  const outcome = p.action?.outcomes.find((o) => o.label === label);
  if (!p.action || !outcome) throw new Error(`no outcome ${label} on ${p.action?.id}`);
  pressOutcome(p.action, outcome);
}

beforeEach(() => {
  vi.stubGlobal('window', fakeWindow);
  vi.stubGlobal('CustomEvent', class extends Event {
    detail: unknown;
    constructor(type: string, init?: { detail?: unknown }) {
      super(type);
      this.detail = init?.detail;
    }
  });
  events.length = 0;
  resetRepairSession();
  setLiveRepairContext(null);
});
afterEach(() => vi.unstubAllGlobals());

describe('tryHistoryLine', () => {
  const entry = (extra: Partial<SessionTry>): SessionTry => ({ group: 'g', label: 'Cụm cáp chân sạc', result: 'NORMAL', dorerKey: 'k', at: 1, ...extra });
  it.each([
    [{}, 'Cụm cáp chân sạc — không thấy bất thường'],
    [{ kind: 'verify', result: 'VERIFIED_STABLE' }, 'Theo dõi — xác nhận ổn định'],
    [{ result: 'STILL_FAILING', quality: 'VERIFIED_GOOD' }, 'Cụm cáp chân sạc — vẫn lỗi (linh kiện đã kiểm chứng)'],
    [{ result: 'ODD', quality: 'ODD' }, 'Cụm cáp chân sạc — ODD'],
    [{ result: 'constructor' }, 'Cụm cáp chân sạc — constructor'],
  ])('%j', (extra, line) => expect(tryHistoryLine(entry(extra))).toBe(line));
});

describe('quick-fix buttons against the session', () => {
  it('records a result with its action, tells the case-sync client, and leaves result-less outcomes alone', () => {
    open();
    const first = plan().action!;
    expect(first.id).toBe('charging_port_flex:inspect');
    press('Không thấy bất thường');
    expect(currentRepairSession()!.tries).toMatchObject([{ group: 'charging_port_flex', label: 'Cụm cáp chân sạc', result: 'NORMAL', actionId: first.id, kind: 'inspect' }]);
    expect(events).toEqual([['vkr-repair-action', { group: 'charging_port_flex', label: 'Cụm cáp chân sạc', result: 'NORMAL' }]]);
    // A swap that did not help asks for the part's quality; the answer amends the swap.
    press('Vẫn lỗi');
    expect(plan().question?.outcomes.map((a) => a.label)).toContain('Đã kiểm chứng tốt');
    press('Đã kiểm chứng tốt');
    const tries = currentRepairSession()!.tries;
    expect(tries).toHaveLength(2);
    expect(tryHistoryLine(tries[1])).toBe('Cụm cáp chân sạc — vẫn lỗi (linh kiện đã kiểm chứng)');
    expect(events).toHaveLength(2);
  });

  it('clears the hazard without a try and hides nothing else', () => {
    open();
    setSessionHazard(true);
    expect(plan().status).toBe('STOPPED_SAFETY');
    press('Đã an toàn — tiếp tục');
    expect(plan().status).toBe('READY');
    expect(currentRepairSession()!.tries).toEqual([]);
    expect(events).toEqual([]);
  });

  it('"same device" arms the session and "new device" ends session and context, each asking for a new input', () => {
    open();
    startSameDeviceDorer();
    expect(isAwaitingSameDevice()).toBe(true);
    expect(events.map(([name]) => name)).toEqual(['vkr-new-input', 'vkr-go-analyze']);
    startNewDevice();
    expect([currentRepairSession(), liveRepairContext(), isAwaitingSameDevice()]).toEqual([null, null, false]);
    expect(quickFixPlanFor(liveRepairContext()).plan.status).toBe('NO_SESSION');
  });
});

describe('the model button of the quick fix', () => {
  const IDENTIFY = { id: 'model:identify', kind: 'model_identify', group: 'model', title: 'Xác định model trước khi chẩn đoán theo model', outcomes: [] };

  it('asks the analyse page for its model picker once, and records nothing', () => {
    open();
    takeModelPickerRequest();
    pressOutcome(IDENTIFY as never, { label: 'Chọn model ở Đọc Dorer', result: null, tone: 'ok', nav: 'CONFIRM_MODEL' });
    expect(events.map(([name]) => name)).toEqual(['vkr-go-analyze']);
    expect([takeModelPickerRequest(), takeModelPickerRequest()]).toEqual([true, false]);
    expect(currentRepairSession()!.tries).toEqual([]);
  });

  it.each([
    ['opens its list', () => {}, ['scroll', 'focus', 'open']],
    ['stays focused when the browser refuses to open the list', () => { throw new Error('NotAllowedError'); }, ['scroll', 'focus', 'open']],
    ['stays focused where a browser cannot open it', undefined, ['scroll', 'focus']],
  ] as const)('the picker comes into view and %s', (_name, showPicker, calls) => {
    const done: string[] = [];
    const select = {
      scrollIntoView: () => done.push('scroll'),
      focus: () => done.push('focus'),
      ...(showPicker ? { showPicker: () => { done.push('open'); showPicker(); } } : {}),
    };
    expect(() => openModelPicker(select)).not.toThrow();
    expect(done).toEqual(calls);
  });
});

describe('the anonymous feedback file', () => {
  it('names the session by its counter, lists voided tries, and carries no panic text, key or time of day', () => {
    const context = open();
    press('Không thấy bất thường');
    press('Hết lỗi');
    undoLastTry();
    const session = currentRepairSession()!;
    const file = buildQuickFixFeedback(context, session, new Date('2026-03-04T23:59:58Z'));
    const counter = session.id.split('-')[2];
    expect(file).toEqual({
      schema: 'VKR-QUICKFIX-FEEDBACK/1',
      exported_at: '2026-03-04',
      session_token: `S${counter}`,
      model: 'iPhone12,1',
      board: 'n104',
      ios: '17.2',
      signal: { title: 'LỖI GIAO TIẾP CẢM BIẾN', value: '0x20' },
      panics: 1,
      context: [],
      actions: [
        { action: 'charging_port_flex:inspect', kind: 'inspect', part: 'Cụm cáp chân sạc', result: 'NORMAL', part_quality: null, voided: false },
        { action: 'charging_port_flex:swap', kind: 'swap_known_good', part: 'Cụm cáp chân sạc', result: 'FIXED', part_quality: null, voided: true },
      ],
      consent: 'TECHNICIAN_EXPORTED_LOCALLY',
      raw_log_included: false,
    });
    const text = JSON.stringify(file, null, 2);
    expect(Object.keys(file)).toEqual(['schema', 'exported_at', 'session_token', 'model', 'board', 'ios', 'signal', 'panics', 'context', 'actions', 'consent', 'raw_log_included']);
    for (const secret of [PANIC, 'SMC PANIC', context.pkey, '23:59', '10:11:12', session.id, String(session.started)]) expect(text).not.toContain(secret);
  });

  it('counts the sessions of the page: the third one since load is S3 when the page started at 0', async () => {
    vi.resetModules();
    const store = await import('./repairSession');
    const feedback = await import('./quickFixFeedback');
    for (const text of ['a', 'b', 'c']) store.addDorerToSession({ key: `key of ${text}`, title: 't', model: null, board: null, at: 1, incidentAt: null });
    expect(feedback.buildQuickFixFeedback(null, store.currentRepairSession()).session_token).toBe('S3');
  });

  it('still exports without a session: no token, no panics, empty lists', () => {
    const file = buildQuickFixFeedback(null, null, new Date('2026-01-01T00:00:00Z'));
    expect(file).toMatchObject({ session_token: null, model: null, board: null, ios: null, panics: 0, context: [], actions: [], signal: { title: null, value: null } });
  });
});
