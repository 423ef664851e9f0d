// The owner's pages that the shell draws itself: overview, case library, research sources,
// hardware mapping, field measurements, schematic bridge, local repair notes and the report
// export. They keep their records in local storage and never call the back end.
import { useTexts } from '../i18n/LanguageContext';
import type { TextKey } from '../i18n/localization';
import { useAnalysis } from '../reading/AnalysisContext';
import { writeStoredJson } from '../storage';
import { ChipIllustration } from './ChipIllustration';
import {
  BRIDGE_KEY,
  bridgeNoteOf,
  CASE_FILTERS,
  CASE_LIBRARY,
  FEEDBACK_KEY,
  filterCases,
  MISSING_SOURCE_IMAGES,
  newRepairNote,
  NOTE_LIMIT,
  outcomeKey,
  REFERENCE_LIMIT,
  REPAIR_OUTCOMES,
  SIGNAL_LIMIT,
  sourceLabelKey,
  type CaseFilter,
} from './ownerRecords';
import { buildReportExport, downloadJson } from './reportExport';
import { useNavigation, useShell, type ShellControls } from './ShellContext';
import type { ViewId } from './views';

export interface OwnerPageProps {
  view: ViewId;
}

// Stores a record as JSON and says so in the notice: "saved", or "storageError" (the
// record then stays in memory only).
function saveStoredJson(shell: ShellControls, key: string, value: unknown): boolean {
  const saved = writeStoredJson(key, value);
  shell.dispatch({ type: 'notice', notice: saved ? 'saved' : 'storageError' });
  return saved;
}

function inputValue(event: Event): string {
  return (event.currentTarget as HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement).value;
}

function Overview() {
  const t = useTexts();
  const { navigateTo } = useNavigation();
  return (
    <div class="owner-page owner-overview">
      <section class="panel owner-hero">
        <div>
          <span class="owner-badge">{t.text('local')}</span>
          <h2>{t.text('welcome')}</h2>
          <p>{t.text('intro')}</p>
          <button type="button" class="primary-button" onClick={() => navigateTo('analyze')}>
            {t.text('start')} →
          </button>
        </div>
        <ChipIllustration />
      </section>
      <div class="owner-grid">
        <section class="panel owner-card">
          <h3>{t.text('workNextTitle')}</h3>
          <p>{t.text('workNext')}</p>
          <button type="button" class="ghost-button" onClick={() => navigateTo('knowledge')}>
            {t.text('knowledge')}
          </button>
        </section>
        <section class="panel owner-card">
          <h3>{t.text('evidencePolicy')}</h3>
          <p>{t.text('workEvidence')}</p>
          <button type="button" class="ghost-button" onClick={() => navigateTo('guided')}>
            {t.text('guided')}
          </button>
        </section>
      </div>
    </div>
  );
}

const FILTER_KEYS: Record<CaseFilter, TextKey> = {
  all: 'all',
  PUBLIC_LOG: 'public',
  SYNTHETIC_TEST: 'synthetic',
  LOCAL_EXCERPT_ORIGIN_UNVERIFIED: 'excerpt',
};

function CaseLibrary() {
  const t = useTexts();
  const { state, dispatch } = useShell();
  return (
    <div class="owner-page">
      <p class="muted">{t.text('libraryIntro')}</p>
      <label class="owner-field">
        <span>{t.text('filter')}</span>
        <select value={state.caseFilter} onChange={(event) => dispatch({ type: 'caseFilter', filter: inputValue(event) as CaseFilter })}>
          {CASE_FILTERS.map((filter) => (
            <option key={filter} value={filter}>
              {t.text(FILTER_KEYS[filter])}
            </option>
          ))}
        </select>
      </label>
      <div class="owner-grid">
        {filterCases(CASE_LIBRARY, state.caseFilter).map((record) => (
          <section key={record.case_id} class="panel owner-card">
            <span class="owner-badge">{t.text(sourceLabelKey(record.source_class))}</span>
            <h3>{record.case_id}</h3>
            <p class="muted">{t.text('notRepairTruth')}</p>
            <button type="button" class="ghost-button" onClick={() => dispatch({ type: 'openCase', record })}>
              {t.text('details')}
            </button>
          </section>
        ))}
      </div>
      <section class="panel owner-warning">
        <h3>{t.text('missingTitle')}</h3>
        <p>{t.text('missing')}</p>
      </section>
    </div>
  );
}

