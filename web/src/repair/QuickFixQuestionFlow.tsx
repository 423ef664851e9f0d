// The card of the plan's current question or action, with its buttons. Shown by the
// quick-fix page and, without photos, inside the inspection card.
import { useTexts } from '../i18n/LanguageContext';
import { OwnerPhoto } from './OwnerPhoto';
import { pressAnswer, pressOutcome } from './quickFixActions';
import type { RepairPlan } from './quickFixPlanner';

const POWER_SAFETY_KINDS = new Set(['inspect', 'fix_connection', 'swap_known_good', 'swap_retest', 'expert', 'expert_fix']);
const MAX_BUTTONS = 3;

export interface QuickFixQuestionFlowProps {
  plan: RepairPlan;
  model: string | null;
  showPhoto?: boolean;
}

export function QuickFixQuestionFlow({ plan, model, showPhoto = true }: QuickFixQuestionFlowProps) {
  const { question, action } = plan;
  const d = useTexts().data;
  if (plan.status === 'NEED_CONTEXT' && question) {
    return (
      <div class="qf-action qf-question" data-testid="qf-question">
        <div class="qf-kicker">{d('CẦN BIẾT THÊM')}</div>
        <h3>{d(question.title)}</h3>
        <p>{d(question.text)}</p>
        <div class="qf-buttons">
          {question.outcomes.slice(0, MAX_BUTTONS).map((answer) => (
            <button
              type="button"
              key={answer.label}
              data-testid="qf-answer"
              class={answer.quality === 'VERIFIED_GOOD' ? 'qf-ok' : undefined}
              onClick={() => pressAnswer(answer)}
            >
              {d(answer.label)}
            </button>
          ))}
          {question.skip && (
            <button type="button" class="qf-skip" data-testid="qf-skip" onClick={() => question.skip && pressAnswer(question.skip)}>
              {d(question.skip.label)}
            </button>
          )}
        </div>
      </div>
    );
  }
  if (!action) return null;
  const photo = showPhoto && action.photo ? action.photo : null;
  return (
    <div
      class={`qf-action qf-kind-${action.kind}${photo ? ' qf-has-photo' : ''}`}
      data-testid="qf-action"
      data-action={action.id}
      data-kind={action.kind}
      data-status={plan.status}
      data-evidence={action.evidence.join(',')}
    >
      {photo && <OwnerPhoto label={photo} model={model} large />}
      <div class="qf-body">
        <div class="qf-kicker">{d(action.kicker)}</div>
        <h3>{d(action.title)}</h3>
        <p>{d(action.text)}</p>
        {action.kind === 'verify' && action.detail.length > 0 && (
          <ol class="qf-verify">
            {action.detail.map((line) => (
              <li key={line}>{d(line)}</li>
            ))}
          </ol>
        )}
        {POWER_SAFETY_KINDS.has(action.kind) && (
          <p class="qf-safety" data-testid="qf-power-safety">
            ⚡ {d('Tắt máy và ngắt cáp pin trước khi tháo/gắn bất kỳ connector nào.')}
          </p>
        )}
        <div class="qf-buttons">
          {action.outcomes.slice(0, MAX_BUTTONS).map((outcome) => (
            <button
              type="button"
              key={outcome.label}
              data-testid="qf-outcome"
              data-result={outcome.result ?? undefined}
              class={outcome.tone === 'ok' ? 'qf-ok' : outcome.tone === 'fail' ? 'qf-fail' : undefined}
              onClick={() => pressOutcome(action, outcome)}
            >
              {d(outcome.label)}
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}
