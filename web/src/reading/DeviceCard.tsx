import { useTexts } from '../i18n/LanguageContext';
import { textOf, type Fields } from './replyFields';

export interface DeviceCardProps {
  device: Fields;
  // The input is photos: a missing value was not recovered from them.
  image: boolean;
  // The model list's name for the identifier, when the page knows one.
  modelName?: string;
}

export function DeviceCard({ device, image, modelName }: DeviceCardProps) {
  const t = useTexts();
  const missing = t.text(image ? 'f.notRecoveredFromImage' : 'f.notInLog');
  const rows = [
    ['f.identifier', device.model_identifier],
    ['f.ios', device.ios_version],
    ['f.build', device.ios_build],
  ] as const;
  const conflicts = Array.isArray(device.conflicts) && device.conflicts.length > 0;
  return (
    <section class="device-card" data-testid="device-card">
      <h3>{textOf(device.commercial_model_name) || modelName || t.text('f.unknownDevice')}</h3>
      <dl class="fact-grid">
        {rows.map(([key, value]) => (
          <div key={key}>
            <dt>{t.text(key)}</dt>
            <dd>{textOf(value) || missing}</dd>
          </div>
        ))}
      </dl>
      {conflicts && (
        <p class="alert-line" role="alert">
          {t.text('f.identityConflict')}
        </p>
      )}
    </section>
  );
}
