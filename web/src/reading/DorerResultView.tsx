// One analysis reply on the analyse page. The technician mode shows the technician's result
// panel; the owner mode adds the expert result, whose findings locate their evidence
// byte-exactly in the panic text. Everything shown is a suspect with its literal evidence.
import type { ComponentChildren } from 'preact';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { useTexts } from '../i18n/LanguageContext';
import type { Bilingual, Translator } from '../i18n/localization';
import { BoardReferenceNote } from '../repair/BoardReferenceNote';
import { SmartTriageCard } from '../repair/SmartTriageCard';
import { SourceLink } from '../repair/SourceLink';
import { useNavigation } from '../shell/ShellContext';
import { buildFeedbackContext, reportCommunityMatches } from '../feedback/feedbackContext';
import { RepairFeedbackForm } from '../feedback/RepairFeedbackForm';
import { matchDorerLocally } from '../knowledge/localMatching';
import { pageData } from '../pageData';
import { familyText } from '../knowledge/familyNames';
import { modelNameFor } from '../knowledge/models';
import { buildTechnicianPlan } from '../repair/technicianPlan';
import { TechnicianResultPanel } from '../repair/TechnicianResultPanel';
import { UnifiedCommunityMatches } from '../repair/UnifiedCommunityMatches';
import type { AnalysisResult, OcrItem } from './analysis';
import { DeviceCard } from './DeviceCard';
import { offersModelPicker } from './modelBadge';
import { ModelSource } from './ModelSource';
import { openModelPicker, subscribeModelPickerRequest, takeModelPickerRequest } from './modelPickerRequest';
import {
  copiedSummary,
  evidenceSpans,
  hasObservedMetadata,
  highlightedRuns,
  matchesOf,
  missingDeviceFields,
  observedMetadata,
  originalOcrTexts,
  technicalTokenGroups,
  tokenSourceClass,
  replyView,
  warningsOf,
  type EvidenceSpan,
  type ReplyView,
} from './evidence';
import { localisedText, objectOf, objectsOf, shownValue, textOf, type Fields } from './replyFields';
import { severalReportsLine } from './severalReports';
import { shownPhone } from './shownPhone';
import { shownWarnings } from './warningTexts';
import { WatchdogFields } from './WatchdogFields';

export interface DorerResultViewProps {
  parsed: AnalysisResult;
  // The input method is "IMAGE".
  image: boolean;
  ocrImages: readonly OcrItem[];
}

const UNKNOWN: Bilingual = { en: 'Unknown', vi: 'Chưa xác định' };
const CONFLICT_WARNING: Bilingual = { en: 'Device fields conflict; compare the source image.', vi: 'Thông tin thiết bị mâu thuẫn; cần đối chiếu ảnh gốc.' };
const EVIDENCE_UNAVAILABLE = 'EVIDENCE LOCATION UNAVAILABLE';

function familyLabel(lang: string, family: string, unknownFamily: string): string {
  return family === 'UNKNOWN' ? unknownFamily : familyText(lang, family);
}

// How the page shows a result: the mode picks the owner's expert result or the
// technician's, the language the technician's plan.
export interface ResultViewMode {
  ownerMode: boolean;
  lang: string;
}

// Works out ahead of the result's first render what it needs from the reply alone, each
// part kept with the reply: the reply's view, the local matching on it, and then the
// technician's plan of the matches or the owner's evidence spans. Without the datasets
// there is nothing to work out yet (the gate waits for them).
export function prepareResultView(parsed: AnalysisResult, ocrImages: readonly OcrItem[], image: boolean, mode: ResultViewMode): void {
  if (!pageData.loaded('knowledge')) return;
  const view = replyView(parsed, ocrImages, image);
  const local = matchDorerLocally(view.working);
  if (mode.ownerMode) evidenceSpans(view);
  else buildTechnicianPlan(local.effective, local.matches, mode.lang === 'vi');
}

// The owner mode (the expert result) and the planner request (the guided page) come from
// the navigation context.
export function DorerResultView({ parsed, image, ocrImages }: DorerResultViewProps) {
  const { ownerMode } = useNavigation();
  const view = useMemo(() => replyView(parsed, ocrImages, image), [parsed, ocrImages, image]);
  return ownerMode ? <ExpertResult parsed={parsed} view={view} image={image} /> : <TechnicianResult parsed={parsed} view={view} />;
}

