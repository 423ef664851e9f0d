import { afterEach, describe, expect, it } from 'vitest';
import type { Rejection } from './caseClaims';
import {
  assessKnowledge,
  COMMUNITY_CATALOG,
  matchCommunityCases,
  namesBoardTarget,
  recipeFor,
  recordEvidenceLines,
  recordSteps,
  repairGuidance,
  reportedOutcome,
  type CommunityCase,
} from './community';
import { asOcrReply, reply, textReply } from './fixtures/replies';
import { buildEffectiveAnalysis, resolveDeviceModel } from './models';

function effective(report: Record<string, unknown>) {
  return buildEffectiveAnalysis(report, resolveDeviceModel(report));
}

function run(report: Record<string, unknown>) {
  const rejections: Rejection[] = [];
  const matches = matchCommunityCases(report, rejections);
  return { matches, rejections, ids: matches.map((m) => m.id) };
}

// An SMC report of one model whose zero-based S arrays hold the given values.
function smc(model: string, text: string, arrays: number[][], family = 'SMC') {
  return textReply(text, {
    device_info: { model_identifier: model, conflicts: [] },
    recognition: {
      matches: [{ family }],
      smc_observation: {
        arrays: arrays.map((values) => ({
          kind: 'S',
          label_status: 'EXACT_RANGE_SYNTAX',
          range_start_literal: '0',
          values: values.map((value, i) => ({ element_index: i, value, raw: `0x${value.toString(16)}` })),
        })),
      },
    },
  });
}

describe('record readers', () => {
  const summary = COMMUNITY_CATALOG.records.find((r) => r.id === 'VKR-CASE-002') as CommunityCase;

  it('scopes a recipe to the models it names', () => {
    expect(recipeFor({ id: 'VKR-CASE-032', models: ['iPhone11,6'] })).not.toBeNull();
    expect(recipeFor({ id: 'VKR-CASE-032', models: ['iPhone12,1'] })).toBeNull();
    expect(recipeFor({ id: 'VKR-CASE-098', models: ['iPhone1,1'] })?.priority).toBe(1);
    expect(recipeFor({ id: 'toString' })).toBeNull();
  });

  it.each([
    ['codebook steps, at most four', { source_kind: 'MASTER_CODEBOOK', mcb_steps: ['a', 'b', 'c', 'd', 'e'] }, true, ['a', 'b', 'c', 'd']],
    ['a recipe in English', { id: 'VKR-CASE-099', models: ['iPhone11,2'], targets: ['x'] }, false, ['Inspect the display, flex and display socket.', 'Compare a known-good model-compatible display when test conditions are met.']],
    ['a summary row: its looking and comparing checks', summary, true, summary.suggested_checks.slice(0, 2)],
    ['a target that is board work', { ...summary, targets: ['Hàn lại IC'] }, true, []],
    ['no target', { ...summary, targets: [] }, true, []],
    ['checks that name the panic or board measurements', { targets: ['Pin'], suggested_checks: ['Quan sát Dorer mới', 'Quan sát rồi đo đường nguồn trên main', 'Inspect the socket'] }, true, ['Inspect the socket']],
  ])('%s', (_, record, vietnamese, expected) => {
    expect(recordSteps(record, vietnamese)).toEqual(expected);
  });

  it('reads the reported outcome wherever the record keeps it', () => {
    expect(reportedOutcome(COMMUNITY_CATALOG.records.find((r) => r.id === 'VKR-CASE-011') as CommunityCase)).toBe('REPORTED_RESOLVED');
    expect(reportedOutcome({ original_record: { repair_outcome: 'FAILED_ATTEMPT' } })).toBe('FAILED_ATTEMPT');
    expect(reportedOutcome({ original_record: { outcome_claim: 'X' } })).toBe('X');
    expect(reportedOutcome({ original_record: [] })).toBe('UNKNOWN');
  });

  it('gives a legacy SMC match its array lines when it has no evidence of its own', () => {
    const report = smc('iPhone15,2', 'SMC PANIC', [[0, 0x100000], [0x100000]]);
    report.recognition.smc_observation.arrays[1].label_status = 'AMBIGUOUS_NO_CHARACTER_REPAIR';
    report.recognition.smc_observation.arrays[1].ocr_reconciliation = { range_start_normalized: '0' };
    const legacy = { match: { kind: 'LEGACY_CODE', code: '0x100000', family: 'SMC' }, evidence: [] };
    expect(recordEvidenceLines(legacy, report)).toEqual([
      { raw: '0x100000', label: 'S.sensor array[1]', source: 'PARSER_LITERAL_SENSOR_VALUE', ocr_reconciled: false },
      { raw: '0x100000', label: 'S.sensor array[0]', source: 'PARSER_SENSOR_VALUE_OCR_RECONCILED', ocr_reconciled: true },
    ]);
    expect(recordEvidenceLines({ ...legacy, evidence: [{ raw_value: 'TG0B' }, { value: 3 }] }, report)).toEqual([{ raw_value: 'TG0B', raw: 'TG0B' }]);
  });
});

