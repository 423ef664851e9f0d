// The page's memory of one repair: the panics read for the phone on the bench, the steps
// the technician tried with their results, the answers given and the safety flag. It
// decides for each analysed report whether it starts a new repair, continues this one,
// repeats a report already seen, is older than the latest, or belongs to another phone.
// Beside it, the live repair context: the quick-fix input of the analysis that is the
// session's latest panic. Both live as long as the page; nothing is stored or sent.
import { listenerSet, type Listener } from './listenerSet';

export interface SessionDorer {
  // The report's key (reportKeys.ts): the same report read again, by any road, has it.
  key: string;
  title: string;
  value?: string | null;
  model: string | null;
  board: string | null;
  at: number;
  incidentAt: number | null;
}

export type TryResult = 'ABNORMAL' | 'NORMAL' | 'SKIPPED' | 'FIXED' | 'STILL_FAILING' | 'CHECKED_OK' | 'VERIFIED_STABLE' | 'RECURRED';
export type PartQuality = 'VERIFIED_GOOD' | 'UNVERIFIED' | 'ORIGINAL_RESEATED';

export interface SessionTry {
  group: string;
  label: string;
  result: string;
  dorerKey: string;
  at: number;
  actionId?: string;
  kind?: string;
  quality?: string;
  voidedAt?: number;
}

export interface SessionContextAnswer {
  key: string;
  value: string;
  at: number;
}

export interface RepairSession {
  id: string;
  model: string | null;
  board: string | null;
  panics: readonly SessionDorer[];
  tries: readonly SessionTry[];
  started: number;
  context?: readonly SessionContextAnswer[];
  hazard?: boolean;
}

export type DorerSessionStatus =
  | 'FIRST'
  | 'DUPLICATE_LOG'
  | 'OLDER_LOG'
  | 'SAME_SIGNATURE'
  | 'CHANGED'
  | 'MODEL_CONFLICT'
  | 'IGNORED_INVALID';

export interface DorerAddResult {
  status: DorerSessionStatus;
  session: RepairSession | null;
  previous?: SessionDorer;
  pending?: SessionDorer;
  // The session this panic ended by starting a new one, so that the page can say so.
  replaced?: RepairSession;
}

export interface LiveRepairContext {
  pkey: string;
  model: string | null;
  modelName?: string | null;
  // A model read once from a photo and not yet confirmed: named only where it is asked about.
  modelCandidateName?: string | null;
  modelSource?: string | null;
  modelStatus?: string | null;
  modelStatusText?: string | null;
  board?: string | null;
  ios?: string | null;
  dorerText?: string;
  cards?: readonly unknown[];
  groupGuidance?: readonly unknown[];
  watchdog?: unknown;
  alert?: unknown;
  next?: string | null;
  at?: number;
}

// ---- the store -----------------------------------------------------------------------------

let session: RepairSession | null = null;
let awaitingSameDevice = false;
let pendingDorer: SessionDorer | null = null;
let sessionCounter = 0;
const sessionListeners = listenerSet<RepairSession | null>();

let liveContext: LiveRepairContext | null = null;
const liveListeners = listenerSet<LiveRepairContext | null>();
let severalReportsShown = false;

function notify(): void {
  sessionListeners.notify(session);
}

function latestOf(s: RepairSession): SessionDorer {
  return s.panics[s.panics.length - 1];
}

function isSet(value: unknown): value is string {
  return typeof value === 'string' && value !== '';
}

function sameSignature(a: SessionDorer, b: SessionDorer): boolean {
  return a.title === b.title && (a.value ?? '') === (b.value ?? '');
}

function newSession(first: SessionDorer): RepairSession {
  sessionCounter += 1;
  const started = Date.now();
  return {
    id: `RS-${started.toString(36)}-${sessionCounter}`,
    model: isSet(first.model) ? first.model : null,
    board: isSet(first.board) ? first.board : null,
    panics: [first],
    tries: [],
    started,
  };
}

// Sessions are replaced, never changed in place: a view or a cached plan that holds the
// old one keeps seeing what it was computed from.
function replaceSession(next: RepairSession | null): void {
  session = next;
}

function startSession(first: SessionDorer): DorerAddResult {
  const ended = session;
  replaceSession(newSession(first));
  awaitingSameDevice = false;
  pendingDorer = null;
  notify();
  return ended ? { status: 'FIRST', session, replaced: ended } : { status: 'FIRST', session };
}

