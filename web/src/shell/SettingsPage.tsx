import { useTexts } from '../i18n/LanguageContext';
import { CaseSyncPanel } from '../sync/CaseSyncPanel';
import { ViewFrame } from './ViewFrame';
import type { UiDraft } from './unsavedWork';

export interface SettingsPageProps {
  dirty: boolean;
  draft: UiDraft;
}

// The settings page: preferences and the evidence policy, case sync and full-data backups.
// The header already switches theme and language; the page's own panels take these frames.
export function SettingsPage(_: SettingsPageProps) {
  const t = useTexts();
  return (
    <div class="settings-page">
      <div class="settings-grid">
        <ViewFrame name="Preferences" title={t.text('preferences')}>
          <p class="muted">{t.text('preferencesBody')}</p>
        </ViewFrame>
        <ViewFrame name="EvidencePolicy" title={t.text('evidencePolicy')}>
          <p class="muted">{t.text('evidencePolicyBody')}</p>
        </ViewFrame>
      </div>
      <CaseSyncPanel />
      <ViewFrame name="FullDataBackupPanel" title={t.text('backup.title')} />
    </div>
  );
}
