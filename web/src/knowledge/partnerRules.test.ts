import { afterEach, describe, expect, it } from 'vitest';
import { reply, textReply } from './fixtures/replies';
import type { MatchAuditEntry } from './localMatch';
import { checkDriPredicate, matchPartnerRules, PARTNER_RULES, partnerRuleEvidence, type PartnerDorerRule } from './partnerRules';

function report(model: string | null, text: string, extra: Record<string, unknown> = {}) {
  return textReply(text, { device_info: { model_identifier: model, conflicts: [] }, ...extra });
}

function smcArrays(arrays: number[][], family = 'SMC') {
  return {
    recognition: {
      matches: family ? [{ family }] : [],
      smc_observation: {
        arrays: arrays.map((values) => ({ kind: 'S', label_status: 'EXACT_RANGE_SYNTAX', range_start_literal: '0', values: values.map((value, i) => ({ element_index: i, value })) })),
      },
    },
  };
}

function run(r: Record<string, unknown>) {
  const audit: MatchAuditEntry[] = [];
  const matches = matchPartnerRules(r, audit);
  return { matches, audit, byId: (id: string) => matches.find((m) => m.id === id), ids: matches.map((m) => m.id) };
}

const rule = (id: string) => PARTNER_RULES.rules.find((r) => r.id === id) as PartnerDorerRule;
const thermal = (missing: string[]) => ({ watchdog: { dorer_family: 'USERSPACE_WATCHDOG', watchdog_service: 'thermalmonitord', missing_sensors: missing } });

