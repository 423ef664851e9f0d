import { useTexts } from '../i18n/LanguageContext';
import { localisedText, objectOf, objectsOf, shownValue, textOf, textsOf, type Fields } from '../reading/replyFields';
import { SourceLink } from './SourceLink';
import {
  BETA_TARGETS_SHOWN,
  betaTargetCheck,
  betaTargetName,
  firstCheckText,
  isBoardReference,
  shownSuggestions,
  triageSuggestions,
} from './triageCard';
import { TriageIllustration } from './TriageIllustration';

export interface SmartTriageCardProps {
  triage: unknown;
  // Opens the guided workflow; without it the card offers no button.
  onOpenPlanner?: () => void;
  expert?: boolean;
}

// The back end's repair triage as candidates, never as instructions: every heading says
// the failure is unconfirmed and the gates' refusal is always shown.
export function SmartTriageCard({ triage: value, onOpenPlanner, expert = false }: SmartTriageCardProps) {
  const t = useTexts();
  const triage = objectOf(value);
  if (!triage) return null;
  const suggestions = triageSuggestions(triage);
  const arrays = objectsOf(objectOf(triage.smc_observation)?.arrays);
  const references = objectsOf(triage.candidate_references);
  const betaTargets = objectsOf(triage.beta_investigation_targets).slice(0, BETA_TARGETS_SHOWN);
  const firstCheck = firstCheckText(t, triage.first_safe_check);
  return (
    <section class="smart-triage" data-testid="smart-triage" data-status={textOf(triage.status)}>
      <p class="triage-label">{t.phrase('VKR SMART REPAIR TRIAGE')}</p>
      <h3>
        {suggestions.length > 0
          ? t.phrase('Candidate subsystem — failure unconfirmed', 'Phân hệ nghi vấn — chưa kết luận hỏng')
          : t.phrase('Component not determined', 'Chưa xác định bộ phận')}
      </h3>
      <p class="muted">
        {t.phrase(
          'Model, sensor and mapping must be verified before a component replacement recommendation.',
          'Cần xác minh model, mã sensor và mapping trước khi đưa ra hướng thay linh kiện.',
        )}
      </p>
      <div class="component-suggestions" data-testid="component-suggestions" data-status={textOf(suggestions[0]?.status) || 'UNKNOWN'}>
        {shownSuggestions(suggestions, expert).map((suggestion, index) => (
          <Suggestion key={index} suggestion={suggestion} expert={expert} />
        ))}
      </div>
      {arrays.length > 0 && <SmcDecoder arrays={arrays} expert={expert} />}
      <p class="triage-gate" role="note">
        {t.phrase(
          'Gate A / Gate B not accepted. No component replacement or mainboard repair instruction is enabled.',
          'Gate A / Gate B chưa được nghiệm thu. Không có chỉ thị thay linh kiện hoặc sửa main được kích hoạt.',
        )}
      </p>
      {references.length > 0 && <CandidateReferences references={references} />}
      {betaTargets.length > 0 && (
        <div class="beta-targets">
          <p>
            <strong>{t.phrase('Suspected:', 'Nghi ngờ:')}</strong> {betaTargets.map((target) => betaTargetName(target, t.lang)).join(', ')}
          </p>
          <p>
            <strong>{t.phrase('Check:', 'Cần kiểm tra:')}</strong> {betaTargets.map((target) => betaTargetCheck(target, t.lang)).join(' ')}
          </p>
          <p class="muted">
            {t.phrase(
              'Unverified Beta suggestions · Not a confirmed fault or replacement order.',
              'Gợi ý Beta chưa xác minh · Không phải kết luận hỏng hoặc yêu cầu thay linh kiện.',
            )}
          </p>
        </div>
      )}
      <p>
        <strong>{t.phrase('First safe observation', 'Kiểm tra đầu tiên có thể ghi nhận')}</strong> {firstCheck}
      </p>
      {onOpenPlanner && (
        <button type="button" class="ghost-button" data-testid="triage-open-planner" onClick={onOpenPlanner}>
          {t.phrase('Open existing workflow to record observations', 'Mở Quy trình kiểm tra để ghi kết quả')}
        </button>
      )}
      {expert && <p class="triage-blocked muted">{textsOf(triage.blocked_reasons).join(' · ')}</p>}
    </section>
  );
}

