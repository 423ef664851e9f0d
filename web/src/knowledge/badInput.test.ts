// Replies are outside data. Whatever shape they take, the page's matching answers "no
// match" or nothing, and never throws.
import { describe, expect, it } from 'vitest';
import { matchCaseClaims, readPortEnableFailure } from './caseClaims';
import { caseCodebookDecodes, compositeFromRefs, decodeSensorValue, isSmcResult, ruleSensorValues, sensorArrayValues } from './codebook';
import { assessKnowledge, matchCommunityCases, recordEvidenceLines, recordSteps, repairGuidance } from './community';
import { readDorerContext } from './dorerContext';
import { reply } from './fixtures/replies';
import { findLiteralToken } from './literalTokens';
import { matchDorerLocally } from './localMatching';
import { buildEffectiveAnalysis, readBoardCodes, resolveDeviceModel } from './models';
import { matchPartnerRules } from './partnerRules';
import { matchTechnicianHints } from './technicianHints';

const smc = reply('smc-d73');
const badSpans = structuredClone(smc);
badSpans.recognition.literal_details.observations = [
  { kind: 'SMC_TARGET', raw: 'd73V', relative_to: 'PARSED_DORER_STRING', start_byte: 1e9, end_byte: 1e9 + 4 },
  { kind: 'SMC_TARGET', raw: 'd73V', relative_to: 'PARSED_DORER_STRING', start_byte: -4, end_byte: 0 },
  { kind: 'SMC_TARGET', raw: 'd73V', relative_to: 'PARSED_DORER_STRING', start_byte: '67', end_byte: 71 },
  { kind: 'SMC_TARGET', raw: 'é', relative_to: 'PARSED_DORER_STRING', start_byte: 1, end_byte: 2 },
];
badSpans.dorer_string = `é${smc.dorer_string}`;

const hostile: [string, unknown][] = [
  ['null', null],
  ['an empty object', {}],
  ['fields of the wrong types', { dorer_string: 7, device_info: 'x', recognition: [], watchdog: 'y', ocr_observation: 3, format: {} }],
  ['nested fields of the wrong types', { dorer_string: 'SMC PANIC', device_info: { model_identifier: 5, conflicts: 'x', model_candidate: [] }, recognition: { matches: 'x', smc_observation: { arrays: [null, 3, { kind: 'S', values: 'x' }] }, literal_details: { observations: [null] }, blocked: 'x' }, watchdog: { missing_sensors: 'Prs0', fields: [] } }],
  ['spans out of range or inside a character', badSpans],
  ['unsafe and odd sensor values', { ...smc, recognition: { ...smc.recognition, smc_observation: { arrays: [{ kind: 'S', label_status: 'EXACT_RANGE_SYNTAX', range_start_literal: '0', values: [{ value: 2 ** 60 }, { value: -1 }, { value: 1.5 }, { value: '0x1' }, { value: Number.NaN }, { ocr_reconciliation: { value: 2 ** 53 } }] }] } } }],
  ['lone surrogates', { ...smc, dorer_string: `\uD800SMC PANIC target/d73V/ \uDC00 SMC BSC failure OUTBOX1 not ready \uD83D` }],
  ['a huge OCR observation of nonsense', { ocr_observation: { group: 'CONFLICT', recognition: { matches: [{ family: 'SMC' }] }, parsed: { dorer_string: '!'.repeat(1000) }, device_info: { model_candidate: { status: 'OCR_RECONCILED_SINGLE_READING', value: 'iPhone15,2', evidence: 3 } } } }],
];

describe('hostile replies', () => {
  it.each(hostile)('%s: every reader and matcher answers without throwing', (_, value) => {
    const report = value as Record<string, unknown>;
    const rejections: { reason: string }[] = [];
    expect(() => {
      const result = matchDorerLocally(report, 'iPhone15,2');
      matchDorerLocally(report, 12 as never);
      const resolution = resolveDeviceModel(report ?? {}, null);
      const effective = buildEffectiveAnalysis(report ?? {}, resolution);
      readBoardCodes(typeof report?.dorer_string === 'string' ? report.dorer_string : '', report ?? {});
      matchCaseClaims(effective, rejections);
      const community = matchCommunityCases(effective, rejections);
      for (const match of community) {
        recordEvidenceLines(match as never, effective);
        repairGuidance(match, 'vi');
        recordSteps(match, true);
      }
      assessKnowledge(effective, result.matches, rejections);
      matchTechnicianHints(effective, []);
      matchPartnerRules(effective, []);
      caseCodebookDecodes(effective);
      sensorArrayValues(effective);
      isSmcResult(effective);
      readDorerContext(effective);
      for (const match of result.matches) ruleSensorValues(match);
    }).not.toThrow();
  });

  it('ignores spans that are out of range, inside a character or not whole numbers', () => {
    const result = matchDorerLocally(badSpans);
    expect(readBoardCodes(badSpans.dorer_string, badSpans).map((r) => r.raw)).toEqual(['target/d73V']);
    expect(result.resolution.identifier).toBe('iPhone15,2');
  });

  it('skips sensor values that are not safe whole numbers', () => {
    const [, odd] = hostile[5];
    expect(sensorArrayValues({ ...(odd as object), device_info: { model_identifier: 'iPhone15,2', conflicts: [] } } as never)).toEqual([]);
  });

  it('gives "no match" for odd arguments of the small helpers', () => {
    expect(findLiteralToken(undefined as never, 'x', true)).toBeNull();
    expect(findLiteralToken('abc', 7 as never, true)).toBeNull();
    expect(findLiteralToken('abc', '   ', true)).toBeNull();
    expect(readPortEnableFailure(null as never)).toBeNull();
    expect(decodeSensorValue('iPhone14,5', -5).status).toBe('UNKNOWN');
    expect(decodeSensorValue('iPhone14,5', Number.NaN).hex).toBe('0x0');
    expect(decodeSensorValue('iPhone14,5', 2n ** 70n).hex).toBe('0x0');
    expect(compositeFromRefs([null, { refs: 'x' }, { refs: [3, 'MCB-G13-0x1800:'] }], 'iPhone14,5')?.hex).toBe('0x1800');
  });

  it('reads 2 MiB without any debug marker', () => {
    const line = 'SMC PANIC - ASSERT: target/d73V/target.cpp:316 !pulse pearl@0x1 i2c3::_checkBusStatus for device display-pmu SMC BSC failure OUTBOX1 not ready\n';
    const text = line.repeat(Math.ceil((2 * 1024 * 1024) / line.length)).slice(0, 2 * 1024 * 1024);
    const result = matchDorerLocally({ ...smc, dorer_string: text });
    expect(result.resolution.identifier).toBe('iPhone15,2');
    expect(result.matches.map((m) => m.id)).toContain('VKR-CASE-075');
  });
});
