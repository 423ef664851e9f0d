import { describe, expect, it } from 'vitest';
import { betaTargetCheck, betaTargetName, shownSuggestions, triageSuggestions } from './triageCard';

const target = (id: string, status = 'BOARD_COMPONENT_REFERENCE_UNVERIFIED') => ({ id, status });

describe('triage suggestions', () => {
  it.each([
    ['no targets or candidates', {}, []],
    ['board references only from the targets', { investigation_targets: [target('a'), target('b', 'OTHER')] }, ['a']],
    [
      'candidates only without a board reference',
      { investigation_targets: [target('a', 'OTHER')], component_candidates: [target('c', 'COMPONENT_CANDIDATE_REVIEWED'), target('d', 'X'), target('e', 'COMPONENT_CANDIDATE_UNVERIFIED')] },
      ['c', 'e'],
    ],
    ['targets before candidates', { investigation_targets: [target('a')], component_candidates: [target('c', 'COMPONENT_CANDIDATE_REVIEWED')] }, ['a']],
    ['lists that are not lists', { investigation_targets: 'x', component_candidates: null }, []],
  ])('%s', (_, triage, ids) => {
    expect(triageSuggestions(triage).map((s) => s.id)).toEqual(ids);
  });

  it('shows two of three outside the expert view and all three inside it', () => {
    const three = triageSuggestions({ investigation_targets: [target('a'), target('b'), target('c')] });
    expect(shownSuggestions(three, false)).toHaveLength(2);
    expect(shownSuggestions(three, true)).toHaveLength(3);
  });
});

describe('beta investigation texts', () => {
  const check = (text: string) => ({ id: 'BETA_OTHER', next_check: { vi: text, en: text } });

  it.each([
    [149, 149],
    [150, 150],
    [151, 150],
  ])('a check of %i characters shows %i', (length, shown) => {
    const text = 'ạ'.repeat(length);
    const result = betaTargetCheck(check(text), 'vi');
    expect(Array.from(result)).toHaveLength(shown);
    if (length > 150) expect(result).toBe('ạ'.repeat(147) + '...');
  });

  it('drops the blanks before the cut mark', () => {
    expect(betaTargetCheck(check('a'.repeat(140) + '       ' + 'b'.repeat(10)), 'en')).toBe('a'.repeat(140) + '...');
  });

  it('uses the fixed wording of the three reviewed targets and falls back to Vietnamese', () => {
    expect(betaTargetCheck({ id: 'BETA_IPHONE14PROMAX_AOP_I2CSCM0_POWER_FLEX', next_check: { en: 'ignored' } }, 'en')).toBe(
      'Check the power-button flex, connector and repair history.',
    );
    expect(betaTargetCheck({ id: 'X', next_check: { vi: 'Chỉ tiếng Việt' } }, 'en')).toBe('Chỉ tiếng Việt');
    expect(betaTargetName({ id: 'X', component_name: { vi: 'Cáp' } }, 'ja')).toBe('Cáp');
    expect(betaTargetName({ id: 'X' }, 'en')).toBe('X');
  });
});
