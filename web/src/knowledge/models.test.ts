import { describe, expect, it } from 'vitest';
import deviceNames from '../../../prototype-core/data/device-names.json';
import { asOcrReply, reply, textReply } from './fixtures/replies';
import {
  BOARD_TABLE,
  boardCodeToModel,
  buildEffectiveAnalysis,
  MODEL_LIST,
  modelNameFor,
  readBoardCodes,
  resolveDeviceModel,
  WATCHDOG_RECOVERY_MARKER,
} from './models';

describe('model list and board table', () => {
  it('are the back end catalog in order and 41 boards named as in it', () => {
    expect(MODEL_LIST).toEqual(deviceNames.models);
    expect(MODEL_LIST).toHaveLength(67);
    expect(MODEL_LIST[0]).toEqual({ identifier: 'iPhone1,1', name: 'iPhone 2G' });
    expect(MODEL_LIST[66]).toEqual({ identifier: 'iPhone19,4', name: 'iPhone Duo' });
    expect(BOARD_TABLE).toHaveLength(41);
    for (const row of BOARD_TABLE) {
      expect(modelNameFor(row.identifier)).toBe(row.name);
      expect(row.board).toBe(row.boardconfig.slice(0, -2).toLowerCase());
    }
    expect(new Set(BOARD_TABLE.map((row) => row.board)).size).toBe(41);
  });

  it.each([
    ['d73V', 'iPhone15,2'],
    ['D73', 'iPhone15,2'],
    ['d52', 'iPhone13,1'],
    ['v159', 'iPhone18,5'],
    ['d20', null],
    ['d21', null],
    ['d22', null],
    ['d331', null],
    ['d53', null],
    ['', null],
    ['x99', null],
  ])('board code %j names %j', (code, identifier) => {
    expect(boardCodeToModel(code)?.identifier ?? null).toBe(identifier);
  });
});

describe('board codes in a panic text', () => {
  it('reads the three path forms in order, then the parser observations', () => {
    const text = 'ASSERT: target\\d74/x target V d28_esim/ y smcfwVd73Vtarget.cpp and target/d73/';
    const readings = readBoardCodes(text, {});
    expect(readings.map((r) => [r.code, r.hit?.identifier ?? null])).toEqual([
      ['d74', 'iPhone15,3'],
      ['d73', 'iPhone15,2'],
      ['d28', 'iPhone14,8'],
      ['d73', 'iPhone15,2'],
    ]);
    expect(readings.map((r) => r.raw)).toEqual(['target\\d74', 'target/d73', 'target V d28_esim', 'smcfwVd73Vtarget.cpp']);
    expect(readBoardCodes('target/d74x', {})).toEqual([]);
    expect(readBoardCodes('', reply('board-only')).map((r) => r.raw)).toEqual([]);
    expect(readBoardCodes(reply('board-only').dorer_string, reply('board-only')).map((r) => r.code)).toEqual(['d73', 'd73']);
  });
});

const parsed = (model: string, extra: Record<string, unknown> = {}) =>
  textReply('SMC PANIC target/d73/ x', { device_info: { model_identifier: model, conflicts: [], ...extra } });
const noModel = (text: string, info: Record<string, unknown> = {}) =>
  textReply(text, { device_info: { model_identifier: null, conflicts: [], ...info } });
const candidate = (value: string, status = 'OCR_RECONCILED_SINGLE_READING') => ({
  model_candidate: { status, value, evidence: { raw_value: value.replace(',', '.') } },
});
const modelConflict = { conflicts: [{ field: 'model_identifier' }] };