function ResearchSources() {
  const t = useTexts();
  return (
    <div class="owner-page">
      <details class="panel owner-ledger">
        <summary>{t.text('historicalLedger')}</summary>
        <h3>{t.text('labPreserved')}</h3>
        <p>{t.text('labStatus')}</p>
        <dl class="owner-figures">
          <div>
            <dt>{t.text('recoveryDocs')}</dt>
            <dd>2</dd>
          </div>
          <div>
            <dt>{t.text('imageRefs')}</dt>
            <dd>26</dd>
          </div>
        </dl>
        <h4>{t.text('historicalLedger')}</h4>
        <p>{t.text('ledgerNote')}</p>
      </details>
      <p class="muted">{t.text('imageMissing')}</p>
      <div class="owner-grid">
        {MISSING_SOURCE_IMAGES.map((image) => (
          <section key={image.file_id} class="panel owner-card">
            <span class="owner-badge">{t.text('missingSource')}</span>
            <h3>{image.filename}</h3>
            <p>
              {t.text('fileId')} {image.file_id}
            </p>
          </section>
        ))}
      </div>
    </div>
  );
}

function HardwareMapping() {
  const t = useTexts();
  return (
    <div class="owner-page">
      <section class="panel owner-card">
        <h3>{t.text('labPreserved')}</h3>
        <p>{t.text('mappingIntro')}</p>
        <ol>
          {(['gateSource', 'gatePreview', 'gateField', 'gateRepair'] as const).map((key) => (
            <li key={key}>{t.text(key)}</li>
          ))}
        </ol>
      </section>
      <section class="panel owner-warning">
        <p>{t.text('labStatus')}</p>
      </section>
    </div>
  );
}

function FieldMeasurements() {
  const t = useTexts();
  return (
    <div class="owner-page">
      <section class="panel owner-card">
        <h3>{t.text('labPreserved')}</h3>
        <p>{t.text('measureIntro')}</p>
      </section>
      <section class="panel owner-card">
        <p>{t.text('measureNext')}</p>
      </section>
    </div>
  );
}

function SchematicBridge() {
  const t = useTexts();
  const shell = useShell();
  const { signal, bridgeNote } = shell.state.ownerTexts;
  return (
    <div class="owner-page">
      <p class="muted">{t.text('bridgeIntro')}</p>
      <section class="panel owner-card owner-form">
        <label class="owner-field">
          <span>{t.text('signal')}</span>
          <input
            name="signal"
            value={signal}
            maxLength={SIGNAL_LIMIT}
            placeholder={t.text('signalPlaceholder')}
            onInput={(event) => shell.dispatch({ type: 'ownerText', field: 'signal', value: inputValue(event) })}
          />
        </label>
        <label class="owner-field">
          <span>{t.text('bridgeNote')}</span>
          <textarea
            name="bridge-note"
            value={bridgeNote}
            maxLength={NOTE_LIMIT}
            rows={8}
            onInput={(event) => shell.dispatch({ type: 'ownerText', field: 'bridgeNote', value: inputValue(event) })}
          />
        </label>
        <button type="button" class="primary-button" onClick={() => saveStoredJson(shell, BRIDGE_KEY, bridgeNoteOf({ signal, note: bridgeNote }))}>
          {t.text('saveNote')}
        </button>
      </section>
    </div>
  );
}

