import { afterEach, describe, expect, it } from 'vitest';
import { CASE_CLAIMS, corroborateRetainedSmc, matchCaseClaims, readPortEnableFailure, type Rejection } from './caseClaims';
import { asOcrReply, reply, textReply } from './fixtures/replies';

function run(report: Record<string, unknown>) {
  const rejections: Rejection[] = [];
  const matches = matchCaseClaims(report, rejections);
  return { matches, rejections, ids: matches.map((m) => m.case_id) };
}

function rejectionOf(report: Record<string, unknown>, caseId: string): string | undefined {
  return run(report).rejections.find((r) => r.case_id === caseId)?.reason;
}

// A report of one model around a panic text, with the recognition family given.
function panic(model: string, text: string, family = '', recognition: Record<string, unknown> = {}) {
  return textReply(text, {
    device_info: { model_identifier: model, conflicts: [] },
    recognition: { matches: family ? [{ family }] : [], ...recognition },
  });
}

const bytes = (text: string) => new TextEncoder().encode(text).length;

function smcTarget(text: string, raw: string) {
  const start = bytes(text.slice(0, text.indexOf(raw)));
  return { literal_details: { observations: [{ kind: 'SMC_TARGET', raw, status: 'LITERAL_UNVERIFIED', relative_to: 'PARSED_DORER_STRING', start_byte: start, end_byte: start + bytes(raw) }] } };
}

function sArray(values: unknown[], label = { label_status: 'EXACT_RANGE_SYNTAX', range_start_literal: '0' }) {
  return { smc_observation: { arrays: [{ kind: 'S', ...label, values: values.map((value, i) => ({ element_index: i, value })) }] } };
}

describe('claim matches on captured replies', () => {
  it.each([
    ['aop-12-3', ['VKR-CASE-041']],
    ['i2c-11-2', ['VKR-CASE-099']],
    ['port-enable-13-2', ['VKR-CASE-101']],
    ['smc-d28', ['VKR-CASE-025', 'VKR-CASE-042', 'VKR-CASE-069', 'VKR-CASE-098']],
    ['smc-d73', ['VKR-CASE-075']],
    ['springboard-12-5', ['VKR-CASE-003']],
    // The recognition says THERMAL_WATCHDOG: the confirmed sensor keys outweigh the family.
    ['thermal-12-5', ['VKR-CASE-008']],
  ] as const)('%s bears out %j', (name, ids) => {
    const result = run(reply(name));
    expect(result.ids).toEqual(ids);
    expect(result.matches.every((m) => m.status === 'COMMUNITY_CANDIDATE' && m.pack_version === null)).toBe(true);
  });

  it('marks every claim match of an OCR reply uncertain', () => {
    expect(run(asOcrReply(reply('i2c-11-2'), { group: 'I2C' })).matches.map((m) => m.status)).toEqual(['COMMUNITY_CANDIDATE_OCR_UNCERTAIN']);
  });

  it('tries only the claims of the analysis model and keeps the evidence in fragment order', () => {
    const other = reply('i2c-11-2');
    other.device_info.model_identifier = 'iPhone11,6';
    expect(run(other).rejections.some((r) => r.case_id === 'VKR-CASE-099')).toBe(false);
    expect(run(reply('i2c-11-2')).matches[0].evidence.map((e) => e.raw)).toEqual([
      'i2c3::_checkBusStatus',
      'Bus is still in a bad state',
      'display-pmu',
    ]);
  });

  it.each([
    ['no model', textReply('SMC BSC failure'), 'MODEL_MISSING_OR_CONFLICT'],
    ['a device conflict', panic('iPhone11,2', 'x', '', {}), 'MODEL_MISSING_OR_CONFLICT'],
    ['an empty panic text', panic('iPhone11,2', '  '), 'DORER_PREAMBLE_MISSING'],
  ])('rejects the whole search for %s', (name, report, reason) => {
    if (name === 'a device conflict') report.device_info.conflicts = [{ field: 'ios_version' }];
    expect(run(report)).toEqual({ matches: [], rejections: [{ reason }], ids: [] });
  });
});

