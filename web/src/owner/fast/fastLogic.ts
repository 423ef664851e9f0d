// The fast diagnosis page's rules, kept apart from the view: the intake the back end reads,
// when a preview may run, the one-at-a-time action guard, the request sequences of a
// session, the unsaved-work rule and the records the expert panel writes. The back end
// decides every diagnostic step; these functions only shape requests and replies.
import { programAbsenceOf } from '../../bridge';
import type { DorerInputDraft } from '../../reading/analysis';
import { emptyDraft } from '../../reading/analysis';
import { listOf, objectOf, textOf, type Fields } from '../../reading/replyFields';

export type { Fields };

export type FastView = Fields;

export const SYMPTOMS = ['UNKNOWN', 'NO_CHARGE', 'RESTART'] as const;
export const SOURCES = ['RAW_DORER_LOG', 'THIRD_PARTY_ANALYZER_OUTPUT', 'USER_INTERPRETATION'] as const;
export const RESULTS = ['PRESENT', 'ABSENT', 'FAULT_PERSISTS', 'UNKNOWN', 'OL', 'CONFLICT'] as const;
export const METHODS = ['OBSERVATION', 'PRIOR_KNOWN_GOOD'] as const;
export const SESSION_KEY = 'vkr14.session';
export const PREVIEW_DELAY_MS = 350;
export const PREVIEW_RETRY_MS = 50;

export interface IntakeFields {
  log: string;
  symptom: string;
  source: string;
  danger: boolean;
  revision: string;
  draft: DorerInputDraft;
}

const toLf = (text: string) => text.replaceAll('\r\n', '\n');

// Photo text, or file text edited after it was read, is the technician's reading of the
// report and never counts as the raw log, whatever source was chosen.
export function sourceTypeOf({ log, source, draft }: IntakeFields): string {
  if (draft.method === 'IMAGE') return 'USER_INTERPRETATION';
  if (draft.original_text !== '' && toLf(draft.original_text) !== toLf(log)) return 'USER_INTERPRETATION';
  return source;
}

export function intakeOf(fields: IntakeFields): Record<string, unknown> {
  return {
    raw_text: fields.log,
    source_type: sourceTypeOf(fields),
    symptom: fields.symptom,
    model_override: null,
    revision: fields.revision === '' ? null : fields.revision,
    danger: fields.danger,
  };
}

// The draft stored as the session's input bundle: the text analysed is the log as typed.
export function draftForSave(draft: DorerInputDraft, log: string): Record<string, unknown> {
  return { ...draft, original_text: draft.original_text !== '' ? draft.original_text : log, corrected_text: log };
}

export function sessionIdOf(view: FastView | null): string {
  return view ? textOf(view.session_id) : '';
}

export function pendingOf(view: FastView | null): Fields | null {
  return view ? objectOf(view.pending) : null;
}

export function isPaused(view: FastView | null): boolean {
  const state = view ? textOf(view.engine_state) : '';
  return state === 'SESSION_SUSPENDED' || state === 'MANUAL_REVIEW_REQUIRED';
}

export interface PreviewConditions {
  visible: boolean;
  inputBusy: boolean;
  sessionId: string;
  log: string;
  draft: DorerInputDraft;
}

export function previewAllowed(c: PreviewConditions): boolean {
  if (!c.visible || c.inputBusy || c.sessionId !== '' || c.log.trim() === '') return false;
  return !(c.draft.method === 'IMAGE' && !c.draft.reviewed);
}

// One guarded action at a time: a second press while one runs is dropped. The failure's
// text becomes the shown code when the page has a text for it, else "GENERIC".
export class ActionGuard {
  private inFlight = false;
  constructor(
    private readonly onBusy: (busy: boolean) => void,
    private readonly onError: (code: string) => void,
    private readonly hasText: (code: string) => boolean,
  ) {}

  get busy(): boolean {
    return this.inFlight;
  }

