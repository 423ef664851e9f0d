// The owner views that live for the whole owner mode and are only told whether they show,
// so their own state survives a change of page. They come in the owner mode's chunk.
import { ManualAtlasView } from '../owner/atlas/ManualAtlasView';
import { FastDiagnosisView } from '../owner/fast/FastDiagnosisView';
import { PrototypeKnowledgeView } from '../owner/knowledge/PrototypeKnowledgeView';
import { ReleaseUpdatePanel } from '../owner/release/ReleaseUpdatePanel';
import { useAnalysis } from '../reading/AnalysisContext';
import { writeStoredText } from '../storage';
import { sendWindowEvent } from '../windowEvents';
import { readBridgeNote } from './ownerRecords';
import { useNavigation, useShell } from './ShellContext';
import { updateBlockedFor } from './unsavedWork';

const ATLAS_MODEL_KEY = 'vkr14.atlas.model';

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