function TechnicianResult({ parsed, view }: { parsed: AnalysisResult; view: ReplyView }) {
  const [modelChoice, setModelChoice] = useState<string | null>(null);
  // A new reply starts without a chosen model.
  useEffect(() => setModelChoice(null), [parsed]);
  const local = matchDorerLocally(view.working, modelChoice);
  // A text of several reports names no model: the one the reply read is one report's, and
  // a model chosen for the text would be one phone's too.
  const offered = !view.several && offersModelPicker(local.resolution);
  const picker = useRef<HTMLSelectElement>(null);
  // The quick fix's request for the model is answered here, by the picker of the result
  // shown; a result without a picker drops it.
  useEffect(() => {
    const answer = () => {
      if (takeModelPickerRequest() && picker.current) openModelPicker(picker.current);
    };
    answer();
    return subscribeModelPickerRequest(answer);
  }, [offered]);
  return (
    <section class="read-summary" data-testid="read-summary" data-family={view.family}>
      {!view.several && <ModelSource resolution={local.resolution} modelChoice={modelChoice} onChoice={setModelChoice} picker={picker} />}
      <TechnicianResultPanel
        analysis={local.effective}
        matches={local.matches}
        rejections={local.rejections}
        caseSync={{ resolution: local.resolution, modelChoice }}
      />
    </section>
  );
}

interface ExpertResultProps {
  parsed: AnalysisResult;
  view: ReplyView;
  image: boolean;
}

