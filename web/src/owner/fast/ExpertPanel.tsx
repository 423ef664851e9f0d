// The fast diagnosis page's expert section: provenance, related research, the board
// proposal checklist, the optional post-repair note and the session export. Whatever it
// records goes into the session's research notes; nothing leaves the machine.
import { useTexts } from '../../i18n/LanguageContext';
import { downloadText } from '../../reading/download';
import { listOf, objectOf, textOf } from '../../reading/replyFields';
import { BOARD_FLAGS, BOARD_TEXT_FIELDS, canSaveFeedback, ensureSession, evidenceText, FEEDBACK_FIELDS, postRepairNote, sessionIdOf } from './fastLogic';
import { fText, type FastControls } from './FastDiagnosisView';

const SESSION_FILE = 'Velkora-diagnostic-session.json';

export function ExpertPanel({ controls }: { controls: FastControls }) {
  const t = useTexts();
  const { state, patch, guarded, host, working } = controls;
  const view = state.view;
  const similar = listOf(objectOf(view?.knowledge)?.similar_research).map((entry) => objectOf(entry) ?? {});
  const inText = (key: string) => t.text(key as Parameters<typeof t.text>[0]);

  const assess = () =>
    void guarded(async () => {
      const assessment = objectOf(await host.fast('fast_board_assessment', { ...state.board })) ?? {};
      const session = await ensureSession(host);
      await host.fast('fast_record_note', {
        session_id: session.session_id,
        expected_revision: session.revision,
        kind: 'BOARD_PROPOSAL',
        note: JSON.stringify(assessment),
      });
      patch({ assessment, boardChanged: false });
      host.adopt(objectOf(await host.fast('fast_get', { session_id: session.session_id })) ?? {});
    });

  const saveFeedback = () =>
    void guarded(async () => {
      const session = await ensureSession(host);
      await host.fast('fast_record_note', {
        session_id: session.session_id,
        expected_revision: session.revision,
        note: postRepairNote(session, state.feedback, state.feedbackNote),
      });
      patch({ feedbackSaved: true });
      host.adopt(objectOf(await host.fast('fast_get', { session_id: session.session_id })) ?? {});
    });

  const exportSession = () => {
    if (view) downloadText(SESSION_FILE, 'application/json', JSON.stringify(view, null, 2));
  };
  const setBoard = (field: string, value: unknown) => patch((s) => ({ board: { ...s.board, [field]: value }, boardChanged: true }));

  return (
    <section class="panel" data-testid="fast-expert-panel">
      <h3>{fText(t, 'expertMode')}</h3>
      <p>{fText(t, 'provenanceNote')}</p>
      {view && (
        <details>
          <summary>{fText(t, 'evidence')}</summary>
          <pre class="evidence-text">{evidenceText(view)}</pre>
        </details>
      )}
      <h3>{inText('in.similar')}</h3>
      {similar.length === 0 ? (
        <p>{inText('in.noSimilar')}</p>
      ) : (
        similar.map((entry, index) => (
          <article key={index}>
            <strong>
              {textOf(entry.reported_model)} · {textOf(entry.signature)}
            </strong>
            <p>{inText('in.researchOnly')}</p>
            <code>{textOf(entry.record_id)}</code>
            <p class="source-locator">{textOf(entry.source_url)}</p>
          </article>
        ))
      )}
      <h3>{fText(t, 'boardTitle')}</h3>
      <p>{fText(t, 'boardScope')}</p>
      <div class="fast-board">
        {BOARD_TEXT_FIELDS.map((field) => (
          <label key={field}>
            {fText(t, `board.${field}`)}
            <input data-testid={`fast-board-${field}`} maxLength={1000} value={textOf(state.board[field])} onInput={(e) => setBoard(field, (e.currentTarget as HTMLInputElement).value)} />
          </label>
        ))}
        {BOARD_FLAGS.map((field) => (
          <label key={field}>
            <input type="checkbox" checked={state.board[field] === true} onChange={(e) => setBoard(field, (e.currentTarget as HTMLInputElement).checked)} />
            {fText(t, `board.${field}`)}
          </label>
        ))}
      </div>
      <button type="button" data-testid="fast-board-assess" disabled={working} onClick={assess}>
        {fText(t, 'assess')}
      </button>
      {state.assessment && (
        <p role="status" data-testid="fast-board-result">
          {fText(t, `board.${textOf(state.assessment.reason)}`)} · {fText(t, 'board.unresolved')}
        </p>
      )}
      <h3>{fText(t, 'optionalFeedback')}</h3>
      {FEEDBACK_FIELDS.map((field) => (
        <label key={field}>
          {inText(`in.feedback.${field}`)}
          <input
            data-testid={`input-feedback-${field}`}
            maxLength={500}
            value={state.feedback[field]}
            onInput={(e) => patch((s) => ({ feedback: { ...s.feedback, [field]: (e.currentTarget as HTMLInputElement).value }, feedbackSaved: false }))}
          />
        </label>
      ))}
      <label>
        {fText(t, 'feedbackNote')}
        <textarea data-testid="fast-feedback-note" maxLength={4000} value={state.feedbackNote} onInput={(e) => patch({ feedbackNote: (e.currentTarget as HTMLTextAreaElement).value, feedbackSaved: false })} />
      </label>
      <button type="button" data-testid="fast-feedback-save" disabled={working || !canSaveFeedback(state.feedback, state.feedbackNote)} onClick={saveFeedback}>
        {fText(t, 'saveFeedback')}
      </button>
      {state.feedbackSaved && <p role="status">{fText(t, 'feedbackSaved')}</p>}
      <button type="button" data-testid="fast-export" onClick={exportSession} data-session={sessionIdOf(view)}>
        {fText(t, 'export')}
      </button>
    </section>
  );
}