describe('model resolution', () => {
  it.each([
    ['the product field', parsed('iPhone14,3'), null, { identifier: 'iPhone14,3', source: 'PARSED', name: 'iPhone 13 Pro Max' }],
    ['the product field against a choice', parsed('iPhone14,3'), 'iPhone15,2', { identifier: null, note: 'TECHNICIAN_PRODUCT_DISAGREE' }],
    ['the product field and an unknown choice', parsed('iPhone14,3'), 'iPhone99,9', { identifier: 'iPhone14,3', source: 'PARSED' }],
    ['a board code alone', noModel('target/d73/'), null, { identifier: 'iPhone15,2', source: 'BOARD_CODE', board_code: 'd73', board_raw: 'target/d73' }],
    ['two board codes', noModel('target/d73/ target/d74/'), null, { identifier: null, note: 'BOARD_CODES_DISAGREE' }],
    ['an ambiguous board code', noModel('target/d22/'), null, { identifier: null, source: null, note: null }],
    ['a board code against a choice', noModel('target/d28/'), 'iPhone14,7', { identifier: null, note: 'TECHNICIAN_BOARD_DISAGREE' }],
    ['a choice equal to the board', noModel('target/d28/'), 'iPhone14,8', { identifier: 'iPhone14,8', source: 'BOARD_CODE' }],
    ['a choice and two boards', noModel('target/d73/ target/d74/'), 'iPhone14,8', { identifier: 'iPhone14,8', source: 'TECHNICIAN_SUPPLIED' }],
    ['a choice over a model conflict', noModel('x', modelConflict), 'iPhone14,8', { identifier: 'iPhone14,8', source: 'TECHNICIAN_SUPPLIED' }],
    ['a model conflict', noModel('target/d73/', { model_identifier: 'iPhone15,2', ...modelConflict }), null, { identifier: null, note: 'MODEL_CONFLICT' }],
    ['a board code and a disagreeing screenshot', noModel('target/d28/', candidate('iPhone14,7')), null, { identifier: null, note: 'MODEL_CANDIDATE_BOARD_DISAGREE' }],
    ['the same with the board model chosen', noModel('target/d28/', candidate('iPhone14,7')), 'iPhone14,8', { note: 'MODEL_CANDIDATE_BOARD_DISAGREE' }],
    ['the same with the screenshot model chosen', noModel('target/d28/', candidate('iPhone14,7')), 'iPhone14,7', { note: 'TECHNICIAN_BOARD_DISAGREE' }],
    ['a screenshot candidate alone', noModel('x', candidate('iPhone14,7')), null, { identifier: 'iPhone14,7', source: 'OCR_CANDIDATE', candidate_raw: 'iPhone14.7' }],
    [
      'a candidate of a pasted text read as a fragment',
      { ...noModel('x', candidate('iPhone14,7')), partial_input_observation: { device_info: candidate('iPhone14,7') } },
      null,
      { identifier: 'iPhone14,7', source: 'TEXT_CANDIDATE', candidate_raw: 'iPhone14.7' },
    ],
    ['a corroborated screenshot reading', noModel('x', candidate('iPhone14,7', 'OCR_RECONCILED_CORROBORATED_TWO_READINGS')), null, { identifier: null, source: null }],
    ['nothing', noModel('x'), '', { identifier: null, source: null, note: null }],
  ])('%s', (_, report, choice, expected) => {
    expect(resolveDeviceModel(report, choice)).toMatchObject(expected);
  });

  it('names the candidates of a disagreement in order', () => {
    expect(resolveDeviceModel(parsed('iPhone14,3'), 'iPhone15,2').candidates).toEqual([
      { identifier: 'iPhone14,3', name: 'iPhone 13 Pro Max', source: 'PARSED' },
      { identifier: 'iPhone15,2', name: 'iPhone 14 Pro', source: 'TECHNICIAN_SUPPLIED' },
    ]);
    expect(resolveDeviceModel(noModel('target/d74/ target/d73/ target/d74/')).candidates).toEqual([
      { identifier: 'iPhone15,3', name: 'iPhone 14 Pro Max', source: 'BOARD_CODE', board_code: 'd74' },
      { identifier: 'iPhone15,2', name: 'iPhone 14 Pro', source: 'BOARD_CODE', board_code: 'd73' },
    ]);
  });

  it('reads the screenshot candidate from the OCR observation and the board from the parser', () => {
    const screenshot = asOcrReply(noModel('no board here'), { device_info: candidate('iPhone12,1') });
    expect(resolveDeviceModel(screenshot)).toMatchObject({ identifier: 'iPhone12,1', source: 'OCR_CANDIDATE' });
    expect(resolveDeviceModel(reply('board-only'))).toMatchObject({ identifier: 'iPhone15,2', source: 'BOARD_CODE', board_code: 'd73' });
  });
});

