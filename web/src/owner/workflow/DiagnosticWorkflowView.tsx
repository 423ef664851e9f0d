// The earlier step-by-step first-level workflow: import and parse a log, confirm the
// device, then work a saved session through the workflow service. The view keeps the
// inputs and the result draft; a failure changes nothing but the error line.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { callCommand, prototypeDispatch } from '../../bridge';
import { useTexts } from '../../i18n/LanguageContext';
import { dictionaryText, warningKeyFor } from '../../i18n/localization';
import { iosVersionText } from '../../knowledge/values';
import { DeviceCard } from '../../reading/DeviceCard';
import { holdsSeveralReports, severalReportsLine } from '../../reading/severalReports';
import { listOf, objectOf, textOf, textsOf, type Fields } from '../../reading/replyFields';
import { useNavigation } from '../../shell/ShellContext';
import { pageStorage, readStoredText, writeStoredText } from '../../storage';
import { sendWindowEvent } from '../../windowEvents';
import { ActionGuard } from '../fast/fastLogic';
import {
  draftAfterResume,
  draftFrom,
  evidenceLevelOf,
  hasWorkflowErrorText,
  isActive,
  nextDisabled,
  readLogFile,
  WORKFLOW_RESULTS,
  WORKFLOW_SESSION_KEY,
  workflowDirty,
  workflowErrorText,
  workflowText,
  type ResultDraft,
} from './workflowLogic';

export interface DiagnosticWorkflowViewProps {
  visible: boolean;
  // The analyse page's text, or nothing when it was read from photos.
  importRaw: string;
}

