import { useTexts } from '../i18n/LanguageContext';
import { dictionaryText } from '../i18n/localization';
import { SourceLink } from '../repair/SourceLink';
import type { Completeness } from './analysis';
import { listOf, localisedText, objectOf, objectsOf, shownValue, textOf, type Fields } from './replyFields';
import { WatchdogFields } from './WatchdogFields';

export interface RecognitionFindingsProps {
  value: unknown;
  completeness?: Completeness | string;
}

export const MATCHES_SHOWN = 5;

// Signature recognition findings; nothing is drawn without a recognition result.
export function RecognitionFindings({ value, completeness }: RecognitionFindingsProps) {
  const t = useTexts();
  const recognition = objectOf(value);
  if (!recognition) return null;
  const matches = objectsOf(recognition.matches);
  const state = completeness || 'PARTIAL_LOG';
  return (
    <section class="findings recognition-findings" data-testid="recognition-findings" data-family={textOf(recognition.primary_family) || 'INSUFFICIENT'}>
      <h4>{t.text('rec.title')}</h4>
      <WatchdogFields record={objectOf(recognition.watchdog)} />
      <p>
        {t.text('rec.completeness')}: {dictionaryText(t.lang, `rec.state.${state}`) ?? state}
      </p>
      {recognition.error !== undefined ? (
        <p class="alert-line" role="alert">
          {t.text('rec.packUnavailable')}
        </p>
      ) : (
        <>
          <p>
            {t.text('rec.group')}: <strong>{textOf(matches[0]?.family) || t.text('rec.unknown')}</strong>
          </p>
          {matches.length === 0 ? (
            <p class="muted">{t.text('rec.noMatch')}</p>
          ) : (
            matches.slice(0, MATCHES_SHOWN).map((match, index) => <Match key={index} match={match} />)
          )}
          <details>
            <summary>{t.text('rec.pack')}</summary>
            <p>{shownValue(recognition.pack_version)}</p>
            <p class="muted">{t.text('rec.recognitionOnly')}</p>
            <ul>
              {listOf(recognition.blocked).map((entry, index) => (
                <li key={index}>{typeof entry === 'string' ? entry : `${textOf(objectOf(entry)?.signature_id)} · ${textOf(objectOf(entry)?.reason)}`}</li>
              ))}
            </ul>
          </details>
          <p class="muted">{t.text('rec.noHardware')}</p>
        </>
      )}
    </section>
  );
}

function Match({ match }: { match: Fields }) {
  const t = useTexts();
  const evidence = objectOf(match.evidence) ?? {};
  return (
    <article class="finding-match">
      <p>
        <code>{textOf(match.signature_id)}</code> · v{shownValue(match.version)}
      </p>
      <p class="evidence-quote">{textOf(evidence.text)}</p>
      <p>{localisedText(match.technical_meaning, t.lang)}</p>
      <details>
        <summary>{t.text('rec.sources')}</summary>
        {objectsOf(match.sources).map((source, index) => (
          <p key={index}>
            <SourceLink url={source.url}>{textOf(source.id)}</SourceLink> {textOf(source.accessed_on)} · {t.text('rec.referenceOnly')}
          </p>
        ))}
        <p class="muted">
          {t.text('rec.position')}: {shownValue(evidence.start_byte)}–{shownValue(evidence.end_byte)}
        </p>
      </details>
    </article>
  );
}
