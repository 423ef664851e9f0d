// The quick fix's "why": the panic's summary, the facts the inspection card read and the
// signs that brought the card on the bench, each paragraph in the page's language.

import type { Translator } from '../i18n/localization';

const SEPARATOR = ' · ';

// Each fact is a sentence of its own; the signs are one list under their label, said by one
// table like any sentence.
export function quickFixWhy(
  summary: string,
  facts: readonly string[],
  reasons: readonly string[],
  t: Pick<Translator, 'data' | 'dataList'>,
): string[] {
  const lines: string[] = [];
  if (summary !== '') lines.push(t.data(summary));
  if (facts.length > 0) lines.push(facts.map((fact) => t.data(fact)).join(SEPARATOR));
  if (reasons.length > 0) lines.push(t.dataList('Dấu hiệu liên quan: {0}', reasons, SEPARATOR));
  return lines;
}
