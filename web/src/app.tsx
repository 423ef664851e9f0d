// The page shell: the frame of every page, the theme, the language, the mode, the current
// page and the drafts of the analyse and owner pages. Views get their language and the
// callbacks they need from here; the shell's own state survives every change of page.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { isOwnerModeInjected } from './bridge';
import { LanguageContext } from './i18n/LanguageContext';
import { applyLanguage, chooseInitialLanguage, LANGUAGE_KEY, text, type TextKey } from './i18n/localization';
import { AnalysePage } from './reading/AnalysePage';
import { emptyDraft, type AnalysisResult, type DorerInputDraft, type ReaderStage } from './reading/analysis';
import { blocksUpdate, hasUnsavedWork, type UiDraft } from './shell/unsavedWork';
import { Footer, HeaderControls, NavigationBar, ShellDialogs, type ShellDialog } from './shell/frame';
import { NavIcon } from './shell/icons';
import { OwnerPage } from './shell/OwnerPage';
import { readBridgeNote } from './shell/ownerRecords';
import { takeRestoredDraft } from './shell/restoredDraft';
import { SettingsPage } from './shell/SettingsPage';
import { Tooltip } from './shell/Tooltip';
import { isViewAllowed, navIconName, viewLabel, type ViewId } from './shell/views';
import { readStoredTheme, THEME_KEY, writeStoredText, type Theme } from './storage';
import { appTitle } from './title';
import { useAnalysisDriver } from './reading/analysisDriver';
import { DiagnosticWorkflowView } from './owner/workflow/DiagnosticWorkflowView';
import { DorerCodeLookup } from './lookup/DorerCodeLookup';
import { FastDiagnosisView } from './owner/fast/FastDiagnosisView';
import { ManualAtlasView } from './owner/atlas/ManualAtlasView';
import { PrototypeKnowledgeView } from './owner/knowledge/PrototypeKnowledgeView';
import { QuickFixView } from './repair/QuickFixView';
import { ReleaseUpdatePanel } from './owner/release/ReleaseUpdatePanel';

const ATLAS_MODEL_KEY = 'vkr14.atlas.model';
const ATLAS_MODEL_EVENT = 'vkr14-atlas-model';

// Window events other views send to move the shell.
const NAVIGATION_EVENTS: ReadonlyArray<readonly [event: string, view: ViewId]> = [
  ['vkr-open-fix', 'fix'],
  ['vkr-go-analyze', 'analyze'],
  ['vkr-open-settings', 'settings'],
];

// Writes the theme to the document at once, so that the first paint uses the stored palette.
export function applyThemeAttribute(theme: Theme): void {
  document.documentElement.setAttribute('data-theme', theme);
}

