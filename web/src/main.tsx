import { render } from 'preact';
// The shell's stylesheet first: each view family's own stylesheet builds on it and comes
// after it. Every stylesheet is imported here, also those of views that come in chunks
// later, so that the page has one stylesheet from the start (a chunk's own stylesheet would
// never be linked).
import './styles.css';
import './lookup/lookup.css';
import './owner/atlas/atlas.css';
import './owner/fast/fast.css';
import './owner/guided/guided.css';
import './owner/knowledge/knowledge.css';
import './owner/workflow/workflow.css';
import './repair/repair.css';
import './feedback/feedback.css';
import './sync/sync.css';
import './reading/reading.css';
import './shell/owner.css';
import './backup/backup.css';
import { AppShell, applyThemeAttribute } from './app';
import { callCommand, isDesktopShell, isOwnerModeInjected, setPageAdminToken, watchProgramPresence } from './bridge';
import { BASE_LANGUAGE, DEFAULT_LANGUAGE, loadLanguage } from './i18n/languages';
import { chooseInitialLanguage } from './i18n/localization';
import { mountFloatingLookup } from './lookup/floatingLookupRoot';
import { takeKeptInput } from './reading/keptInputStore';
import { applyRestoredPageState } from './shell/pageStateRestore';
import { setCarriedInput, setRestoredDraft } from './shell/restoredDraft';
import { pageStorage, readStoredTheme } from './storage';

// The bundle's exports let a page that imports it again (browser tests) reach the same
// bridge instance the page uses.
export { callCommand, isDesktopShell } from './bridge';

// The page's start: the page state saved with the last applied restore is written back
// once per restore, then the shell is rendered with it. Nothing here may keep the page
// from starting: a failure is logged and the shell starts with what storage holds.
async function AppBoot(): Promise<void> {
  // The default language's texts (asked for by the page beside the script) and a stored
  // other language's are fetched now, beside the restore (the stored choice asked again
  // after it, which may have brought back another one). Without the stored language's
  // texts the page starts in the default language; without the default's, in English.
  const loadTexts = (id: string) =>
    loadLanguage(id).then(
      () => true,
      (failure: unknown) => {
        console.error('Language texts unavailable', id, failure instanceof Error ? failure.message : failure);
        return false;
      },
    );
  const loadStartTexts = async () => {
    const [defaultReady] = await Promise.all([loadTexts(DEFAULT_LANGUAGE), loadTexts(chooseInitialLanguage())]);
    if (!defaultReady && !(await loadTexts(DEFAULT_LANGUAGE))) await loadTexts(BASE_LANGUAGE);
  };
  const early = loadStartTexts();
  if (isDesktopShell()) {
    try {
      const answer = await callCommand('data_backup_action', { action: 'restore_ui', data: {} });
      const storage = pageStorage();
      if (!storage) throw new Error('local storage is unavailable');
      setRestoredDraft(applyRestoredPageState(answer, storage));
    } catch (failure) {
      console.error('Saved UI restore unavailable', failure instanceof Error ? failure.message : failure);
    }
    // What this tab held while no program answered for it, before the program's new
    // address was opened here.
    setCarriedInput(await takeKeptInput());
  }
  await early;
  await loadTexts(chooseInitialLanguage());
  const root = document.getElementById('root');
  if (root) {
    render(<AppShell />, root);
    // Rendering is synchronous, so this marks when the shell first stood on the page.
    performance.mark('vkr-shell-rendered');
  }
}

// Before anything renders, so that the first paint already has the stored palette.
applyThemeAttribute(readStoredTheme());

// Owner mode shows the owner-only views. The token is a marker, no secret: the back end
// grants nothing for it.
if (isOwnerModeInjected()) setPageAdminToken('vkr-owner-mode');
mountFloatingLookup();
watchProgramPresence();

void AppBoot();
