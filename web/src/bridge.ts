// The page's one way to the back end. The desktop program serves this page and answers
// each command at POST /__vkr/invoke/<command>; nothing else in the page knows that
// transport. Views call `callCommand` (or their small per-command wrappers around it).
import { pageLanguage, text, type TextKey } from './i18n/localization';
import { sendWindowEvent } from './windowEvents';

declare global {
  // Set by the desktop program in an inline script before the page's own code runs.
  var __VKR_DESKTOP__: unknown;
  var __VKR_OWNER_MODE__: unknown;
}

const INVOKE_PATH = '/__vkr/invoke/';

export type CommandArgs = Record<string, unknown>;

interface Reply {
  ok: boolean;
  value?: unknown;
  error?: unknown;
}

function isReply(body: unknown): body is Reply {
  return typeof body === 'object' && body !== null && typeof (body as Reply).ok === 'boolean';
}

// True exactly when the desktop program set its marker on this page. A page opened in an
// ordinary browser has neither the marker nor a command channel.
export function isDesktopShell(): boolean {
  return Boolean(globalThis.__VKR_DESKTOP__);
}

// Whether the program was started with the owner's test flag; the page shell reads it
// once as the start value of its owner mode.
export function isOwnerModeInjected(): boolean {
  return isDesktopShell() && globalThis.__VKR_OWNER_MODE__ === true;
}

// Why a call found no program for this page: the program was stopped (nothing answers at
// the page's address, or the program is closing), or a program started again since
// answers there but refuses the page's session. The page takes no new session by itself:
// the address the program printed at start stays the only key.
export type ProgramAbsence = 'PROGRAM_STOPPED' | 'PROGRAM_RESTARTED';
export type ProgramPresence = 'PROGRAM_RUNNING' | ProgramAbsence;

const ABSENCE_LINES: Readonly<Record<ProgramAbsence, TextKey>> = {
  PROGRAM_STOPPED: 'error.stoppedStatus',
  PROGRAM_RESTARTED: 'error.restartedStatus',
};

// The line that says why no program answered, for a code that is one of the two; null for
// any other code. Views that keep a failure as a code look here before their own texts.
export function programAbsenceLine(lang: string, code: string): string | null {
  return Object.hasOwn(ABSENCE_LINES, code) ? text(lang, ABSENCE_LINES[code as ProgramAbsence]) : null;
}

// A failure kept as the code of why no program answered speaks of the program as it stands
// now, as the footer does: a stop that has since turned into a restart says started again,
// and once a program answers the page again there is no absence left to tell (null). Any
// other code is the call's own answer and stays.
export function absenceAsItStands(code: string, presence: ProgramPresence): string | null {
  if (!Object.hasOwn(ABSENCE_LINES, code)) return code;
  return presence === 'PROGRAM_RUNNING' ? null : presence;
}

// The failure of a call that no program answered for this page. Nothing about the call's
// data is known then. Its message is the line in the page's language, so a view that shows
// a failure's text says what happened and what to do, never that its data was at fault.
export class ProgramAway extends Error {
  constructor(
    readonly absence: ProgramAbsence,
    readonly command: string,
  ) {
    super(programAbsenceLine(pageLanguage(), absence) ?? absence);
  }
}

export function programAbsenceOf(failure: unknown): ProgramAbsence | null {
  return failure instanceof ProgramAway ? failure.absence : null;
}

// What the page's last call found of the program. It starts as running (the program has
// just served the page); every call that reaches a program or finds none updates it, and a
// change is told with the window event "vkr-program-presence".
let presence: ProgramPresence = 'PROGRAM_RUNNING';

export function programPresence(): ProgramPresence {
  return presence;
}

function notePresence(next: ProgramPresence): void {
  if (next === presence) return;
  presence = next;
  sendWindowEvent('vkr-program-presence', next);
}

// The program's refusal while it shuts down.
const CLOSING = 'BRIDGE_CLOSING';