export function AppShell() {
  const [restored] = useState(takeRestoredDraft);
  const [lang, setLang] = useState(() => chooseInitialLanguage());
  const [theme, setTheme] = useState<Theme>(() => readStoredTheme());
  // Owner mode has no control in the page; only the desktop program can start the page in it.
  const [ownerMode] = useState(isOwnerModeInjected);
  const [view, setView] = useState<ViewId>('analyze');
  const [repairGroupOpen, setRepairGroupOpen] = useState(true);
  const [navCollapsed, setNavCollapsed] = useState(false);
  const [inputCollapsed, setInputCollapsed] = useState(false);
  const [raw, setRaw] = useState(restored?.raw ?? '');
  const [sourceFileName, setSourceFileName] = useState<string | null>(restored?.filename ?? null);
  const [draft, setDraft] = useState<DorerInputDraft>(emptyDraft);
  const [inputBusy, setInputBusy] = useState(false);
  const [result, setResult] = useState<AnalysisResult | null>(null);
  const [analysing, setAnalysing] = useState(false);
  const [analysisError, setAnalysisError] = useState<TextKey | null>(null);
  const [readerStage, setReaderStage] = useState<ReaderStage>('');
  const generation = useRef(0);
  const [workflowDirty, setWorkflowDirty] = useState(false);
  const [previousWorkflowOpen, setPreviousWorkflowOpen] = useState(false);
  const [notice, setNotice] = useState<TextKey | null>(null);
  const [dialog, setDialog] = useState<ShellDialog>(null);
  const [savedBridge] = useState(() => readBridgeNote());
  const [bridgeSignal] = useState(savedBridge.signal);
  const [bridgeNote] = useState(savedBridge.note);
  const [caseReference] = useState(restored?.reference ?? '');
  const [repairDetails] = useState(restored?.details ?? '');
  const [reportedOutcome] = useState(restored?.outcome ?? 'pending');
  const headingRef = useRef<HTMLHeadingElement>(null);

  const navigateTo = useCallback(
    (next: string) => {
      if (!isViewAllowed(next, ownerMode)) return;
      setView(next);
      setNotice(null);
      setTimeout(() => headingRef.current?.focus(), 0);
    },
    [ownerMode],
  );

  const invalidateAnalysis = useCallback(() => {
    generation.current += 1;
    setResult(null);
    setAnalysing(false);
    setAnalysisError(null);
    setReaderStage('');
  }, []);

  const analyzeNow = useAnalysisDriver(
    { raw, sourceFileName, draft, inputBusy, view },
    {
      setResult,
      setAnalysing,
      setAnalysisError,
      setReaderStage,
      nextGeneration: () => ++generation.current,
      currentGeneration: () => generation.current,
    },
  );

  // Theme: to the document and to storage after the first render and every change.
  useEffect(() => {
    applyThemeAttribute(theme);
    if (!writeStoredText(THEME_KEY, theme)) setNotice('storageError');
  }, [theme]);

  // Language and title: after the first render and every change of language or page.
  useEffect(() => {
    applyLanguage(lang);
    document.title = appTitle(viewLabel(view, lang));
    if (!writeStoredText(LANGUAGE_KEY, lang)) setNotice('storageError');
  }, [lang, view]);

  // Navigation requests from other views follow the current mode's guard.
  useEffect(() => {
    const listeners = NAVIGATION_EVENTS.map(([event, target]) => [event, () => navigateTo(target)] as const);
    for (const [event, listener] of listeners) window.addEventListener(event, listener);
    return () => {
      for (const [event, listener] of listeners) window.removeEventListener(event, listener);
    };
  }, [navigateTo]);

  // A new device or log: an empty input panel with the text field in view.
  useEffect(() => {
    let focusTimer: ReturnType<typeof setTimeout> | undefined;
    const onNewInput = () => {
      setInputCollapsed(false);
      setRaw('');
      setDraft(emptyDraft());
      setResult(null);
      setSourceFileName(null);
      clearTimeout(focusTimer);
      focusTimer = setTimeout(() => {
        try {
          const field = document.querySelector<HTMLElement>('[data-testid="fast-raw"]');
          field?.focus();
          field?.scrollIntoView({ block: 'center' });
        } catch {
          // Focusing is a convenience; the cleared input is what matters.
        }
      }, 50);
    };
    window.addEventListener('vkr-new-input', onNewInput);
    return () => {
      clearTimeout(focusTimer);
      window.removeEventListener('vkr-new-input', onNewInput);
    };
  }, []);

  const onDraft = (next: DorerInputDraft) => {
    setDraft(next);
    setSourceFileName(next.artifacts[0]?.name ?? null);
    setResult(null);
  };
  const onRaw = (next: string) => {
    setRaw(next);
    setResult(null);
    setAnalysisError(null);
  };
  const confirmClear = () => {
    setRaw('');
    setDraft(emptyDraft());
    setSourceFileName(null);
    setResult(null);
    setAnalysisError(null);
    setDialog(null);
  };
  const onAtlas = (model: string) => {
    // Without the stored model the atlas would open on the wrong device; stop here.
    if (!writeStoredText(ATLAS_MODEL_KEY, model)) return;
    window.dispatchEvent(new CustomEvent(ATLAS_MODEL_EVENT, { detail: model }));
    navigateTo('atlas');
  };

  const work = { workflowDirty, analysing, inputBusy, draft };
  const uiDraft: UiDraft = {
    raw,
    filename: sourceFileName,
    reference: caseReference,
    details: repairDetails,
    outcome: reportedOutcome,
    signal: bridgeSignal,
    bridgeNote,
  };
  const backupDirty = hasUnsavedWork(work);
  const updateDirty =
    ownerMode &&
    blocksUpdate(work, { raw, reference: caseReference, details: repairDetails, bridge: { signal: bridgeSignal, note: bridgeNote } }, readBridgeNote());

  const label = viewLabel(view, lang);
  // In owner mode these views exist all the time and are only told whether they show, so
  // their own state survives a change of page.
  const ownerViews = ownerMode && (
    <div class="owner-views">
      <FastDiagnosisView
        visible={view === 'guided'}
        importRaw={raw}
        importDraft={draft}
        onDirty={setWorkflowDirty}
        onAtlas={onAtlas}
      />
      <ManualAtlasView visible={view === 'atlas'} />
      {/* Created anew when the mode changes. */}
      <PrototypeKnowledgeView key={String(ownerMode)} view={view === 'atlas' ? 'legacy-atlas' : view} admin={ownerMode} />
      <ReleaseUpdatePanel visible={view === 'settings'} dirty={updateDirty} />
    </div>
  );
  const page = (() => {
    switch (view) {
      case 'analyze':
        return (
          <AnalysePage
            ownerMode={ownerMode}
            inputCollapsed={inputCollapsed}
            onToggleInput={() => setInputCollapsed((was) => !was)}
            raw={raw}
            onRaw={onRaw}
            draft={draft}
            onDraft={onDraft}
            inputBusy={inputBusy}
            onBusy={setInputBusy}
            result={result}
            analysing={analysing}
            analysisError={analysisError}
            readerStage={readerStage}
            onAnalyze={analyzeNow}
            onInvalidate={invalidateAnalysis}
            onClear={() => setDialog('clear')}
            onPlanner={() => navigateTo('guided')}
          />
        );
      case 'fix':
        return <QuickFixView onGoAnalyze={() => navigateTo('analyze')} />;
      case 'lookup':
        return <DorerCodeLookup />;
      case 'settings':
        return <SettingsPage dirty={backupDirty} draft={uiDraft} />;
      case 'guided':
        return (
          <details class="panel previous-workflow" open={previousWorkflowOpen} onToggle={(e) => setPreviousWorkflowOpen((e.currentTarget as HTMLDetailsElement).open)}>
            <summary>{text(lang, 'f.legacy')}</summary>
            <DiagnosticWorkflowView visible={previousWorkflowOpen} admin={ownerMode} importRaw={draft.method === 'IMAGE' ? '' : raw} />
          </details>
        );
      case 'knowledge':
      case 'atlas':
        return null;
      default:
        return <OwnerPage view={view} />;
    }
  })();

  return (
    <LanguageContext.Provider value={lang}>
    <div class={`app-shell top-nav${navCollapsed ? ' sidebar-collapsed' : ''}`}>
      <NavigationBar
        ownerMode={ownerMode}
        view={view}
        repairGroupOpen={repairGroupOpen}
        onToggleRepairGroup={() => setRepairGroupOpen((was) => !was)}
        onNavigate={navigateTo}
        onAbout={() => setDialog('about')}
        onHelp={() => setDialog('help')}
      />
      <HeaderControls
        view={view}
        theme={theme}
        navCollapsed={navCollapsed}
        onToggleNav={() => setNavCollapsed((was) => !was)}
        onToggleTheme={() => setTheme((was) => (was === 'dark' ? 'light' : 'dark'))}
        onLanguage={setLang}
      />
      <main class={`main-area page-${view}`}>
        <header class="page-heading">
          <p class="eyebrow">Velkora · Tessaro</p>
          <Tooltip label={text(lang, 'help')}>
            <button type="button" class="icon-button page-help" aria-label={text(lang, 'help')} onClick={() => setDialog('help')}>
              ?
            </button>
          </Tooltip>
          <h1 ref={headingRef} tabIndex={-1}>
            <NavIcon name={navIconName(view)} size={30} />
            <span>{label}</span>
          </h1>
        </header>
        {notice && (
          <p class="notice" role="status">
            {text(lang, notice)}
          </p>
        )}
        {/* Fast diagnosis leads the guided page; the earlier workflow follows below it. */}
        {view !== 'guided' && page}
        {ownerViews}
        {view === 'guided' && page}
      </main>
      <Footer />
      <ShellDialogs dialog={dialog} onClose={() => setDialog(null)} onConfirmClear={confirmClear} />
    </div>
    </LanguageContext.Provider>
  );
}