function RepairNotes() {
  const t = useTexts();
  const shell = useShell();
  const { ownerTexts, repairNotes } = shell.state;
  const onSubmit = (event: Event) => {
    event.preventDefault();
    const note = newRepairNote(ownerTexts, crypto.randomUUID(), new Date());
    if (!note) {
      shell.dispatch({ type: 'notice', notice: 'required' });
      return;
    }
    const notes = [note, ...repairNotes];
    // Shown, and the form emptied, only once the list is stored.
    if (saveStoredJson(shell, FEEDBACK_KEY, notes)) shell.dispatch({ type: 'repairNoteSaved', notes });
  };
  const field = (name: 'reference' | 'details' | 'outcome') => (event: Event) =>
    shell.dispatch({ type: 'ownerText', field: name, value: inputValue(event) });
  return (
    <div class="owner-page">
      <p class="muted">{t.text('feedbackIntro')}</p>
      <form class="panel owner-card owner-form" noValidate onSubmit={onSubmit}>
        <label class="owner-field">
          <span>{t.text('caseRef')}</span>
          <input
            name="reference"
            value={ownerTexts.reference}
            maxLength={REFERENCE_LIMIT}
            placeholder={t.text('caseRefPlaceholder')}
            onInput={field('reference')}
          />
        </label>
        <label class="owner-field">
          <span>{t.text('action')}</span>
          <textarea
            name="details"
            value={ownerTexts.details}
            maxLength={NOTE_LIMIT}
            rows={6}
            placeholder={t.text('actionPlaceholder')}
            onInput={field('details')}
          />
        </label>
        <label class="owner-field">
          <span>{t.text('outcome')}</span>
          <select name="outcome" value={ownerTexts.outcome} onChange={field('outcome')}>
            {REPAIR_OUTCOMES.map((outcome) => (
              <option key={outcome} value={outcome}>
                {t.text(outcome)}
              </option>
            ))}
          </select>
        </label>
        <button type="submit" class="primary-button">
          {t.text('saveFeedback')}
        </button>
      </form>
      <section class="panel owner-card" data-testid="local-repair-notes">
        <h3>
          {t.text('localRecords')} ({repairNotes.length})
        </h3>
        {repairNotes.map((note) => (
          <article key={note.id} class="owner-note">
            <strong>{note.reference}</strong> <span class="owner-badge">{t.text('unverified')}</span>
            <p>{note.details}</p>
            <p class="muted">{t.text(outcomeKey(note.outcome))}</p>
          </article>
        ))}
      </section>
    </div>
  );
}

function Reports() {
  const t = useTexts();
  const { state } = useShell();
  const analysis = useAnalysis().state;
  const onExport = () =>
    downloadJson(
      buildReportExport(
        {
          lang: t.lang,
          raw: analysis.raw,
          sourceFileName: analysis.sourceFileName,
          draft: analysis.draft,
          result: analysis.result,
          bridge: { signal: state.ownerTexts.signal, note: state.ownerTexts.bridgeNote },
          notes: state.repairNotes,
        },
        new Date(),
      ),
    );
  return (
    <div class="owner-page">
      <section class="panel owner-card">
        <h3>{t.text('reportReady')}</h3>
        <p>{t.text('reportIntro')}</p>
        <p>
          {t.text('localRecords')}: {state.repairNotes.length}
        </p>
        <button type="button" class="primary-button" data-testid="report-export" onClick={onExport}>
          {t.text('export')}
        </button>
      </section>
    </div>
  );
}

export function OwnerPage({ view }: OwnerPageProps) {
  switch (view) {
    case 'overview':
      return <Overview />;
    case 'corpus':
      return <CaseLibrary />;
    case 'research':
      return <ResearchSources />;
    case 'mapping':
      return <HardwareMapping />;
    case 'measurements':
      return <FieldMeasurements />;
    case 'bridge':
      return <SchematicBridge />;
    case 'feedback':
      return <RepairNotes />;
    case 'reports':
      return <Reports />;
    default:
      return null;
  }
}
