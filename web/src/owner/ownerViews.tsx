// The owner views, loaded as a part of their own only when owner mode is on, so a
// technician's page never downloads or parses them.
import { memo } from 'preact/compat';
import { useCallback } from 'preact/hooks';
import { useTexts } from '../i18n/LanguageContext';
import { useAnalysis } from '../reading/AnalysisContext';
import { readBridgeNote } from '../shell/ownerRecords';
import { useNavigation, useShell } from '../shell/ShellContext';
import { knowledgeViewName, type AtlasWorkspace } from '../shell/shellState';
import { updateBlockedFor } from '../shell/unsavedWork';
import { writeStoredText } from '../storage';
import { sendWindowEvent } from '../windowEvents';
import { ManualAtlasView } from './atlas/ManualAtlasView';
import { FastDiagnosisView } from './fast/FastDiagnosisView';
import { PrototypeKnowledgeView } from './knowledge/PrototypeKnowledgeView';
import { ReleaseUpdatePanel } from './release/ReleaseUpdatePanel';
import { DiagnosticWorkflowView } from './workflow/DiagnosticWorkflowView';

const ATLAS_MODEL_KEY = 'vkr14.atlas.model';

// The guided page's disclosure of the earlier workflow; the workflow exists only while
// the page is current.
export function PreviousWorkflowPanel() {
  const { state, dispatch } = useShell();
  const analysis = useAnalysis().state;
  const t = useTexts();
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
}

// The owner's choice between the two workspaces of the atlas page.
function AtlasWorkspaceSwitch() {
  const { state, dispatch } = useShell();
  const t = useTexts();
  const choices: [AtlasWorkspace, string][] = [
    ['manual', t.phrase('Manual atlas workspace', 'Không gian atlas thủ công')],
    ['reference', t.phrase('Reference points and measurements', 'Điểm tham chiếu và phép đo')],
  ];
  return (
    <div class="atlas-workspace-switch" role="group" aria-label={t.phrase('Atlas workspace', 'Không gian atlas')}>
      {choices.map(([workspace, label]) => (
        <button
          key={workspace}
          type="button"
          class={state.atlasWorkspace === workspace ? 'primary-button' : 'ghost-button'}
          data-testid={`atlas-workspace-${workspace}`}
          aria-pressed={state.atlasWorkspace === workspace}
          onClick={() => dispatch({ type: 'chooseAtlasWorkspace', workspace })}
        >
          {label}
        </button>
      ))}
    </div>
  );
}

// The views draw from their own props, state and contexts; an analysis moving on changes
// none of what they are handed, so they are kept while it steps.
const KeptFastDiagnosisView = memo(FastDiagnosisView);
const KeptManualAtlasView = memo(ManualAtlasView);
const KeptKnowledgeView = memo(PrototypeKnowledgeView);
const KeptReleaseUpdatePanel = memo(ReleaseUpdatePanel);

// In owner mode these views exist all the time and are only told whether they show, so
// their own state survives a change of page.
export function OwnerViewsBody() {
  const { view, ownerMode, navigateTo } = useNavigation();
  const { state, dispatch } = useShell();
  const analysis = useAnalysis().state;
  const openAtlas = useCallback(
    (model: string) => {
      // Without the stored model the atlas would open on the wrong device; stop here.
      if (!writeStoredText(ATLAS_MODEL_KEY, model)) return;
      sendWindowEvent('vkr14-atlas-model', model);
      navigateTo('atlas');
    },
    [navigateTo],
  );
  const onDirty = useCallback((dirty: boolean) => dispatch({ type: 'workflowDirty', dirty }), [dispatch]);
  return (
    <div class="owner-views">
      <KeptFastDiagnosisView
        visible={view === 'guided'}
        importRaw={analysis.raw}
        importDraft={analysis.draft}
        onDirty={onDirty}
        onAtlas={openAtlas}
      />
      {view === 'atlas' && <AtlasWorkspaceSwitch />}
      <KeptManualAtlasView visible={view === 'atlas' && state.atlasWorkspace === 'manual'} />
      {/* Created anew when the mode changes. */}
      <KeptKnowledgeView key={String(ownerMode)} view={knowledgeViewName(view, state.atlasWorkspace)} />
      <KeptReleaseUpdatePanel visible={view === 'settings'} dirty={updateBlockedFor(state, analysis, readBridgeNote())} />
    </div>
  );
}
