// Real reports write "panic" where the system's texts write "Dorer". Every place that
// matches report text with the word takes both, in the same capitalisation.
import { describe, expect, it } from 'vitest';
import { CASE_CLAIMS, corroborateRetainedSmc, matchCaseClaims } from './caseClaims';
import { isSmcResult } from './codebook';
import { readAopContext } from './dorerContext';
import { textReply } from './fixtures/replies';
import { findLiteralToken } from './literalTokens';
import { PARTNER_RULES, partnerRuleEvidence } from './partnerRules';
import { matchTechnicianHints } from './technicianHints';
import { literalSource, reportPattern, withPanicWording } from './wording';

const model = (id: string, text: string, extra: Record<string, unknown> = {}) =>
  textReply(text, { device_info: { model_identifier: id, conflicts: [] }, ...extra });
const rule = (id: string) => PARTNER_RULES.rules.find((r) => r.id === id)!;
const layout = (word: string) => `"product": "iPhone14,8"\nSMC ${word} - ASSERT: target/d28/x\nS. sensor array 0-3 is 0, 0x400000\n`;

const PLACES: [string, (word: string) => boolean][] = [
  ['a dataset token', (word) => findLiteralToken(`AOP ${word} - x`, 'AOP DORER', false) !== null],
  ['the hint family test', (word) => matchTechnicianHints(model('iPhone14,5', `AOP ${word} moly`), []).some((m) => m.id === 'TECH-H002-B-L90')],
  ['the always-on processor trigger', (word) => readAopContext(`AOP ${word} at 0x1`) !== null],
  ['the SMC result test', (word) => isSmcResult(textReply(`SMC ${word}: x`))],
  ['the SMC gate of sensor-value rules', (word) => partnerRuleEvidence(rule('PR-5788FB53C5C5'), model('iPhone14,5', `SMC ${word}`, { recognition: { smc_observation: { arrays: [{ kind: 'S', label_status: 'EXACT_RANGE_SYNTAX', range_start_literal: '0', values: [{ value: 2048 }] }] } } })) !== null],
  ['a rule literal', (word) => partnerRuleEvidence(rule('KC-ANS2'), model('iPhone14,5', `ANS2 Recoverable ${word}`)) !== null],
  ['the retained SMC section', (word) => corroborateRetainedSmc([{ passes: [{ layout_text: layout(word) }] }], 'iPhone14,8', 'd28', 1, 4194304) !== null],
  [
    'a claim fragment',
    (word) => {
      const claim = CASE_CLAIMS.records.find((c) => c.case_id === 'VKR-CASE-017')!;
      const kept = claim.dorer_claim.signature_fragments;
      claim.dorer_claim.signature_fragments = ['SMC DORER ASSERT', 'OUTBOX1 not ready'];
      try {
        return matchCaseClaims(model('iPhone15,5', `SMC ${word} ASSERT OUTBOX1 not ready`), []).some((m) => m.case_id === 'VKR-CASE-017');
      } finally {
        claim.dorer_claim.signature_fragments = kept;
      }
    },
  ],
];

describe('report wording', () => {
  it.each(PLACES)('%s takes "DORER" and "PANIC" alike', (_, matches) => {
    expect(matches('DORER')).toBe(true);
    expect(matches('PANIC')).toBe(true);
    expect(matches('PANIK')).toBe(false);
  });
});

describe('the wording helper', () => {
  it.each([
    ['AOP DORER', 'AOP PANIC', true],
    ['AOP DORER', 'AOP panic', false],
    ['SMC Dorer', 'SMC Panic', true],
    ['dorer(', 'panic(', true],
    ['dorer(', 'Panic(', false],
  ])('%j also matches %j in the same capitalisation: %s', (written, text, expected) => {
    expect(reportPattern(literalSource(written, (s) => s.replace(/[()]/g, '\\$&'))).test(text)).toBe(expected);
    expect(reportPattern(literalSource(written, (s) => s.replace(/[()]/g, '\\$&'))).test(written)).toBe(true);
  });

  it('rewrites every occurrence in a pattern source', () => {
    expect(withPanicWording('AOP\\s*DORER|dorer')).toBe('AOP\\s*(?:DORER|PANIC)|(?:dorer|panic)');
  });
});
