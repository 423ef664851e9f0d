// The owner's first-level diagnosis page. It keeps the intake and the result form, shows the
// session the back end returns and sends the requests; every diagnostic decision is the
// back end's. The rules live in fastLogic.ts.
import { useEffect, useMemo, useReducer, useRef } from 'preact/hooks';
import { callCommand, programAbsenceLine } from '../../bridge';
import { useTexts } from '../../i18n/LanguageContext';
import { dictionaryText, type Translator } from '../../i18n/localization';
import { emptyDraft, type DorerInputDraft } from '../../reading/analysis';
import { DeviceCard } from '../../reading/DeviceCard';
import { DorerInputPanel } from '../../reading/DorerInputPanel';
import { OcrFindings } from '../../reading/OcrFindings';
import type { HeldInput } from '../../reading/inputRules';
import { RecognitionFindings } from '../../reading/RecognitionFindings';
import { holdsSeveralReports, severalReportsLine } from '../../reading/severalReports';
import { BoardReferenceNote } from '../../repair/BoardReferenceNote';
import { SmartTriageCard } from '../../repair/SmartTriageCard';
import { listOf, objectOf, textOf, type Fields } from '../../reading/replyFields';
import { readStoredText, pageStorage, writeStoredText } from '../../storage';
import { ExpertPanel } from './ExpertPanel';
import {
  ActionGuard,
  boardFormFrom,
  draftForSave,
  ensureSession,
  finishOrResume,
  freshForm,
  hasUnsavedWork,
  intakeOf,
  isPaused,
  issueTest,
  missingTextKey,
  needsDiscardConfirm,
  pendingOf,
  previewAllowed,
  PreviewScheduler,
  refreshList,
  resetForm,
  restoredIntakeOf,
  RESULTS,
  SESSION_KEY,
  sessionChoiceLabel,
  sessionIdOf,
  shownPanicLine,
  skipTest,
  SOURCES,
  submitResult,
  SYMPTOMS,
  type BoardForm,
  type FastView,
  type ResultForm,
  type SessionHost,
} from './fastLogic';

export interface FastDiagnosisViewProps {
  visible: boolean;
  importRaw: string;
  importDraft: DorerInputDraft;
  onDirty: (dirty: boolean) => void;
  onAtlas: (model: string) => void;
}

export interface FastState {
  log: string;
  symptom: string;
  source: string;
  danger: boolean;
  revision: string;
  draft: DorerInputDraft;
  held: HeldInput | null;
  view: FastView | null;
  sessions: readonly Fields[];
  expert: boolean;
  inputOpen: boolean;
  busy: boolean;
  inputBusy: boolean;
  error: string;
  form: ResultForm;
  board: BoardForm;
  boardChanged: boolean;
  assessment: Fields | null;
  feedback: Readonly<Record<string, string>>;
  feedbackNote: string;
  feedbackSaved: boolean;
}

const EMPTY_FEEDBACK = { cause: '', action: '', outcome: '', recurrence: '' };

function initialState(): FastState {
  return {
    log: '',
    symptom: 'UNKNOWN',
    source: 'RAW_DORER_LOG',
    danger: false,
    revision: '',
    draft: emptyDraft(),
    held: null,
    view: null,
    sessions: [],
    expert: false,
    inputOpen: true,
    busy: false,
    inputBusy: false,
    error: '',
    form: freshForm(),
    board: {},
    boardChanged: false,
    assessment: null,
    feedback: EMPTY_FEEDBACK,
    feedbackNote: '',
    feedbackSaved: false,
  };
}

// The page's one state change: a patch, or a function of the latest state for updates
// that must see what an earlier step of the same sequence wrote.
type Patch = Partial<FastState> | ((state: FastState) => Partial<FastState>);
function reduce(state: FastState, patch: Patch): FastState {
  return { ...state, ...(typeof patch === 'function' ? patch(state) : patch) };
}

// A text under "f." with the page's fallback for keys it has no text for.
export function fText(t: Translator, key: string): string {
  return dictionaryText(t.lang, `f.${key}`) || t.text('f.unknown');
}
function inText(t: Translator, key: string): string {
  return dictionaryText(t.lang, `in.${key}`) ?? '';
}

