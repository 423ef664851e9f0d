import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  askProgramPresence,
  callCommand,
  hasAdminToken,
  invokeCommand,
  isDesktopShell,
  isOwnerModeInjected,
  programAbsenceOf,
  PRESENCE_LOOK_MS,
  programPresence,
  prototypeDispatch,
  setPageAdminToken,
  watchPresence,
} from './bridge';

interface SentCall {
  url: string;
  init: RequestInit;
}

function jsonResponse(body: unknown, status = 200): Response {
  return new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });
}

let sent: SentCall[];
let answer: () => Response;

beforeEach(() => {
  sent = [];
  answer = () => jsonResponse({ ok: true, value: null });
  vi.stubGlobal('__VKR_DESKTOP__', true);
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      sent.push({ url, init });
      return answer();
    }),
  );
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('isDesktopShell', () => {
  it.each([
    [undefined, false],
    [false, false],
    [0, false],
    [true, true],
    [1, true],
  ])('marker %s gives %s', (marker, expected) => {
    vi.stubGlobal('__VKR_DESKTOP__', marker);
    expect(isDesktopShell()).toBe(expected);
  });

  it('reads the owner flag only inside the desktop program', () => {
    vi.stubGlobal('__VKR_OWNER_MODE__', true);
    expect(isOwnerModeInjected()).toBe(true);
    vi.stubGlobal('__VKR_DESKTOP__', undefined);
    expect(isOwnerModeInjected()).toBe(false);
  });
});

describe('callCommand', () => {
  it('posts the arguments unchanged as JSON to the command path of the same origin', async () => {
    await callCommand('fast_action', { action: 'fast_list', data: {}, adminToken: null, skipped: undefined });
    expect(sent).toHaveLength(1);
    expect(sent[0].url).toBe('/__vkr/invoke/fast_action');
    expect(sent[0].init.method).toBe('POST');
    expect(sent[0].init.credentials).toBe('same-origin');
    expect(sent[0].init.headers).toEqual({ 'Content-Type': 'application/json' });
    // null travels as null; an undefined member is not sent at all.
    expect(sent[0].init.body).toBe('{"action":"fast_list","data":{},"adminToken":null}');
  });

  it('sends an empty object when no arguments are given', async () => {
    await callCommand('updater_action');
    expect(sent[0].init.body).toBe('{}');
  });

  it.each([
    ['an object', { busy: false, disabled: true }],
    ['null', null],
    ['false', false],
    ['a number', 0],
    ['a text', ''],
  ])('resolves with the value when it is %s', async (_, value) => {
    answer = () => jsonResponse({ ok: true, value });
    await expect(callCommand('updater_action', { action: 'status' })).resolves.toEqual(value);
  });

  it.each([['UPDATE_DISABLED'], ['Dorer log is empty'], ['Command Fast_action not found']])(
    'rejects with the failure value %j unchanged',
    async (error) => {
      answer = () => jsonResponse({ ok: false, error });
      await expect(callCommand('updater_action', { action: 'check' })).rejects.toBe(error);
    },
  );

  it.each([
    ['no session', () => new Response('No session\n', { status: 403, headers: { 'Content-Type': 'text/plain' } })],
    ['a closing program', () => jsonResponse({ ok: false, error: 'BRIDGE_CLOSING' }, 503)],
    ['a body that is not a reply', () => jsonResponse({ value: 1 })],
  ])('rejects with an Error of the page on %s', async (_, refusal) => {
    answer = refusal;
    await expect(callCommand('sync_action', { action: 'status' })).rejects.toBeInstanceOf(Error);
  });

  it('fails at once without calling outside the desktop program', async () => {
    vi.stubGlobal('__VKR_DESKTOP__', undefined);
    await expect(callCommand('data_backup_action', { action: 'list', data: {} })).rejects.toBeInstanceOf(Error);
    expect(sent).toHaveLength(0);
  });

  it('keeps several calls in flight and settles each with its own answer', async () => {
    const pending: Array<(r: Response) => void> = [];
    vi.stubGlobal('fetch', vi.fn(() => new Promise<Response>((resolve) => pending.push(resolve))));
    const first = callCommand('input_action', { action: 'ocr', data: {} });
    const second = callCommand('input_action', { action: 'cancel', data: {} });
    await vi.waitFor(() => expect(pending).toHaveLength(2));
    pending[1](jsonResponse({ ok: true, value: 'second' }));
    pending[0](jsonResponse({ ok: false, error: 'TASK_CANCELLED' }));
    await expect(second).resolves.toBe('second');
    await expect(first).rejects.toBe('TASK_CANCELLED');
  });

  it('is also reachable as invokeCommand', () => {
    expect(invokeCommand).toBe(callCommand);
  });
});