// A program refuses a command without the page's session with 403. The page sends its
// session with every call and sends it only to its own origin, so from the page this
// means the program at its address is not the one that gave it the session.
const SESSION_REFUSED = 403;

// Calls one command with its named arguments, unchanged: members that are undefined are
// not sent, null is sent as null. Resolves with the command's JSON value; rejects with the
// command's failure value exactly as the back end gave it (an error code text, or the
// analysis command's sentence). Outside the desktop program, or when the program refuses
// the call itself, it rejects with an Error instead, and with a ProgramAway when no program
// answers for this page. No retry, no time-out.
export async function callCommand<T = unknown>(command: string, args: CommandArgs = {}): Promise<T> {
  return sendCommand<T>(command, JSON.stringify(args));
}

async function sendCommand<T>(command: string, body: string | Blob): Promise<T> {
  if (!isDesktopShell()) {
    throw new Error(`No desktop command channel: ${command} cannot be called from a browser page`);
  }
  let response: Response;
  try {
    response = await fetch(INVOKE_PATH + encodeURIComponent(command), {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Content-Type': 'application/json' },
      body,
    });
  } catch {
    // A request that gets no response at all: nothing listens on the page's address.
    return away('PROGRAM_STOPPED', command);
  }
  if (response.status === SESSION_REFUSED) return away('PROGRAM_RESTARTED', command);
  let reply: unknown = null;
  if ((response.headers.get('Content-Type') ?? '').startsWith('application/json')) {
    reply = await response.json().catch(() => null);
  }
  if (isReply(reply) && reply.error === CLOSING) return away('PROGRAM_STOPPED', command);
  notePresence('PROGRAM_RUNNING');
  if (response.ok && isReply(reply)) {
    if (reply.ok) return reply.value as T;
    throw reply.error;
  }
  // The program's other refusals (too large, busy) are not a command's answer; they
  // surface as errors of the page.
  const code = isReply(reply) && typeof reply.error === 'string' ? `: ${reply.error}` : '';
  throw new Error(`The desktop program refused ${command} (HTTP ${response.status}${code})`);
}

function away(absence: ProgramAbsence, command: string): never {
  notePresence(absence);
  throw new ProgramAway(absence, command);
}

// The page's own address: it answers a page that has its session, refuses one that has not.
const PAGE_PATH = '/';

// Asks the page's address whether the program that gave the page its session is there, for
// a failure that does not say why by itself (a view's script that could not be fetched: the
// browser tells only that it failed). The answer is noted as a call's would be, so the
// footer follows it. Outside the desktop program there is no program to ask.
export async function askProgramPresence(): Promise<ProgramPresence> {
  if (!isDesktopShell()) return 'PROGRAM_RUNNING';
  let response: Response;
  try {
    response = await fetch(PAGE_PATH, { method: 'HEAD', credentials: 'same-origin', cache: 'no-store' });
  } catch {
    notePresence('PROGRAM_STOPPED');
    return 'PROGRAM_STOPPED';
  }
  const found: ProgramPresence = response.status === SESSION_REFUSED ? 'PROGRAM_RESTARTED' : 'PROGRAM_RUNNING';
  notePresence(found);
  return found;
}

// How long the page waits between its own looks at its address. A page that calls nothing
// (a technician reading a result) would otherwise say "stopped" long after the program came
// back, or "ready" long after it went.
export const PRESENCE_LOOK_MS = 2000;

export interface PresenceWatch {
  ask: () => Promise<unknown>;
  setTimer: (run: () => void, ms: number) => unknown;
  clearTimer: (timer: unknown) => void;
}

// Looks at the program every `everyMs`, counted from the last answer, so that a slow
// answer never has a second look queued behind it. Returns the stop.
export function watchPresence({ ask, setTimer, clearTimer }: PresenceWatch, everyMs = PRESENCE_LOOK_MS): () => void {
  let stopped = false;
  let timer: unknown = null;
  const later = () => {
    if (!stopped) timer = setTimer(look, everyMs);
  };
  const look = () => {
    timer = null;
    ask().then(later, later);
  };
  later();
  return () => {
    stopped = true;
    if (timer !== null) clearTimer(timer);
  };
}