function fastAction(action: string, data: Record<string, unknown>): Promise<unknown> {
  return callCommand('fast_action', { action, data, adminToken: null });
}
function inputAction(action: string, data: Record<string, unknown>): Promise<unknown> {
  return callCommand('input_action', { action, data });
}

export interface FastControls {
  state: FastState;
  patch: (p: Patch) => void;
  guarded: (sequence: () => Promise<void>) => Promise<boolean>;
  host: SessionHost;
  working: boolean;
}

export function FastDiagnosisView({ visible, importRaw, importDraft, onDirty, onAtlas }: FastDiagnosisViewProps) {
  const t = useTexts();
  const [state, patch] = useReducer(reduce, undefined, initialState);
  // Sequences read the latest state between their awaits, not the render they began in.
  const latest = useRef(state);
  latest.current = state;
  const guard = useMemo(
    () =>
      new ActionGuard(
        (busy) => patch({ busy }),
        (error) => patch({ error }),
        (code) => dictionaryText(t.lang, `f.error.${code}`) !== undefined,
      ),
    [t.lang],
  );
  const guarded = (sequence: () => Promise<void>) => guard.run(sequence);
  // A folded input leaves its field's caret as the page's selection, out of sight; the
  // browser then works out where that caret lies in the hidden text at every frame, tens of
  // ms with a 100 KB report. The field keeps its own caret for when it is opened again, so
  // the page's selection is let go, unless the user has since selected text elsewhere.
  const inputFold = useRef<HTMLDetailsElement>(null);
  useEffect(() => {
    const fold = inputFold.current;
    const active = document.activeElement;
    if (state.inputOpen || !fold || !(active === document.body || fold.contains(active))) return;
    const selection = getSelection();
    if (selection && selection.type !== 'Range') selection.removeAllRanges();
  }, [state.inputOpen]);
  const host: SessionHost = {
    fast: fastAction,
    input: inputAction,
    current: () => latest.current.view,
    adopt: (view) => {
      latest.current = { ...latest.current, view };
      patch({ view });
      const id = sessionIdOf(view);
      if (id !== '') writeStoredText(SESSION_KEY, id);
    },
    setSessions: (sessions) => patch({ sessions }),
    intake: () => intakeOf(latest.current),
    savedDraft: () => draftForSave(latest.current.draft, latest.current.log),
  };
  const working = state.busy || state.inputBusy;
  const view = state.view;
  const sessionId = sessionIdOf(view);
  const pending = pendingOf(view);
  const paused = isPaused(view);

  const scheduler = useMemo(
    () =>
      new PreviewScheduler(
        () => guard.busy,
        (isCurrent) => {
          void guard.run(async () => {
            const reply = objectOf(await fastAction('fast_preview', intakeOf(latest.current)));
            if (isCurrent()) patch({ view: reply ?? {}, inputOpen: false });
          });
        },
      ),
    [guard],
  );
  useEffect(() => () => scheduler.cancel(), [scheduler]);
  useEffect(() => {
    scheduler.schedule(previewAllowed({ visible, inputBusy: state.inputBusy, sessionId, log: state.log, draft: state.draft }));
  }, [state.log, state.symptom, state.source, state.danger, state.revision, visible, state.inputBusy, state.draft.reviewed]);

  const restoreFrom = (reply: FastView) => {
    const restored = restoredIntakeOf(reply);
    patch({
      draft: restored.draft,
      log: restored.log,
      symptom: restored.symptom,
      source: restored.source,
      revision: restored.revision,
      danger: restored.danger,
      inputOpen: false,
    });
  };

  // The stored session is reopened on the first showing only.
  const shownOnce = useRef(false);
  useEffect(() => {
    if (!visible || shownOnce.current) return;
    shownOnce.current = true;
    void guarded(async () => {
      await refreshList(host);
      const stored = readStoredText(SESSION_KEY);
      if (!stored) return;
      const reply = objectOf(await fastAction('fast_get', { session_id: stored })) ?? {};
      host.adopt(reply);
      restoreFrom(reply);
    });
  }, [visible]);

  const dirty = hasUnsavedWork({
    inputBusy: state.inputBusy,
    boardChanged: state.boardChanged,
    working,
    log: state.log,
    sessionId,
    form: state.form,
    feedback: state.feedback,
    feedbackNote: state.feedbackNote,
    feedbackSaved: state.feedbackSaved,
    pending: pending !== null,
  });
  useEffect(() => onDirty(dirty), [dirty]);

  const confirmDiscard = () => window.confirm(fText(t, 'discard'));
  const setForm = (change: Partial<ResultForm>) => patch((s) => ({ form: { ...s.form, ...change } }));
  const retry = () => ({ reason: latest.current.form.retryReason });

  const issue = (result: string) => {
    setForm({ result });
    void guarded(async () => {
      const { issued } = await issueTest(host, retry());
      if (issued) patch((s) => ({ form: { ...resetForm(s.form), observation: '' } }));
    });
  };
  const skip = () => {
    if (state.form.observation.trim() !== '' && !confirmDiscard()) return;
    void guarded(async () => {
      await skipTest(host, retry());
      patch((s) => ({ form: { ...resetForm(s.form), observation: '', result: 'PRESENT' } }));
      await refreshList(host);
    });
  };
  const finish = () =>
    void guarded(async () => {
      await finishOrResume(host);
      await refreshList(host);
    });
  const save = () =>
    void guarded(async () => {
      await ensureSession(host);
      await refreshList(host);
    });
  const submit = (event: Event) => {
    event.preventDefault();
    void guarded(async () => {
      if (await submitResult(host, latest.current.form)) {
        patch((s) => ({ form: { ...resetForm(s.form), observation: '', result: 'PRESENT' } }));
      }
    });
  };

  const newSession = () => {
    const s = latest.current;
    const typed = needsDiscardConfirm({ observation: s.form.observation, boardChanged: s.boardChanged, feedbackNote: s.feedbackNote, feedbackSaved: s.feedbackSaved });
    if ((typed || (s.log !== '' && sessionId === '')) && !confirmDiscard()) return;
    scheduler.cancel();
    patch({ ...initialState(), sessions: s.sessions, expert: s.expert });
    pageStorage()?.removeItem(SESSION_KEY);
  };

  const openSession = (id: string) => {
    if (id === '') return;
    const s = latest.current;
    if (needsDiscardConfirm({ observation: s.form.observation, boardChanged: s.boardChanged, feedbackNote: s.feedbackNote, feedbackSaved: s.feedbackSaved }) && !confirmDiscard()) return;
    void guarded(async () => {
      const reply = objectOf(await fastAction('fast_get', { session_id: id })) ?? {};
      host.adopt(reply);
      restoreFrom(reply);
      patch((st) => ({
        form: { ...resetForm(st.form), observation: '', result: 'PRESENT' },
        feedbackNote: '',
        feedbackSaved: false,
        board: boardFormFrom(reply),
        boardChanged: false,
        assessment: null,
      }));
    });
  };

  const useCurrent = () => {
    if (latest.current.log !== '' && !confirmDiscard()) return;
    const draft = importDraft.original_text !== '' || importDraft.method !== 'PASTE' ? importDraft : { ...emptyDraft(), original_text: importRaw };
    patch({ draft, source: draft.method === 'IMAGE' ? 'USER_INTERPRETATION' : 'RAW_DORER_LOG', log: importRaw });
  };

  const correction = (executionId: unknown) => {
    const note = window.prompt(inText(t, 'correctionPrompt'));
    if (note === null || note.trim() === '') return;
    const current = latest.current.view;
    void guarded(async () => {
      await inputAction('correction', { session_id: current?.session_id, expected_revision: current?.revision, execution_id: executionId, note });
      host.adopt(objectOf(await fastAction('fast_get', { session_id: current?.session_id })) ?? {});
    });
  };

  const toggleExpert = () => {
    const s = latest.current;
    if (!s.expert && s.view && !s.boardChanged) patch({ board: boardFormFrom(s.view) });
    patch({ expert: !s.expert });
  };

  const controls: FastControls = { state, patch, guarded, host, working };
  const locked = sessionId !== '';
  const nextTest = view ? textOf(view.next_test) : '';
  const parsed = objectOf(view?.parsed);
  // The back end read none of several reports: the page says so where the panic would stand.
  const severalReports = parsed !== null && holdsSeveralReports(parsed);
  const panic = view ? shownPanicLine(view) : { line: '', fromCutReport: false };
  const device = objectOf(view?.device_info) ?? {};
  const triage = view?.smart_triage ?? objectOf(view?.snapshot)?.triage_reference;
  const history = listOf(view?.history).map((entry) => objectOf(entry) ?? {});
  const provenance = objectOf(view?.input_provenance);

  return (
    <section class="fast-diagnosis" data-testid="fast-diagnosis" hidden={!visible}>
      <div class="fast-toolbar">
        <span class="badge">{fText(t, 'title')}</span>
        <button type="button" data-testid="fast-expert" aria-pressed={state.expert} onClick={toggleExpert}>
          {fText(t, state.expert ? 'fastMode' : 'expertMode')}
        </button>
        {state.draft.method === 'IMAGE' && (
          <button type="button" data-testid="input-show-original" onClick={() => patch({ inputOpen: true })}>
            {inText(t, 'showOriginal')}
          </button>
        )}
        <button type="button" data-testid="fast-new" disabled={working} onClick={newSession}>
          {fText(t, 'new')}
        </button>
        <label>
          {fText(t, 'restore')}
          <select data-testid="fast-sessions" disabled={working} value={sessionId} onChange={(e) => openSession((e.currentTarget as HTMLSelectElement).value)}>
            <option value="">{fText(t, 'selectSession')}</option>
            {state.sessions.map((entry) => (
              <option key={textOf(entry.session_id)} value={textOf(entry.session_id)}>
                {sessionChoiceLabel(entry)}
              </option>
            ))}
          </select>
        </label>
      </div>

      <details ref={inputFold} class="panel fast-input" open={state.inputOpen} onToggle={(e) => patch({ inputOpen: (e.currentTarget as HTMLDetailsElement).open })}>
        <summary>{fText(t, 'input')}</summary>
        <DorerInputPanel
          host={{
            raw: state.log,
            onRaw: (log) => patch({ log }),
            draft: state.draft,
            held: state.held,
            onHeld: (held) => patch({ held }),
            onDraft: (draft) => patch({ draft, source: draft.method === 'IMAGE' ? 'USER_INTERPRETATION' : 'RAW_DORER_LOG' }),
            busy: working,
            onBusy: (inputBusy) => patch({ inputBusy }),
            onAnalyze: () =>
              void guarded(async () => {
                const reply = objectOf(await fastAction('fast_preview', intakeOf(latest.current))) ?? {};
                patch({ view: reply, inputOpen: false });
              }),
            onInvalidate: () => scheduler.cancel(),
            current: importRaw !== '',
            onCurrent: useCurrent,
            severalReports,
          }}
          mode={{ disabled: locked, showCurrent: importRaw !== '', requireReview: true, automatic: false, internalQa: false, ownerPage: true }}
        />
        <div class="fast-intake">
          <label>
            {fText(t, 'source')}
            <select data-testid="fast-source" value={state.source} disabled={locked || state.draft.method === 'IMAGE'} onChange={(e) => patch({ source: (e.currentTarget as HTMLSelectElement).value })}>
              {SOURCES.map((source) => (
                <option key={source} value={source}>{fText(t, `source.${source}`)}</option>
              ))}
            </select>
          </label>
          <label>
            {fText(t, 'symptom')}
            <select data-testid="fast-symptom" value={state.symptom} disabled={locked} onChange={(e) => patch({ symptom: (e.currentTarget as HTMLSelectElement).value })}>
              {SYMPTOMS.map((symptom) => (
                <option key={symptom} value={symptom}>{fText(t, `symptom.${symptom}`)}</option>
              ))}
            </select>
          </label>
          <label>
            <input type="checkbox" data-testid="fast-danger" checked={state.danger} disabled={locked} onChange={(e) => patch({ danger: (e.currentTarget as HTMLInputElement).checked })} />
            {fText(t, 'danger')}
          </label>
        </div>
      </details>

      {working && <p role="status">{fText(t, 'busy')}</p>}
      {state.error !== '' && (
        <p role="alert" class="error" data-testid="fast-error">
          {programAbsenceLine(t.lang, state.error) ?? fText(t, `error.${state.error}`)}
        </p>
      )}

      {view && (
        <div data-testid="fast-result" data-session={sessionId} data-revision={view.revision === undefined || view.revision === null ? '' : String(view.revision)}>
          {/* Of a text of several reports no phone is named: its device, log time and board are one report's. */}
          {!severalReports && <DeviceCard device={device} image={view.ocr_observation !== undefined && view.ocr_observation !== null} />}
          {view.ocr_observation ? <OcrFindings value={view.ocr_observation} severalSaidBeside={severalReports} /> : null}
          <SmartTriageCard triage={triage} expert={state.expert} />
          <BoardReferenceNote triage={triage} />
          {!view.ocr_observation && <RecognitionFindings value={view.recognition} />}
          <div class="fast-grid">
            <section class="panel">
              <h3>{fText(t, 'signals')}</h3>
              {severalReports ? (
                <p class="warning-box" data-testid="fast-several-reports">{severalReportsLine(t.lang)}</p>
              ) : panic.line !== '' ? (
                <pre data-testid="fast-panic">{panic.line}</pre>
              ) : (
                <p>{fText(t, 'notInLog')}</p>
              )}
              {panic.fromCutReport && <p class="muted" data-testid="fast-cut-read">{fText(t, 'cutRead')}</p>}
              <p>{fText(t, `symptom.${state.symptom}`)}</p>
              {!severalReports && (
                <p>
                  {inText(t, 'timestamp')}: {textOf(parsed?.timestamp) || fText(t, 'notInLog')}
                </p>
              )}
              <p class="muted">{fText(t, 'rawLanguage')}</p>
              <h3>{fText(t, 'groups')}</h3>
              {listOf(view.hypotheses)
                .slice(0, 3)
                .map((entry) => objectOf(entry) ?? {})
                .map((h) => (
                  <p key={textOf(h.id)} data-testid={`fast-hypothesis-${textOf(h.id)}`}>
                    <strong>{fText(t, `group.${textOf(h.id)}`)}</strong> · {fText(t, `status.${textOf(h.display_status) || textOf(h.status)}`)}
                  </p>
                ))}
              <p class="muted">{fText(t, state.symptom === 'NO_CHARGE' ? 'ownerMethod' : 'noHardwareRule')}</p>
            </section>
            <section class="panel" data-testid="fast-next">
              <h3>{fText(t, 'next')}</h3>
              <span class="badge">{fText(t, `stage.${textOf(view.stage)}`)}</span>
              <h4>{nextTest !== '' ? fText(t, `test.${nextTest}`) : fText(t, 'noNext')}</h4>
              <p>{nextTest !== '' ? fText(t, `why.${nextTest}`) : fText(t, 'stopReason')}</p>
              <p class="warning-box">{fText(t, 'l3l4Locked')}</p>
              <ul>
                {listOf(view.missing).map((code) => (
                  <li key={String(code)}>{fText(t, missingTextKey(String(code), view))}</li>
                ))}
              </ul>
              {view.retry_confirmation_required === true && (
                <label>
                  {fText(t, 'retryReason')}
                  <input data-testid="fast-retry-reason" value={state.form.retryReason} onInput={(e) => setForm({ retryReason: (e.currentTarget as HTMLInputElement).value })} />
                </label>
              )}
              <div class="fast-buttons">
                {!pending && nextTest !== '' && !paused && (
                  <>
                    <button type="button" data-testid="fast-observed" disabled={working} onClick={() => issue('PRESENT')}>{fText(t, 'observed')}</button>
                    <button type="button" data-testid="fast-persists" disabled={working} onClick={() => issue('FAULT_PERSISTS')}>{fText(t, 'persists')}</button>
                  </>
                )}
                {nextTest !== '' && !paused && (
                  <button type="button" data-testid="fast-skip" disabled={working} onClick={skip}>{fText(t, 'skip')}</button>
                )}
                <button type="button" data-testid="fast-save" disabled={working} onClick={save}>{fText(t, 'save')}</button>
                {!severalReports && (
                  <button type="button" data-testid="fast-atlas" onClick={() => onAtlas(textOf(device.model_identifier))}>{fText(t, 'atlas')}</button>
                )}
                {sessionId !== '' && (
                  <button type="button" data-testid="fast-finish" disabled={working} onClick={finish}>{fText(t, paused ? 'resume' : 'finish')}</button>
                )}
              </div>
              {provenance?.manual_review_required === true && <p class="warning-box">{inText(t, 'correctionLocked')}</p>}
              {view.persisted === true && <p role="status">{fText(t, 'saved')}</p>}
            </section>
          </div>
          {pending && !paused && <ResultFormView t={t} pending={pending} form={state.form} working={working} setForm={setForm} onSubmit={submit} />}
          {history.length > 0 && (
            <details class="panel">
              <summary>{fText(t, 'history')} · {history.length}</summary>
              {history.map((entry, index) => {
                const evidence = objectOf(entry.evidence) ?? {};
                return (
                  <article key={index} data-testid="fast-history">
                    <h4>{fText(t, `test.${textOf(evidence.test_definition_id)}`)}</h4>
                    <p>
                      {t.phrase('TEV:')} {fText(t, `tev.${textOf(entry.tev)}`)} {t.phrase('· DCV:')} {fText(t, `dcv.${textOf(entry.dcv)}`)}
                    </p>
                    <p>{entry.quarantined === true ? fText(t, 'quarantined') : textOf(objectOf(evidence.raw)?.observation)}</p>
                    <button type="button" data-testid="input-correction" disabled={working} onClick={() => correction(evidence.test_execution_id)}>
                      {inText(t, 'correction')}
                    </button>
                  </article>
                );
              })}
            </details>
          )}
        </div>
      )}
      {state.expert && <ExpertPanel controls={controls} />}
    </section>
  );
}