describe('fragment finder', () => {
  const i2c = (text: string) => panic('iPhone11,2', text, 'I2C');
  it.each([
    ['the three fragments', 'i2c3::_checkBusStatus Bus is still in a bad state display-pmu', true],
    ['a separator of one colon and blanks', 'i2c3 : _checkBusStatus Bus is still in a bad state display-pmu', true],
    ['a lone underscore separator', 'i2c3_checkBusStatus Bus is still in a bad state display-pmu', true],
    ['a word split over a line with 16 blanks each side', `i2c3::_checkBusStatus Bus is still${' '.repeat(16)}\n${' '.repeat(16)}in a bad state display-pmu`, true],
    ['a break with 17 blanks before it', `i2c3::_checkBusStatus Bus is still${' '.repeat(17)}\nin a bad state display-pmu`, false],
    ['the device right after a letter, then a bounded one', 'i2c3::_checkBusStatus Bus is still in a bad state xdisplay-pmu display-pmu', false],
    ['the device after an escaped line break', 'i2c3::_checkBusStatus Bus is still in a bad state\n\\ndisplay-pmu', true],
    ['the device followed by a letter', 'i2c3::_checkBusStatus Bus is still in a bad state display-pmux', false],
    ['the debug tail only', 'i2c3::_checkBusStatus Bus is still in a bad state Debugger message: display-pmu', false],
    ['another bus', 'i2c2::_checkBusStatus Bus is still in a bad state display-pmu', false],
  ])('%s: %s', (_, text, found) => {
    expect(run(i2c(text)).ids.includes('VKR-CASE-099')).toBe(found);
  });

  it('reads a glyph-misread bus digit from the I2C context, or on OCR input from the text, marked reconciled', () => {
    const text = 'i2cO::_checkBusStatus SCL is stuck low ad5860';
    const pasted = run(i2c(text)).matches.find((m) => m.case_id === 'VKR-CASE-071');
    expect(pasted?.evidence[0]).toEqual({ raw: 'i2cO::_checkBusStatus', source: 'DORER_CONTEXT_I2C', ocr_reconciled: true, normalized: 'i2c0::_checkBusStatus' });
    const ocr = run(asOcrReply(i2c(text), { group: 'I2C' })).matches.find((m) => m.case_id === 'VKR-CASE-071');
    expect(ocr?.evidence[0]).toMatchObject({ raw: 'i2cO::_checkBusStatus', source: 'PARSED_DORER_STRING', ocr_reconciled: true, start_utf16: 0 });
    expect(rejectionOf(i2c('i2cO::_checkInterrupts SCL is stuck low ad5860'), 'VKR-CASE-071')).toBe('MISSING_OR_UNCERTAIN_SIGNATURE');
  });

  it.each([
    ['pasted', (r: Record<string, any>) => r],
    ['OCR', (r: Record<string, any>) => asOcrReply(r, { recognition: r.recognition })],
  ])('reads OUTBOXl as OUTBOX1, reconciled, on %s input', (_, shape) => {
    const text = 'SMC PANIC - ASSERT: target/d28/target.cpp SMC BSC failure OUTBOXl not ready';
    const report = shape(panic('iPhone14,8', text, 'SMC', { ...smcTarget(text, 'd28'), ...sArray([0, 4194304]) }));
    const match = run(report).matches.find((m) => m.case_id === 'VKR-CASE-025');
    expect(match?.evidence[1]).toMatchObject({ raw: 'OUTBOXl not ready', ocr_reconciled: true, normalized: 'OUTBOX1 not ready' });
  });
});

