import { afterEach, describe, expect, it } from 'vitest';
import { asOcrReply, textReply } from './fixtures/replies';
import type { MatchAuditEntry } from './localMatch';
import { gradeRank, matchTechnicianHints, TECHNICIAN_HINTS, technicianHintEvidence, technicianHintScope, type TechnicianHint } from './technicianHints';

function report(model: string | null, text: string, extra: Record<string, unknown> = {}) {
  return textReply(text, { device_info: { model_identifier: model, conflicts: [] }, ...extra });
}

function sValues(values: number[], family = 'SMC') {
  return {
    recognition: {
      matches: [{ family }],
      smc_observation: {
        arrays: [{ kind: 'S', label_status: 'EXACT_RANGE_SYNTAX', range_start_literal: '0', values: values.map((value, i) => ({ element_index: i, value })) }],
      },
    },
  };
}

function run(r: Record<string, unknown>) {
  const audit: MatchAuditEntry[] = [];
  const matches = matchTechnicianHints(r, audit);
  return { matches, audit, ids: matches.map((m) => m.id) };
}

const row = (id: string) => TECHNICIAN_HINTS.records.find((r) => r.id === id) as TechnicianHint;

describe('technician hints', () => {
  const d93 = 'SMC PANIC - ASSERT: target/d93/target.cpp:195';
  it.each([
    ['no S value holding its bits', [0x100000], null],
    ['S value 0x300000', [0x300000], ['Cụm cáp sạc (với sensor 3145728)']],
    ['S value 0x700000', [0x700000], ['Cụm cáp sạc (với sensor 3145728)']],
  ])('row L65 on an iPhone17,1 SMC panic naming d93 with %s', (_, values, targets) => {
    const result = run(report('iPhone17,1', d93, sValues(values)));
    const entry = result.audit.find((a) => a.id === 'TECH-H002-B-L65');
    expect(entry).toEqual({
      id: 'TECH-H002-B-L65',
      signature: 'SMC DORER - ASSERT: target/d93/target.cpp:195',
      applies: targets !== null,
      scope: targets ? 'MODEL_EXACT' : 'COMPONENT_GENERATION_OR_SENSOR_CONDITION_MISMATCH',
    });
    const match = result.matches.find((m) => m.id === 'TECH-H002-B-L65');
    expect(match?.targets ?? null).toEqual(targets);
    if (match) {
      expect(match).toMatchObject({
        source_kind: 'TECHNICIAN_TABLE',
        status: 'TECHNICIAN_EXPERIENCE_NOT_REPAIR_VERIFIED',
        match_basis: 'TECHNICIAN_SMC_TARGET',
        scope_rank: 0,
        grade: 'A',
        grade_rank: 0,
        source_ref: 'S12',
        evidence: [{ raw: 'target/d93', start_utf16: 20, end_utf16: 30, source: 'PARSED_DORER_STRING' }],
        evidence_rank: 1,
        applies_to_case: true,
        log_index: 0,
      });
    }
  });

  it('takes the board from the parser observation when the text has no target path', () => {
    const text = 'SMC PANIC - ASSERT d37 x';
    const observation = { kind: 'SMC_TARGET', raw: 'd37', relative_to: 'PARSED_DORER_STRING', start_byte: 19, end_byte: 22 };
    const r = report('iPhone15,4', text, sValues([0x200000]));
    (r.recognition as Record<string, unknown>).literal_details = { observations: [observation] };
    expect(technicianHintEvidence(row('TECH-H002-B-L66'), r)).toEqual([{ raw: 'd37', start_byte: 19, end_byte: 22, source: 'PARSER_SMC_TARGET_OBSERVATION' }]);
  });

  it.each([
    ['iPhone12,1', ['Cảm biến la bàn', 'Cáp WiFi']],
    ['iPhone12,5', ['Cảm biến la bàn', 'Cáp WiFi']],
    ['iPhone14,5', ['Cảm biến la bàn']],
    ['iPhone10,3', ['Cảm biến la bàn']],
    [null, ['Cảm biến la bàn']],
  ])('keeps a generation-limited label of "moly" on %s only for its generation', (model, targets) => {
    expect(run(report(model, 'AOP PANIC - moly timeout')).matches.find((m) => m.id === 'TECH-H002-B-L90')?.targets).toEqual(targets);
  });

  it.each([
    ['before the debug tail', 'x set_run_mode y', true],
    ['after "debugger message:"', 'x DEBUGGER MESSAGE: set_run_mode', false],
    ['after the kext heading of newer reports', 'x Kernel Extensions in backtrace: set_run_mode', false],
    ['inside a longer word', 'x reset_run_modes', false],
  ])('finds a literal %s: %s', (_, text, found) => {
    expect(run(report(null, text)).ids.includes('TECH-H002-B-L102')).toBe(found);
  });

  it.each([
    ['a recognition family', 'moly', sValues([], 'AOP').recognition, true],
    ['the report wording', 'AOP PANIC moly', {}, true],
    ['the system wording', 'aop dorer moly', {}, true],
    ['no family', 'moly', {}, false],
  ])('tests the AOP family through %s', (_, text, recognition, found) => {
    expect(run(report(null, text, { recognition })).ids.includes('TECH-H002-B-L90')).toBe(found);
  });

  it('tests the family through the OCR grouping', () => {
    expect(run(asOcrReply(report(null, 'moly'), { group: 'AOP', recognition: {} })).ids).toContain('TECH-H002-B-L90');
  });

  it('needs the userspace watchdog family for watchdog rows, not for missing sensors', () => {
    const watchdog = { dorer_family: 'THERMAL', watchdog_service: 'thermalmonitord', missing_sensors: ['mic1'] };
    expect(run(report(null, 'x', { watchdog })).ids).toEqual(['TECH-H002-B-L189']);
    const userspace = run(report(null, 'x', { watchdog: { ...watchdog, dorer_family: 'USERSPACE_WATCHDOG' } }));
    expect(userspace.ids).toEqual(['TECH-H002-B-L145', 'TECH-H002-B-L189']);
    expect(userspace.matches[0].evidence).toEqual([{ raw: 'mic1', source: 'WATCHDOG_FIELDS' }]);
    expect(userspace.matches[1]).toMatchObject({ group_level: true, targets: [], group_targets: ['Các cáp có micro: cụm cáp sạc, cáp nút nguồn'], evidence: [{ raw: 'mic1', source: 'WATCHDOG_MISSING_SENSOR' }] });
  });

  it('joins the watchdog keys of a row into one evidence text', () => {
    const watchdog = { dorer_family: 'USERSPACE_WATCHDOG', watchdog_service: 'wifid', watchdog_timeout_seconds: 180, missing_sensors: [] };
    expect(run(report(null, 'x', { watchdog })).matches[0]).toMatchObject({ id: 'TECH-H002-B-L144', evidence: [{ raw: 'wifid · 180s', source: 'WATCHDOG_FIELDS' }] });
  });

  it('audits a model-scoped row without a resolved model and emits nothing', () => {
    const result = run(report(null, 'x', sValues([1572864])));
    expect(result.ids).toEqual([]);
    expect(result.audit).toEqual([{ id: 'TECH-H002-B-L67', signature: 'Sensor array 1572864 (0x180000)', applies: false, scope: 'MODEL_SPECIFIC_ROW_MODEL_UNKNOWN' }]);
  });

  it('sorts individual targets first, then by scope and grade, keeping file order on ties', () => {
    const text = 'SMC PANIC apt firmware set_run_mode DCP PREFETCH';
    const result = run(report('iPhone15,2', text, sValues([65, 786432, 1835008])));
    expect(result.ids).toEqual([
      'TECH-H002-B-L72',
      'TECH-H002-B-L73',
      'TECH-H002-B-L74',
      'TECH-H002-B-L102',
      'TECH-H002-B-L103',
      'TECH-H002-B-L185',
      'TECH-H002-B-L107',
    ]);
    expect(result.matches[0].evidence).toEqual([{ raw: 'S.sensor array value 65', value: 65, source: 'PARSER_LITERAL_SENSOR_VALUE' }]);
  });

  it.each([
    [null, 4],
    ['A/B', 0],
    ['C/B', 1],
    ['D', 3],
    ['X', 4],
  ])('ranks grade %j as %d', (grade, rank) => {
    expect(gradeRank(grade)).toBe(rank);
  });

  it.each([
    [{ kind: 'UNSPECIFIED', identifiers: [] }, null, [true, 2, 'GENERAL_NO_MODEL_SCOPE']],
    [{ kind: 'UNRESOLVED_RANGE', identifiers: ['iPhone14,5'] }, 'iPhone14,5', [false, 9, 'MODEL_SCOPE_TEXT_NOT_RESOLVED']],
    [{ kind: 'RANGE', identifiers: ['iPhone14,5'] }, 'iPhone14,5', [true, 1, 'MODEL_IN_RANGE']],
    [{ kind: 'LIST', identifiers: ['iPhone14,5'] }, 'iPhone14,5', [true, 0, 'MODEL_EXACT']],
    [{ kind: 'EXACT', identifiers: ['iPhone14,5'] }, 'iPhone14,4', [false, 9, 'MODEL_OUT_OF_SCOPE']],
    [{ kind: 'EXACT', identifiers: ['iPhone14,5'] }, null, [false, 9, 'MODEL_SPECIFIC_ROW_MODEL_UNKNOWN']],
  ])('scope %j for model %j', (scope, model, [applies, rank, reason]) => {
    expect(technicianHintScope({ model_scope: scope }, model)).toEqual({ applies, rank, reason });
  });

  describe('with rows the compiled-in table does not carry', () => {
    const rows = TECHNICIAN_HINTS.records as TechnicianHint[];
    afterEach(() => {
      rows.splice(rows.length - 1, 1);
    });
    const extra = (fields: Partial<TechnicianHint>) =>
      rows.push({ ...row('TECH-H002-B-L67'), id: 'T-X', model_scope: { kind: 'UNSPECIFIED', identifiers: [] }, grade: null, ...fields });

    it('tests a sensor condition on 64-bit values', () => {
      extra({ match: { kind: 'SMC_S_VALUE', values: [2 ** 32 + 0x300000], family: 'SMC' }, components: ['Cụm cáp sạc (với sensor 4294967296)'] });
      expect(run(report(null, 'x', sValues([2 ** 32 + 0x300000]))).matches.find((m) => m.id === 'T-X')?.targets).toEqual(['Cụm cáp sạc (với sensor 4294967296)']);
    });

    it('limits a value to the models of its value scope', () => {
      extra({ match: { kind: 'SMC_S_VALUE', values: [65, 161], family: 'SMC' }, value_scope: { '65': ['iPhone15,2'] } });
      const on = (model: string) => run(report(model, 'x', sValues([65, 161]))).matches.find((m) => m.id === 'T-X')?.evidence.map((e) => e.value);
      expect(on('iPhone15,2')).toEqual([65, 161]);
      expect(on('iPhone15,4')).toEqual([161]);
    });
  });
});
