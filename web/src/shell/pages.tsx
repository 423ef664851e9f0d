// What the main area shows: the page of the current view and, in owner mode, the owner
// views that live for the whole mode and are only told whether they show. Only the analyse
// page is in the page's first download; every other page, and the whole owner mode, is a
// chunk fetched when it first opens.
import { useTexts } from '../i18n/LanguageContext';
import { AnalysePage } from '../reading/AnalysePage';
import { useAnalysis } from '../reading/AnalysisContext';
import { lazyView } from './lazyView';
import { useNavigation, useShell } from './ShellContext';
import { backupBlocked, backupDraft } from './unsavedWork';

const DorerCodeLookup = lazyView(() => import('../lookup/DorerCodeLookup'), (m) => m.DorerCodeLookup);
const QuickFixView = lazyView(() => import('../repair/QuickFixView'), (m) => m.QuickFixView);
const SettingsPage = lazyView(() => import('./SettingsPage'), (m) => m.SettingsPage);
const OwnerPage = lazyView(() => import('./OwnerPage'), (m) => m.OwnerPage);
const PreviousWorkflowPanel = lazyView(() => import('../owner/ownerViews'), (m) => m.PreviousWorkflowPanel);

// In owner mode these views exist all the time and are only told whether they show, so
// their own state survives a change of page (see owner/ownerViews.tsx).
export const OwnerViews = lazyView(() => import('../owner/ownerViews'), (m) => m.OwnerViewsBody);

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
      return <PreviousWorkflowPanel />;
    case 'knowledge':
    case 'atlas':
      return null;
    default:
      return <OwnerPage view={view} />;
  }
}

