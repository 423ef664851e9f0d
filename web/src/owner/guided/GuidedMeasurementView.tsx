// One guided measurement on one reviewed test point against one analysed report, in the
// four steps the back end keeps as guided events. The view shows the point's card and the
// form of the current stage; the stage only moves by the back end's reply.
import { useEffect, useState } from 'preact/hooks';
import { programAbsenceOf, prototypeDispatch } from '../../bridge';
import { bilingual, contentLanguage, type Bilingual } from '../../i18n/localization';
import { objectOf, textOf, type Fields } from '../../reading/replyFields';
import { errorText, failureCode, pTextOrGeneric, recordsOf } from '../knowledge/knowledgeLogic';
import { eligiblePoints, formEntries, OUTCOMES, photoUrl, readinessFor, reportChoices, STAGE_HEADINGS, STEP_ACTIONS, stepData, TOOLS } from './guidedLogic';

export interface GuidedMeasurementViewProps {
  lang: string;
  inventory: Fields;
  refresh: () => Promise<void>;
  visible: boolean;
}

const MAX_TEXT = 256;

export function GuidedMeasurementView({ lang, inventory, refresh, visible }: GuidedMeasurementViewProps) {
  const g = (key: string) => pTextOrGeneric(lang, key);
  const [pointId, setPointId] = useState('');
  const [report, setReport] = useState('');
  const [session, setSession] = useState<Fields | null>(null);
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const [photo, setPhoto] = useState('');

  const points = recordsOf(inventory, 'points');
  const point = points.find((entry) => textOf(entry.id) === pointId) ?? null;
  const card = objectOf(point?.guide);
  const readiness = readinessFor(inventory, pointId);
  const eligible = eligiblePoints(inventory);
  const cardText = (field: string) => {
    const value = objectOf(card?.[field]);
    return value ? textOf(value[contentLanguage(lang)]) : '';
  };

  // The photo follows the chosen point only; a later inventory reload does not fetch it again.
  useEffect(() => {
    setPhoto('');
    const chosen = points.find((entry) => textOf(entry.id) === pointId);
    if (!chosen) return;
    let current = true;
    prototypeDispatch('get_asset', { asset_id: chosen.asset_id })
      .then((reply) => current && setPhoto(photoUrl(reply)))
      .catch((failure: unknown) => current && setError(programAbsenceOf(failure) ?? 'NOT_FOUND'));
    return () => {
      current = false;
    };
  }, [pointId]);

  const submit = (action: string) => async (event: Event) => {
    event.preventDefault();
    setBusy(true);
    setError('');
    try {
      const data = stepData(formEntries(event.currentTarget as HTMLFormElement), {
        pointId,
        report,
        sessionId: session ? textOf(session.session_id) : null,
      });
      const reply = objectOf(await prototypeDispatch(action, data)) ?? {};
      setSession(reply);
      await refresh();
    } catch (failure) {
      setError(failureCode(failure));
    } finally {
      setBusy(false);
    }
  };

  const scope = readiness ? [textOf(readiness.model), textOf(readiness.board_code), textOf(readiness.revision)].join(' · ') : '';
  const stage = session ? textOf(session.stage) : '';
  const nextStep = objectOf(session?.next_step_localized);

  return (
    <div class="guided-measurement" hidden={!visible} data-testid="guided-view">
      <p>{g('g.intro')}</p>
      {error !== '' && (
        <p role="alert" class="error" data-testid="guided-error">
          {errorText(lang, error)}
        </p>
      )}
      {!session && (
        <div class="panel">
          {eligible.length === 0 && <p class="warning-box">{g('g.missing')}</p>}
          <label>
            {g('p.report')}
            <select data-testid="guided-report" value={report} onChange={(e) => setReport((e.currentTarget as HTMLSelectElement).value)}>
              <option value="">{g('p.select')}</option>
              {reportChoices(inventory).map((a) => (
                <option key={textOf(a.sha256)} value={textOf(a.sha256)}>
                  {textOf(a.filename)} · {textOf(a.device_identifier)}
                </option>
              ))}
            </select>
          </label>
          <label>
            {g('p.point')}
            <select data-testid="guided-point" value={pointId} onChange={(e) => setPointId((e.currentTarget as HTMLSelectElement).value)}>
              <option value="">{g('p.select')}</option>
              {eligible.map((entry) => {
                const title = objectOf(objectOf(entry.guide)?.title);
                return (
                  <option key={textOf(entry.id)} value={textOf(entry.id)}>
                    {title ? textOf(title[contentLanguage(lang)]) : ''} · {textOf(readinessFor(inventory, textOf(entry.id))?.revision)}
                  </option>
                );
              })}
            </select>
          </label>
          {card && (
            <form data-testid="guided-start" onSubmit={submit(STEP_ACTIONS.start)}>
              <TextInput name="model" label={g('p.model')} />
              <TextInput name="board_code" label={g('p.boardCode')} />
              <TextInput name="revision" label={g('p.revision')} />
              <label>
                {g('g.tool')}
                <select name="tool">
                  {TOOLS.map((tool) => (
                    <option key={tool} value={tool}>{g(`g.tool.${tool}`)}</option>
                  ))}
                </select>
              </label>
              <p class="technical">{scope}</p>
              <button type="submit" disabled={busy || pointId === '' || report === ''}>{g('g.start')}</button>
            </form>
          )}
        </div>
      )}
      {session && (
        <div class="panel" data-testid="guided-session" data-stage={stage}>
          <h3>{g(STAGE_HEADINGS[stage] ?? 'p.error.generic')}</h3>
          {card && point && <CardDetails g={g} card={card} cardText={cardText} point={point} photo={photo} scope={scope} />}
          {stage === 'PREPARE' && (
            <form data-testid="guided-prepare" onSubmit={submit(STEP_ACTIONS.prepare)}>
              <h4>{g('g.before')}</h4>
              <p>{cardText('before')}</p>
              <Check name="safety_checked" label={g('g.ackSafety')} />
              <Check name="probes_checked" label={g('g.ackProbes')} />
              <Check name="tool_checked" label={g('g.ackTool')} />
              <Check name="before_checked" label={g('g.ackBefore')} />
              <button type="submit" disabled={busy}>{g('g.continue')}</button>
            </form>
          )}
          {stage === 'MEASURE' && (
            <form data-testid="guided-measure" onSubmit={submit(STEP_ACTIONS.measure)}>
              <p>{g('g.numericOnly')}</p>
              <label>
                {g('p.actual')}
                <input name="actual_value" type="number" step="any" required />
              </label>
              <TextInput name="unit" label={g('p.unit')} />
              <TextInput name="observer" label={g('p.observer')} />
              <TextInput name="evidence_ref" label={g('p.evidenceRef')} />
              <Check name="condition_confirmed" label={g('g.ackSafety')} />
              <button type="submit" disabled={busy}>{g('p.measure')}</button>
            </form>
          )}
          {(stage === 'AFTER' || stage === 'RECORDED') && (
            <>
              <h4>{g('g.meaning')}</h4>
              <p>{cardText('meaning')}</p>
              <h4>{g('p.nextStep')}</h4>
              <p class="user-evidence" data-testid="guided-next-step">
                {nextStep ? bilingual(lang, { vi: textOf(nextStep.vi), en: textOf(nextStep.en) } satisfies Bilingual) : ''}
              </p>
              <p>{g('p.noRepairTruth')}</p>
            </>
          )}
          {stage === 'AFTER' && (
            <form data-testid="guided-finish" onSubmit={submit(STEP_ACTIONS.finish)}>
              <h4>{g('g.afterList')}</h4>
              <p>{cardText('after')}</p>
              <Check name="after_checked" label={g('g.ackAfter')} />
              <label>
                {g('g.outcome')}
                <select name="outcome_status">
                  {OUTCOMES.map((outcome) => (
                    <option key={outcome} value={outcome}>{g(`g.status.${outcome}`)}</option>
                  ))}
                </select>
              </label>
              <TextInput name="outcome_note" label={g('g.note')} />
              <button type="submit" disabled={busy}>{g('g.finish')}</button>
            </form>
          )}
          {stage === 'RECORDED' && (
            <button type="button" data-testid="guided-reset" onClick={() => setSession(null)}>
              {g('g.reset')}
            </button>
          )}
        </div>
      )}
    </div>
  );
}

