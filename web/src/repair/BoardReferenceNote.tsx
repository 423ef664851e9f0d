import { useTexts } from '../i18n/LanguageContext';
import { objectOf, textOf } from '../reading/replyFields';
import { SourceLink } from './SourceLink';

export interface BoardReferenceNoteProps {
  triage: unknown;
}

// The board component the triage points at, shown only as an unverified reference.
export function BoardReferenceNote({ triage }: BoardReferenceNoteProps) {
  const t = useTexts();
  const reference = objectOf(objectOf(triage)?.board_component_reference);
  if (!reference || reference.status !== 'BOARD_COMPONENT_REFERENCE_UNVERIFIED') return null;
  return (
    <section class="board-reference" data-testid="vkr-r08-board-reference">
      <h3>{t.phrase('Board component to investigate', 'Linh kiện tham khảo để kiểm tra')}</h3>
      <p>
        {textOf(reference.component_code)} — <strong>{textOf(reference.component_name)}</strong>
      </p>
      <p>{t.bi({ vi: textOf(reference.warning_vi), en: textOf(reference.warning_en) })}</p>
      <p>
        {t.phrase('Next step:', 'Bước tiếp theo:')} {t.bi({ vi: textOf(reference.next_step_vi), en: textOf(reference.next_step_en) })}
      </p>
      <SourceLink url={reference.source_url}>{t.phrase('Intel board reference', 'Nguồn tham chiếu bo Intel')}</SourceLink>
    </section>
  );
}
