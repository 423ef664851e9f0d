// The parts of the frame around every page: navigation bar, header controls, footer and
// the shell's own dialogs. They only arrange what the shell hands them.
import { Fragment } from 'preact';
import { useEffect, useRef } from 'preact/hooks';
import { LanguageMenu } from '../i18n/LanguageMenu';
import { useTexts } from '../i18n/LanguageContext';
import type { Theme } from '../storage';
import { BrandMark, ChipIcon, HelpIcon, InfoIcon, NavIcon, ThemeIcon } from './icons';
import { ModalDialog } from './ModalDialog';
import { Tooltip } from './Tooltip';
import { navIconName, navigationEntries, viewLabel, type ViewId } from './views';

export const PAGE_VERSION = '1.0.2';

export interface NavigationBarProps {
  ownerMode: boolean;
  view: ViewId;
  repairGroupOpen: boolean;
  onToggleRepairGroup: () => void;
  onNavigate: (view: ViewId) => void;
  onAbout: () => void;
  onHelp: () => void;
}

export function NavigationBar(props: NavigationBarProps) {
  const { ownerMode, view } = props;
  const t = useTexts();
  const entries = navigationEntries(ownerMode, props.repairGroupOpen);
  const tabsRef = useRef<HTMLDivElement>(null);
  // Owner mode has more tabs than the row shows; keep the current one in sight.
  useEffect(() => {
    tabsRef.current?.querySelector('.nav-item.selected')?.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  }, [view]);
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
        onClick={() => props.onNavigate(item)}
      >
        <NavIcon name={navIconName(item)} />
        <span class="nav-label">{label}</span>
        {selected && <span class="nav-dot" aria-hidden="true" />}
      </button>
    );
  };
  return (
    <nav class="top-nav-bar" aria-label={t.text('workspace')}>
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
        <button type="button" class="ghost-button" data-testid="about-open" onClick={props.onAbout}>
          <InfoIcon /> {t.phrase('About', 'Thông tin')}
        </button>
        <button type="button" class="ghost-button" data-testid="help-open" onClick={props.onHelp}>
          <HelpIcon /> {t.phrase('Help', 'Trợ giúp')}
        </button>
      </div>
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
                  onClick={props.onToggleRepairGroup}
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
    </nav>
  );
}

export interface HeaderControlsProps {
  view: ViewId;
  theme: Theme;
  navCollapsed: boolean;
  onToggleNav: () => void;
  onToggleTheme: () => void;
  onLanguage: (id: string) => void;
}

export function HeaderControls({ view, theme, navCollapsed, onToggleNav, onToggleTheme, onLanguage }: HeaderControlsProps) {
  const t = useTexts();
  const switchLabel = t.text(theme === 'dark' ? 'theme.switchLight' : 'theme.switchDark');
  return (
    <div class="header-controls">
      <p class="breadcrumb">
        {t.text('workspace')} / {viewLabel(view, t.lang)}
      </p>
      <button type="button" class="ghost-button sidebar-toggle" data-testid="sidebar-toggle" onClick={onToggleNav}>
        {t.text(navCollapsed ? 'sidebar.expand' : 'sidebar.collapse')}
      </button>
      <Tooltip label={switchLabel}>
        <button
          type="button"
          class="theme-toggle"
          data-testid="theme-toggle"
          aria-label={switchLabel}
          aria-pressed={theme === 'light'}
          onClick={onToggleTheme}
        >
          <ThemeIcon theme={theme} />
          <span>{t.text(theme === 'dark' ? 'theme.dark' : 'theme.light')}</span>
        </button>
      </Tooltip>
      <Tooltip label={t.text('languageHelp')}>
        <LanguageMenu value={t.lang} onChange={onLanguage} />
      </Tooltip>
    </div>
  );
}

export function Footer() {
  const t = useTexts();
  return (
    <footer class="app-footer">
      <span>
        {t.phrase('Velkora Tessaro')}
        {' · '}V{PAGE_VERSION}
      </span>
      <span class="footer-separator" aria-hidden="true" />
      <span>{t.text('local')}</span>
      <span class="footer-separator" aria-hidden="true" />
      <span class="footer-ready">✓ {t.phrase('Ready', 'Sẵn sàng')}</span>
    </footer>
  );
}

export type ShellDialog = 'about' | 'help' | 'clear' | null;

export interface ShellDialogsProps {
  dialog: ShellDialog;
  onClose: () => void;
  onConfirmClear: () => void;
}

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

export function ShellDialogs({ dialog, onClose, onConfirmClear }: ShellDialogsProps) {
  const t = useTexts();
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