function TextInput({ name, label }: { name: string; label: string }) {
  return (
    <label>
      {label}
      <input name={name} maxLength={MAX_TEXT} required />
    </label>
  );
}

function Check({ name, label }: { name: string; label: string }) {
  return (
    <label class="check">
      <input type="checkbox" name={name} />
      {label}
    </label>
  );
}

interface CardDetailsProps {
  g: (key: string) => string;
  card: Fields;
  cardText: (field: string) => string;
  point: Fields;
  photo: string;
  scope: string;
}

function CardDetails({ g, card, cardText, point, photo, scope }: CardDetailsProps) {
  const rows: Array<[string, string]> = [
    ['g.toolModel', textOf(card.tool_model)],
    ['g.setting', cardText('meter_setting')],
    ['g.power', cardText('phone_condition')],
    ['g.black', cardText('black_position')],
    ['g.red', cardText('red_position')],
  ];
  const provenance = textOf(card.provenance);
  return (
    <div class="guided-card">
      <h4>{cardText('title')}</h4>
      <p>{cardText('objective')}</p>
      <h4>{g('g.symptom')}</h4>
      <p>{cardText('symptom_source')}</p>
      <p class="technical">{scope}</p>
      <h4>{g('g.overview')}</h4>
      {photo !== '' && <ProbePhoto photo={photo} card={card} point={point} alt={g('g.overview')} g={g} zoomed={false} />}
      <h4>{g('g.zoom')}</h4>
      {photo !== '' && <ProbePhoto photo={photo} card={card} point={point} alt={g('g.zoom')} g={g} zoomed />}
      <dl class="fact-grid">
        {rows.map(([key, value]) => (
          <>
            <dt key={`${key}-t`}>{g(key)}</dt>
            <dd key={`${key}-d`}>{value}</dd>
          </>
        ))}
      </dl>
      <p>
        {g('p.low')}: {String(point.expected_low ?? '')} — {String(point.expected_high ?? '')} {textOf(point.unit)}
      </p>
      <h4>{g('g.safety')}</h4>
      <p class="warning-box">{cardText('safety')}</p>
      <h4>{g('g.mistakes')}</h4>
      <p>{cardText('mistakes')}</p>
      <h4>{g('g.provenance')}</h4>
      {provenance !== '' ? <p class="technical">{provenance}</p> : <p>{g('supported')}</p>}
      <p>{g('measurementReviewScope')}</p>
    </div>
  );
}

function percent(value: unknown): string {
  return `${(typeof value === 'number' ? value : 0) * 100}%`;
}

function ProbePhoto({ photo, card, point, alt, g, zoomed }: { photo: string; card: Fields; point: Fields; alt: string; g: (key: string) => string; zoomed: boolean }) {
  const scene = (
    <div class="probe-scene" style={zoomed ? { transform: 'scale(2)', transformOrigin: `${percent(point.x)} ${percent(point.y)}` } : undefined}>
      <img src={photo} alt={alt} />
      <span class="probe black" role="img" aria-label={g('g.black')} style={{ left: percent(card.black_x), top: percent(card.black_y) }}>
        {'\u2212'}
      </span>
      <span class="probe red" role="img" aria-label={g('g.red')} style={{ left: percent(card.red_x), top: percent(card.red_y) }}>
        +
      </span>
    </div>
  );
  return <div class={zoomed ? 'probe-frame zoomed' : 'probe-frame'}>{scene}</div>;
}