describe('partner rules', () => {
  it('gives a model-specific S value a full match on its model only', () => {
    const on = (model: string) => run(report(model, 'x', smcArrays([[0, 2048]])));
    expect(on('iPhone14,5').byId('PR-5788FB53C5C5')).toMatchObject({
      source_kind: 'RESEARCH_CANDIDATE',
      status: 'PARTNER_REFERENCE',
      match_basis: 'RESEARCH_SMC_S_VALUE',
      targets: ['Cụm cáp sạc'],
      group_targets: [],
      group_level: false,
      scope_rank: 0,
      grade: 'A',
      evidence_rank: 1,
      dri_hold: false,
      suggested_checks: ['Cắm lại chắc cáp cổng sạc; thử cáp sạc zin/known-good.'],
      evidence: [{ raw: 'S.sensor array value 2048', value: 2048, source: 'PARSER_SENSOR_VALUE' }],
    });
    const other = on('iPhone14,4');
    expect(other.byId('PR-5788FB53C5C5')).toBeUndefined();
    expect(other.audit).toContainEqual({ id: 'PR-5788FB53C5C5', applies: false, scope: 'MODEL_OUT_OF_SCOPE' });
  });

  it.each([
    ['an SMC family', 'x', 'SMC', true],
    ['the words of an SMC panic', 'SMC PANIC - ASSERT', '', true],
    ['a BSC failure line', 'SMC BSC failure', '', true],
    ['nothing of SMC', 'x', 'AOP', false],
  ])('gates S values on %s', (_, text, family, matched) => {
    expect(run(report('iPhone14,5', text, smcArrays([[0, 2048]], family))).ids.includes('PR-5788FB53C5C5')).toBe(matched);
  });

  it('holds the pressure sensor rule to models with the sensor on the dock', () => {
    const on = (model: string) => run(report(model, 'x', thermal(['Prs0'])));
    const iphone11 = on('iPhone12,1');
    expect(iphone11.byId('KC-THERM-Prs0#Prs0')).toMatchObject({ group_level: true, targets: [], group_targets: ['Cụm cáp sạc', 'Cảm biến áp suất'], evidence: [{ raw: 'Missing sensor Prs0', source: 'WATCHDOG_FIELDS' }] });
    expect(iphone11.ids).toContain('MAI-11-Prs0-volume-flex');
    const iphone13 = on('iPhone14,5');
    expect(iphone13.ids).toEqual([]);
    expect(iphone13.audit.find((a) => a.id === 'KC-THERM-Prs0#Prs0')?.scope).toBe('MODEL_OUT_OF_SCOPE');
  });

  it('offers a conditional rule as directions until every array meets its value at its word', () => {
    const one = run(report('iPhone15,2', 'x', smcArrays([[0, 1048576], [1048576, 0]]))).byId('PR-135FFA8E3F7E');
    expect(one).toMatchObject({ dri_predicate_unmet: 'SENSOR_ARRAY_PREDICATE_UNMET', group_level: true, scope_rank: 2, group_targets: ['Cáp nút nguồn'] });
    expect(one).not.toHaveProperty('dri_hold');
    const all = run(report('iPhone15,2', 'x', smcArrays([[0, 1048576], [5, 1048576]]))).byId('PR-135FFA8E3F7E');
    expect(all).toMatchObject({ dri_hold: false, scope_rank: 0, group_targets: ['Cáp nút nguồn'] });
    expect(all).not.toHaveProperty('dri_predicate_unmet');
  });

  it('asks the display question only on the model the condition names', () => {
    const text = 'i2c2::_checkBusStatus timeout for device display-eeprom';
    expect(run(report('iPhone14,2', text)).byId('KC-I2C-display-eeprom')).toMatchObject({ dri_predicate_unmet: 'MODEL_NOT_IN_PREDICATE' });
    const asked = run(report('iPhone13,4', text)).byId('KC-I2C-display-eeprom');
    expect(asked).toMatchObject({
      rule_id: 'KC-I2C-display-eeprom',
      conditional_question: { key: 'dri.c10.display_replaced', text: 'Màn hình máy này đã từng được thay chưa?', card: 'Màn hình (nhất là màn thay thế)' },
      evidence_rank: 1,
      group_level: true,
    });
    expect(asked?.evidence).toEqual([{ raw: 'display-eeprom', start_utf16: 41, end_utf16: 55, source: 'PARSED_DORER_STRING' }]);
  });

  it('takes a repaired device name as structural evidence', () => {
    const text = 'i2c2::_checkBusStatus timeout for device display-eepron';
    expect(partnerRuleEvidence(rule('B2-I2C-display-eeprom'), report('iPhone13,4', text))).toEqual([
      { raw: 'for device display-eepron', start_utf16: 30, end_utf16: 55, source: 'STRUCTURAL_REPAIR_I2C_DEVICE:display-eeprom', ocr_tolerant: true },
    ]);
    expect(partnerRuleEvidence(rule('B2-I2C-ad5860'), report('iPhone11,2', 'i2c0 SCL is stuck for device roswell ad5860'))).toBeNull();
  });

  it.each([
    ['without "SCL is stuck"', 'i2c0::_checkBusStatus for device ad5860', null],
    ['with it', 'i2c0::_checkBusStatus SCL is stuck low for device ad5860', ['ad5860', 'i2c0']],
    ['on another bus', 'i2c1::_checkBusStatus SCL is stuck low for device ad5860', null],
    ['on bus O read for 0', 'i2cO::_checkBusStatus SCL is stuck low for device ad5860', ['ad5860', 'i2cO']],
  ])('needs the bus and the stuck clock line of its rule %s', (_, text, raws) => {
    expect(partnerRuleEvidence(rule('KC-I2C-i2c0-XSMax'), report('iPhone11,6', text))?.map((e) => e.raw) ?? null).toEqual(raws);
  });

  it('answers a general I2C rule with a bus error line', () => {
    expect(partnerRuleEvidence(rule('KC-I2C-generic'), report('iPhone10,3', 'i2c2 timed out waiting for interrupt'))).toEqual([{ raw: 'I2C bus error', source: 'PARSED_DORER_STRING' }]);
    expect(partnerRuleEvidence(rule('KC-I2C-generic'), report('iPhone10,3', 'i2c2 quiet'))).toBeNull();
  });

  it('matches the no-sensor watchdog rule only without missing sensors', () => {
    const springboard = reply('springboard-12-5');
    expect(run(springboard).byId('KC-WDOG-noCheckin')).toMatchObject({ scope_rank: 2, models: [], evidence: [{ raw: 'watchdog SpringBoard (no missing sensor)', source: 'WATCHDOG_FIELDS' }] });
    expect(run(springboard).audit).toContainEqual({ id: 'B2-WDOG-SpringBoard-180', applies: false, scope: 'MODEL_OUT_OF_SCOPE' });
    // Replies are read-only to the matchers (their readings are cached per reply object): a
    // changed reading is a new reply.
    const withSensor = reply('springboard-12-5');
    withSensor.watchdog.missing_sensors = ['mic1'];
    expect(run(withSensor).byId('KC-WDOG-noCheckin')).toBeUndefined();
  });

  it('falls back on a recognition signature in the preamble', () => {
    const recognition = { matches: [{ signature_id: 'SIG-KERNEL-PHYSICAL-APERTURE', context: 'DORER_PREAMBLE', evidence: { text: 'physical aperture' } }] };
    expect(run(report(null, 'kernel data at the physical aperture', { recognition })).byId('MAI-GRP-phys-aperture')?.evidence).toEqual([
      { raw: 'physical aperture', start_utf16: null, end_utf16: null, source: 'BACKEND_SIGNATURE:SIG-KERNEL-PHYSICAL-APERTURE', ocr_tolerant: true },
    ]);
    const elsewhere = { matches: [{ ...recognition.matches[0], context: 'BACKTRACE' }] };
    expect(run(report(null, 'x', { recognition: elsewhere })).byId('MAI-GRP-phys-aperture')).toBeUndefined();
  });

  it.each([
    ['the family word as written', 'AOP PANIC - NMI POWER', true],
    ['the family word misread', 'A0P PANIC - NMI POWER', false],
  ])('tests the family literal without glyph tolerance: %s', (_, text, matched) => {
    const ocr = { ...report(null, text), format: 'OCR' };
    expect(run(ocr).ids.includes('KC-AOP-NMI-POWER')).toBe(matched);
  });

  it('needs every literal of a LITERAL_ALL rule, in order', () => {
    expect(run(report('iPhone14,3', 'AOP No pulse on power(2)')).byId('B2-AOP-no-pulse-on#power2')?.evidence.map((e) => e.raw)).toEqual(['No pulse on', 'power(2)']);
    expect(run(report('iPhone14,3', 'AOP No pulse on main(4)')).ids).toEqual([]);
  });

  it.each([
    [{ dri_conflict_decision: 'KEEP', dri_predicate: { models: ['x'] } }, 'iPhone14,5', { ok: true }],
    [{ dri_conflict_decision: 'CONDITIONAL', dri_predicate: { models: ['iPhone14,5'] } }, null, { ok: false, reason: 'MODEL_NOT_IN_PREDICATE' }],
    [{ dri_conflict_decision: 'CONDITIONAL', dri_predicate: { pressure_on_dock: true } }, 'iPhone14,5', { ok: false, reason: 'PRESSURE_SENSOR_NOT_ON_DOCK_FOR_MODEL' }],
    [{ dri_conflict_decision: 'CONDITIONAL', dri_predicate: { s_value: 7 } }, 'iPhone14,5', { ok: false, reason: 'SENSOR_ARRAY_PREDICATE_UNMET' }],
    [{ dri_conflict_decision: 'CONDITIONAL', dri_predicate: { pressure_on_dock: true, question: { key: 'k', text: 't', card: 'c' } } }, 'iPhone9,1', { question: { key: 'k', text: 't', card: 'c' } }],
    [{ dri_conflict_decision: 'CONDITIONAL' }, null, { ok: true }],
  ])('conditional decision %j on %j', (fields, model, verdict) => {
    expect(checkDriPredicate({ ...rule('PR-5788FB53C5C5'), ...fields } as PartnerDorerRule, report(model, 'x'), model)).toEqual(verdict);
  });

  describe('with a rule that drops a label to expert directions', () => {
    const rules = PARTNER_RULES.rules as PartnerDorerRule[];
    afterEach(() => {
      rules.pop();
    });
    it('keeps the other labels as targets', () => {
      rules.push({
        ...rule('B2-I2C-ad5860'),
        id: 'T-DROP',
        group_level: false,
        reference_only: false,
        dri_conflict_decision: 'CONDITIONAL',
        dri_predicate: { models: ['iPhone11,2'], drop_components: ['Codec âm thanh', 'Không có'] },
      });
      expect(run(report('iPhone11,2', 'i2c0 SCL is stuck for device ad5860')).byId('T-DROP')).toMatchObject({
        targets: ['Cụm cáp sạc / dock (mang dữ liệu Taptic)', 'Taptic Engine'],
        group_targets: ['Codec âm thanh (chuyên sâu)'],
        group_level: false,
      });
    });
  });
});