describe('community matcher', () => {
  it.each([
    ['without a model', textReply('x'), 'MODEL_MISSING'],
    ['with a model conflict', textReply('x', { device_info: { model_identifier: 'iPhone14,5', conflicts: [{ field: 'model_identifier' }] } }), 'MODEL_CONFLICT'],
    ['with another device conflict', textReply('x', { device_info: { model_identifier: 'iPhone14,5', conflicts: [{ field: 'ios_build' }] } }), 'DEVICE_METADATA_CONFLICT'],
    ['with conflicting OCR passes', asOcrReply(textReply('x', { device_info: { model_identifier: 'iPhone14,5', conflicts: [] } }), { group: 'CONFLICT' }), 'OCR_GROUP_CONFLICT'],
  ])('stops at the global gate %s', (_, report, reason) => {
    const result = run(report);
    expect(result.matches).toEqual([]);
    expect(result.rejections).toHaveLength(1);
    expect(result.rejections[0]).toMatchObject({ reason, scope: 'GLOBAL_GATE', candidate_evaluation: 'NOT_RUN_GLOBAL_GATE' });
    if (reason !== 'MODEL_MISSING') {
      expect(result.rejections[0].related_model_record_ids).toEqual(['VKR-CASE-040', 'VKR-CASE-048', 'VKR-R09-002', 'VKR-R09-028', 'OWNER-e90ac46b8d7f6421']);
    }
  });

  it.each([
    ['iPhone15,2', 'SMC', ['VKR-R09-013']],
    ['iPhone14,7', 'SMC', ['VKR-R09-005']],
    ['iPhone15,2', 'AOP', []],
  ])('matches a legacy SMC code on %s under %s only when every zero-based array holds it', (model, family, ids) => {
    expect(run(smc(model, 'SMC PANIC', [[0, 0x100000], [0x100000, 0]], family)).ids).toEqual(ids);
    expect(run(smc(model, 'SMC PANIC', [[0, 0x100000], [0, 0]], family)).ids).toEqual([]);
  });

  it('puts the claim matches first, then the other rows in catalog order', () => {
    const result = run(reply('smc-d28'));
    expect(result.ids).toEqual(['VKR-CASE-025', 'VKR-CASE-042', 'VKR-CASE-069', 'VKR-CASE-098', 'VKR-R09-007', 'OWNER-5a50a39b14b9971f']);
    expect(result.matches[0]).toMatchObject({ match_basis: 'R09_EXISTING_MATCHER', status: 'COMMUNITY_CANDIDATE', log_index: 0 });
    expect(result.matches[0].limits).toBeUndefined();
    expect(result.matches[4]).toMatchObject({ match_basis: 'LEGACY_CODE', evidence: [], limits: ['Board revision not established', 'Source hypothesis; no part failure confirmed'] });
    expect(result.matches[5].evidence.map((e) => e.raw)).toEqual(['SMC PANIC', 'SMC BSC failure', 'd28V']);
  });

  const owner = 'OWNER-165d02e84716e80e';
  it.each([
    ['the captured d73 report', (r: Record<string, any>) => r, true],
    ['the target named only by the parser', (r: Record<string, any>) => ({ ...r, dorer_string: r.dorer_string.replace('target/d73V', 'refer: d73V') }), true],
    ['no "d73V" token', (r: Record<string, any>) => ({ ...r, dorer_string: r.dorer_string.replace('d73V', 'd73/') }), false],
    ['family AOP', (r: Record<string, any>) => ({ ...r, recognition: { ...r.recognition, matches: [{ family: 'AOP' }] } }), false],
    ['the mask missing from the array', (r: Record<string, any>) => ({ ...r, recognition: { ...r.recognition, smc_observation: { arrays: [] } } }), false],
  ])('owner outcome %s on %s: %s', (_, change, matched) => {
    expect(run(change(reply('smc-d73'))).ids.includes(owner)).toBe(matched);
  });

  it('reads a board target after blanks and separators, not inside a longer code', () => {
    expect(namesBoardTarget('target \\ d73V/', 'd73V')).toBe(true);
    expect(namesBoardTarget('target  d73VV', 'd73V')).toBe(true);
    expect(namesBoardTarget('targetd73V', 'd73V')).toBe(false);
    expect(namesBoardTarget('target/d73V1', 'd73V')).toBe(false);
    expect(namesBoardTarget(`target${' '.repeat(100_000)}x`, 'd73V')).toBe(false);
  });

  it('matches the AOP rows by both tokens under the AOP family', () => {
    const report = textReply('AOP PANIC - SCMController i2cscm0 x', {
      device_info: { model_identifier: 'iPhone14,5', conflicts: [] },
      recognition: { matches: [{ family: 'AOP' }] },
    });
    expect(run(report).ids).toEqual(['VKR-R09-028', 'OWNER-e90ac46b8d7f6421']);
    expect(run({ ...report, dorer_string: 'AOP PANIC - i2cscm01' }).ids).toEqual([]);
  });

  describe('with rows the compiled-in catalog does not carry', () => {
    const added: CommunityCase[] = [];
    const add = (record: Partial<CommunityCase>) => {
      const full = { models: ['iPhone12,5'], targets: ['Cảm biến áp suất'], suggested_checks: [], comments: [], status: 'PENDING_REVIEW', evidence_status: 'X', source_urls: [], original_record: {}, ...record } as CommunityCase;
      (COMMUNITY_CATALOG.records as CommunityCase[]).push(full);
      added.push(full);
    };
    afterEach(() => {
      for (const record of added.splice(0)) (COMMUNITY_CATALOG.records as CommunityCase[]).splice(COMMUNITY_CATALOG.records.indexOf(record), 1);
    });

    it('matches a missing sensor only with its evidence span in the panic text', () => {
      add({ id: 'T-MISSING', source_kind: 'LEGACY_COMMUNITY_REFERENCE', match: { kind: 'MISSING_SENSOR', trigger: 'Prs0' } });
      const thermal = reply('thermal-12-5');
      expect(run(thermal).ids).toContain('T-MISSING');
      expect(run(thermal).matches.find((m) => m.id === 'T-MISSING')?.evidence).toEqual([thermal.watchdog.fields.missing_sensors.evidence[2]]);
      thermal.watchdog.fields.missing_sensors.evidence[2].start_byte += 1;
      expect(run(thermal).ids).not.toContain('T-MISSING');
    });

    it('matches an S-mask trigger and a reported case by its signature', () => {
      add({ id: 'T-MASK', source_kind: 'LEGACY_COMMUNITY_REFERENCE', models: ['iPhone15,2'], match: { kind: 'SMC_S_MASK', trigger: '0x140000' } });
      add({ id: 'T-PRE', source_kind: 'PRE_R09_REPORTED_CASE', models: ['iPhone15,2'], original_record: { record: { dorer_signature: 'OUTBOX1 not ready' } }, match: undefined as never });
      add({ id: 'T-SHORT', source_kind: 'PRE_R09_REPORTED_CASE', models: ['iPhone15,2'], original_record: { record: { dorer_signature: 'SMC' } }, match: undefined as never });
      const result = run(reply('smc-d73'));
      expect(result.ids).toEqual(expect.arrayContaining(['T-MASK', 'T-PRE']));
      expect(result.ids).not.toContain('T-SHORT');
      expect(result.matches.find((m) => m.id === 'T-PRE')?.match_basis).toBe('EXACT_SOURCE_DRIVER');
    });

    it('matches an audio code only with the U4700 board reference', () => {
      add({ id: 'T-AUDIO', source_kind: 'LEGACY_COMMUNITY_REFERENCE', models: ['iPhone9,2'], match: { kind: 'LEGACY_CODE', code: 'AppleCS42L75Audio', family: 'AUDIO' } });
      const audio = textReply('AppleCS42L75Audio power timeout', {
        device_info: { model_identifier: 'iPhone9,2', conflicts: [] },
        recognition: { matches: [{ family: 'AUDIO_POWER_TIMEOUT' }] },
      });
      expect(run(audio).ids).not.toContain('T-AUDIO');
      audio.smart_triage = { board_component_reference: { status: 'BOARD_COMPONENT_REFERENCE_UNVERIFIED', component_code: 'U4700' } };
      expect(run(audio).ids).toContain('T-AUDIO');
    });
  });
});

