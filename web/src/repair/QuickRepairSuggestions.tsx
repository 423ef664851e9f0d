// The owner's suggested checks: what the matched community records name, counted, with
// their own steps and evidence. Every line says the suggestion is unverified.
import { useTexts } from '../i18n/LanguageContext';
import { assessKnowledge, recordEvidenceLines, reportedOutcome } from '../knowledge/community';
import type { Rejection } from '../knowledge/caseClaims';
import { modelOf, type Report } from '../knowledge/values';
import { textOf, textsOf, type Fields } from '../reading/replyFields';
import { ModelPhoto, QaPhotoImport } from './QaPhotoImport';
import { alternativeLabel, suggestedChecks, type PartGroup } from './suggestedChecks';
import { TriageIllustration } from './TriageIllustration';

export interface QuickRepairSuggestionsProps {
  analysis: Report;
  matches: readonly Fields[];
  rejections: readonly Rejection[];
}

const NO_STEP = { en: 'No eligible source-backed component test is available.', vi: 'Nguồn chưa cung cấp bước kiểm tra linh kiện cụ thể đủ điều kiện hiển thị.' };

const NO_TARGET_REASONS: ReadonlyArray<readonly [string, string, string]> = [
  ['MODEL_MISSING_OR_CONFLICT', 'Device model is not established.', 'Chưa xác định model đủ tin cậy.'],
  ['DEVICE_METADATA_CONFLICT', 'Device metadata conflicts; no component suggestion is available.', 'Thông tin thiết bị đang mâu thuẫn; chưa đủ điều kiện gợi ý linh kiện.'],
  ['SENSOR_ARRAY_OCR_UNCERTAIN', 'Sensor-array evidence is insufficient.', 'Chưa đủ chứng cứ sensor array.'],
];

function GroupPhoto({ model, group }: { model: string | null; group: PartGroup }) {
  if (!group.componentId) return null;
  return (
    <ModelPhoto model={model} componentId={group.componentId} groupLabel={group.label}>
      <TriageIllustration componentId={group.componentId} />
    </ModelPhoto>
  );
}