function hold(p: SessionDorer): DorerAddResult {
  pendingDorer = p;
  notify();
  return { status: 'MODEL_CONFLICT', session, pending: p };
}

export function subscribeRepairSession(listener: Listener<RepairSession | null>): () => void {
  return sessionListeners.subscribe(listener);
}

export function currentRepairSession(): RepairSession | null {
  return session;
}

export function isAwaitingSameDevice(): boolean {
  return awaitingSameDevice;
}

function validDorer(p: unknown): p is SessionDorer {
  return typeof p === 'object' && p !== null && isSet((p as SessionDorer).key);
}

function incidentTime(p: SessionDorer): number | null {
  const at = p.incidentAt;
  return typeof at === 'number' && Number.isFinite(at) && at !== 0 ? at : null;
}

export function addDorerToSession(p: SessionDorer | null | undefined): DorerAddResult {
  if (!validDorer(p)) return { status: 'IGNORED_INVALID', session };
  if (session) {
    const latest = latestOf(session);
    if (latest.key === p.key && awaitingSameDevice) {
      awaitingSameDevice = false;
      notify();
      return { status: 'DUPLICATE_LOG', session, previous: latest };
    }
    if (latest.key === p.key) {
      // The same report shown again: the answer it had when it was added, nothing changes.
      const count = session.panics.length;
      if (count === 1) return { status: 'FIRST', session };
      const before = session.panics[count - 2];
      return { status: sameSignature(before, latest) ? 'SAME_SIGNATURE' : 'CHANGED', session, previous: before };
    }
    if (pendingDorer && pendingDorer.key === p.key) return { status: 'MODEL_CONFLICT', session, pending: pendingDorer };
  }
  if (!session || !awaitingSameDevice) return startSession(p);
  if (isSet(session.model) && isSet(p.model) && session.model !== p.model) return hold(p);
  if (isSet(session.board) && isSet(p.board) && session.board.toLowerCase() !== p.board.toLowerCase()) return hold(p);
  awaitingSameDevice = false;
  const latest = latestOf(session);
  if (session.panics.some((panic) => panic.key === p.key)) {
    notify();
    return { status: 'DUPLICATE_LOG', session, previous: latest };
  }
  const newAt = incidentTime(p);
  const latestAt = incidentTime(latest);
  if (newAt !== null && latestAt !== null && newAt < latestAt) {
    notify();
    return { status: 'OLDER_LOG', session, previous: latest };
  }
  replaceSession({
    ...session,
    panics: [...session.panics, p],
    model: session.model ?? (isSet(p.model) ? p.model : null),
    board: session.board ?? (isSet(p.board) ? p.board : null),
  });
  notify();
  return { status: sameSignature(latest, p) ? 'SAME_SIGNATURE' : 'CHANGED', session, previous: latest };
}

// The report the inspection card classified last, with its answer. A card drawn again for
// that report (a second analysis of the same text, the technician back from another page)
// shows the same answer instead of classifying it once more: a report that did not become
// the latest panic would otherwise start a new repair the second time. Any change of what
// the next report is compared with (arming, a reset, an accepted conflict) forgets it.
let lastShown: { key: string; result: DorerAddResult } | null = null;

export function addShownDorer(p: SessionDorer | null | undefined): DorerAddResult {
  if (!validDorer(p)) return addDorerToSession(p);
  if (lastShown !== null && lastShown.key === p.key) return { ...lastShown.result, session };
  const result = addDorerToSession(p);
  lastShown = { key: p.key, result };
  return result;
}

export function armSameDevice(): void {
  if (!session) return;
  awaitingSameDevice = true;
  lastShown = null;
  notify();
}

export function resetRepairSession(): void {
  replaceSession(null);
  awaitingSameDevice = false;
  pendingDorer = null;
  lastShown = null;
  severalReportsShown = false;
  notify();
}

export function acceptPendingDorer(): DorerAddResult {
  const held = pendingDorer;
  pendingDorer = null;
  awaitingSameDevice = false;
  lastShown = null;
  if (!held) return { status: 'IGNORED_INVALID', session };
  // The technician says it is another phone: the ended session needs no notice.
  const { replaced: _ended, ...started } = startSession(held);
  return started;
}

export interface TryExtra {
  actionId?: unknown;
  kind?: unknown;
  quality?: unknown;
}