describe('knowledge assessment', () => {
  it('stops at any match with targets', () => {
    expect(assessKnowledge({}, [{ targets: ['Pin'] }], [{ reason: 'X', case_id: 'VKR-CASE-010' }])).toEqual({
      status: 'MATCHED_WITH_COMPONENT',
      reasons: [],
      references: [],
    });
  });

  it('lists the cases whose claims this panic touches, with their rejections', () => {
    const report = effective(reply('smc-d73'));
    const rejections: Rejection[] = [];
    matchCommunityCases(report, rejections);
    const assessment = assessKnowledge(report, [], rejections);
    expect(assessment.status).toBe('REFERENCE_ONLY');
    expect(assessment.references.map((r) => r.id)).toEqual(['VKR-CASE-035', 'VKR-CASE-075']);
    expect(assessment.references[0].blocked.map((r) => r.reason)).toEqual(['SENSOR_ARRAY_MISSING_AMBIGUOUS_OR_DIFFERENT']);
    expect(assessment.reasons).toEqual(['SENSOR_ARRAY_MISSING_AMBIGUOUS_OR_DIFFERENT']);
  });

  it('calls an OCR reading without a model incomplete', () => {
    const report = asOcrReply(textReply('SMC PANIC target/d73/'), { group: 'SMC' });
    expect(assessKnowledge(report, [], [])).toMatchObject({ status: 'OCR_INCOMPLETE', reasons: ['MODEL_MISSING_OR_CONFLICT'] });
    expect(assessKnowledge(textReply('nothing known'), [], []).status).toBe('NO_SUPPORTED_MATCH');
  });

  it('reports an uncertain sensor array', () => {
    const report = smc('iPhone14,5', 'x', [[1]]);
    report.recognition.smc_observation.arrays[0].values.push({ raw: '0xZZ' });
    expect(assessKnowledge(report, [], []).reasons).toEqual(['SENSOR_ARRAY_OCR_UNCERTAIN']);
  });
});

