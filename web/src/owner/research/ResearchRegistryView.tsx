// The owner's window on research material kept apart from diagnosis: sources, case
// candidates and review decisions. Nothing here promotes a candidate into guidance; every
// text of a record is shown as text, and a source address becomes a link only when it is
// a web address.
import { useEffect, useState } from 'preact/hooks';
import { prototypeDispatch } from '../../bridge';
import { textOf, type Fields } from '../../reading/replyFields';
import { errorText, failureCode, pTextOrGeneric } from '../knowledge/knowledgeLogic';
import { COUNT_KEYS, COUNT_LABELS, countOf, DECISIONS, emptyRegistry, registryOf, rText, safeLink, type Registry } from './researchLogic';

export function ResearchRegistryView({ lang }: { lang: string }) {
  const r = (key: string) => pTextOrGeneric(lang, key);
  const [registry, setRegistry] = useState<Registry>(emptyRegistry);
  const [query, setQuery] = useState('');
  const [candidate, setCandidate] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const [saved, setSaved] = useState(false);

  const search = async (text: string) => {
    const next = registryOf(await prototypeDispatch('research_search', { query: text }));
    setRegistry(next);
    setCandidate(textOf(next.candidates[0]?.id));
  };
  const guarded = async (operation: () => Promise<void>) => {
    setBusy(true);
    setError('');
    setSaved(false);
    try {
      await operation();
    } catch (failure) {
      setError(failureCode(failure));
    } finally {
      setBusy(false);
    }
  };
  useEffect(() => {
    void guarded(() => search(''));
  }, []);

  const importKnown = () =>
    void guarded(async () => {
      await prototypeDispatch('research_import_known', {});
      await search(query);
      setSaved(true);
    });
  const review = (event: Event) => {
    event.preventDefault();
    const form = event.currentTarget as HTMLFormElement;
    const field = (name: string) => (form.elements.namedItem(name) as HTMLInputElement).value;
    void guarded(async () => {
      await prototypeDispatch('research_review', { candidate_id: candidate, reviewer: field('reviewer'), decision: field('decision'), reason: field('reason') });
      await search(query);
      setSaved(true);
    });
  };

  return (
    <section class="panel" data-testid="research-registry">
      <h3>{r('r.title')}</h3>
      <p>{r('r.scope')}</p>
      <p class="warning-box">{r('r.noPublish')}</p>
      {error !== '' && (
        <p role="alert" class="error" data-testid="research-error">
          {errorText(lang, error)}
        </p>
      )}
      {saved && <p role="status">{r('p.saved')}</p>}
      <div class="toolbar">
        <button type="button" data-testid="research-import" disabled={busy} onClick={importKnown}>
          {r('r.import')}
        </button>
        <button type="button" data-testid="research-refresh" disabled={busy} onClick={() => void guarded(() => search(query))}>
          {r('r.refresh')}
        </button>
      </div>
      <dl class="fact-grid">
        {COUNT_KEYS.map((key) => (
          <>
            <dt key={`${key}-l`}>{r(COUNT_LABELS[key])}</dt>
            <dd key={`${key}-v`} data-testid={`research-count-${key}`}>
              {countOf(registry.stats, key)}
            </dd>
          </>
        ))}
      </dl>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void guarded(() => search(query));
        }}
      >
        <label>
          {r('r.query')}
          <input data-testid="research-query" maxLength={256} value={query} onInput={(e) => setQuery((e.currentTarget as HTMLInputElement).value)} />
        </label>
        <button type="submit" disabled={busy}>
          {r('r.search')}
        </button>
      </form>
      <h4>{r('r.caseList')}</h4>
      <div class="case-grid">
        {registry.candidates.map((entry, index) => (
          <CandidateCard key={index} entry={entry} lang={lang} />
        ))}
      </div>
      <details class="panel">
        <summary>{r('r.sourceList')}</summary>
        {registry.sources.map((source, index) => {
          const link = safeLink(source.url);
          return (
            <article key={index} data-testid="research-source">
              <h4>{textOf(source.title)}</h4>
              <p>
                {rText(lang, source.access_status)} · {textOf(source.accessed_on)}
              </p>
              {link ? (
                <a href={link} target="_blank" rel="noreferrer noopener" data-testid="research-link">
                  {textOf(source.url)}
                </a>
              ) : (
                <p class="technical" data-testid="research-url-text">
                  {textOf(source.url)}
                </p>
              )}
              <p>{textOf(source.rights_note)}</p>
              <p>{textOf(source.notes)}</p>
            </article>
          );
        })}
      </details>
      <details class="panel">
        <summary>{r('r.review')}</summary>
        <form data-testid="research-review" onSubmit={review}>
          <label>
            {r('case')}
            <select data-testid="research-candidate" value={candidate} onChange={(e) => setCandidate((e.currentTarget as HTMLSelectElement).value)}>
              {registry.candidates.map((entry, index) => (
                <option key={index} value={textOf(entry.id)}>
                  {textOf(entry.model_reported) || textOf(entry.id)}
                </option>
              ))}
            </select>
          </label>
          <label>
            {r('r.reviewer')}
            <input name="reviewer" maxLength={256} required />
          </label>
          <label>
            {r('r.decision')}
            <select name="decision">
              {DECISIONS.map((decision) => (
                <option key={decision} value={decision}>{r(`r.${decision}`)}</option>
              ))}
            </select>
          </label>
          <label>
            {r('r.reason')}
            <textarea name="reason" maxLength={4000} required />
          </label>
          <button type="submit" data-testid="research-save" disabled={busy || candidate === ''}>
            {r('r.save')}
          </button>
        </form>
      </details>
    </section>
  );
}

function CandidateCard({ entry, lang }: { entry: Fields; lang: string }) {
  const r = (key: string) => pTextOrGeneric(lang, key);
  const signature = textOf(entry.dorer_signature);
  return (
    <article class="panel case-card" data-testid="research-card">
      <span class="badge">{rText(lang, entry.evidence_level)}</span>
      <h4>{textOf(entry.model_reported) || rText(lang, entry.record_kind)}</h4>
      <p>{r('unverified')}</p>
      <p class="technical">{signature !== '' ? signature : r('r.unknown')}</p>
      <details>
        <summary>{r('r.details')}</summary>
        <p>{r('r.raw')}</p>
        <p>{textOf(entry.summary)}</p>
        <pre>{JSON.stringify(entry, null, 2)}</pre>
      </details>
    </article>
  );
}