// The page's own watch over the program behind it, for the life of the page.
export function watchProgramPresence(): () => void {
  if (!isDesktopShell()) return () => {};
  return watchPresence({
    ask: askProgramPresence,
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
  });
}

// A member of the arguments whose text is given as pieces (texts or Blobs of text): `path`
// leads to it through objects and arrays.
export interface PiecesAt {
  readonly path: readonly (string | number)[];
  readonly pieces: readonly BlobPart[];
}

// The arguments' JSON text with the members of `placed` left out: each one's value is its
// pieces joined. The pieces must need no escaping in JSON (Base64 needs none). The page's
// thread never holds those texts whole, nor the JSON text around them: the request body is
// a Blob that refers to the pieces.
export function argumentsBodyWithPieces(args: CommandArgs, placed: readonly PiecesAt[]): Blob {
  const stamp = `vkr-pieces-${Math.random().toString(36).slice(2)}-${Date.now()}`;
  const copy = structuredCloneArgs(args);
  placed.forEach(({ path }, index) => {
    let holder = copy as Record<string | number, unknown>;
    for (const step of path.slice(0, -1)) holder = holder[step] as Record<string | number, unknown>;
    holder[path[path.length - 1]] = `${stamp}-${index}`;
  });
  const text = JSON.stringify(copy);
  const places = placed.map(({ pieces }, index) => {
    const mark = `"${stamp}-${index}"`;
    const at = text.indexOf(mark);
    if (at < 0 || text.indexOf(mark, at + 1) >= 0) throw new Error('The large text could not be placed in the request');
    return { at, end: at + mark.length, pieces };
  });
  places.sort((a, b) => a.at - b.at);
  const parts: BlobPart[] = [];
  let from = 0;
  for (const { at, end, pieces } of places) {
    parts.push(text.slice(from, at), '"', ...pieces, '"');
    from = end;
  }
  parts.push(text.slice(from));
  return new Blob(parts, { type: 'application/json' });
}

function structuredCloneArgs(args: CommandArgs): CommandArgs {
  return JSON.parse(JSON.stringify(args)) as CommandArgs;
}

// The same call under the name some views use.
export const invokeCommand = callCommand;

// The owner workspace's one wrapper: its actions travel as `request` {action, data}.
// No admin token is added; the back end answers every such action itself.
export function prototypeDispatch<T = unknown>(action: string, data: CommandArgs = {}): Promise<T> {
  return callCommand<T>('prototype_dispatch', { request: { action, data } });
}

// The same, with members of `data` given as pieces (`path` from `data`), such as the Base64
// text of a photo of up to 64 MiB.
export function prototypeDispatchWithPieces<T = unknown>(action: string, data: CommandArgs, placed: readonly PiecesAt[]): Promise<T> {
  const inRequest = placed.map(({ path, pieces }) => ({ path: ['request', 'data', ...path], pieces }));
  return sendCommand<T>('prototype_dispatch', argumentsBodyWithPieces({ request: { action, data } }, inRequest));
}

// The same, with the `base64` member of `data` given as pieces.
export function prototypeDispatchWithBase64<T = unknown>(action: string, data: CommandArgs, base64: readonly BlobPart[]): Promise<T> {
  return prototypeDispatchWithPieces<T>(action, data, [{ path: ['base64'], pieces: base64 }]);
}

let pageAdminToken = '';

// The page-wide admin state: whether the owner has given a token in this document.
export function hasAdminToken(): boolean {
  return pageAdminToken.length > 0;
}

// Sets (or, with '', clears) the page's admin token and tells the components that show
// owner-only content to look again.
export function setPageAdminToken(token: string): void {
  pageAdminToken = token;
  sendWindowEvent('vkr-admin-workspace');
}
