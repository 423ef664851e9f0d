import { describe, expect, it } from 'vitest';
import { blankTolerantPattern, findLiteralToken, isOcrLikeInput, ocrTolerantPattern } from './literalTokens';

describe('literal token finder', () => {
  it.each([
    ['a token as written', 'x SMC BSC failure y', 'SMC BSC failure', false, { raw: 'SMC BSC failure', start_utf16: 2, end_utf16: 17 }],
    ['blanks that differ', 'SMC\n  BSCfailure', 'SMC BSC failure', false, { raw: 'SMC\n  BSCfailure' }],
    ['another letter case', 'smc bsc FAILURE', 'SMC BSC failure', false, { raw: 'smc bsc FAILURE' }],
    ['a token after a letter, then a whole one', 'xdisplay-pmu display-pmu', 'display-pmu', false, { start_utf16: 13 }],
    ['a token followed by a letter', 'display-pmux', 'display-pmu', false, null],
    ['a token that starts with punctuation', 'abc:wlan]x', ':wlan]', false, { start_utf16: 3 }],
    ['the report wording of "DORER"', 'AOP PANIC - x', 'AOP DORER', false, { raw: 'AOP PANIC' }],
    ['the system wording of "DORER"', 'AOP DORER - x', 'AOP DORER', false, { raw: 'AOP DORER' }],
    ['a glyph misreading without tolerance', 'SCMContro11er.cpp', 'SCMController', false, null],
    ['a glyph misreading with tolerance', 'SCMContro11er.cpp', 'SCMController', true, { raw: 'SCMContro11er', ocr_tolerant: true }],
    ['a short token never tolerantly', 'AN52', 'ANS2', true, null],
    ['a slash read as V after a letter', 'forVdisp1ay-pmu', 'display-pmu', true, { raw: 'disp1ay-pmu', ocr_tolerant: true }],
    ['a slash read as V inside a path', 'targetVd73Vtarget', 'target/d73/target', true, { raw: 'targetVd73Vtarget', ocr_tolerant: true }],
    ['"panic" read with a zero and an l', 'AOP PAN1C', 'AOP DORER', true, { raw: 'AOP PAN1C', ocr_tolerant: true }],
    ['nothing', 'abc', 'display-pmu', true, null],
  ])('%s', (_, text, token, tolerant, expected) => {
    const found = findLiteralToken(text, token, tolerant);
    if (expected === null) expect(found).toBeNull();
    else expect(found).toMatchObject({ source: 'PARSED_DORER_STRING', ...expected });
    if (found && !('ocr_tolerant' in (expected ?? {}))) expect(found.ocr_tolerant).toBeUndefined();
  });

  it('builds the two patterns character by character', () => {
    expect(blankTolerantPattern('a.b  c')).toBe('a\\.b\\s*c');
    expect(ocrTolerantPattern('I0 \\/x/')).toBe('[Il1|i][Oo0]\\s*(?:\\\\\\/|[\\\\\\/V|])x(?:\\\\\\/|[\\\\\\/V|])');
    expect(blankTolerantPattern('SMC Dorer')).toBe('SMC\\s*(?:Dorer|Panic)');
  });

  it('tells OCR-like replies', () => {
    expect(isOcrLikeInput({ ocr_observation: {} })).toBe(true);
    expect(isOcrLikeInput({ format: 'OCR' })).toBe(true);
    expect(isOcrLikeInput({ source_type: 'USER_INTERPRETATION' })).toBe(true);
    expect(isOcrLikeInput({ format: 'IpsTwoObject', ocr_observation: null })).toBe(false);
  });
});
