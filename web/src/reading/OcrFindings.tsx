import { useTexts } from '../i18n/LanguageContext';
import { dictionaryText } from '../i18n/localization';
import { objectOf, objectsOf, shownValue, textOf, textsOf, type Fields } from './replyFields';
import { RecognitionFindings } from './RecognitionFindings';
import { holdsSeveralReports, severalReportsLine } from './severalReports';

export interface OcrFindingsProps {
  value: unknown;
  // The view around says the several-reports line itself: it is not said twice.
  severalSaidBeside?: boolean;
}

const EVIDENCE_FIELD_KEYS: Readonly<Record<string, string>> = {
  model_identifier: 'MODEL',
  ios_version: 'IOS',
  ios_build: 'BUILD',
};

// Where each value was read: the observation's spans, then the field recovery's, without
// the excerpt itself and without a later item repeating a field and value.
export function ocrEvidenceItems(observation: Fields): Fields[] {
  const items = [...objectsOf(observation.evidence_spans), ...objectsOf(objectOf(observation.pass_field_recovery)?.evidence)];
  const seen = new Set<string>();
  return items.filter((item) => {
    if (item.field === 'dorer_excerpt') return false;
    const key = JSON.stringify([item.field, item.value]);
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

// Observations read from a photographed report; nothing is drawn without one.
export function OcrFindings({ value, severalSaidBeside = false }: OcrFindingsProps) {
  const t = useTexts();
  const observation = objectOf(value);
  if (!observation) return null;
  const group = textOf(observation.group);
  const ambiguous = objectsOf(observation.ambiguous_fields);
  const field = (name: string) => dictionaryText(t.lang, `ocr.field.${name}`) ?? name;
  // A photo of several reports is read as none of them: its group would say there is too
  // little text where there is too much.
  const several = holdsSeveralReports(objectOf(observation.parsed) ?? {});
  return (
    <section class="findings ocr-findings" data-testid="ocr-findings" data-group={group}>
      <h4>{t.text('ocr.title')}</h4>
      {several ? (
        !severalSaidBeside && (
          <p>
            <strong data-testid="ocr-several-reports">{severalReportsLine(t.lang)}</strong>
          </p>
        )
      ) : (
        <p>
          <strong>{dictionaryText(t.lang, `ocr.group.${group}`) ?? group}</strong>
        </p>
      )}
      <RecognitionFindings value={observation.recognition} completeness={textOf(observation.completeness)} />
      <p class="warning-line">{t.text('ocr.limit')}</p>
      {ambiguous.length > 0 && (
        <details>
          <summary>
            {t.phrase('AMBIGUOUS ·')} {ambiguous.length}
          </summary>
          <ul>
            {ambiguous.map((entry, index) => (
              <li key={index}>
                {textOf(entry.raw)} {t.phrase('· AMBIGUOUS')}
              </li>
            ))}
          </ul>
        </details>
      )}
      <p>
        {t.text('ocr.missing')}: {textsOf(observation.missing).map(field).join(', ')}
      </p>
      <details>
        <summary>{t.text('ocr.evidence')}</summary>
        <ul>
          {ocrEvidenceItems(observation).map((item, index) => (
            <li key={index}>
              {field(EVIDENCE_FIELD_KEYS[textOf(item.field)] ?? 'DORER_PREAMBLE')}: {shownValue(item.value)} · {shownValue(item.start_byte)}–{shownValue(item.end_byte)}
              {typeof item.pass_index === 'number' &&
                ` ${t.phrase('· OCR')}${Number(item.image_index ?? 0) + 1}.${item.pass_index + 1}`}
            </li>
          ))}
        </ul>
      </details>
      <p class="muted">{t.text('ocr.uncertain')}</p>
    </section>
  );
}