describe('repair guidance', () => {
  const matches = () => run(reply('smc-d28')).matches;

  it('explains a claim match that has a recipe with guidance', () => {
    const guidance = repairGuidance(matches().find((m) => m.id === 'VKR-CASE-098')!, 'vi');
    expect(guidance).toMatchObject({
      case_id: 'VKR-CASE-098',
      status: 'COMMUNITY_CANDIDATE',
      reason: 'SMC BSC failure · target d28 · S-array[1] = 0x400000',
      requirements: ['Có cụm sạc không dây biết tốt, tương thích đúng model.'],
      source: { path: null, pointer: null, sha256: null },
      l3_authorized: false,
      l4_authorized: false,
      component_recommendation: null,
    });
    expect(guidance?.steps.map((s) => s.title)).toEqual(['Quan sát cụm sạc không dây và các kết nối', 'Chỉ đối chiếu cụm tương thích khi đủ điều kiện']);
    expect(repairGuidance(matches().find((m) => m.id === 'VKR-CASE-098')!, 'de')?.steps[0].title).toBe('Inspect wireless assembly and connections');
  });

  it('writes a normalised evidence item with its normalisation', () => {
    const match = { ...matches().find((m) => m.id === 'VKR-CASE-098')!, evidence: [{ raw: 'Oxe0', normalized_value: '0xe0', normalization: 'HEX' }] };
    expect(repairGuidance(match, 'vi')?.reason.startsWith('Oxe0 → 0xe0 (HEX; OCR chưa xác minh)')).toBe(true);
    expect(repairGuidance(match, 'en')?.reason.startsWith('Oxe0 → 0xe0 (HEX; OCR unverified)')).toBe(true);
  });

  it.each([
    ['a case without guidance', (m: Record<string, any>) => ({ ...m, id: 'VKR-CASE-025' })],
    ['targets that differ from the catalog row', (m: Record<string, any>) => ({ ...m, targets: [] })],
    ['a digest the row does not carry', (m: Record<string, any>) => ({ ...m, source_sha256: 'ab' })],
    ['no evidence', (m: Record<string, any>) => ({ ...m, evidence: [] })],
    ['another basis', (m: Record<string, any>) => ({ ...m, match_basis: 'LEGACY_CODE' })],
  ])('gives none for %s', (_, change) => {
    expect(repairGuidance(change(matches().find((m) => m.id === 'VKR-CASE-098')!), 'vi')).toBeNull();
  });
});