describe('effective analysis', () => {
  it('applies the resolution and narrows the conflicts to the model', () => {
    const report = noModel('target/d73/', { commercial_model_name: 'Own name', conflicts: [{ field: 'ios_version' }] });
    const effective = buildEffectiveAnalysis(report, resolveDeviceModel(report));
    expect(effective.device_info).toMatchObject({
      model_identifier: 'iPhone15,2',
      model_candidate_identifier: null,
      commercial_model_name: 'Own name',
      model_source: 'BOARD_CODE',
      model_board_code: 'd73',
      conflicts: [],
      conflicts_all: [{ field: 'ios_version' }],
    });
    expect(effective.dorer_string).toBe('target/d73/');
  });

  // Until it is confirmed, a screenshot model is a candidate only: no name of a device.
  it('keeps an unconfirmed screenshot model out of model_identifier and the device name', () => {
    const report = noModel('x', { commercial_model_name: 'Own name', ...candidate('iPhone14,7') });
    expect(buildEffectiveAnalysis(report, resolveDeviceModel(report)).device_info).toMatchObject({
      model_identifier: null,
      model_candidate_identifier: 'iPhone14,7',
      commercial_model_name: null,
    });
    expect(buildEffectiveAnalysis(report, resolveDeviceModel(report, 'iPhone14,7')).device_info).toMatchObject({
      model_identifier: 'iPhone14,7',
      model_candidate_identifier: null,
      commercial_model_name: 'Own name',
    });
  });

  const blockedRecognition = (blocked: unknown[]) => ({
    matches: [],
    blocked,
    literal_family_observations: [{ family: 'SMC', evidence: { text: 'SMC PANIC' } }],
  });

  it.each([
    ['blocked only by device conflicts', [{ reason: 'DEVICE_CONFLICT' }, 'DEVICE_CONFLICT'], true],
    ['blocked for another reason too', [{ reason: 'DEVICE_CONFLICT' }, { reason: 'PACK_INVALID' }], false],
    ['not blocked at all', [], false],
  ])('releases a literal family held back %s: %s', (_, blocked, released) => {
    const report = parsed('iPhone15,2', { conflicts: [{ field: 'ios_build' }] });
    report.recognition = blockedRecognition(blocked);
    const observed = asOcrReply(report, { recognition: blockedRecognition(blocked), group: 'CONFLICT', observed_group: 'OTHER_DORER' });
    const effective = buildEffectiveAnalysis(observed, resolveDeviceModel(observed));
    const recognition = effective.recognition as Record<string, any>;
    const observation = effective.ocr_observation as Record<string, any>;
    expect(recognition.primary_family).toBe(released ? 'SMC' : undefined);
    expect(observation.recognition.matches).toEqual(
      released ? [{ family: 'SMC', evidence: { text: 'SMC PANIC' }, family_source: 'LITERAL_FAMILY_RELEASED_NON_MODEL_CONFLICT' }] : [],
    );
    expect(observation.group).toBe(released ? 'SMC' : 'OTHER_DORER');
  });

  it('keeps the OCR group CONFLICT while the model itself is in conflict', () => {
    const report = asOcrReply(noModel('x', modelConflict), { group: 'CONFLICT', observed_group: 'SMC' });
    expect((buildEffectiveAnalysis(report, resolveDeviceModel(report)).ocr_observation as any).group).toBe('CONFLICT');
  });

  it.each([
    ['a misread service', 'SpringBoad', { watchdog_service: 'SpringBoard', watchdog_service_raw: 'SpringBoad', watchdog_service_repair: 'STRUCTURAL_REPAIR_CLOSED_LIST' }],
    ['an exact service', 'backboardd', null],
    ['an unknown service', 'frobnicated', null],
  ])('repairs %s inside the closed list only', (_, service, expected) => {
    const report = parsed('iPhone12,5');
    report.watchdog = { dorer_family: 'USERSPACE_WATCHDOG', watchdog_service: service };
    const effective = buildEffectiveAnalysis(report, resolveDeviceModel(report));
    if (expected) expect(effective.watchdog).toMatchObject(expected);
    else expect(effective.watchdog).toEqual(report.watchdog);
  });

  it.each([
    ['thermalmonitord', 'thermalmonitord', WATCHDOG_RECOVERY_MARKER],
    ['therrnalmonitord', 'thermalmonitord', `${WATCHDOG_RECOVERY_MARKER}+CLOSED_LIST`],
  ])('recovers a watchdog family from text naming %s', (read, service, marker) => {
    const report = textReply(`userspace watchdog timeout: no successful checkins from ${read} in 180 seconds`, {
      device_info: { model_identifier: 'iPhone12,5', conflicts: [] },
      recognition: { primary_family: 'USERSPACE_WATCHDOG', matches: [] },
      watchdog: { dorer_family: null, watchdog_service: null, missing_sensors: ['Prs0'] },
    });
    expect(buildEffectiveAnalysis(report, resolveDeviceModel(report)).watchdog).toMatchObject({
      dorer_family: 'USERSPACE_WATCHDOG',
      watchdog_service: service,
      watchdog_service_raw: read,
      missing_sensors: ['Prs0'],
      watchdog_service_repair: marker,
    });
  });

  it('recovers nothing after the debug tail or under another family', () => {
    const base = {
      device_info: { model_identifier: 'iPhone12,5', conflicts: [] },
      watchdog: { dorer_family: null, watchdog_service: null },
    };
    const late = textReply('x Debugger message: no successful checkins from logd', {
      ...base,
      recognition: { primary_family: 'USERSPACE_WATCHDOG' },
    });
    const other = textReply('no successful checkins from logd', { ...base, recognition: { primary_family: 'SMC' } });
    for (const report of [late, other]) {
      expect(buildEffectiveAnalysis(report, resolveDeviceModel(report)).watchdog).toEqual(base.watchdog);
    }
  });
});
