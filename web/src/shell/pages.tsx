// What the main area shows: the page of the current view and, in owner mode, the owner
// views that live for the whole mode and are only told whether they show.
import { useEffect, useState } from 'preact/hooks';
import { DorerCodeLookup } from '../lookup/DorerCodeLookup';
import { AnalysePage } from '../reading/AnalysePage';
import { useAnalysis } from '../reading/AnalysisContext';
import { QuickFixView } from '../repair/QuickFixView';
import { OwnerPage } from './OwnerPage';
import { SettingsPage } from './SettingsPage';
import { useNavigation, useShell } from './ShellContext';
import { backupBlocked, backupDraft } from './unsavedWork';

// The technician views exist only while their page is current.
export function CurrentPage() {
  const { view } = useNavigation();
  const { state } = useShell();
  const analysis = useAnalysis().state;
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
      return <OwnerPart name="PreviousWorkflowPanel" />;
    case 'knowledge':
    case 'atlas':
      return null;
    default:
      return <OwnerPage view={view} />;
  }
}

// The owner views live in a part of the page loaded on first use (owner mode only).
type OwnerModule = typeof import('../owner/ownerViews');
let ownerModule: Promise<OwnerModule> | null = null;

function OwnerPart({ name }: { name: 'OwnerViewsBody' | 'PreviousWorkflowPanel' }) {
  const [loaded, setLoaded] = useState<OwnerModule | null>(null);
  useEffect(() => {
    let current = true;
    ownerModule ??= import('../owner/ownerViews');
    void ownerModule.then((module) => current && setLoaded(module));
    return () => {
      current = false;
    };
  }, []);
  if (!loaded) return null;
  const Part = loaded[name];
  return <Part />;
}

// In owner mode these views exist all the time and are only told whether they show.
export function OwnerViews() {
  return <OwnerPart name="OwnerViewsBody" />;
}