  async run(sequence: () => Promise<void>): Promise<boolean> {
    if (this.inFlight) return false;
    this.inFlight = true;
    this.onBusy(true);
    this.onError('');
    try {
      await sequence();
      return true;
    } catch (failure) {
      this.onError(errorCodeOf(failure, this.hasText));
      return false;
    } finally {
      this.inFlight = false;
      this.onBusy(false);
    }
  }
}

export function failureText(failure: unknown): string {
  if (typeof failure === 'string') return failure;
  if (failure instanceof Error) return failure.message;
  return String(failure);
}

// A call that no program answered for the page keeps the code of why; its line is the
// bridge's, whatever the view's own texts are.
export function errorCodeOf(failure: unknown, hasText: (code: string) => boolean): string {
  const absence = programAbsenceOf(failure);
  if (absence !== null) return absence;
  const code = failureText(failure);
  return hasText(code) ? code : 'GENERIC';
}

// Debounced previews: every intake change cancels what was scheduled; a run that finds
// another action in flight waits in small steps; a reply is kept only while its
// generation is still the current one.
export class PreviewScheduler {
  private generation = 0;
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    private readonly isBusy: () => boolean,
    private readonly run: (isCurrent: () => boolean) => void,
  ) {}

  cancel(): void {
    this.generation += 1;
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
  }

  schedule(allowed: boolean): void {
    this.cancel();
    if (!allowed) return;
    const mine = this.generation;
    const isCurrent = () => mine === this.generation;
    const attempt = () => {
      this.timer = undefined;
      if (!isCurrent()) return;
      if (this.isBusy()) {
        this.timer = setTimeout(attempt, PREVIEW_RETRY_MS);
        return;
      }
      this.run(isCurrent);
    };
    this.timer = setTimeout(attempt, PREVIEW_DELAY_MS);
  }
}

export type FastCall = (action: string, data: Record<string, unknown>) => Promise<unknown>;

// What a session sequence needs of the page: its calls and the adoption of replies.
export interface SessionHost {
  fast: FastCall;
  input: FastCall;
  current(): FastView | null;
  adopt(view: FastView): void;
  setSessions(sessions: readonly Fields[]): void;
  intake(): Record<string, unknown>;
  savedDraft(): Record<string, unknown>;
}

export async function refreshList(host: SessionHost): Promise<void> {
  const reply = objectOf(await host.fast('fast_list', {}));
  host.setSessions(listOf(reply?.sessions).map((entry) => objectOf(entry) ?? {}));
}

async function adoptReply(host: SessionHost, reply: unknown): Promise<FastView> {
  const view = objectOf(reply) ?? {};
  host.adopt(view);
  return view;
}

export async function ensureSession(host: SessionHost): Promise<FastView> {
  const current = host.current();
  if (current && sessionIdOf(current) !== '') return current;
  const saved = objectOf(await host.input('save', host.savedDraft()));
  const started = await adoptReply(
    host,
    await host.fast('fast_start', { ...host.intake(), input_bundle_id: saved ? saved.id ?? null : null }),
  );
  await refreshList(host);
  return started;
}

export interface RetryFields {
  reason: string;
}

// Returns the session with a test pending, and whether a new test was issued (the caller
// then resets its form).
export async function issueTest(host: SessionHost, retry: RetryFields): Promise<{ view: FastView; issued: boolean }> {
  const session = await ensureSession(host);
  if (pendingOf(session)) return { view: session, issued: false };
  const view = await adoptReply(
    host,
    await host.fast('fast_issue', {
      session_id: session.session_id,
      expected_revision: session.revision,
      retry_confirmed: retry.reason.trim() !== '',
      retry_reason: retry.reason,
    }),
  );
  return { view, issued: true };
}

export async function skipTest(host: SessionHost, retry: RetryFields): Promise<void> {
  const { view } = await issueTest(host, retry);
  await adoptReply(host, await host.fast('fast_skip', { session_id: view.session_id, expected_revision: view.revision }));
}