describe('sensor-controller claims', () => {
  const d74 = 'SMC PANIC - ASSERT: target/d74/target.cpp SMC BSC failure OUTBOX1 not ready';
  const d15_3 = (text: string, recognition: Record<string, unknown>, family = 'SMC') => panic('iPhone15,3', text, family, recognition);

  it('rejects a target the parser read differently before looking at any array', () => {
    const text = 'SMC PANIC - ASSERT: target/d27/target.cpp SMC BSC failure OUTBOX1 not ready';
    expect(rejectionOf(d15_3(text, smcTarget(text, 'd27')), 'VKR-CASE-010')).toBe('TARGET_CONFLICT');
  });

  it.each([
    ['the target in the text and the value at word 1', d74, sArray([0, 524288]), undefined],
    ['the target only as a parser observation', 'SMC PANIC x d74 SMC BSC failure OUTBOX1 not ready', { ...smcTarget('SMC PANIC x d74', 'd74'), ...sArray([0, 524288]) }, undefined],
    ['no target anywhere', 'SMC PANIC SMC BSC failure OUTBOX1 not ready', sArray([0, 524288]), 'TARGET_NOT_LITERAL_MATCH'],
    ['the value at another word', d74, sArray([524288, 0]), 'SENSOR_ARRAY_MISSING_AMBIGUOUS_OR_DIFFERENT'],
    ['no zero-based array', d74, sArray([0, 524288], { label_status: 'EXACT_RANGE_SYNTAX', range_start_literal: '1' }), 'SENSOR_ARRAY_MISSING_AMBIGUOUS_OR_DIFFERENT'],
  ])('VKR-CASE-010 with %s', (_, text, recognition, reason) => {
    const result = run(d15_3(text, recognition));
    expect(result.ids.includes('VKR-CASE-010')).toBe(reason === undefined);
    if (reason) expect(result.rejections.find((r) => r.case_id === 'VKR-CASE-010')).toMatchObject({ reason, expected_target: 'd74', expected_mask: { array_index: 1, hex: '0x80000', integer: 524288 } });
  });

  it('never matches a mask without a target', () => {
    const report = panic('iPhone16,2', 'SMC PANIC SMC BSC failure', 'SMC', sArray([0, 4194304]));
    expect(rejectionOf(report, 'VKR-CASE-012')).toBe('SMC_FAMILY_OR_SOURCE_TARGET_MISSING');
  });

  describe('with a mask whose hex and integer disagree', () => {
    const claim = CASE_CLAIMS.records.find((c) => c.case_id === 'VKR-CASE-010')!;
    const kept = claim.dorer_claim.sensor_mask!;
    afterEach(() => {
      claim.dorer_claim.sensor_mask = kept;
    });
    it('rejects the claim once fragments, family and target pass', () => {
      claim.dorer_claim.sensor_mask = { ...kept, hex: '0x80001' };
      expect(rejectionOf(d15_3(d74, sArray([0, 524288])), 'VKR-CASE-010')).toBe('SOURCE_MASK_HEX_DECIMAL_CONFLICT');
    });
  });

  it('corroborates a value from the one retained OCR pass of the photo', () => {
    const text = 'SMC PANIC - ASSERT: target/d28/target.cpp SMC BSC failure';
    const uncertain = { label_status: 'AMBIGUOUS_NO_CHARACTER_REPAIR', range_start_literal: 'O' };
    const base = panic('iPhone14,8', text, 'SMC', { ...smcTarget(text, 'd28'), ...sArray([0, 4194304], uncertain) });
    const layout = '"product" : "iPhone14,8"\nSMC PANIC - ASSERT: target/d28/target.cpp\nS. sensor array 0-3 is 0x0, 0x400000, 0, 0\nDebugger message: x';
    const ocr = { ...asOcrReply(base, { recognition: base.recognition }), repair_ocr_images: [{ passes: [{ layout_text: layout }] }] };
    const match = run(ocr).matches.find((m) => m.case_id === 'VKR-CASE-098');
    expect(match?.evidence.map((e) => e.raw)).toEqual(['SMC BSC failure', '0x400000']);
    expect(match?.evidence[1]).toMatchObject({ value: 4194304, element_index: 1, relative_to: 'OCR_PASS_LAYOUT_TEXT', status: 'EXACT_RETAINED_OCR_UNVERIFIED', pass_index: 0 });
    expect(layout.slice(match?.evidence[1].start_utf16 as number, match?.evidence[1].end_utf16 as number)).toBe('0x400000');
    expect(rejectionOf({ ...ocr, repair_ocr_images: [] }, 'VKR-CASE-098')).toBe('SENSOR_ARRAY_MISSING_AMBIGUOUS_OR_DIFFERENT');
    expect(rejectionOf(base, 'VKR-CASE-098')).toBe('SENSOR_ARRAY_MISSING_AMBIGUOUS_OR_DIFFERENT');
  });

  it.each([
    ['another product', '"product":"iPhone14,7"\nSMC PANIC - ASSERT: target/d28/x S. sensor array 0-3 is 0, 0x400000'],
    ['another target in the section', '"product":"iPhone14,8"\nSMC PANIC - ASSERT: target/d28/x target/d27/ S. sensor array 0-3 is 0, 0x400000'],
    ['another value', '"product":"iPhone14,8"\nSMC PANIC - ASSERT: target/d28/x S. sensor array 0-3 is 0, 0x400001'],
    ['a field-recovery pass only', null],
  ])('refuses retained values from %s', (_, layout) => {
    const passes = layout === null ? [{ layout_text: 'x', field_recovery_only: true }] : [{ layout_text: layout }];
    expect(corroborateRetainedSmc([{ passes }], 'iPhone14,8', 'd28', 1, 4194304)).toBeNull();
    expect(corroborateRetainedSmc([{ passes }, { passes }], 'iPhone14,8', 'd28', 1, 4194304)).toBeNull();
  });
});

