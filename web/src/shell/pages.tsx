// What the main area shows: the page of the current view and, in owner mode, the owner
// views that live for the whole mode and are only told whether they show.
import { useTexts } from '../i18n/LanguageContext';
import { DorerCodeLookup } from '../lookup/DorerCodeLookup';
import { ManualAtlasView } from '../owner/atlas/ManualAtlasView';
import { FastDiagnosisView } from '../owner/fast/FastDiagnosisView';
import { PrototypeKnowledgeView } from '../owner/knowledge/PrototypeKnowledgeView';
import { ReleaseUpdatePanel } from '../owner/release/ReleaseUpdatePanel';
import { DiagnosticWorkflowView } from '../owner/workflow/DiagnosticWorkflowView';
import { AnalysePage } from '../reading/AnalysePage';
import { useAnalysis } from '../reading/AnalysisContext';
import { QuickFixView } from '../repair/QuickFixView';
import { writeStoredText } from '../storage';
import { sendWindowEvent } from '../windowEvents';
import { OwnerPage } from './OwnerPage';
import { readBridgeNote } from './ownerRecords';
import { SettingsPage } from './SettingsPage';
import { useNavigation, useShell } from './ShellContext';
import { backupBlocked, backupDraft, updateBlockedFor } from './unsavedWork';

const ATLAS_MODEL_KEY = 'vkr14.atlas.model';

// The technician views exist only while their page is current.
export function CurrentPage() {
  const { view } = useNavigation();
  const { state, dispatch } = useShell();
  const analysis = useAnalysis().state;
  const t = useTexts();
  switch (view) {
    case 'analyze':
      return <AnalysePage />;
    case 'fix':
      return <QuickFixView />;
    case 'lookup':
      return <DorerCodeLookup />;
    case 'settings':
      return <SettingsPage dirty={backupBlocked(state, analysis)} draft={backupDraft(state, analysis)} />;
    case 'guided':
      return (
        <details
          class="panel previous-workflow"
          open={state.previousWorkflowOpen}
          onToggle={(e) => dispatch({ type: 'showPreviousWorkflow', open: (e.currentTarget as HTMLDetailsElement).open })}
        >
          <summary>{t.text('f.legacy')}</summary>
          <DiagnosticWorkflowView visible={state.previousWorkflowOpen} importRaw={analysis.draft.method === 'IMAGE' ? '' : analysis.raw} />
        </details>
      );
    case 'knowledge':
    case 'atlas':
      return null;
    default:
      return <OwnerPage view={view} />;
  }
}

// In owner mode these views exist all the time and are only told whether they show, so
// their own state survives a change of page.
export function OwnerViews() {
  const { view, ownerMode, navigateTo } = useNavigation();
  const { state, dispatch } = useShell();
  const analysis = useAnalysis().state;
  const openAtlas = (model: string) => {
    // Without the stored model the atlas would open on the wrong device; stop here.
    if (!writeStoredText(ATLAS_MODEL_KEY, model)) return;
    sendWindowEvent('vkr14-atlas-model', model);
    navigateTo('atlas');
  };
  return (
    <div class="owner-views">
      <FastDiagnosisView
        visible={view === 'guided'}
        importRaw={analysis.raw}
        importDraft={analysis.draft}
        onDirty={(dirty) => dispatch({ type: 'workflowDirty', dirty })}
        onAtlas={openAtlas}
      />
      <ManualAtlasView visible={view === 'atlas'} />
      {/* Created anew when the mode changes. */}
      <PrototypeKnowledgeView key={String(ownerMode)} />
      <ReleaseUpdatePanel visible={view === 'settings'} dirty={updateBlockedFor(state, analysis, readBridgeNote())} />
    </div>
  );
}
