// The owner's reports page: the count of local repair notes and the report export.
import { useTexts } from '../i18n/LanguageContext';
import { readLocalRepairNotes } from '../shell/ownerRecords';
import { useShell } from '../shell/ShellContext';
import { useAnalysis } from './AnalysisContext';
import { buildReportExport, downloadJson } from './reportExport';

export function ReportsPage() {
  const t = useTexts();
  const { state: shell } = useShell();
  const analysis = useAnalysis().state;
  const notes = readLocalRepairNotes();
  const exportReport = () =>
    downloadJson(
      buildReportExport({
        now: new Date(),
        lang: t.lang,
        analysis,
        bridge: { signal: shell.ownerTexts.signal, note: shell.ownerTexts.bridgeNote },
        feedback: readLocalRepairNotes(),
      }),
    );
  return (
    <section class="panel reports-page" data-view="owner-reports">
      <h2>{t.text('reportReady')}</h2>
      <p class="muted">{t.text('reportIntro')}</p>
      <p data-testid="report-local-records">
        {t.text('localRecords')}: {notes.length}
      </p>
      <button type="button" class="primary-button" data-testid="report-export" onClick={exportReport}>
        {t.text('export')}
      </button>
    </section>
  );
}