export function QuickRepairSuggestions({ analysis, matches, rejections }: QuickRepairSuggestionsProps) {
  const t = useTexts();
  const assessment = assessKnowledge(analysis, matches, rejections);
  const checks = suggestedChecks(analysis, matches, t.lang);
  const model = modelOf(analysis);
  const { targetRecords, groups } = checks;
  const withPhoto = groups.filter((group, index) => group.componentId && groups.findIndex((g) => g.componentId === group.componentId) === index);
  const steps =
    checks.steps.length > 0 ? (
      <ol data-testid={checks.alternatives ? 'quick-component-checks' : 'quick-repair-steps'}>
        {checks.steps.map((step, index) => (
          <li key={index}>{step}</li>
        ))}
      </ol>
    ) : (
      <p class="muted" data-testid={checks.alternatives ? 'quick-component-checks' : 'quick-source-step-gap'}>
        {t.bi(NO_STEP)}
      </p>
    );
  const reason = NO_TARGET_REASONS.find(([code]) => assessment.reasons.includes(code));
  return (
    <section class="quick-repair" data-testid="quick-repair" data-knowledge-status={assessment.status}>
      <h3>{t.phrase('Suggested checks', 'Gợi ý kiểm tra')}</h3>
      <QaPhotoImport />
      {targetRecords.length > 0 && (
        <p class="hypothesis-status" data-testid="quick-hypothesis-status">
          {t.phrase('UNVERIFIED HYPOTHESIS / PENDING_REVIEW', 'GIẢ THUYẾT CHƯA XÁC MINH / PENDING_REVIEW')}
        </p>
      )}
      {checks.alternatives && (
        <>
          <p>{t.phrase('Suggested checks — unverified', 'Các hạng mục nên kiểm tra — chưa xác minh')}</p>
          <div data-testid="quick-repair-alternatives">
            {groups.map((group, index) => (
              <div key={group.key} class="target-group" data-testid="quick-repair-target-group">
                <p class="muted">
                  {index === 0
                    ? t.phrase('Candidate group — no evidence-based priority', 'Nhóm ứng viên — chưa có căn cứ ưu tiên')
                    : t.phrase('Another candidate group — unranked', 'Nhóm ứng viên khác — chưa xếp hạng')}
                </p>
                <div class="target-group-body">
                  {withPhoto.includes(group) && (
                    <div class="target-group-photo">
                      <GroupPhoto model={model} group={group} />
                    </div>
                  )}
                  <div>
                    <p class="target-group-label">
                      {index + 1}. {t.phrase('Inspect ', 'Kiểm tra ')}
                      {alternativeLabel(group, t.lang)}
                    </p>
                    <p>
                      {t.phrase(`Mentioned in ${group.records.length}/${targetRecords.length} matched records`, `Đề cập trong ${group.records.length}/${targetRecords.length} hồ sơ khớp`)}
                    </p>
                    <p class="muted">
                      {t.phrase('Unverified investigation suggestion; replacement is not established.', 'Gợi ý điều tra chưa xác minh; chưa có kết luận cần thay linh kiện.')}
                    </p>
                  </div>
                </div>
              </div>
            ))}
          </div>
          {checks.softwareContext.length > 0 && (
            <p data-testid="quick-software-context">
              {t.phrase('Other source context — unverified: ', 'Nhận định khác từ nguồn — chưa xác minh: ')}
              {checks.softwareContext.map((group) => group.label).join(' / ')}
            </p>
          )}
          {steps}
          <p class="muted">
            {t.phrase(
              'Ordered by record mentions, not failure probability. Sources may overlap. No replacement confirmed.',
              'Sắp xếp theo số hồ sơ đề cập, không phải xác suất hỏng. Các hồ sơ có thể trùng nguồn. Chưa xác nhận linh kiện cần thay.',
            )}
          </p>
        </>
      )}
      {!checks.alternatives && targetRecords.length > 0 && (
        <>
          <p>
            <strong>{t.phrase('Suspected: ', 'Nghi ngờ: ')}</strong>
            {checks.suspected}
          </p>
          {steps}
          <p class="muted">{t.phrase('Community suggestion — unverified.', 'Gợi ý cộng đồng — chưa xác minh.')}</p>
          <div class="single-photos" data-testid="quick-single-photos">
            {withPhoto.map((group) => (
              <GroupPhoto key={group.key} model={model} group={group} />
            ))}
          </div>
        </>
      )}
      {targetRecords.length === 0 && (
        <>
          <p>{t.phrase('Insufficient data to suggest a component.', 'Chưa đủ dữ liệu để gợi ý linh kiện.')}</p>
          <p class="muted">{reason ? t.phrase(reason[1], reason[2]) : t.phrase('No repair record meets the matching conditions.', 'Chưa có hồ sơ sửa chữa đủ điều kiện khớp.')}</p>
        </>
      )}
      {targetRecords.length > 0 && withPhoto.length === 0 && (
        <p class="muted" data-testid="quick-photo-fallback">
          {t.phrase('No eligible image for this model and component group.', 'Chưa có ảnh đúng model và nhóm linh kiện đủ điều kiện hiển thị.')}
        </p>
      )}
      {targetRecords.length > 0 && (
        <details data-testid="quick-repair-evidence">
          <summary>{t.phrase('Suggestion evidence — unverified sources', 'Căn cứ gợi ý — nguồn chưa xác minh')}</summary>
          {targetRecords.map((record, index) => {
            const lines = recordEvidenceLines(record, analysis);
            return (
              <div key={index} class="evidence-record">
                <p>
                  <code>{textOf(record.id)}</code> · {textOf(record.status)} · {textOf(record.source_kind)}
                </p>
                <p>{textsOf(record.targets).map(t.data).join(' / ')}</p>
                <p data-testid="quick-source-outcome">
                  {t.phrase('Source-reported repair outcome: ', 'Kết quả sửa chữa do nguồn khai báo: ')}
                  {reportedOutcome(record)} · {t.phrase('NOT INDEPENDENTLY VERIFIED', 'CHƯA XÁC MINH ĐỘC LẬP')}
                </p>
                <p class="muted">
                  {lines.length > 0
                    ? lines.map((line) => `${line.label ?? line.source}: ${line.raw}`).join(' · ')
                    : t.phrase('No displayable evidence excerpt accompanies this record.', 'Hồ sơ chưa kèm trích đoạn evidence hiển thị.')}
                </p>
              </div>
            );
          })}
        </details>
      )}
    </section>
  );
}
