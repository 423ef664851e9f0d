import { useTexts } from '../i18n/LanguageContext';
import type { Bilingual } from '../i18n/localization';
import { listOf, objectOf, objectsOf, shownValue, textOf, textsOf, type Fields } from './replyFields';

export interface WatchdogFieldsProps {
  record: Fields | null;
}

const WATCHDOG_ROWS: ReadonlyArray<readonly [string, Bilingual]> = [
  ['watchdog_service', { en: 'Failing service', vi: 'Dịch vụ lỗi' }],
  ['watchdog_timeout_seconds', { en: 'Timeout (seconds)', vi: 'Timeout (giây)' }],
  ['watchdog_induced_crashes', { en: 'Induced crashes', vi: 'Số induced crashes' }],
  ['missing_sensors', { en: 'Sensors named in log', vi: 'Sensor được nêu trong log' }],
];

function fieldValue(value: unknown): string {
  return Array.isArray(value) ? value.map(shownValue).join(', ') : shownValue(value);
}

// A watchdog record is worth a card when it names a family or carries a warning about the
// log itself; warnings about OCR alone are shown elsewhere.
export function hasWatchdogCard(record: Fields | null): boolean {
  if (!record) return false;
  return textOf(record.dorer_family) !== '' || textsOf(record.warnings).some((warning) => !warning.startsWith('OCR_'));
}

export function WatchdogFields({ record }: WatchdogFieldsProps) {
  const t = useTexts();
  if (!record || !hasWatchdogCard(record)) return null;
  const unknown = t.phrase('Unknown', 'Chưa xác định');
  const fields = objectOf(record.fields) ?? {};
  const events = listOf(record.events);
  return (
    <section class="watchdog-fields" data-testid="watchdog-fields">
      <h4>{t.phrase('Watchdog fields', 'Dữ liệu Watchdog')}</h4>
      <p class="family-line">{textOf(record.dorer_family) || unknown}</p>
      <dl class="fact-grid">
        {WATCHDOG_ROWS.map(([key, label]) => (
          <div key={key}>
            <dt>{t.bi(label)}</dt>
            <dd data-testid={`wd-${key}`}>{fieldValue(record[key]) || unknown}</dd>
          </div>
        ))}
      </dl>
      <p class="muted">{t.phrase('Extracted log data; component failure is unconfirmed.', 'Thông tin trích từ log; chưa xác nhận linh kiện hỏng.')}</p>
      <details data-testid="watchdog-evidence">
        <summary>{t.phrase('Watchdog evidence', 'Chứng cứ Watchdog')}</summary>
        {Object.entries(fields).map(([field, entry]) => {
          const value = objectOf(entry) ?? {};
          const label = WATCHDOG_ROWS.find(([key]) => key === field)?.[1];
          return (
            <div key={field} class="evidence-field">
              <p>
                <strong>{label ? t.bi(label) : field}</strong> · {textOf(value.source)} · {textOf(value.status)}
              </p>
              <ul>
                {objectsOf(value.evidence).map((item, index) => (
                  <li key={index}>
                    {textOf(item.raw_value)} → {JSON.stringify(item.normalized_value ?? null)} · {textOf(item.relative_to)} {shownValue(item.start_byte)}–
                    {shownValue(item.end_byte)} · {textOf(item.status)}
                  </li>
                ))}
              </ul>
            </div>
          );
        })}
        {textsOf(record.warnings).length > 0 && (
          <ul class="warning-list">
            {textsOf(record.warnings).map((warning, index) => (
              <li key={index}>{warning}</li>
            ))}
          </ul>
        )}
        {events.length > 1 && <pre class="evidence-text">{JSON.stringify(events, null, 2)}</pre>}
      </details>
    </section>
  );
}
