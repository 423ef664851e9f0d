import { text } from '../i18n/localization';
import { CaseSyncPanel } from '../sync/CaseSyncPanel';
import { ViewFrame } from './ViewFrame';
import type { UiDraft } from './unsavedWork';

export interface SettingsPageProps {
  lang: string;
  dirty: boolean;
  draft: UiDraft;
}

// The settings page: preferences and the evidence policy, case sync and full-data backups.
// The header already switches theme and language; the page's own panels take these frames.
export function SettingsPage({ lang }: SettingsPageProps) {
  return (
    <div class="settings-page">
      <div class="settings-grid">
        <ViewFrame name="Preferences" title={text(lang, 'preferences')}>
          <p class="muted">{text(lang, 'preferencesBody')}</p>
        </ViewFrame>
        <ViewFrame name="EvidencePolicy" title={text(lang, 'evidencePolicy')}>
          <p class="muted">{text(lang, 'evidencePolicyBody')}</p>
        </ViewFrame>
      </div>
      <CaseSyncPanel lang={lang} />
      <ViewFrame name="FullDataBackupPanel" title={text(lang, 'backup.title')} />
    </div>
  );
}
