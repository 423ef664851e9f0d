// The community catalog's matches for the analysis: in the owner's expert view the records
// themselves, a lookup of the whole catalog and the matching diagnostics; otherwise the
// technician result panel over the same matches.
import { useState } from 'preact/hooks';
import { useTexts } from '../i18n/LanguageContext';
import { assessKnowledge, COMMUNITY_CATALOG, matchCommunityCases, repairGuidance, type CommunityMatch } from '../knowledge/community';
import type { Rejection } from '../knowledge/caseClaims';
import type { Report } from '../knowledge/values';
import { textOf, textsOf, type Fields } from '../reading/replyFields';
import { TechnicianResultPanel } from './TechnicianResultPanel';

export interface UnifiedCommunityMatchesProps {
  analysis: Report;
  expert: boolean;
  ownerMode: boolean;
  onOpenExpert?: () => void;
}

const LOOKUP_MIN = 3;
const LOOKUP_SHOWN = 20;

// Catalog rows whose id, models, targets and comments mention the query.
export function lookUpCatalog(query: string): Fields[] {
  const wanted = query.trim().toLowerCase();
  if (Array.from(wanted).length < LOOKUP_MIN) return [];
  return COMMUNITY_CATALOG.records
    .filter((row) => JSON.stringify([row.id, row.models, row.targets, row.comments]).toLowerCase().includes(wanted))
    .slice(0, LOOKUP_SHOWN)
    .map((row) => ({ ...row, status: 'MANUAL_REFERENCE_NOT_MATCHED' }));
}

export function UnifiedCommunityMatches({ analysis, expert, ownerMode }: UnifiedCommunityMatchesProps) {
  const t = useTexts();
  const [query, setQuery] = useState('');
  const rejections: Rejection[] = [];
  const matches = matchCommunityCases(analysis, rejections);
  // Matches are records of the catalog with their evidence; the views read them as fields.
  const records = matches as unknown as Fields[];
  if (!(ownerMode && expert)) {
    return <TechnicianResultPanel analysis={analysis} matches={records} rejections={rejections} ownerMode={ownerMode} />;
  }
  const assessment = assessKnowledge(analysis, matches, rejections);
  const diagnostics = {
    knowledge_assessment: assessment,
    loaded_records: COMMUNITY_CATALOG.records.length,
    matched_ids: matches.map((match) => match.id),
    blocked: rejections,
  };
  return (
    <section class="unified-community" data-testid="unified-community">
      <h3>{t.phrase('Investigation targets — historical Knowledge', 'Mục tiêu điều tra — kho dữ liệu lịch sử')}</h3>
      <p class="muted">
        {matches.length > 0
          ? t.phrase(
              `Sources meeting the match conditions: ${matches.length}; not a count of independent repairs.`,
              `${matches.length} nguồn khớp điều kiện; không phải số ca sửa độc lập.`,
            )
          : t.phrase('No eligible source match. No component inferred from family.', 'Chưa có hồ sơ đủ điều kiện khớp. Không suy linh kiện từ Family.')}
      </p>
      {records.map((match) => (
        <CommunityRecord key={`${textOf(match.id)}-${String(match.log_index)}`} record={match} expert={expert} withBasis />
      ))}
      <p class="muted">
        {COMMUNITY_CATALOG.records.length} {t.phrase('hồ sơ tham chiếu đã nạp; không phải số ca sửa độc lập. RAW_FACT / ý kiến nguồn / outcome vẫn tách riêng trong hồ sơ.')}
      </p>
      <label class="catalog-lookup">
        {t.phrase('Historical Knowledge lookup', 'Tra cứu kho lịch sử (không matching thiết bị)')}
        <input type="search" value={query} onInput={(e) => setQuery((e.currentTarget as HTMLInputElement).value)} />
      </label>
      {lookUpCatalog(query).map((row) => (
        <CommunityRecord key={`lookup-${textOf(row.id)}`} record={row} expert={expert} withBasis={false} />
      ))}
      <pre class="evidence-text" data-testid="unified-matching-diagnostics">
        {JSON.stringify(diagnostics, null, 2)}
      </pre>
    </section>
  );
}