describe('watchdog claims', () => {
  function ocrThermal(vocabulary: string | null) {
    const r = reply('thermal-12-5');
    r.dorer_string = r.dorer_string.replace('Prs0', 'Pr50');
    const evidence = r.watchdog.fields.missing_sensors.evidence[2];
    evidence.raw_value = 'Pr50';
    if (vocabulary) evidence.ocr_reconciliation = { vocabulary };
    return asOcrReply(r, { group: 'MISSING_SENSOR' });
  }

  it('finds a misread sensor key through the sensor-key vocabulary only', () => {
    const match = run(ocrThermal('vkr-sensor-keys-v1')).matches.find((m) => m.case_id === 'VKR-CASE-008');
    expect(match?.evidence[3]).toMatchObject({ raw: 'Pr50', normalized: 'Prs0', source: 'WATCHDOG_RECONCILED_SENSOR', start_byte: 201, end_byte: 205 });
    expect(rejectionOf(ocrThermal(null), 'VKR-CASE-008')).toBe('MISSING_OR_UNCERTAIN_SIGNATURE');
  });

  it('rejects a sensor claim the watchdog does not confirm', () => {
    const r = reply('thermal-12-5');
    r.watchdog.missing_sensors = ['TG0B', 'TG0V'];
    expect(rejectionOf(r, 'VKR-CASE-008')).toBe('WATCHDOG_SERVICE_OR_SENSOR_EVIDENCE_INCOMPLETE');
    const disagreeing = reply('thermal-12-5');
    disagreeing.watchdog.sensor_pass_disagreement = true;
    expect(rejectionOf(disagreeing, 'VKR-CASE-008')).toBe('WATCHDOG_SERVICE_OR_SENSOR_EVIDENCE_INCOMPLETE');
  });

  it('holds a claim to its primary watchdog service', () => {
    const r = reply('springboard-12-5');
    r.watchdog.watchdog_service = 'backboardd';
    expect(rejectionOf(r, 'VKR-CASE-003')).toBe('WATCHDOG_PRIMARY_SERVICE_MISMATCH');
  });
});