// A stopped program refuses the connection, and one that is closing answers so; a program
// started again at the page's address refuses the page's session. The page then knows that
// no program is there for it, which is no fault of what it sent.
describe('a program that is not there for the page', () => {
  it('rejects each call it cannot answer with why, and is told so until a call is answered again', async () => {
    const told: unknown[] = [];
    vi.stubGlobal('window', { dispatchEvent: (e: Event) => told.push([e.type, (e as CustomEvent).detail]) });
    await callCommand('sync_action', { action: 'status' });
    expect(programPresence()).toBe('PROGRAM_RUNNING');
    for (const [what, refusal, absence] of [
      ['a refused connection', () => Promise.reject(new TypeError('fetch failed')), 'PROGRAM_STOPPED'],
      ['a closing program', async () => jsonResponse({ ok: false, error: 'BRIDGE_CLOSING' }, 503), 'PROGRAM_STOPPED'],
      [
        'a program started again',
        async () => new Response('No session: open the address printed at start\n', { status: 403, headers: { 'Content-Type': 'text/plain' } }),
        'PROGRAM_RESTARTED',
      ],
    ] as const) {
      vi.stubGlobal('fetch', vi.fn(refusal));
      const failure = await callCommand('analyze_dorer_local', { rawText: 'panic' }).catch((error: unknown) => error);
      expect(programAbsenceOf(failure), what).toBe(absence);
      expect(failure, what).toBeInstanceOf(Error);
      expect(programPresence(), what).toBe(absence);
    }
    // A command's own failure is an answer of the program, never an absent one.
    vi.stubGlobal('fetch', vi.fn(async () => jsonResponse({ ok: false, error: 'Dorer log is empty' })));
    const answered = await callCommand('analyze_dorer_local', { rawText: ' ' }).catch((error: unknown) => error);
    expect(answered).toBe('Dorer log is empty');
    expect(programAbsenceOf(answered)).toBe(null);
    expect(programPresence()).toBe('PROGRAM_RUNNING');
    expect(told).toEqual([
      ['vkr-program-presence', 'PROGRAM_STOPPED'],
      ['vkr-program-presence', 'PROGRAM_RESTARTED'],
      ['vkr-program-presence', 'PROGRAM_RUNNING'],
    ]);
  });

  // A view's script that did not come says nothing of why; the page's address does: nothing
  // listens there, the program there refuses the page's session, or it serves the page.
  it('asks the page address whether the program is there, and is told so as a call would be', async () => {
    const told: unknown[] = [];
    vi.stubGlobal('window', { dispatchEvent: (e: Event) => told.push((e as CustomEvent).detail) });
    for (const [what, answer, presence] of [
      ['a refused connection', () => Promise.reject(new TypeError('fetch failed')), 'PROGRAM_STOPPED'],
      ['a program started again', async () => new Response(null, { status: 403 }), 'PROGRAM_RESTARTED'],
      ['the page served', async () => new Response(null, { status: 200 }), 'PROGRAM_RUNNING'],
    ] as const) {
      const fetched: unknown[][] = [];
      vi.stubGlobal('fetch', vi.fn((...args: unknown[]) => (fetched.push(args), answer())));
      expect(await askProgramPresence(), what).toBe(presence);
      expect(programPresence(), what).toBe(presence);
      expect(fetched, what).toEqual([['/', { method: 'HEAD', credentials: 'same-origin', cache: 'no-store' }]]);
    }
    expect(told).toEqual(['PROGRAM_STOPPED', 'PROGRAM_RESTARTED', 'PROGRAM_RUNNING']);
  });

  // A page that calls nothing (a result being read) still follows the program: it looks at
  // its address every few seconds, one look at a time, so the footer says stopped, started
  // again and ready again without waiting for the technician's next call.
  it('looks at the page address on its own, one look at a time, until stopped', async () => {
    vi.useFakeTimers();
    try {
      vi.stubGlobal('window', { dispatchEvent: () => true });
      let answer: () => Promise<Response> = async () => new Response(null, { status: 200 });
      let looks = 0;
      vi.stubGlobal('fetch', vi.fn(() => (looks++, answer())));
      const timers = { setTimer: (run: () => void, ms: number) => setTimeout(run, ms), clearTimer: (t: unknown) => clearTimeout(t as ReturnType<typeof setTimeout>) };
      const stop = watchPresence({ ask: askProgramPresence, ...timers });
      for (const [what, next, presence] of [
        ['stopped', () => Promise.reject(new TypeError('fetch failed')), 'PROGRAM_STOPPED'],
        ['started again', async () => new Response(null, { status: 403 }), 'PROGRAM_RESTARTED'],
        ['back with the page\u2019s session', async () => new Response(null, { status: 200 }), 'PROGRAM_RUNNING'],
      ] as const) {
        answer = next;
        await vi.advanceTimersByTimeAsync(PRESENCE_LOOK_MS);
        expect(programPresence(), what).toBe(presence);
      }
      expect(looks).toBe(3);
      // A look that hangs holds the next one back.
      let release: () => void = () => {};
      answer = () => new Promise((resolve) => (release = () => resolve(new Response(null, { status: 200 }))));
      await vi.advanceTimersByTimeAsync(PRESENCE_LOOK_MS * 5);
      expect(looks).toBe(4);
      release();
      await vi.advanceTimersByTimeAsync(PRESENCE_LOOK_MS);
      expect(looks).toBe(5);
      stop();
      await vi.advanceTimersByTimeAsync(PRESENCE_LOOK_MS * 5);
      expect(looks).toBe(5);
    } finally {
      vi.useRealTimers();
    }
  });

  // Views show a failure's text as it is: the absent program's is its line in the page's
  // language, never a transport's words.
  it("gives the absent program's line as the failure's text", async () => {
    vi.stubGlobal('fetch', vi.fn(() => Promise.reject(new TypeError('fetch failed'))));
    const failure = await callCommand('sync_action', { action: 'status' }).catch((error: unknown) => error);
    expect(String(failure)).toBe('Error: Chương trình đã dừng — hãy mở lại Velkora Tessaro');
  });
});