function ExpertResult({ parsed, view, image }: ExpertResultProps) {
  const t = useTexts();
  const { navigateTo } = useNavigation();
  const [expert, setExpert] = useState(false);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  // The line beside the copy button, kept as the phrase to say (its source and Vietnamese
  // text), not as said: a change of language reaches a line still standing.
  const [message, setMessage] = useState<readonly [source: string, vietnamese?: string] | null>(null);

  const [modelChoice, setModelChoice] = useState<string | null>(null);
  // A new reply starts from the quick view with nothing selected.
  useEffect(() => {
    setExpert(false);
    setSelectedId(null);
    setMessage(null);
    setModelChoice(null);
  }, [parsed]);
  // The phone and family as the technician's result reads the same reply: a model read from a
  // board code is named, one read from the photo is offered to confirm beside the picker.
  const phone = shownPhone(view, modelChoice);

  const spans = evidenceSpans(view);
  // One feedback session per analysed report.
  const feedback = useMemo(() => {
    const matches = reportCommunityMatches(view.working);
    return { context: buildFeedbackContext(view.working, crypto.randomUUID(), matches), matches };
  }, [view]);
  const locate = (id: string) => {
    setExpert(true);
    if (!spans.some((span) => span.id === id)) {
      setSelectedId(null);
      setMessage([EVIDENCE_UNAVAILABLE]);
      return;
    }
    setSelectedId(id);
    requestAnimationFrame(() => document.getElementById('pd-selected-evidence')?.scrollIntoView({ block: 'center' }));
  };

  const unknown = t.bi(UNKNOWN);
  const { watchdog, recognition, observation } = view;
  const { device, family, resolution } = phone;
  const triage = objectOf(parsed.smart_triage) ?? objectOf(observation?.smart_triage);
  const boardReference = parsed.board_component_reference ?? triage?.board_component_reference;
  const warnings = readerNotes(t, { ...view, device });
  const missing = missingDeviceFields({ ...view, device });

  const copySummary = async () => {
    const summary = copiedSummary(view, image, t.bi(CONFLICT_WARNING));
    try {
      await navigator.clipboard.writeText(JSON.stringify(summary, null, 2));
      setMessage(['Summary copied; raw log excluded.', 'Đã sao chép tóm tắt; không kèm raw log.']);
    } catch {
      setMessage(['Clipboard unavailable.', 'Không thể ghi clipboard.']);
    }
  };

  const toolbar = <ResultToolbar identified={view.identified} expert={expert} setExpert={setExpert} />;
  // A text of several reports is read as none of them: the page says so once, as it does on
  // the technician's page, in both views, and shows no model, family, part, finding or note of
  // one of the reports (its format's included).
  if (view.several) {
    return (
      <section class="read-summary expert-result" data-testid="read-summary" data-family="UNKNOWN" data-readability={view.readability}>
        {toolbar}
        <p class="warning-box" data-testid="reader-several-reports">
          {severalReportsLine(t.lang)}
        </p>
      </section>
    );
  }

  return (
    <section class="read-summary expert-result" data-testid="read-summary" data-family={family} data-readability={view.readability}>
      {toolbar}

      {!expert && (
        <p class="quick-device" data-testid="quick-device">
          {textOf(device.commercial_model_name) || unknown} · {textOf(device.model_identifier) || unknown}
        </p>
      )}
      <ModelSource resolution={resolution} modelChoice={modelChoice} onChoice={setModelChoice} />

      {expert && (
        <>
          <DeviceCard device={device} image={image} modelName={modelNameFor(device.model_identifier) ?? undefined} />
          <div class="family-block">
            <p class="block-label">{t.phrase('DORER FAMILY')}</p>
            <p class="family-name">{familyLabel(t.lang, family, t.phrase('Unknown family', 'Chưa xác định nhóm'))}</p>
            {textOf(watchdog?.dorer_family) !== '' && (
              <p class="muted">{t.phrase('A monitored service did not respond within its deadline.', 'Một dịch vụ được watchdog giám sát không phản hồi đúng hạn.')}</p>
            )}
          </div>
          <PrimaryFinding view={view} locate={locate} />
          <TechnicalTokens view={view} spans={spans} image={image} locate={locate} />
          <SmcArrays recognition={recognition} locate={locate} />
          <SmartTriageCard triage={triage} expert onOpenPlanner={() => navigateTo('guided')} />
          <BoardReferenceNote triage={{ board_component_reference: boardReference }} />
        </>
      )}

      <UnifiedCommunityMatches analysis={view.working} expert={expert} ownerMode onOpenExpert={() => setExpert(true)} />
      <RepairFeedbackForm key={feedback.context.session_id} context={feedback.context} matches={feedback.matches} />

      {expert && (
        <>
          <p class="limitation-line">
            {t.phrase(
              'Log evidence extracted. Failed component, physical cause and repair outcome remain unconfirmed.',
              'Đã trích xuất dấu hiệu từ log. Chưa xác nhận linh kiện hỏng, nguyên nhân vật lý hoặc kết quả sửa chữa.',
            )}
          </p>
          {(image || !view.identified || warnings.length > 0) && (
            <div class="reader-warning" data-testid="reader-warning">
              <p>
                ⚠{' '}
                {image
                  ? t.phrase('Unverified OCR; compare text with the original image.', 'OCR chưa xác minh; đối chiếu chữ với ảnh gốc.')
                  : t.phrase('Incomplete input or parsing warnings.', 'Dữ liệu chưa đầy đủ hoặc có cảnh báo.')}
              </p>
              {missing.length > 0 && (
                <ul>
                  {missing.map((label) => (
                    <li key={label}>
                      {label}: {t.phrase('Unknown')}
                    </li>
                  ))}
                </ul>
              )}
              {view.conflict && <p>{t.phrase('Conflicting device information.', 'Thông tin thiết bị mâu thuẫn.')}</p>}
              {image && missing.length > 0 && (
                <p data-testid="reader-request-metadata">
                  {t.phrase(
                    'Add a clear image of the same Dorer header, including product/model and os_version/build. The image may omit these fields or OCR may have missed them; compare and edit text in Expert, or use panic-full.ips.',
                    'Chụp rõ phần đầu của cùng Dorer, gồm product/model và os_version/build. Chưa xác định ảnh thiếu nội dung hay OCR chưa đọc được; có thể đối chiếu và sửa chữ trong Expert, hoặc dùng file panic-full.ips.',
                  )}
                </p>
              )}
              {image && family === 'UNKNOWN' && (
                <p data-testid="reader-request-preamble">
                  {t.phrase(
                    'Include dorerString and the error lines immediately following it, before Debugger message/backtrace. If already visible in the image, inspect original OCR in Expert; registers alone cannot establish the fault.',
                    'Cần dòng panicString và các dòng lỗi ngay sau nó, trước Debugger message/backtrace. Nếu ảnh đã có vùng này, xem chữ OCR gốc trong mục Chi tiết; không dùng riêng danh sách thanh ghi để kết luận lỗi.',
                  )}
                </p>
              )}
            </div>
          )}
        </>
      )}

      <div class="copy-line">
        <button type="button" class="ghost-button" data-testid="reader-copy" onClick={() => void copySummary()}>
          {t.phrase('Copy summary', 'Sao chép tóm tắt')}
        </button>
        <span class="reader-message" data-testid="reader-message" role="status">
          {message && t.phrase(...message)}
        </span>
      </div>

      {expert && <SourceInspection view={view} spans={spans} selectedId={selectedId} image={image} locate={locate} />}
    </section>
  );
}