export async function finishOrResume(host: SessionHost): Promise<void> {
  const view = await ensureSession(host);
  const action = isPaused(view) ? 'fast_resume' : 'fast_finish';
  await adoptReply(host, await host.fast(action, { session_id: view.session_id, expected_revision: view.revision }));
}

export interface ResultForm {
  observation: string;
  result: string;
  conditions: boolean;
  method: string;
  compatible: boolean;
  knownGood: boolean;
  conditionRef: string;
  retryReason: string;
}

export function resetForm(form: ResultForm): ResultForm {
  return { ...form, conditions: false, compatible: false, knownGood: false, method: 'OBSERVATION', conditionRef: '', retryReason: '' };
}

export function freshForm(): ResultForm {
  return { observation: '', result: 'PRESENT', conditions: false, method: 'OBSERVATION', compatible: false, knownGood: false, conditionRef: '', retryReason: '' };
}

export function envelopeOf(sessionId: unknown, pending: Fields): Record<string, unknown> {
  return {
    session_id: sessionId,
    test_execution_id: pending.id,
    test_definition_id: pending.definition_id,
    test_definition_version: pending.definition_version,
    permitted_hypothesis_ids: pending.permitted_hypothesis_ids,
    reported_hypothesis_ids: pending.permitted_hypothesis_ids,
  };
}

// Sends the result of the pending test; false when nothing is pending (nothing is sent).
export async function submitResult(host: SessionHost, form: ResultForm): Promise<boolean> {
  const view = host.current();
  const pending = pendingOf(view);
  if (!view || !pending) return false;
  await adoptReply(
    host,
    await host.fast('fast_submit', {
      session_id: view.session_id,
      expected_revision: view.revision,
      envelope: envelopeOf(view.session_id, pending),
      observation: form.observation,
      result: form.result,
      conditions_confirmed: form.conditions,
      method: form.method,
      compatible: form.compatible,
      known_good_verified: form.knownGood,
      condition_ref: form.conditionRef,
    }),
  );
  await refreshList(host);
  return true;
}

// The intake fields a reopened session brings back into the page.
export interface RestoredIntake {
  draft: DorerInputDraft;
  log: string;
  symptom: string;
  source: string;
  revision: string;
  danger: boolean;
}

export function restoredIntakeOf(view: FastView): RestoredIntake {
  const bundle = objectOf(objectOf(view.input_provenance)?.bundle);
  const draft = objectOf(bundle?.draft);
  const intake = objectOf(objectOf(view.snapshot)?.intake) ?? {};
  const symptom = textOf(intake.symptom);
  const source = textOf(intake.source_type);
  return {
    draft: draft ? ({ ...emptyDraft(), ...draft } as DorerInputDraft) : emptyDraft(),
    log: textOf(view.source_text),
    symptom: (SYMPTOMS as readonly string[]).includes(symptom) ? symptom : 'UNKNOWN',
    source: (SOURCES as readonly string[]).includes(source) ? source : 'RAW_DORER_LOG',
    revision: textOf(intake.revision),
    danger: intake.danger === true,
  };
}

export interface DirtyInputs {
  inputBusy: boolean;
  boardChanged: boolean;
  working: boolean;
  log: string;
  sessionId: string;
  form: ResultForm;
  feedback: Readonly<Record<string, string>>;
  feedbackNote: string;
  feedbackSaved: boolean;
  pending: boolean;
}

export function hasUnsavedWork(d: DirtyInputs): boolean {
  if (d.inputBusy || d.boardChanged || d.working) return true;
  if (d.log !== '' && d.sessionId === '') return true;
  if (d.form.observation !== '') return true;
  const feedbackTyped = d.feedbackNote !== '' || Object.values(d.feedback).some((value) => value !== '');
  if (feedbackTyped && !d.feedbackSaved) return true;
  const f = d.form;
  return d.pending && (f.conditions || f.method !== 'OBSERVATION' || f.compatible || f.knownGood || f.conditionRef !== '' || f.result !== 'PRESENT');
}