describe('prototypeDispatch', () => {
  it('wraps the action and an empty data object in request, without an admin token', async () => {
    answer = () => jsonResponse({ ok: false, error: 'PROTOTYPE_DEBUG_ONLY' });
    await expect(prototypeDispatch('workflow_list')).rejects.toBe('PROTOTYPE_DEBUG_ONLY');
    expect(sent[0].url).toBe('/__vkr/invoke/prototype_dispatch');
    expect(JSON.parse(sent[0].init.body as string)).toEqual({ request: { action: 'workflow_list', data: {} } });
  });

  it('passes the data object as given', async () => {
    await prototypeDispatch('manual_view', { model: 'iPhone11,6' });
    expect(sent[0].init.body).toBe('{"request":{"action":"manual_view","data":{"model":"iPhone11,6"}}}');
  });
});

describe('hasAdminToken', () => {
  it('is false at start, follows the token, and announces each change', () => {
    const events: string[] = [];
    vi.stubGlobal('window', { dispatchEvent: (e: Event) => events.push(e.type) });
    expect(hasAdminToken()).toBe(false);
    setPageAdminToken('owner-token');
    expect(hasAdminToken()).toBe(true);
    setPageAdminToken('');
    expect(hasAdminToken()).toBe(false);
    expect(events).toEqual(['vkr-admin-workspace', 'vkr-admin-workspace']);
  });
});