// The reader's notes as the view lists them: a model the view shows is not said to be unknown.
function readerNotes(t: Translator, view: ReplyView): string[] {
  return shownWarnings(t, warningsOf(view), { several: view.several, modelShown: !view.several && textOf(view.device.model_identifier) !== '' });
}

function ResultToolbar({ identified, expert, setExpert }: { identified: boolean; expert: boolean; setExpert: (expert: boolean) => void }) {
  const t = useTexts();
  return (
    <div class="result-toolbar">
      <strong class={`identity-badge ${identified ? 'identified' : 'partial'}`}>
        {identified ? t.phrase('DORER IDENTIFIED', 'ĐÃ NHẬN DIỆN DORER') : t.phrase('PARTIAL RECOGNITION', 'NHẬN DIỆN MỘT PHẦN')}
      </strong>
      <div class="segmented" role="group" aria-label={t.phrase('Result mode')}>
        <button type="button" data-testid="reader-quick" aria-pressed={!expert} onClick={() => setExpert(false)}>
          {t.phrase('Quick')}
        </button>
        <button type="button" data-testid="reader-expert" aria-pressed={expert} onClick={() => setExpert(true)}>
          {t.phrase('Expert')}
        </button>
      </div>
    </div>
  );
}

interface LocateProps {
  locate: (id: string) => void;
}

function LocateButton({ id, tone, children, testId, locate }: LocateProps & { id: string; tone: string; children: ComponentChildren; testId?: string }) {
  return (
    <button type="button" class={`evidence-button tone-${tone}`} data-testid={testId} onClick={() => locate(id)}>
      {children}
    </button>
  );
}

const WATCHDOG_FACTS: ReadonlyArray<readonly [string, Bilingual]> = [
  ['watchdog_service', { en: 'Failing service', vi: 'Dịch vụ lỗi' }],
  ['watchdog_timeout_seconds', { en: 'Timeout (seconds)', vi: 'Timeout (giây)' }],
  ['watchdog_induced_crashes', { en: 'Induced crashes', vi: 'Induced crashes' }],
];

function PrimaryFinding({ view, locate }: { view: ReplyView } & LocateProps) {
  const t = useTexts();
  const { watchdog, recognition } = view;
  const sensors = Array.isArray(watchdog?.missing_sensors) ? watchdog.missing_sensors.map(shownValue) : [];
  const matches = matchesOf(recognition);
  const firstEvidence =
    matches.length > 0 ? objectOf(matches[0].evidence) : view.conflict ? objectOf(objectsOf(recognition?.literal_family_observations)[0]?.evidence) : null;
  const evidenceText = textOf(firstEvidence?.text);
  return (
    <div class="primary-finding">
      <p class="block-label">{t.phrase('PRIMARY FINDING', 'DẤU HIỆU BẤT THƯỜNG')}</p>
      {sensors.length > 0 ? (
        <p>
          {t.phrase('Missing sensor:')}{' '}
          {sensors.map((sensor, index) => (
            <LocateButton key={index} id={`missing_sensors-${index}`} tone="critical" testId={`finding-sensor-${index}`} locate={locate}>
              {sensor}
            </LocateButton>
          ))}
        </p>
      ) : evidenceText !== '' ? (
        <LocateButton id="signature-0" tone="family" testId="finding-signature" locate={locate}>
          {evidenceText}
        </LocateButton>
      ) : (
        <p class="muted">{t.phrase('Insufficient evidence to identify a primary finding.', 'Chưa đủ chứng cứ nhận diện dấu hiệu chính.')}</p>
      )}
      {view.family === 'USERSPACE_WATCHDOG' && watchdog && (
        <dl class="fact-grid">
          {WATCHDOG_FACTS.map(([field, label]) => (
            <div key={field}>
              <dt>{t.bi(label)}</dt>
              <dd>
                <LocateButton id={`${field}-0`} tone="technical" testId={`quick-${field}`} locate={locate}>
                  {shownValue(watchdog[field]) || t.phrase('Unknown')}
                </LocateButton>
              </dd>
            </div>
          ))}
        </dl>
      )}
    </div>
  );
}