export function DiagnosticWorkflowView({ visible, importRaw }: DiagnosticWorkflowViewProps) {
  const t = useTexts();
  const admin = useNavigation().ownerMode;
  const d = (key: string) => workflowText(t.lang, key);
  const [log, setLog] = useState('');
  const [source, setSource] = useState('RAW_DORER_LOG');
  const [model, setModel] = useState('');
  const [identity, setIdentity] = useState(false);
  const [parsed, setParsed] = useState<Fields | null>(null);
  const [session, setSession] = useState<Fields | null>(null);
  const [sessions, setSessions] = useState<Fields[]>([]);
  const [draft, setDraft] = useState<ResultDraft | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [audit, setAudit] = useState<Fields | null>(null);
  const [manualOnly, setManualOnly] = useState(false);
  const [now, setNow] = useState(() => Date.now());
  const draftRef = useRef(draft);
  draftRef.current = draft;

  const guard = useMemo(() => new ActionGuard(setBusy, setError, (code) => hasWorkflowErrorText(t.lang, code)), [t.lang]);
  const guarded = (sequence: () => Promise<void>) => void guard.run(sequence);
  const workflow = (action: string, data: Record<string, unknown>) => prototypeDispatch<unknown>(`workflow_${action}`, data);
  const adopt = (reply: unknown): Fields => {
    const view = objectOf(reply) ?? {};
    setSession(view);
    const id = textOf(view.session_id);
    if (id !== '') writeStoredText(WORKFLOW_SESSION_KEY, id);
    return view;
  };
  const refreshList = async () => {
    const reply = objectOf(await workflow('list', {}));
    setSessions(listOf(reply?.sessions).map((entry) => objectOf(entry) ?? {}));
  };

  const shownOnce = useRef(false);
  useEffect(() => {
    if (!visible || shownOnce.current) return;
    shownOnce.current = true;
    guarded(async () => {
      await refreshList();
      const stored = readStoredText(WORKFLOW_SESSION_KEY);
      if (!stored) return;
      setDraft(draftFrom(adopt(await workflow('get', { session_id: stored }))));
    });
  }, [visible]);
  useEffect(() => {
    if (!visible) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [visible]);
  useEffect(() => {
    sendWindowEvent('vkr-workflow-dirty', workflowDirty(busy, session, log, draft));
  }, [busy, session, log, draft]);
  useEffect(() => {
    if (!admin) {
      setAudit(null);
      setManualOnly(false);
    }
  }, [admin]);

  const takeLog = (text: string) => {
    setLog(text);
    setParsed(null);
    setIdentity(false);
  };
  const chooseFile = (event: Event) => {
    const picker = event.currentTarget as HTMLInputElement;
    const file = picker.files?.[0];
    picker.value = '';
    if (!file) return;
    guarded(async () => takeLog(await readLogFile({ size: file.size, bytes: () => file.arrayBuffer() })));
  };
  const parse = () =>
    guarded(async () => {
      setParsed(null);
      setIdentity(false);
      const reply = objectOf(await callCommand('analyze_dorer_local', { rawText: log, sourceFilename: null })) ?? {};
      setParsed(reply);
      setModel(textOf(reply.device_identifier));
    });
  const create = () =>
    guarded(async () => {
      adopt(await workflow('create', { source_text: log, source_type: source, model, identity_confirmed: identity }));
      setDraft(null);
      await refreshList();
    });
  const choose = (id: string) => {
    if (draftRef.current && draftRef.current.observation !== '' && !window.confirm(d('discardPrompt'))) return;
    setDraft(null);
    setAudit(null);
    if (id === '') {
      setSession(null);
      setIdentity(false);
      pageStorage()?.removeItem(WORKFLOW_SESSION_KEY);
      return;
    }
    guarded(async () => setDraft(draftFrom(adopt(await workflow('get', { session_id: id })))));
  };
  const sessionAction = (action: 'issue' | 'suspend' | 'resume' | 'decline') => {
    if (action === 'decline') {
      if (!window.confirm(d('declinePrompt'))) return;
      setDraft(null);
    }
    guarded(async () => {
      const reply = adopt(await workflow(action, { session_id: session?.session_id, expected_revision: session?.revision }));
      if (action === 'issue') setDraft(draftFrom(reply));
      if (action === 'resume') setDraft(draftAfterResume(draftRef.current, reply));
      await refreshList();
    });
  };
  const submit = (event: Event) => {
    event.preventDefault();
    if (!draftRef.current) return;
    const copy = structuredClone(draftRef.current);
    guarded(async () => {
      adopt(await workflow('submit', copy as unknown as Record<string, unknown>));
      setDraft(null);
      await refreshList();
    });
  };

  const facts = objectOf(session?.parsed) ?? parsed;
  const pending = objectOf(session?.pending);
  const active = isActive(session);
  const state = textOf(session?.state);
  const when = (seconds: unknown) => (typeof seconds === 'number' ? new Date(seconds * 1000).toLocaleString(t.phrase('en-GB')) : '');
  const format = textOf(facts?.format);
  const shownSessions = manualOnly ? sessions.filter((s) => s.state === 'MANUAL_REVIEW_REQUIRED') : sessions;

  return (
    <section class="diagnostic-workflow" data-testid="diagnostic-workflow" hidden={!visible}>
      <p>{d('intro')}</p>
      <p class="warning-box">{d('scope')}</p>
      <div class="panel">
        <h3>{d('sessions')}</h3>
        <label>
          {d('savedSession')}
          <select data-testid="workflow-sessions" disabled={busy} value={textOf(session?.session_id)} onChange={(e) => choose((e.currentTarget as HTMLSelectElement).value)}>
            <option value="">{d('new')}</option>
            {shownSessions.map((entry) => (
              <option key={textOf(entry.session_id)} value={textOf(entry.session_id)}>
                {textOf(entry.model)} · {when(entry.updated_at)} · {d(`state.${textOf(entry.state)}`)} · {textOf(entry.session_id).slice(-8)}
              </option>
            ))}
          </select>
        </label>
        <button
          type="button"
          data-testid="workflow-refresh"
          disabled={busy}
          onClick={() =>
            guarded(async () => {
              await refreshList();
              if (session) adopt(await workflow('get', { session_id: session.session_id }));
            })
          }
        >
          {d('reload')}
        </button>
        {session && (
          <button type="button" disabled={busy} onClick={() => choose('')}>
            {d('new')}
          </button>
        )}
        <p class="muted">{d('autoSave')}</p>
      </div>
      {error !== '' && (
        <p role="alert" class="error" data-testid="workflow-error">
          {workflowErrorText(t.lang, error)}
        </p>
      )}
      {!session && (
        <div class="panel">
          <h3>{d('step1')}</h3>
          <button type="button" disabled={busy || importRaw === ''} onClick={() => takeLog(importRaw)}>
            {d('useCurrent')}
          </button>
          <label class="file-button">
            {d('chooseFile')}
            <input type="file" data-testid="workflow-file" accept=".ips,.dorer,.txt" disabled={busy} onChange={chooseFile} />
          </label>
          <label>
            {d('source')}
            <select data-testid="workflow-source" disabled={busy} value={source} onChange={(e) => setSource((e.currentTarget as HTMLSelectElement).value)}>
              {['RAW_DORER_LOG', 'THIRD_PARTY_ANALYZER_OUTPUT'].map((value) => (
                <option key={value} value={value}>{d(`source.${value}`)}</option>
              ))}
            </select>
          </label>
          <label>
            {d('raw')}
            <textarea data-testid="workflow-raw" disabled={busy} value={log} onInput={(e) => takeLog((e.currentTarget as HTMLTextAreaElement).value)} />
          </label>
          <button type="button" data-testid="workflow-parse" disabled={busy || log.trim() === ''} onClick={parse}>
            {d('parse')}
          </button>
          {parsed && (
            <>
              <h3>{d('step2')}</h3>
              <label>
                {d('model')}
                <input
                  data-testid="workflow-model"
                  maxLength={128}
                  disabled={busy}
                  value={model}
                  onInput={(e) => {
                    setModel((e.currentTarget as HTMLInputElement).value);
                    setIdentity(false);
                  }}
                />
              </label>
              <label class="check">
                <input type="checkbox" data-testid="workflow-identity" disabled={busy} checked={identity} onChange={(e) => setIdentity((e.currentTarget as HTMLInputElement).checked)} />
                {d('confirmIdentity')}
              </label>
              <p class="muted">{d('revisionScope')}</p>
              <button type="button" data-testid="workflow-create" disabled={busy || model.trim() === '' || !identity} onClick={create}>
                {d('create')}
              </button>
            </>
          )}
        </div>
      )}
      {facts && (
        <details class="panel" open>
          <summary>{d('rawFacts')}</summary>
          {holdsSeveralReports(facts) ? (
            // A text of several reports is no phone's: one line says so, in place of every fact.
            <p class="warning-box" data-testid="workflow-several-reports">{severalReportsLine(t.lang)}</p>
          ) : (
            <>
              <DeviceCard device={objectOf(facts.device_info) ?? {}} image={false} />
              <dl class="fact-grid">
                <dt>{d('model')}</dt>
                <dd data-testid="workflow-fact-model">{textOf(facts.device_identifier) || textOf(facts.device_model) || d('unknown')}</dd>
                <dt>{d('os')}</dt>
                <dd>{iosVersionText(facts) || d('unknown')}</dd>
                <dt>{d('format')}</dt>
                <dd>{(format !== '' && dictionaryText(t.lang, `format.${format}`)) || d('unknown')}</dd>
                <dt>{d('incident')}</dt>
                <dd>{textOf(facts.incident_id) || d('unknown')}</dd>
              </dl>
              <p>{d(`evidence.${evidenceLevelOf(session, facts, source)}`)}</p>
              <pre data-testid="workflow-panic">{textOf(facts.dorer_string)}</pre>
              <p class="muted">{d('originalLanguage')}</p>
              {textsOf(facts.parse_warnings).map((warning, index) => (
                <p key={index} class="warning-box">
                  {t.text(warningKeyFor(warning))}
                </p>
              ))}
            </>
          )}
        </details>
      )}
      {session && (
        <>
          <div class="panel" data-testid="workflow-session" data-session={textOf(session.session_id)} data-revision={String(session.revision ?? '')} data-state={state}>
            <h3>{d('step3')}</h3>
            <span class="badge">{d(`state.${state}`)}</span>
            <p class="warning-box" data-testid="workflow-insufficient">{d('INSUFFICIENT_EVIDENCE')}</p>
            <p>{d('hypothesisScope')}</p>
            {listOf(session.hypotheses)
              .map((entry) => objectOf(entry) ?? {})
              .map((h) => (
                <article key={textOf(h.id)} data-testid={`hypothesis-${textOf(h.id)}`}>
                  <h4>{d(`hypothesis.${textOf(h.title_key)}`)}</h4>
                  <p data-testid={`status-${textOf(h.id)}`}>
                    {d(`hypothesisStatus.${textOf(h.status)}`)} <code>{textOf(h.status)}</code>
                  </p>
                  <p>{d(`evidence.${textOf(h.evidence_level)}`)}</p>
                  <details>
                    <summary>{d('references')}</summary>
                    {listOf(h.sources)
                      .map((s) => objectOf(s) ?? {})
                      .map((s, index) => (
                        <p key={index}>
                          {d(`evidence.${textOf(s.kind)}`)} · {d(`reference.${textOf(s.reference)}`)}
                        </p>
                      ))}
                    <p>
                      {d('evidenceCount')}: {String(h.evidence_count ?? 0)}
                    </p>
                  </details>
                </article>
              ))}
            <h4>{d('missing')}</h4>
            <ul>
              {textsOf(session.missing).map((code) => (
                <li key={code}>{d(`missing.${code}`)}</li>
              ))}
            </ul>
            {state === 'SESSION_SUSPENDED' ? (
              <button type="button" data-testid="workflow-resume" disabled={busy} onClick={() => sessionAction('resume')}>
                {d('resume')}
              </button>
            ) : (
              <button type="button" data-testid="workflow-suspend" disabled={busy || state === 'MANUAL_REVIEW_REQUIRED'} onClick={() => sessionAction('suspend')}>
                {d('suspend')}
              </button>
            )}
            {!pending && session.all_completed !== true && (
              <button type="button" data-testid="workflow-next" disabled={nextDisabled(session, busy)} onClick={() => sessionAction('issue')}>
                {d('next')}
              </button>
            )}
            {session.all_completed === true && <p role="status">{d('completed')}</p>}
            {state === 'MANUAL_REVIEW_REQUIRED' && <p role="alert">{d('manualReview')}</p>}
          </div>
          {pending && (
            <div class="panel">
              <h3>
                {d('step4')} · {textOf(pending.level)}
              </h3>
              <h4>{d(`test.${textOf(pending.definition_id)}`)}</h4>
              <p>{d(`rationale.${textOf(pending.rationale_key)}`)}</p>
              <p>{d(`instruction.${textOf(pending.definition_id)}`)}</p>
              <p>
                {d('expires')}: {when(pending.expires_at)}
              </p>
              {typeof pending.expires_at === 'number' && now > pending.expires_at * 1000 && (
                <p role="alert" class="warning-box" data-testid="workflow-expired">
                  {d('reason.EXPIRED_OR_INVALID')}
                </p>
              )}
              {!draft && active && (
                <button type="button" data-testid="workflow-open-result" disabled={busy} onClick={() => setDraft(draftFrom(session))}>
                  {d('enterResult')}
                </button>
              )}
              {draft && (
                <form data-testid="workflow-result-form" onSubmit={submit}>
                  <fieldset disabled={busy || !active}>
                    <legend>{d('step5')}</legend>
                    <label>
                      {d('observation')}
                      <textarea data-testid="workflow-observation" maxLength={4000} required value={draft.observation} onInput={(e) => setDraft({ ...draft, observation: (e.currentTarget as HTMLTextAreaElement).value })} />
                    </label>
                    <label>
                      {d('result')}
                      <select data-testid="workflow-result" value={draft.result} onChange={(e) => setDraft({ ...draft, result: (e.currentTarget as HTMLSelectElement).value })}>
                        {WORKFLOW_RESULTS.map((value) => (
                          <option key={value} value={value}>{d(`result.${value}`)}</option>
                        ))}
                      </select>
                    </label>
                    <label class="check">
                      <input type="checkbox" data-testid="workflow-conditions" checked={draft.conditions_confirmed} onChange={(e) => setDraft({ ...draft, conditions_confirmed: (e.currentTarget as HTMLInputElement).checked })} />
                      {d('conditions')}
                    </label>
                    <p class="muted">{d('validityScope')}</p>
                    <button type="submit" data-testid="workflow-submit" disabled={busy || draft.observation.trim() === ''}>
                      {d('saveResult')}
                    </button>
                  </fieldset>
                </form>
              )}
              {draft && (
                <button type="button" data-testid="workflow-reset-draft" disabled={busy || !active} onClick={() => window.confirm(d('discardPrompt')) && setDraft(draftFrom(session))}>
                  {d('resetDraft')}
                </button>
              )}
              <button type="button" data-testid="workflow-decline" disabled={busy || !active} onClick={() => sessionAction('decline')}>
                {d('decline')}
              </button>
            </div>
          )}
          <div class="panel">
            <h3>{d('history')}</h3>
            {listOf(session.history).length === 0 && <p>{d('emptyHistory')}</p>}
            {listOf(session.history)
              .map((entry) => objectOf(entry) ?? {})
              .map((entry, index) => (
                <article key={index} class="diagnostic-history" data-testid="workflow-history">
                  <h4>{d(`test.${textOf(entry.test_definition_id)}`)}</h4>
                  <p>{when(entry.at)}</p>
                  <p>
                    {t.phrase('TEV:')} {d(`tev.${textOf(entry.tev)}`)} {t.phrase('· DCV:')} {d(`dcv.${textOf(entry.dcv)}`)}
                  </p>
                  <p>{d(`reason.${textOf(entry.reason)}`)}</p>
                  {entry.quarantined === true ? <p class="warning-box">{d('quarantined')}</p> : <p class="user-evidence">{textOf(entry.observation)}</p>}
                </article>
              ))}
          </div>
        </>
      )}
      {admin && (
        <div class="panel" data-testid="workflow-admin">
          <h3>{d('adminTitle')}</h3>
          <p>{d('adminReadOnly')}</p>
          <label class="check">
            <input type="checkbox" checked={manualOnly} onChange={(e) => setManualOnly((e.currentTarget as HTMLInputElement).checked)} />
            {d('manualOnly')}
          </label>
          <button
            type="button"
            data-testid="workflow-audit"
            disabled={busy || !session}
            onClick={() => guarded(async () => setAudit(objectOf(await workflow('audit', { session_id: session?.session_id })) ?? {}))}
          >
            {d('viewAudit')}
          </button>
          {audit && (
            <div>
              <p>
                {d('sessionId')} {textOf(audit.session_id)}
              </p>
              {listOf(audit.test_history)
                .map((entry) => objectOf(entry) ?? {})
                .filter((entry) => entry.quarantined === true)
                .map((entry, index) => (
                  <details key={index}>
                    <summary>
                      {d('quarantined')} · {textOf(entry.reason)}
                    </summary>
                    <p>
                      {d('executionId')}: <code>{textOf(objectOf(entry.evidence)?.test_execution_id)}</code>
                    </p>
                    <pre>{JSON.stringify(entry.evidence, null, 2)}</pre>
                  </details>
                ))}
              <h4>{d('auditTrail')}</h4>
              {listOf(audit.audit)
                .map((entry) => objectOf(entry) ?? {})
                .map((entry, index) => (
                  <details key={index}>
                    <summary>
                      {String(entry.sequence ?? '')} · <code>{textOf(entry.event)}</code>
                    </summary>
                    <pre>{JSON.stringify(entry.detail, null, 2)}</pre>
                  </details>
                ))}
            </div>
          )}
        </div>
      )}
    </section>
  );
}