// Whether switching away from the current work needs the technician's consent.
export function needsDiscardConfirm(d: { observation: string; boardChanged: boolean; feedbackNote: string; feedbackSaved: boolean }): boolean {
  return d.observation !== '' || d.boardChanged || (d.feedbackNote !== '' && !d.feedbackSaved);
}

export const BOARD_TEXT_FIELDS = [
  'model',
  'revision',
  'architecture',
  'external_evidence',
  'section_evidence',
  'damage',
  'repair_history',
  'replacement',
  'pairing_limits',
  'equipment',
  'competence',
  'stop_plan',
] as const;
export const BOARD_FLAGS = ['compatibility', 'data_risk', 'customer_consent'] as const;
export const FEEDBACK_FIELDS = ['cause', 'action', 'outcome', 'recurrence'] as const;

export type BoardForm = Readonly<Record<string, unknown>>;

// The form of the last recorded board proposal, or the session's model and revision.
export function boardFormFrom(view: FastView): BoardForm {
  const notes = listOf(view.research_notes)
    .map(objectOf)
    .filter((note): note is Fields => note !== null && note.kind === 'BOARD_PROPOSAL');
  const last = notes.at(-1);
  if (last) {
    try {
      const parsed = objectOf(JSON.parse(textOf(last.note)));
      if (parsed) return objectOf(parsed.reported) ?? {};
    } catch {
      // A note that is not JSON is ignored; the default form follows.
    }
  }
  return {
    model: textOf(objectOf(view.device_info)?.model_identifier),
    revision: textOf(objectOf(objectOf(view.snapshot)?.intake)?.revision),
  };
}

export function postRepairNote(view: FastView, feedback: Readonly<Record<string, string>>, note: string): string {
  return JSON.stringify({
    schema_version: 1,
    model: view.device_info,
    dorer_session_ref: view.session_id,
    tests_session_ref: view.session_id,
    reported: feedback,
    note,
    verification: 'UNVERIFIED',
    consent_to_upload: false,
  });
}

const EVIDENCE_FIELDS = ['parsed', 'knowledge', 'hypotheses', 'snapshot', 'history', 'audit', 'research_notes', 'input_provenance'] as const;

export function evidenceText(view: FastView): string {
  const picked: Record<string, unknown> = {};
  for (const field of EVIDENCE_FIELDS) if (view[field] !== undefined) picked[field] = view[field];
  return JSON.stringify(picked, null, 2);
}

export function sessionChoiceLabel(entry: Fields): string {
  return `${textOf(entry.model)} · ${textOf(entry.session_id).slice(-8)}`;
}

export function firstLine(text: string): string {
  return text.split('\n')[0];
}

// The panic line the preview shows: the parsed report's, or, for a report the reader could
// only read as a cut fragment, the fragment's (marked, since the flow cannot start from it).
export function shownPanicLine(view: FastView): { line: string; fromCutReport: boolean } {
  const parsed = textOf(objectOf(view.parsed)?.dorer_string);
  if (parsed !== '') return { line: firstLine(parsed), fromCutReport: false };
  const fragment = textOf(objectOf(view.text_fragment)?.dorer_string);
  return { line: fragment === '' ? '' : firstLine(fragment), fromCutReport: fragment !== '' };
}

// The text key of a blocking code: a cut report says why the whole report is needed.
export function missingTextKey(code: string, view: FastView): string {
  if (code === 'RAW_LOG_REQUIRED' && objectOf(view.text_fragment) !== null) return 'missing.RAW_LOG_CUT';
  return `missing.${code}`;
}

export function canSaveFeedback(feedback: Readonly<Record<string, string>>, note: string): boolean {
  return note.trim() !== '' || Object.values(feedback).some((value) => value !== '');
}
