import { describe, expect, it } from 'vitest';
import { countOf, registryOf, rText, safeLink } from './researchLogic';

describe('research links', () => {
  it.each([
    ['https://example.invalid/a?b=1', 'https://example.invalid/a?b=1'],
    ['http://example.invalid/', 'http://example.invalid/'],
    ['javascript:alert(1)', null],
    [' JavaScript:alert(1)', null],
    ['data:text/html,<script>1</script>', null],
    ['file:///etc/passwd', null],
    ['not a url', null],
    [42, null],
  ])('%s', (url, expected) => {
    expect(safeLink(url)).toBe(expected);
  });
});

describe('registry reply', () => {
  it('keeps only records and counts missing stats as 0', () => {
    const registry = registryOf({ sources: [{ id: 's' }, 'x'], candidates: 'odd', stats: { source_count: 3, verified_repairs: 'many' } });
    expect(registry.sources).toHaveLength(1);
    expect(registry.candidates).toEqual([]);
    expect(countOf(registry.stats, 'source_count')).toBe('3');
    expect(countOf(registry.stats, 'verified_repairs')).toBe('0');
    expect(countOf(registry.stats, 'guided_eligible')).toBe('0');
  });
  it.each([
    ['CASE', 'Field case'],
    ['C_FIELD_REPORT', 'C — Unverified field report'],
    ['ODD_LEVEL', 'The operation failed. Review the input and evidence, then retry.'],
    [undefined, 'The operation failed. Review the input and evidence, then retry.'],
  ])('names the enumeration %s', (value, expected) => {
    expect(rText('en', value)).toBe(expected);
  });
});