function TechnicalTokens({ view, spans, image, locate }: { view: ReplyView; spans: readonly EvidenceSpan[]; image: boolean } & LocateProps) {
  const t = useTexts();
  const groups = technicalTokenGroups(spans);
  if (groups.length === 0) return null;
  const sourceClass = tokenSourceClass(view, image);
  return (
    <div class="technical-tokens" data-testid="quick-technical-tokens">
      <p class="block-label">{t.phrase('Observed technical tokens — cause unconfirmed', 'Token kỹ thuật đọc được — chưa xác nhận nguyên nhân')}</p>
      <ul>
        {groups.map((group, index) => (
          <li key={index}>
            {group.field}:{' '}
            <LocateButton id={group.spans[0].id} tone="technical" locate={locate}>
              {group.raw}
            </LocateButton>
            {group.spans.length > 1 && (
              <>
                {' · '}
                {t.phrase('Evidence locations', 'Vị trí chứng cứ')}:{' '}
                {group.spans.map((span, spanIndex) => (
                  <LocateButton key={span.id} id={span.id} tone="technical" locate={locate}>
                    {spanIndex + 1} ({span.start}–{span.end})
                  </LocateButton>
                ))}
              </>
            )}
          </li>
        ))}
      </ul>
      <p class="muted">
        {sourceClass} ·{' '}
        {sourceClass === 'OCR' ? t.phrase('Original OCR tokens.', 'Giữ nguyên token OCR.') : t.phrase('Original log/text tokens.', 'Giữ nguyên token từ log/văn bản gốc.')}{' '}
        {t.phrase('Select to inspect evidence. Family and component may remain unknown.', 'Bấm để xem vị trí chứng cứ. Family và linh kiện có thể vẫn chưa xác định.')}
      </p>
    </div>
  );
}

const SMC_ARRAYS_SHOWN = 2;

function SmcArrays({ recognition, locate }: { recognition: Fields | null } & LocateProps) {
  const t = useTexts();
  const arrays = objectsOf(objectOf(recognition?.smc_observation)?.arrays);
  if (arrays.length === 0) return null;
  const uncertain = arrays.some((array) => objectsOf(array.values).some((value) => value.value == null));
  return (
    <div class="smc-arrays" data-testid="quick-smc-arrays">
      <p class="block-label">{t.phrase('SMC sensor array')}</p>
      {arrays.slice(0, SMC_ARRAYS_SHOWN).map((array, arrayIndex) => (
        <p key={arrayIndex}>
          {textOf(array.kind)} · {textOf(array.range_start_literal)}
          {textOf(array.range_end_literal) && `–${textOf(array.range_end_literal)}`}:{' '}
          {objectsOf(array.values).map((value, valueIndex) => (
            <LocateButton key={valueIndex} id={`smc-${arrayIndex}-${valueIndex}`} tone={value.value == null ? 'critical' : 'technical'} locate={locate}>
              {textOf(value.raw)}
              {value.value == null && ' (?)'}
            </LocateButton>
          ))}
        </p>
      ))}
      <p class="muted">
        {t.phrase(
          'Original log tokens; (?) marks uncertain characters. Arrays do not establish a failed component.',
          'Token gốc trong log; (?) là ký tự chưa chắc chắn. Không dùng array để khẳng định linh kiện hỏng.',
        )}
      </p>
      {uncertain && (
        <p class="muted">
          {t.phrase(
            'Provide a clear S.sensor/F.sensor line or IPS file to check uncertain codes; O is not automatically changed to 0.',
            'Cần ảnh rõ dòng S.sensor/F.sensor hoặc file IPS để đối chiếu mã bị mờ; không tự đổi O thành 0.',
          )}
        </p>
      )}
    </div>
  );
}

interface SourceInspectionProps extends LocateProps {
  view: ReplyView;
  spans: readonly EvidenceSpan[];
  selectedId: string | null;
  image: boolean;
}