function Suggestion({ suggestion, expert }: { suggestion: Fields; expert: boolean }) {
  const t = useTexts();
  const limitations = localisedText(suggestion.limitations, t.lang);
  const check = firstCheckText(t, suggestion.first_safe_check);
  return (
    <article class="component-suggestion">
      <h4>{localisedText(suggestion.title, t.lang)}</h4>
      <p class="suggestion-status">{textOf(suggestion.status)}</p>
      <p>{localisedText(suggestion.reason, t.lang)}</p>
      {isBoardReference(suggestion) && limitations && <p class="muted">{limitations}</p>}
      <p>L1 · {check}</p>
      {expert && (
        <div class="suggestion-evidence" data-testid="component-suggestion-evidence">
          <p>{[suggestion.model, suggestion.input_source, suggestion.scope, suggestion.review_status].map(shownValue).join(' · ')}</p>
          {limitations && <p>{limitations}</p>}
          <p>
            {t.phrase('Repair outcome:')} {shownValue(suggestion.repair_outcome)}
          </p>
          {objectsOf(suggestion.reference_sources).map((source, index) => (
            <p key={`s${index}`}>
              <SourceLink url={source.url}>{textOf(source.id)}</SourceLink> {[source.type, source.document, source.rights].map(shownValue).join(' · ')}
            </p>
          ))}
          {objectsOf(suggestion.recognition_evidence).map((item, index) => {
            const evidence = objectOf(item.evidence) ?? {};
            return (
              <div key={`e${index}`} class="suggestion-recognition">
                <p>
                  <code>{textOf(item.signature_id)}</code> {textOf(evidence.text)}
                </p>
                <p class="muted">
                  {shownValue(evidence.relative_to)} [{shownValue(evidence.start_byte)}, {shownValue(evidence.end_byte)}) · {shownValue(item.verification_status)}
                </p>
                {objectsOf(item.sources).map((source, sourceIndex) => (
                  <p key={sourceIndex} class="muted">
                    {textOf(source.id)} · {textOf(source.url) ? <SourceLink url={source.url}>{textOf(source.url)}</SourceLink> : 'LOCAL_SOURCE'} ·{' '}
                    {shownValue(source.evidence_level)}
                  </p>
                ))}
              </div>
            );
          })}
        </div>
      )}
    </article>
  );
}

function SmcDecoder({ arrays, expert }: { arrays: Fields[]; expert: boolean }) {
  const t = useTexts();
  return (
    <details class="smc-decoder" data-testid="smc-decoder" open={expert}>
      <summary>{t.phrase('SMC decoding — arithmetic from the log', 'Giải mã SMC — số học từ log')}</summary>
      {arrays.map((array, index) => (
        <div key={index} class="smc-array">
          <p>
            <strong>
              {textOf(array.kind)}
              {t.phrase('.sensor array')} {textOf(array.range_start_literal)}
              {textOf(array.range_end_literal) && ` – ${textOf(array.range_end_literal)}`}
            </strong>
          </p>
          {array.label_status === 'AMBIGUOUS_NO_CHARACTER_REPAIR' && (
            <p class="muted">
              {t.phrase(
                'Uncertain array index; original characters retained, no component inferred.',
                'Chỉ số mảng chưa chắc chắn; giữ ký tự gốc, không suy ra bộ phận.',
              )}
            </p>
          )}
          <ul>
            {objectsOf(array.values).map((value, valueIndex) => (
              <li key={valueIndex}>
                [{shownValue(value.element_index)}] {textOf(value.raw)} →{' '}
                {value.value == null
                  ? t.phrase('Uncertain token; no character repair', 'Ký tự chưa chắc chắn; không tự sửa')
                  : `${shownValue(value.decimal) || shownValue(value.value)} = ${shownValue(value.hex)}`}
                {value.value != null && value.composite === true && ` · ${t.phrase('composite mask, no component assigned', 'mask tổng hợp, chưa xác định bộ phận')}`}
              </li>
            ))}
          </ul>
        </div>
      ))}
    </details>
  );
}

const REFERENCE_COUNTS = [
  ['linked_independent_cases', 'Linked independent cases', 'Ca độc lập liên kết'],
  ['reported_success_cases', 'Reported fixed', 'Báo sửa thành công'],
  ['verified_success_cases', 'Verified outcomes', 'Đã xác minh'],
  ['contradicting_linked_cases', 'Contradicting cases', 'Phản bác'],
] as const;

function CandidateReferences({ references }: { references: Fields[] }) {
  const t = useTexts();
  return (
    <details class="triage-references" data-testid="triage-references">
      <summary>{t.phrase('View research candidates — UNVERIFIED', 'Xem candidate tham khảo — CHƯA XÁC MINH')}</summary>
      {references.map((reference, index) => (
        <article key={index} class="triage-candidate">
          <TriageIllustration componentId={textOf(reference.component_id)} />
          <h4>{localisedText(reference.title, t.lang)}</h4>
          <p class="muted">
            {textOf(reference.model)} · {textOf(reference.trigger)}
          </p>
          <p>{t.phrase('Reference association, failed part unconfirmed', 'Liên hệ tham khảo, chưa xác nhận hỏng')}</p>
          <p>{REFERENCE_COUNTS.map(([field, en, vi]) => `${t.phrase(en, vi)}: ${shownValue(reference[field])}`).join(' · ')}</p>
          <p class="muted">
            {t.phrase('Counts refer to linked VKR records, not worldwide reports.', 'Số đếm thuộc hồ sơ VKR đã liên kết, không phải số ca trên Internet.')}
          </p>
          {objectsOf(reference.sources).map((source, sourceIndex) => (
            <p key={sourceIndex}>
              <SourceLink url={source.url}>
                {textOf(source.id)} {t.phrase('· SOURCE_CLAIM')}
              </SourceLink>
            </p>
          ))}
          <p class="muted">
            {t.phrase(
              'No component test approved. Check compatibility and any documented pairing/calibration requirements.',
              'Chưa có phép thử linh kiện được phê duyệt. Đối chiếu điều kiện tương thích và ghép đôi/hiệu chuẩn nếu nguồn yêu cầu.',
            )}
          </p>
        </article>
      ))}
    </details>
  );
}
