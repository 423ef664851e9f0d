// The parts of the frame around every page: navigation bar, header controls, page heading,
// notice, footer and the shell's own dialogs. They read the shell's state from its context
// and change it only through its actions.
import { Fragment, type RefObject } from 'preact';
import { memo } from 'preact/compat';
import { useEffect, useRef, useState } from 'preact/hooks';
import { programAbsenceLine } from '../bridge';
import { LanguageMenu } from '../i18n/LanguageMenu';
import { useTexts } from '../i18n/LanguageContext';
import { useAnalysis } from '../reading/AnalysisContext';
import { BrandMark, ChipIcon, HelpIcon, InfoIcon, NavIcon, ThemeIcon } from './icons';
import { ModalDialog } from './ModalDialog';
import { sourceLabelKey } from './ownerRecords';
import { useNavigation, useShell } from './ShellContext';
import { Tooltip } from './Tooltip';
import { useProgramPresence } from './useProgramPresence';
import { navIconName, navigationEntries, viewLabel, type ViewId } from './views';

export const PAGE_VERSION = '1.0.2';

// The frame's parts draw from the shell's state, the navigation and the language alone:
// they are kept while only the analysis moves.
export const NavigationBar = memo(function NavigationBar() {
  const { ownerMode, view, navigateTo } = useNavigation();
  const { state, dispatch } = useShell();
  const t = useTexts();
  const entries = navigationEntries(ownerMode, state.repairGroupOpen);
  const tabsRef = useRef<HTMLDivElement>(null);
  const overflow = useTabOverflow(tabsRef);
  const overContent = usePageScrolled();
  // Owner mode has more tabs than the row shows; keep the current one in sight.
  useEffect(() => {
    tabsRef.current?.querySelector('.nav-item.selected')?.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  }, [view]);
  const scrollTabs = (direction: 1 | -1) => {
    const row = tabsRef.current;
    if (row) row.scrollBy({ left: tabPageStep(row, direction), behavior: 'smooth' });
  };
  const navItem = (item: ViewId, nested: boolean) => {
    const label = viewLabel(item, t.lang);
    const selected = item === view;
    return (
      <button
        key={item}
        type="button"
        class={`nav-item${selected ? ' selected' : ''}${nested ? ' nested' : ''}`}
        data-nav={item}
        aria-label={label}
        title={label}
        aria-current={selected ? 'page' : undefined}
        onClick={() => navigateTo(item)}
      >
        <NavIcon name={navIconName(item)} />
        <span class="nav-label">{label}</span>
        {selected && <span class="nav-dot" aria-hidden="true" />}
      </button>
    );
  };
  return (
    <nav class={`top-nav-bar${overContent ? ' over-content' : ''}`} aria-label={t.text('workspace')}>
      <div class="brand">
        <BrandMark />
        <div class="brand-text">
          <span class="brand-word">
            Velk<span class="brand-accent">ora</span>
          </span>
          <span class="brand-sub">{t.phrase('Tessaro')}</span>
        </div>
      </div>
      <p class="tagline">{t.phrase('Diagnosis • Dorer analysis • Repair guidance', 'Chẩn đoán • Phân tích Dorer • Hướng dẫn sửa chữa')}</p>
      <div class="nav-decoration" aria-hidden="true" />
      <div class="status-pill" title={t.text('local')}>
        <span class="status-dot" aria-hidden="true" />
        <span>Offline</span>
        <span class="status-mode">{t.text(ownerMode ? 'adminWorkspace' : 'technicianWorkspace')}</span>
      </div>
      <div class="nav-actions">
        <button type="button" class="ghost-button" data-testid="about-open" onClick={() => dispatch({ type: 'openDialog', dialog: 'about' })}>
          <InfoIcon /> {t.phrase('About', 'Thông tin')}
        </button>
        <button type="button" class="ghost-button" data-testid="help-open" onClick={() => dispatch({ type: 'openDialog', dialog: 'help' })}>
          <HelpIcon /> {t.phrase('Help', 'Trợ giúp')}
        </button>
      </div>
      <div class="nav-tabs-row">
      <button
        type="button"
        class="nav-scroll"
        data-testid="nav-scroll-start"
        aria-label={t.phrase('Earlier tabs', 'Các thẻ trước')}
        title={t.phrase('Earlier tabs', 'Các thẻ trước')}
        hidden={!overflow.start}
        onClick={() => scrollTabs(-1)}
      >
        ‹
      </button>
      <div class="nav-tabs" ref={tabsRef}>
        {entries.map((entry) => {
          if (entry.kind === 'caption') {
            return (
              <span key={`caption-${entry.key}`} class="nav-caption">
                {t.text(entry.key)}
              </span>
            );
          }
          if (entry.kind === 'group') {
            return (
              <Fragment key="repair-group">
                <button
                  type="button"
                  class="nav-item nav-group"
                  aria-expanded={entry.open}
                  aria-controls="repair-menu"
                  onClick={() => dispatch({ type: 'toggleRepairGroup' })}
                >
                  <ChipIcon />
                  <span class="nav-label">{t.text('repair')}</span>
                  <span class="nav-group-sign" aria-hidden="true">
                    {entry.open ? '−' : '+'}
                  </span>
                </button>
                <div id="repair-menu" class="nav-subgroup" hidden={!entry.open}>
                  {entry.items.map((item) => navItem(item, true))}
                </div>
              </Fragment>
            );
          }
          return navItem(entry.view, false);
        })}
      </div>
      <button
        type="button"
        class="nav-scroll"
        data-testid="nav-scroll-end"
        aria-label={t.phrase('More tabs', 'Thêm thẻ')}
        title={t.phrase('More tabs', 'Thêm thẻ')}
        hidden={!overflow.end}
        onClick={() => scrollTabs(1)}
      >
        ›
      </button>
      </div>
    </nav>
  );
});

