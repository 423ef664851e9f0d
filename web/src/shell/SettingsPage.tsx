import { FullDataBackupPanel } from '../backup/FullDataBackupPanel';
import { LanguageMenu } from '../i18n/LanguageMenu';
import { useTexts } from '../i18n/LanguageContext';
import type { Theme } from '../storage';
import { CaseSyncPanel } from '../sync/CaseSyncPanel';
import { useShell } from './ShellContext';
import type { UiDraft } from './unsavedWork';

export interface SettingsPageProps {
  dirty: boolean;
  draft: UiDraft;
}

// The settings page: preferences and the evidence policy, case sync and full-data backups.
// The theme and language controls change the same state as the header's, which stores it.
// In owner mode the release panel follows; the shell keeps it alive for the whole mode.
export function SettingsPage({ dirty, draft }: SettingsPageProps) {
  const t = useTexts();
  const { state, dispatch } = useShell();
  return (
    <div class="settings-page">
      <div class="settings-grid">
        <section class="panel settings-panel">
          <h2>{t.text('preferences')}</h2>
          <p class="muted">{t.text('preferencesBody')}</p>
          <label class="settings-field">
            <span>{t.text('theme.label')}</span>
            <select
              name="settings-theme"
              data-testid="settings-theme"
              value={state.theme}
              onChange={(event) => dispatch({ type: 'setTheme', theme: (event.currentTarget as HTMLSelectElement).value as Theme })}
            >
              <option value="dark">{t.text('theme.dark')}</option>
              <option value="light">{t.text('theme.light')}</option>
            </select>
          </label>
          <div class="settings-field">
            <span>{t.text('language')}</span>
            <LanguageMenu value={state.lang} onChange={(lang) => dispatch({ type: 'chooseLanguage', lang })} />
          </div>
        </section>
        <section class="panel settings-panel">
          <h2>{t.text('evidencePolicy')}</h2>
          <p class="muted">{t.text('evidencePolicyBody')}</p>
        </section>
      </div>
      <CaseSyncPanel />
      <FullDataBackupPanel dirty={dirty} draft={draft} />
    </div>
  );
}
