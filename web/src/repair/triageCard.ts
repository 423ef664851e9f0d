// What the smart-triage card shows of the back end's triage: which candidates count as
// suggestions, how many the view shows, and the texts of the beta investigation box.
import { contentLanguage, type Bilingual, type Translator } from '../i18n/localization';
import { localisedText, objectOf, objectsOf, textOf, type Fields } from '../reading/replyFields';

const BOARD_REFERENCE = 'BOARD_COMPONENT_REFERENCE_UNVERIFIED';
const CANDIDATE_STATUSES = new Set(['COMPONENT_CANDIDATE_UNVERIFIED', 'COMPONENT_CANDIDATE_REVIEWED']);

// Board references lead; only without one do the component candidates speak.
export function triageSuggestions(triage: Fields): Fields[] {
  const targets = objectsOf(triage.investigation_targets).filter((t) => t.status === BOARD_REFERENCE);
  if (targets.length > 0) return targets;
  return objectsOf(triage.component_candidates).filter((c) => CANDIDATE_STATUSES.has(textOf(c.status)));
}

export const QUICK_SUGGESTION_COUNT = 2;

export function shownSuggestions(suggestions: readonly Fields[], expert: boolean): readonly Fields[] {
  return expert ? suggestions : suggestions.slice(0, QUICK_SUGGESTION_COUNT);
}

export function isBoardReference(suggestion: Fields): boolean {
  return suggestion.status === BOARD_REFERENCE;
}

// The first safe check's title in the page's language. The English title of the SMC check
// carries its value sentence in Vietnamese, as the back end writes it in both; the data
// texts say it, like every other built-in sentence, in the page's language.
export function firstCheckText(t: Pick<Translator, 'lang' | 'data'>, check: unknown): string {
  const title = objectOf(check)?.title;
  return t.data(localisedText(title, t.lang));
}

// Three reviewed investigation targets carry our own wording of their check.
const FIXED_BETA_CHECKS: Readonly<Record<string, Bilingual>> = {
  BETA_IPHONE14PROMAX_AOP_I2CSCM0_FRONT_SENSOR_FLEX: {
    en: 'Inspect the front sensor flex, connector, moisture and impact signs.',
    vi: 'Quan sát cáp cảm biến trước, đầu nối và dấu nước/va đập.',
  },
  BETA_IPHONE14PROMAX_AOP_I2CSCM0_POWER_FLEX: {
    en: 'Check the power-button flex, connector and repair history.',
    vi: 'Kiểm tra cáp nút nguồn, đầu nối và lịch sử tháo máy.',
  },
  BETA_IPHONE14PROMAX_AOP_I2CSCM0_BOARD_BUS: {
    en: 'If both flex assemblies check out, review AOP/I2C against the exact board revision.',
    vi: 'Nếu hai cụm trên bình thường, đối chiếu đường AOP/I²C theo đúng revision bo.',
  },
};

export const BETA_TARGETS_SHOWN = 3;
const BETA_CHECK_LIMIT = 150;

function inContentLanguageElseVietnamese(value: unknown, lang: string): string {
  const texts = objectOf(value);
  if (!texts) return '';
  return textOf(texts[contentLanguage(lang)]) || textOf(texts.vi);
}

export function betaTargetName(target: Fields, lang: string): string {
  return inContentLanguageElseVietnamese(target.component_name, lang) || textOf(target.id);
}

export function betaTargetCheck(target: Fields, lang: string): string {
  const fixed = FIXED_BETA_CHECKS[textOf(target.id)];
  if (fixed) return fixed[contentLanguage(lang)];
  const check = inContentLanguageElseVietnamese(target.next_check, lang);
  // Counted in characters, so a cut never splits one.
  const characters = Array.from(check);
  return characters.length > BETA_CHECK_LIMIT ? characters.slice(0, BETA_CHECK_LIMIT - 3).join('').trimEnd() + '...' : check;
}