function SourceInspection({ view, spans, selectedId, image, locate }: SourceInspectionProps) {
  const t = useTexts();
  const selected = spans.find((span) => span.id === selectedId) ?? null;
  const runs = useMemo(() => highlightedRuns(view.panicText, spans, selectedId), [view.panicText, spans, selectedId]);
  const literals = objectsOf(objectOf(view.recognition?.literal_details)?.observations);
  const matches = matchesOf(view.recognition);
  const warnings = readerNotes(t, view);
  const ocrTexts = originalOcrTexts(view.working);
  const unknown = t.phrase('Unknown');
  return (
    <section class="source-inspection" data-testid="reader-expert-view">
      <h3>{t.phrase('Source inspection', 'Kiểm chứng nguồn')}</h3>
      <WatchdogFields record={view.watchdog} />
      <p class="selected-caption">
        {selected
          ? `${selected.source} · ${selected.field} ${t.phrase('· PARSED_DORER_STRING')} ${selected.start}–${selected.end}`
          : t.phrase('Select a finding to locate its evidence.', 'Chọn dấu hiệu để tới đúng vị trí chứng cứ.')}
      </p>
      <pre class="evidence-text panic-source" data-testid="reader-panic-source">
        {view.panicText === ''
          ? unknown
          : runs.map((run) =>
              run.tone === null && !run.selected ? (
                run.text
              ) : (
                <mark
                  key={run.start}
                  id={run.selectedStart ? 'pd-selected-evidence' : undefined}
                  class={`evidence-run tone-${run.tone ?? 'none'}${run.selected ? ' selected' : ''}`}
                  data-spans={run.spanIds.join(' ')}
                >
                  {run.text}
                </mark>
              ),
            )}
      </pre>
      {hasObservedMetadata(view) && (
        <div class="observed-metadata">
          <h4>{t.phrase('Observed metadata — no iOS inference from kernel', 'Metadata được đọc — không suy iOS từ kernel')}</h4>
          <dl class="fact-grid">
            {observedMetadata(view).map(([key, value]) => (
              <div key={key}>
                <dt>{key}</dt>
                <dd>{value || unknown}</dd>
              </div>
            ))}
          </dl>
          <p class="muted">{t.phrase('Values extracted from input; not independently verified.', 'Giá trị trích xuất từ đầu vào; chưa xác minh độc lập.')}</p>
        </div>
      )}
      {literals.length > 0 && (
        <div data-testid="reader-technical-fields">
          <h4>{t.phrase('Technical Dorer tokens — not a component conclusion', 'Token kỹ thuật từ Dorer — chưa phải kết luận linh kiện')}</h4>
          <table class="fields-table">
            <thead>
              <tr>
                <th>{t.phrase('Field', 'Trường')}</th>
                <th>{t.phrase('Original token', 'Token gốc')}</th>
                <th>{t.phrase('Status', 'Trạng thái')}</th>
              </tr>
            </thead>
            <tbody>
              {literals.map((literal, index) => (
                <tr key={index}>
                  <td>{textOf(literal.kind)}</td>
                  <td>
                    <LocateButton id={`literal-${index}`} tone="technical" locate={locate}>
                      {textOf(literal.raw)}
                    </LocateButton>
                  </td>
                  <td>{textOf(literal.status)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
      {ocrTexts.length > 0 && (
        <details data-testid="reader-original-ocr">
          <summary>{t.phrase('View original OCR text')}</summary>
          {ocrTexts.map((text, index) => (
            <pre key={index} class="evidence-text">
              {text}
            </pre>
          ))}
        </details>
      )}
      {matches.length > 0 && (
        <div class="match-list">
          <h4>{t.phrase('Family / sub-signature and sources')}</h4>
          {matches.map((match, index) => (
            <div key={index} class="finding-match">
              <p>
                <code>{textOf(match.signature_id)}</code> · {textOf(match.family)}
              </p>
              <p>{localisedText(match.technical_meaning, t.lang)}</p>
              {objectsOf(match.sources).map((source, sourceIndex) => (
                <p key={sourceIndex} class="muted">
                  <SourceLink url={source.url}>{textOf(source.id)}</SourceLink> · {textOf(source.evidence_level)}
                </p>
              ))}
            </div>
          ))}
        </div>
      )}
      <h4>{t.phrase('Warnings / Unknown')}</h4>
      {warnings.length > 0 ? (
        <ul class="warning-list">
          {warnings.map((warning, index) => (
            <li key={index}>{warning}</li>
          ))}
        </ul>
      ) : (
        <p class="muted">{t.phrase('No additional parser warnings.', 'Không có cảnh báo parser bổ sung.')}</p>
      )}
      {image && (
        <p class="muted">
          {t.phrase('Original OCR and retained passes are available below the source image. Token-to-image coordinates have not been verified.')}
        </p>
      )}
    </section>
  );
}