export function recordTry(group: string, label: string, result: string, extra: TryExtra = {}): void {
  if (!session) return;
  const entry: SessionTry = {
    group: typeof group === 'string' && group !== '' ? group : 'general',
    label: typeof label === 'string' ? label : '',
    result: typeof result === 'string' ? result : '',
    dorerKey: latestOf(session).key,
    at: Date.now(),
  };
  const more = typeof extra === 'object' && extra !== null ? extra : {};
  if (typeof more.actionId === 'string') entry.actionId = more.actionId;
  if (typeof more.kind === 'string') entry.kind = more.kind;
  if (typeof more.quality === 'string') entry.quality = more.quality;
  replaceSession({ ...session, tries: [...session.tries, entry] });
  notify();
}

export function activeTries(of: RepairSession | null = session): SessionTry[] {
  return of ? of.tries.filter((t) => t.voidedAt === undefined) : [];
}

function lastActiveIndex(s: RepairSession): number {
  for (let i = s.tries.length - 1; i >= 0; i -= 1) if (s.tries[i].voidedAt === undefined) return i;
  return -1;
}

function changeTry(index: number, change: Partial<SessionTry>): void {
  if (!session) return;
  const tries = [...session.tries];
  tries[index] = { ...tries[index], ...change };
  replaceSession({ ...session, tries });
}

// Merges fields into the newest active try: the answer to the part-quality question.
export function patchLastTry(fields: Partial<Pick<SessionTry, 'quality'>> & Record<string, unknown>): void {
  if (!session) return;
  const index = lastActiveIndex(session);
  if (index < 0 || typeof fields !== 'object' || fields === null) return;
  // The identity of a try (what it answered, against which panic, when) is not patched.
  const { group: _g, label: _l, dorerKey: _k, at: _a, actionId: _i, voidedAt: _v, ...rest } = fields;
  changeTry(index, rest as Partial<SessionTry>);
  notify();
}

export function undoLastTry(): void {
  if (!session) return;
  const index = lastActiveIndex(session);
  if (index < 0) return;
  changeTry(index, { voidedAt: Date.now() });
  notify();
}

export function restartProcedure(): void {
  if (!session) return;
  const key = latestOf(session).key;
  const now = Date.now();
  replaceSession({
    ...session,
    tries: session.tries.map((t) => (t.voidedAt === undefined && t.dorerKey === key ? { ...t, voidedAt: now } : t)),
  });
  notify();
}

export function recordContextAnswer(key: string, value: string): void {
  if (!session || typeof key !== 'string' || typeof value !== 'string') return;
  replaceSession({ ...session, context: [...(session.context ?? []), { key, value, at: Date.now() }] });
  notify();
}

export type ContextAnswers = Readonly<Record<string, string>>;

// The answers by key; a later answer to a key replaces an earlier one.
export function contextAnswers(of: RepairSession | null = session): ContextAnswers {
  const answers: Record<string, string> = {};
  for (const answer of of?.context ?? []) Object.defineProperty(answers, answer.key, { value: answer.value, enumerable: true, configurable: true });
  return answers;
}

// An answer of the map, or undefined; keys are own properties only.
export function answerOf(answers: ContextAnswers | null | undefined, key: string): string | undefined {
  return answers && Object.hasOwn(answers, key) && typeof answers[key] === 'string' ? answers[key] : undefined;
}

export function setSessionHazard(flag: boolean): void {
  if (!session) return;
  replaceSession({ ...session, hazard: flag === true });
  notify();
}

// ---- the live repair context ---------------------------------------------------------------

export function setLiveRepairContext(context: LiveRepairContext | null | undefined): void {
  liveContext = typeof context === 'object' && context !== null ? context : null;
  liveListeners.notify(liveContext);
}

export function liveRepairContext(): LiveRepairContext | null {
  return liveContext;
}

export function subscribeLiveRepairContext(listener: Listener<LiveRepairContext | null>): () => void {
  return liveListeners.subscribe(listener);
}

// Whether the reading shown last held several reports. The quick fix then says so instead of
// going on from an earlier reading, which the text just read has nothing to do with; the
// next reading shown, or another phone, ends it. The session itself is kept.
export function setSeveralReportsShown(shown: boolean): void {
  if (severalReportsShown === shown) return;
  severalReportsShown = shown;
  liveListeners.notify(liveContext);
}

export function isSeveralReportsShown(): boolean {
  return severalReportsShown;
}