describe('families', () => {
  it.each([
    ['an AOP claim under SMC', 'SMC', false],
    ['an AOP claim without a family', '', true],
    ['an AOP claim under UNKNOWN', 'UNKNOWN', true],
  ])('%s', (_, family, matched) => {
    const report = panic('iPhone12,3', '!pulse pearl i2cscm0 global errors 22', family);
    expect(run(report).ids.includes('VKR-CASE-041')).toBe(matched);
    if (!matched) expect(rejectionOf(report, 'VKR-CASE-041')).toBe('FAMILY_MISMATCH');
  });

  it('lets an I2C claim stand under the AOP family', () => {
    expect(run(panic('iPhone11,2', 'i2c3::_checkBusStatus Bus is still in a bad state display-pmu', 'AOP')).ids).toEqual(['VKR-CASE-099']);
  });

  it('reads AOP fragments from the context when the text holds them otherwise', () => {
    const report = panic('iPhone12,3', 'AOP PANIC !pulse - pearl@0x1 SCMController.cpp:9 i2cscm0 global-errors = 22', 'AOP');
    const match = run(report).matches.find((m) => m.case_id === 'VKR-CASE-041');
    expect(match?.evidence).toEqual([
      { raw: '!pulse - pearl@0x1', source: 'DORER_CONTEXT_AOP', ocr_reconciled: true, normalized: '!pulse pearl' },
      { raw: 'i2cscm0', start_utf16: 49, end_utf16: 56, source: 'PARSED_DORER_STRING' },
      { raw: 'global-errors = 22', source: 'DORER_CONTEXT_AOP', ocr_reconciled: true, normalized: 'global errors 22' },
    ]);
  });

  it('matches each log of a multi-panic case by itself', () => {
    const text = 'DRAM wdog on>1000ms BMP284::probe=0 AppleCS42L77AudioDSP::_enableCLP CLP_EN reference count is out of sync ensure_pack_room_gated: queue stalled PIODMA.cpp:1198';
    const result = run(panic('iPhone12,5', text));
    expect(result.matches.filter((m) => m.case_id === 'VKR-CASE-091').map((m) => m.log_index)).toEqual([0, 1, 2]);
    const partial = run(panic('iPhone12,5', text.slice(0, 120)));
    expect(partial.matches.filter((m) => m.case_id === 'VKR-CASE-091').map((m) => m.log_index)).toEqual([0, 1]);
  });

  it('never tries the two claims without fragments', () => {
    const result = run(panic('iPhone10,6', 'anything'));
    expect(result.rejections.map((r) => r.case_id)).not.toContain('VKR-CASE-061');
    expect(result.rejections.map((r) => r.case_id)).not.toContain('VKR-CASE-076');
  });
});

describe('port-enable failures', () => {
  const line = 'AppleMultiFunctionManager.cpp:1657';
  it.each([
    [`${line} port enable failed: 0xE00002D6`, { normalized_value: 'port enable failed: 0xe00002d6', normalization: 'WHITESPACE_ONLY', raw: 'port enable failed: 0xE00002D6' }],
    [`${line} port  enable failed : Oxe00002d6`, { normalized_value: 'port enable failed: 0xe00002d6', normalization: 'HEX_PREFIX_O_TO_ZERO_IN_PORT_FAILURE_SYNTAX' }],
    [`${line} port enable failed: 0x1 port enable failed: 0X1`, { start_utf16: 35 }],
    [`${line} port enable failed: 0x1 port enable failed: 0x2`, null],
    [`${line} port enable failed: 0x1g`, null],
    ['port enable failed: 0x1', null],
  ])('%j', (text, expected) => {
    const found = readPortEnableFailure(text);
    if (expected === null) expect(found).toBeNull();
    else expect(found).toMatchObject({ status: 'NORMALIZED_OCR_UNVERIFIED', source: 'PARSED_DORER_STRING', ...expected });
  });

  it('matches VKR-CASE-101 on OCR input through the reader only', () => {
    const text = `${line} port enable failed: Oxe00002d6`;
    const ocr = asOcrReply(panic('iPhone13,2', text, 'UNKNOWN'), { group: 'OTHER_DORER' });
    const match = run(ocr).matches.find((m) => m.case_id === 'VKR-CASE-101');
    expect(match?.evidence[0]).toMatchObject({ normalization: 'HEX_PREFIX_O_TO_ZERO_IN_PORT_FAILURE_SYNTAX' });
    const two = asOcrReply(panic('iPhone13,2', `${text} port enable failed: 0x1`), { group: 'OTHER_DORER' });
    expect(run(two).ids).not.toContain('VKR-CASE-101');
  });
});