// How far one press of a row end's button moves the tabs: the first tab cut off at that end
// comes fully into view at the other end, so every tab is shown whole in turn.
function tabPageStep(row: HTMLElement, direction: 1 | -1): number {
  const shown = row.getBoundingClientRect();
  // The faded strip at the row's right end does not count as shown.
  const right = shown.right - 28;
  const tabs = [...row.querySelectorAll<HTMLElement>('.nav-item')].map((tab) => tab.getBoundingClientRect()).filter((box) => box.width > 0);
  if (direction === 1) {
    const cut = tabs.find((box) => box.right > right + 1);
    return cut ? Math.max(1, cut.left - shown.left) : row.scrollWidth;
  }
  const cut = [...tabs].reverse().find((box) => box.left < shown.left - 1);
  return cut ? Math.min(-1, cut.right - right) : -row.scrollWidth;
}

// Whether the page is scrolled away from its top, so that content lies under the bar.
function usePageScrolled(): boolean {
  const [scrolled, setScrolled] = useState(() => window.scrollY > 0);
  useEffect(() => {
    const measure = () => setScrolled(window.scrollY > 0);
    measure();
    window.addEventListener('scroll', measure, { passive: true });
    return () => window.removeEventListener('scroll', measure);
  }, []);
  return scrolled;
}

// Whether the tab row hides tabs before or after what it shows, kept up to date as the
// row scrolls, the window changes size or the tabs change.
function useTabOverflow(ref: RefObject<HTMLDivElement>): { start: boolean; end: boolean } {
  const [overflow, setOverflow] = useState({ start: false, end: false });
  useEffect(() => {
    const row = ref.current;
    if (!row) return;
    const measure = () => {
      const start = row.scrollLeft > 1;
      const end = row.scrollLeft + row.clientWidth < row.scrollWidth - 1;
      setOverflow((now) => (now.start === start && now.end === end ? now : { start, end }));
    };
    measure();
    row.addEventListener('scroll', measure, { passive: true });
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    observer?.observe(row);
    const tabs = typeof MutationObserver === 'undefined' ? null : new MutationObserver(measure);
    tabs?.observe(row, { childList: true, subtree: true });
    return () => {
      row.removeEventListener('scroll', measure);
      observer?.disconnect();
      tabs?.disconnect();
    };
  }, []);
  return overflow;
}

export const HeaderControls = memo(function HeaderControls() {
  const { view } = useNavigation();
  const { state, dispatch } = useShell();
  const { theme, navCollapsed } = state;
  const t = useTexts();
  const switchLabel = t.text(theme === 'dark' ? 'theme.switchLight' : 'theme.switchDark');
  return (
    <div class="header-controls">
      <p class="breadcrumb">
        {t.text('workspace')} / {viewLabel(view, t.lang)}
      </p>
      <button type="button" class="ghost-button sidebar-toggle" data-testid="sidebar-toggle" onClick={() => dispatch({ type: 'toggleNavigation' })}>
        {t.text(navCollapsed ? 'sidebar.expand' : 'sidebar.collapse')}
      </button>
      <Tooltip label={switchLabel}>
        <button
          type="button"
          class="theme-toggle"
          data-testid="theme-toggle"
          aria-label={switchLabel}
          aria-pressed={theme === 'light'}
          onClick={() => dispatch({ type: 'toggleTheme' })}
        >
          <ThemeIcon theme={theme} />
          <span>{t.text(theme === 'dark' ? 'theme.dark' : 'theme.light')}</span>
        </button>
      </Tooltip>
      <Tooltip label={t.text('languageHelp')}>
        <LanguageMenu value={t.lang} onChange={(lang) => dispatch({ type: 'chooseLanguage', lang })} />
      </Tooltip>
    </div>
  );
});

export interface PageHeadingProps {
  // The heading takes the focus after every move of the navigation.
  headingRef: RefObject<HTMLHeadingElement>;
}

