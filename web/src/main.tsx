import { render } from 'preact';
// The shell's stylesheet first: each view family's own stylesheet builds on it and comes
// after it in the bundle.
import './styles.css';
import { AppShell, applyThemeAttribute } from './app';
import { callCommand, isDesktopShell, isOwnerModeInjected, setPageAdminToken } from './bridge';
import { loadLanguage } from './i18n/languages';
import { chooseInitialLanguage } from './i18n/localization';
import { mountFloatingLookup } from './lookup/FloatingDorerLookup';
import { applyRestoredPageState } from './shell/pageStateRestore';
import { setRestoredDraft } from './shell/restoredDraft';
import { pageStorage, readStoredTheme } from './storage';

// The bundle's exports let a page that imports it again (browser tests) reach the same
// bridge instance the page uses.
export { callCommand, isDesktopShell } from './bridge';

// The page's start: the page state saved with the last applied restore is written back
// once per restore, then the shell is rendered with it. Nothing here may keep the page
// from starting: a failure is logged and the shell starts with what storage holds.
async function AppBoot(): Promise<void> {
  // A stored language other than the default one has its texts fetched now, beside the
  // restore (asked again after it, which may have brought back another choice); if they
  // cannot come, the page starts in the default language.
  const loadStoredLanguage = () =>
    loadLanguage(chooseInitialLanguage()).catch((failure: unknown) => {
      console.error('Language texts unavailable', failure instanceof Error ? failure.message : failure);
    });
  const early = loadStoredLanguage();
  if (isDesktopShell()) {
    try {
      const answer = await callCommand('data_backup_action', { action: 'restore_ui', data: {} });
      const storage = pageStorage();
      if (!storage) throw new Error('local storage is unavailable');
      setRestoredDraft(applyRestoredPageState(answer, storage));
    } catch (failure) {
      console.error('Saved UI restore unavailable', failure instanceof Error ? failure.message : failure);
    }
  }
  await early;
  await loadStoredLanguage();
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

void AppBoot();