function CommunityRecord({ record, expert, withBasis }: { record: Fields; expert: boolean; withBasis: boolean }) {
  const t = useTexts();
  const targets = textsOf(record.targets);
  const guidance = withBasis ? repairGuidance(record, t.lang) : null;
  const evidence = Array.isArray(record.evidence) ? record.evidence.map((item) => textOf((item as Fields)?.raw)).filter(Boolean) : [];
  const provenance = {
    source_path: record.source_path,
    source_pointer: record.source_pointer,
    source_sha256: record.source_sha256,
    urls: record.source_urls,
    evidence: record.evidence,
    review_status: 'PENDING_REVIEW',
    rights: record.rights_status,
    original_record: record.original_record,
  };
  return (
    <article class="community-record" data-source-record={textOf(record.id)}>
      <p>
        <code>{textOf(record.id)}</code> · {textOf(record.status)} · {textOf(record.source_kind)}
      </p>
      <p>
        <strong>{targets.length > 0 ? targets.map(t.data).join(' / ') : t.phrase('No explicit component in source', 'Nguồn chưa nêu linh kiện cụ thể')}</strong>
      </p>
      {textsOf(record.comments).length > 0 && (
        <div>
          <p class="muted">{t.phrase('Stored source wording', 'Nội dung nguồn đã lưu')}</p>
          <ul>
            {textsOf(record.comments).map((comment, index) => (
              <li key={index}>{comment}</li>
            ))}
          </ul>
        </div>
      )}
      {withBasis && (
        <p>
          {t.phrase('Match basis:', 'Căn cứ khớp:')} {[textsOf(record.models).join(', '), textOf(record.match_basis), ...evidence].filter(Boolean).join(' · ')}
        </p>
      )}
      <p class="muted">
        {t.phrase(
          'Unverified suggestion; not a replacement instruction. Revision and measurement conditions unconfirmed.',
          'Gợi ý chưa xác minh; không phải chỉ định thay linh kiện. Revision và điều kiện đo chưa được xác nhận.',
        )}
      </p>
      {withBasis &&
        (guidance ? (
          <RepairGuidanceNote match={record as unknown as CommunityMatch} expert={expert} />
        ) : (
          <ol>
            <li>{t.phrase('Confirm device and Dorer evidence before localization.')}</li>
            <li>{t.phrase('Inspect the named assembly and repair history; record findings. This candidate does not authorize board intervention.')}</li>
          </ol>
        ))}
      {textsOf(record.suggested_checks).length > 0 && (
        <div>
          <p class="muted">{t.phrase('Source-proposed checks — unreviewed; L3/L4 remain locked', 'Các bước nguồn đề xuất — chưa duyệt, không tự mở L3/L4')}</p>
          <ul>
            {textsOf(record.suggested_checks).map((check, index) => (
              <li key={index}>{t.data(check)}</li>
            ))}
          </ul>
        </div>
      )}
      <details>
        <summary>{t.phrase('Provenance / limits / evidence')}</summary>
        <pre class="evidence-text">{JSON.stringify(provenance, null, 2)}</pre>
      </details>
    </article>
  );
}

export interface RepairGuidanceNoteProps {
  match: CommunityMatch;
  expert: boolean;
}

export function RepairGuidanceNote({ match, expert }: RepairGuidanceNoteProps) {
  const t = useTexts();
  const guidance = repairGuidance(match, t.lang);
  if (!guidance) return null;
  return (
    <div class="repair-guidance" data-testid="repair-guidance" data-case-id={guidance.case_id}>
      <h4>{t.phrase('Conditional investigation guidance', 'Hướng kiểm tra có điều kiện')}</h4>
      {guidance.status.includes('OCR') && (
        <p class="muted">
          {t.phrase('OCR suggests these tokens; review against the original log before a specific test.', 'OCR gợi ý; đối chiếu các token với log gốc trước khi thực hiện bước thử đặc hiệu.')}
        </p>
      )}
      <p>
        {t.phrase('Why suggested: ', 'Vì sao gợi ý: ')}
        {guidance.reason} {t.phrase('Model-scoped community association; no part failure confirmed.', 'Đây là liên hệ cộng đồng theo đúng model, chưa xác nhận linh kiện hỏng.')}
      </p>
      <ol>
        {guidance.steps.map((step, index) => (
          <li key={index}>
            <strong>{step.title}</strong> {step.action}
            <details open={expert}>
              <summary>{t.phrase('Conditions and next step', 'Điều kiện và bước tiếp theo')}</summary>
              <p>
                {t.phrase('Condition: ')}
                {step.condition}
              </p>
              <p>
                {t.phrase('After check: ')}
                {step.next}
              </p>
              <p class="muted">{step.basis}</p>
            </details>
          </li>
        ))}
      </ol>
      {guidance.requirements.length > 0 && (
        <>
          <p>{t.phrase('Required before deeper measurements:', 'Cần bổ sung trước đo kiểm sâu:')}</p>
          <ul>
            {guidance.requirements.map((requirement, index) => (
              <li key={index}>{requirement}</li>
            ))}
          </ul>
        </>
      )}
      <p class="muted">
        {guidance.case_id} · {guidance.status} ·{' '}
        {t.phrase(
          'VKR L1 ordering of source suggestions; not an approved repair procedure. Use Record repair feedback below.',
          'VKR sắp thứ tự L1 từ gợi ý nguồn; chưa phải quy trình sửa chữa đã duyệt. Phản hồi bằng mục “Ghi nhận kết quả sửa chữa” bên dưới.',
        )}
      </p>
    </div>
  );
}
