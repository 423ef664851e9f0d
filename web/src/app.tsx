// The page shell: the frame of every page, the theme, the language, the mode, the current
// page and the drafts of the analyse and owner pages. Its state is two reducers, its own
// and the analyse page's; views reach them, the language and the navigation through
// context. The shell's state survives every change of page.
import { useCallback, useEffect, useMemo, useReducer, useRef, useState } from 'preact/hooks';
import { isOwnerModeInjected } from './bridge';
import { LanguageContext } from './i18n/LanguageContext';
import { DEFAULT_LANGUAGE, isLanguageReady } from './i18n/languages';
import { applyLanguage, chooseInitialLanguage, LANGUAGE_KEY } from './i18n/localization';
import { AnalysisContext } from './reading/AnalysisContext';
import { useAnalysisDriver } from './reading/analysisDriver';
import { analysisReducer, initialAnalysisState, type RestoredInput } from './reading/analysisState';
import { useNewInputEvent } from './reading/inputEvents';
import { useKeepInputWhileAway } from './reading/keptInputStore';
import { Footer, HeaderControls, NavigationBar, PageHeading, ShellDialogs } from './shell/frame';
import { readBridgeNote, readRepairNotes } from './shell/ownerRecords';
import { CurrentPage, OwnerViews } from './shell/pages';
import { takeCarriedInput, takeRestoredDraft } from './shell/restoredDraft';
import { NavigationContext, ShellContext } from './shell/ShellContext';
import { initialShellState, shellReducer, type ShellState } from './shell/shellState';
import type { UiDraft } from './shell/unsavedWork';
import { isViewAllowed, viewLabel, type ViewId } from './shell/views';
import { readStoredTheme, THEME_KEY, writeStoredText, type Theme } from './storage';
import { appTitle } from './title';
import { listenWindowEvent, type WindowEventName } from './windowEvents';

// Window events other views send to move the shell.
const NAVIGATION_EVENTS = [
  ['vkr-open-fix', 'fix'],
  ['vkr-go-analyze', 'analyze'],
  ['vkr-open-settings', 'settings'],
] as const satisfies ReadonlyArray<readonly [WindowEventName, ViewId]>;

// Writes the theme to the document at once, so that the first paint uses the stored palette.
export function applyThemeAttribute(theme: Theme): void {
  document.documentElement.setAttribute('data-theme', theme);
}

// The stored language when its texts are on the page (the start loads them before the
// first paint), else the default one, whose texts the bundle carries.
function startLanguage(): string {
  const stored = chooseInitialLanguage();
  return isLanguageReady(stored) ? stored : DEFAULT_LANGUAGE;
}

// Read once, when the shell is created: a restored draft hands over its texts, the saved
// bridge note seeds the bridge page.
function startState(restored: UiDraft | null): ShellState {
  const bridge = readBridgeNote();
  return initialShellState({
    lang: startLanguage(),
    theme: readStoredTheme(),
    // Owner mode has no control in the page; only the desktop program can start the page in it.
    ownerMode: isOwnerModeInjected(),
    ownerTexts: {
      reference: restored?.reference ?? '',
      details: restored?.details ?? '',
      outcome: restored?.outcome ?? 'pending',
      signal: bridge.signal,
      bridgeNote: bridge.note,
    },
    repairNotes: readRepairNotes(),
  });
}

// The analyse page's input at the start: what this tab's page before held while the
// program was away is newer than any restored draft.
function startInput(restored: UiDraft | null): RestoredInput | null {
  return takeCarriedInput() ?? restored;
}

export function AppShell() {
  const [restored] = useState(takeRestoredDraft);
  const [shell, dispatch] = useReducer(shellReducer, restored, startState);
  const [analysis, dispatchAnalysis] = useReducer(analysisReducer, restored, (draft) => initialAnalysisState(startInput(draft)));
  const { lang, theme, ownerMode, view, navCollapsed } = shell;
  const driver = useAnalysisDriver(analysis, view, dispatchAnalysis, { ownerMode, lang });
  const headingRef = useRef<HTMLHeadingElement>(null);

  const navigateTo = useCallback(
    (next: ViewId) => {
      if (!isViewAllowed(next, ownerMode)) return;
      dispatch({ type: 'navigate', view: next });
      setTimeout(() => headingRef.current?.focus(), 0);
    },
    [ownerMode],
  );

  // Theme: to the document and to storage after the first render and every change.
  useEffect(() => {
    applyThemeAttribute(theme);
    if (!writeStoredText(THEME_KEY, theme)) dispatch({ type: 'notice', notice: 'storageError' });
  }, [theme]);

  // Language and title: after the first render and every change of language or page. The
  // document's language follows the shell's here, for components outside the shell's tree.
  useEffect(() => {
    applyLanguage(lang);
    document.title = appTitle(viewLabel(view, lang));
    if (!writeStoredText(LANGUAGE_KEY, lang)) dispatch({ type: 'notice', notice: 'storageError' });
  }, [lang, view]);

  // Navigation requests from other views follow the current mode's guard.
  useEffect(() => {
    const stops = NAVIGATION_EVENTS.map(([event, target]) => listenWindowEvent(event, () => navigateTo(target)));
    return () => stops.forEach((stop) => stop());
  }, [navigateTo]);

  useNewInputEvent(dispatchAnalysis);
  useKeepInputWhileAway(analysis, () => dispatch({ type: 'notice', notice: 'storageError' }));

  // The same values while the shell's own state stands still: every step of an analysis
  // renders the shell again, and the frame's parts then keep what they drew.
  const navigation = useMemo(() => ({ view, ownerMode, navigateTo }), [view, ownerMode, navigateTo]);
  const shellControls = useMemo(() => ({ state: shell, dispatch }), [shell]);

  return (
    <LanguageContext.Provider value={lang}>
      <NavigationContext.Provider value={navigation}>
        <ShellContext.Provider value={shellControls}>
          <AnalysisContext.Provider value={{ ...driver, state: analysis, dispatch: dispatchAnalysis }}>
            <div class={`app-shell top-nav${navCollapsed ? ' sidebar-collapsed' : ''}`}>
              <NavigationBar />
              <HeaderControls />
              <main class={`main-area page-${view}`}>
                <PageHeading headingRef={headingRef} />
                {/* Fast diagnosis leads the guided page; the earlier workflow follows below it. */}
                {view !== 'guided' && <CurrentPage />}
                {ownerMode && <OwnerViews />}
                {view === 'guided' && <CurrentPage />}
              </main>
              <Footer />
              <ShellDialogs />
            </div>
          </AnalysisContext.Provider>
        </ShellContext.Provider>
      </NavigationContext.Provider>
    </LanguageContext.Provider>
  );
}
