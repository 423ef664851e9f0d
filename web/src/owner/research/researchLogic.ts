// Rules of the research registry view: the reply as the view reads it, and which source
// addresses may become links. A registry address opened as a link inside the page that
// holds the command bridge could run script ("javascript:", "data:"), so only web
// addresses become links; anything else is shown as text.
import { dictionaryText } from '../../i18n/localization';
import { objectOf, type Fields } from '../../reading/replyFields';
import { pTextOrGeneric, recordsOf } from '../knowledge/knowledgeLogic';

export const DECISIONS = ['HOLD', 'QUARANTINE', 'REJECT'] as const;
export const COUNT_KEYS = ['source_count', 'case_candidates', 'verified_repairs', 'guided_eligible'] as const;
export const COUNT_LABELS: Readonly<Record<(typeof COUNT_KEYS)[number], string>> = {
  source_count: 'r.sources',
  case_candidates: 'r.cases',
  verified_repairs: 'r.verified',
  guided_eligible: 'r.eligible',
};

export interface Registry {
  sources: Fields[];
  candidates: Fields[];
  stats: Fields;
  raw: Fields;
}

export function emptyRegistry(): Registry {
  return { sources: [], candidates: [], stats: {}, raw: { sources: [], candidates: [], relations: [], events: [], stats: {} } };
}

export function registryOf(reply: unknown): Registry {
  const raw = objectOf(reply) ?? {};
  return { sources: recordsOf(raw, 'sources'), candidates: recordsOf(raw, 'candidates'), stats: objectOf(raw.stats) ?? {}, raw };
}

export function countOf(stats: Fields, key: string): string {
  const value = stats[key];
  return typeof value === 'number' && Number.isFinite(value) ? String(value) : '0';
}

export function safeLink(url: unknown): string | null {
  if (typeof url !== 'string') return null;
  try {
    const parsed = new URL(url);
    return parsed.protocol === 'http:' || parsed.protocol === 'https:' ? parsed.href : null;
  } catch {
    return null;
  }
}

// A value outside the known enumerations reads as the generic failure text.
export function rText(lang: string, value: unknown): string {
  return pTextOrGeneric(lang, `r.${typeof value === 'string' ? value : ''}`);
}

export function hasText(lang: string, key: string): boolean {
  return Boolean(dictionaryText(lang, key));
}
