// The quick fix's "why": the panic's summary, the facts the inspection card read and the
// signs that brought the card on the bench, each paragraph in the page's language.

const SEPARATOR = ' · ';

// Each fact and each sign is looked up on its own: joined first, a sign past the second
// would be read as a part of a part, where the tables no longer say whole sentences, and a
// sign holding the separator would be cut at the wrong place.
export function quickFixWhy(summary: string, facts: readonly string[], reasons: readonly string[], d: (vietnamese: string) => string): string[] {
  const lines: string[] = [];
  if (summary !== '') lines.push(d(summary));
  if (facts.length > 0) lines.push(facts.map(d).join(SEPARATOR));
  if (reasons.length > 0) {
    const signs = reasons.map(d).join(SEPARATOR);
    lines.push(d('Dấu hiệu liên quan: {0}').replace('{0}', () => signs));
  }
  return lines;
}