interface ResultFormProps {
  t: Translator;
  pending: Fields;
  form: ResultForm;
  working: boolean;
  setForm: (change: Partial<ResultForm>) => void;
  onSubmit: (event: Event) => void;
}

function ResultFormView({ t, pending, form, working, setForm, onSubmit }: ResultFormProps) {
  const prior = form.method === 'PRIOR_KNOWN_GOOD';
  return (
    <form class="panel" data-testid="fast-form" onSubmit={onSubmit}>
      <h3>{fText(t, `test.${textOf(pending.definition_id)}`)}</h3>
      <p>{fText(t, 'observationOnly')}</p>
      <fieldset disabled={working}>
        <label>
          {fText(t, 'observation')}
          <textarea data-testid="fast-note" maxLength={4000} required value={form.observation} onInput={(e) => setForm({ observation: (e.currentTarget as HTMLTextAreaElement).value })} />
        </label>
        <label>
          {fText(t, 'result')}
          <select data-testid="fast-outcome" value={form.result} onChange={(e) => setForm({ result: (e.currentTarget as HTMLSelectElement).value })}>
            {RESULTS.map((result) => (
              <option key={result} value={result}>{fText(t, `result.${result}`)}</option>
            ))}
          </select>
        </label>
        <label>
          {fText(t, 'method')}
          <select data-testid="fast-method" value={form.method} onChange={(e) => setForm({ method: (e.currentTarget as HTMLSelectElement).value })}>
            {(['OBSERVATION', 'PRIOR_KNOWN_GOOD'] as const).map((method) => (
              <option key={method} value={method}>{fText(t, `method.${method}`)}</option>
            ))}
          </select>
        </label>
        {prior && (
          <>
            <label>
              <input type="checkbox" data-testid="fast-compatible" checked={form.compatible} onChange={(e) => setForm({ compatible: (e.currentTarget as HTMLInputElement).checked })} />
              {fText(t, 'compatible')}
            </label>
            <label>
              <input type="checkbox" data-testid="fast-known" checked={form.knownGood} onChange={(e) => setForm({ knownGood: (e.currentTarget as HTMLInputElement).checked })} />
              {fText(t, 'knownGood')}
            </label>
            <label>
              {fText(t, 'conditionRef')}
              <input data-testid="fast-condition-ref" value={form.conditionRef} onInput={(e) => setForm({ conditionRef: (e.currentTarget as HTMLInputElement).value })} />
            </label>
          </>
        )}
        <label>
          <input type="checkbox" data-testid="fast-conditions" checked={form.conditions} onChange={(e) => setForm({ conditions: (e.currentTarget as HTMLInputElement).checked })} />
          {fText(t, 'conditions')}
        </label>
        <button type="submit" data-testid="fast-submit" disabled={working || form.observation.trim() === ''}>
          {fText(t, 'record')}
        </button>
      </fieldset>
    </form>
  );
}