// The heading of the current page and, when set, the shell's notice under it.
export const PageHeading = memo(function PageHeading({ headingRef }: PageHeadingProps) {
  const { view } = useNavigation();
  const { state, dispatch } = useShell();
  const t = useTexts();
  return (
    <>
      <header class="page-heading">
        <p class="eyebrow">Velkora · Tessaro</p>
        <Tooltip label={t.text('help')}>
          <button type="button" class="icon-button page-help" aria-label={t.text('help')} onClick={() => dispatch({ type: 'openDialog', dialog: 'help' })}>
            ?
          </button>
        </Tooltip>
        <h1 ref={headingRef} tabIndex={-1}>
          <NavIcon name={navIconName(view)} size={30} />
          <span>{viewLabel(view, t.lang)}</span>
        </h1>
      </header>
      {state.notice && (
        <p class="notice" role="status">
          {t.text(state.notice)}
        </p>
      )}
    </>
  );
});

// The footer's status follows the program behind the page: once a call or the page's own
// look at its address found it stopped, or started again without this page's session, the
// status says so until the program answers again.
export const Footer = memo(function Footer() {
  const t = useTexts();
  const presence = useProgramPresence();
  const absence = programAbsenceLine(t.lang, presence);
  return (
    <footer class="app-footer">
      <span>
        {t.phrase('Velkora Tessaro')}
        {' · '}V{PAGE_VERSION}
      </span>
      <span class="footer-separator" aria-hidden="true" />
      <span>{t.text('local')}</span>
      {absence === null ? (
        <span class="footer-ready">
          ✓ {t.phrase('Ready', 'Sẵn sàng')}
        </span>
      ) : (
        <span class="footer-ready footer-stopped" role="status">
          ⚠ {absence}
        </span>
      )}
    </footer>
  );
});


// The one button that closes an informational dialog.
function CloseAction({ label, onClose }: { label: string; onClose: () => void }) {
  return (
    <div class="modal-actions">
      <button type="button" class="primary-button" onClick={onClose}>
        {label}
      </button>
    </div>
  );
}

export function ShellDialogs() {
  const { state, dispatch } = useShell();
  const analysis = useAnalysis();
  const t = useTexts();
  const { dialog } = state;
  const onClose = () => dispatch({ type: 'closeDialog' });
  const onConfirmClear = () => {
    analysis.dispatch({ type: 'clear' });
    onClose();
  };
  const closeLabel = t.text('close');
  if (dialog === 'about') {
    return (
      <ModalDialog title={t.phrase('About Velkora', 'Thông tin phần mềm')} close={onClose} closeLabel={closeLabel}>
        <div class="about-brand">
          <BrandMark size={66} />
          <div>
            <h3 class="about-title">
              Velkora <span class="brand-accent">Tessaro</span>
            </h3>
            <p class="about-slogan">Precision · Intelligence · Professionalism</p>
          </div>
        </div>
        <p>
          {t.phrase(
            `Version ${PAGE_VERSION} · analysis runs entirely on this computer.`,
            `Phiên bản ${PAGE_VERSION} · phân tích hoàn toàn tại máy, không gửi dữ liệu ra ngoài.`,
          )}
        </p>
        <CloseAction label={closeLabel} onClose={onClose} />
      </ModalDialog>
    );
  }
  if (dialog === 'help') {
    return (
      <ModalDialog title={t.text('help')} close={onClose} closeLabel={closeLabel}>
        <p>{t.text('helpText')}</p>
        <CloseAction label={closeLabel} onClose={onClose} />
      </ModalDialog>
    );
  }
  if (dialog !== null && typeof dialog === 'object') {
    const record = dialog.case;
    return (
      <ModalDialog title={t.text('details')} close={onClose} closeLabel={closeLabel}>
        <p class="case-id">{record.case_id}</p>
        <dl class="case-details">
          <dt>{t.text('source')}</dt>
          <dd>{t.text(sourceLabelKey(record.source_class))}</dd>
          <dt>{t.text('sha')}</dt>
          <dd>
            <code>{record.sha256}</code>
          </dd>
          <dt>{t.text('status')}</dt>
          <dd>{t.text('notRepairTruth')}</dd>
        </dl>
        {/* Shown as text: a case's address is never opened from here. */}
        {record.source_url && <p class="case-source">{record.source_url}</p>}
        <p class="muted">{t.text('rawEvidence')}</p>
        <CloseAction label={closeLabel} onClose={onClose} />
      </ModalDialog>
    );
  }
  if (dialog === 'clear') {
    return (
      <ModalDialog title={t.text('clearTitle')} close={onClose} closeLabel={closeLabel}>
        <p>{t.text('clearBody')}</p>
        <div class="modal-actions">
          <button type="button" class="ghost-button" onClick={onClose}>
            {t.text('cancel')}
          </button>
          <button type="button" class="danger-button" onClick={onConfirmClear}>
            {t.text('confirmClear')}
          </button>
        </div>
      </ModalDialog>
    );
  }
  return null;
}
