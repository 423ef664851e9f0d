// The page's one way to the back end. The desktop program serves this page and answers
// each command at POST /__vkr/invoke/<command>; nothing else in the page knows that
// transport. Views call `callCommand` (or their small per-command wrappers around it).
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

// A call that found no program behind the page: it was stopped (the connection is
// refused or dropped) or is closing. Nothing about the call's data is known then; the
// page says that the program is to be started again.
export class ProgramNotRunning extends Error {
  constructor(command: string) {
    super(`The desktop program is not running: ${command} was not answered`);
    this.name = 'ProgramNotRunning';
  }
}

export function isProgramNotRunning(failure: unknown): failure is ProgramNotRunning {
  return failure instanceof ProgramNotRunning;
}

// Whether the program answered the page's last call. It starts as running (it has just
// served the page); every call that reaches the program or finds it gone updates it, and a
// change is told with the window event "vkr-program-running".
let programRunning = true;

export function isProgramRunning(): boolean {
  return programRunning;
}

function noteProgramRunning(running: boolean): void {
  if (running === programRunning) return;
  programRunning = running;
  sendWindowEvent('vkr-program-running', running);
}

// The program's refusal while it shuts down.
const CLOSING = 'BRIDGE_CLOSING';

// Calls one command with its named arguments, unchanged: members that are undefined are
// not sent, null is sent as null. Resolves with the command's JSON value; rejects with the
// command's failure value exactly as the back end gave it (an error code text, or the
// analysis command's sentence). Outside the desktop program, or when the program refuses
// the call itself, it rejects with an Error instead, and with a ProgramNotRunning when no
// program answers. No retry, no time-out.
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
    noteProgramRunning(false);
    throw new ProgramNotRunning(command);
  }
  let reply: unknown = null;
  if ((response.headers.get('Content-Type') ?? '').startsWith('application/json')) {
    reply = await response.json().catch(() => null);
  }
  const closing = isReply(reply) && reply.error === CLOSING;
  noteProgramRunning(!closing);
  if (closing) throw new ProgramNotRunning(command);
  if (response.ok && isReply(reply)) {
    if (reply.ok) return reply.value as T;
    throw reply.error;
  }
  // The program's own refusals (no session, wrong origin, too large) are not a command's
  // answer; they surface as errors of the page.
  const code = isReply(reply) && typeof reply.error === 'string' ? `: ${reply.error}` : '';
  throw new Error(`The desktop program refused ${command} (HTTP ${response.status}${code})`);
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
