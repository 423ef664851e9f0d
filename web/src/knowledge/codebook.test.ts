import { describe, expect, it } from 'vitest';
import {
  caseCodebookDecodes,
  codebookEvidenceRules,
  codebookGroupFor,
  compositeFromRefs,
  contestedCodebookValues,
  decodedCodebookValues,
  decodeSensorValue,
  isSmcResult,
  misplacedCodebookValues,
  missingSensorHeadline,
  ruleSensorValues,
  sensorArrayValues,
} from './codebook';
import { reply, textReply } from './fixtures/replies';

type Decoded = ReturnType<typeof decodeSensorValue>;
const brief = (d: Decoded) => ({
  status: d.status,
  ruleId: d.ruleId,
  components: d.components.map((c) => [c.id, c.bit, c.level]),
  residualHex: d.residualHex,
  level: d.level,
});

describe('decoding one value', () => {
  it.each([
    ['iPhone14,5', 0x1800, 1, { status: 'EXPLICIT_COMPOSITE', ruleId: 'MCB-G13-0x1800', components: [['CHARGE_LIGHTNING', '0x800', 'DOCUMENTED_CODEBOOK'], ['FRONT', '0x1000', 'DOCUMENTED_CODEBOOK']], level: 'DOCUMENTED_CODEBOOK' }],
    ['iPhone14,5', 0x5800, 1, { status: 'VALIDATED_BITMASK', ruleId: 'MCB-G13-BITMASK', components: [['CHARGE_LIGHTNING', '0x800', 'DOCUMENTED_CODEBOOK'], ['FRONT', '0x1000', 'DOCUMENTED_CODEBOOK'], ['BATTERY', '0x4000', 'DOCUMENTED_CODEBOOK']], level: 'DOCUMENTED_CODEBOOK' }],
    ['iPhone14,5', 0x10800, 1, { status: 'UNKNOWN', ruleId: 'MCB-G13-PARTIAL', components: [['CHARGE_LIGHTNING', '0x800', 'CONDITIONAL_REFERENCE']], residualHex: '0x10000', level: 'CONDITIONAL_REFERENCE' }],
    ['iPhone14,5', 0x400, 1, { status: 'UNKNOWN', ruleId: null, components: [], residualHex: '0x400' }],
    ['iPhone14,4', 0x400, 1, { status: 'EXACT_CODE', ruleId: 'MCB-G13-0x400', components: [['GYRO_BOTTOM', '0x400', 'DOCUMENTED_CODEBOOK']] }],
    ['iPhone14,5', 0x10000, 1, { status: 'REJECTED_CODE', ruleId: 'MCB-G13-0x10000', components: [] }],
    ['iPhone14,7', 0x200000, 1, { status: 'EXACT_CODE', components: [['FRONT', '0x200000', 'DOCUMENTED_CODEBOOK']] }],
    ['iPhone14,8', 0x200000, 1, { status: 'EVIDENCE_CONFLICT', ruleId: 'MCB-G14-0x200000', components: [['FRONT', null, 'CONDITIONAL_REFERENCE'], ['WIRELESS', null, 'CONDITIONAL_REFERENCE']] }],
    ['iPhone14,7', 0x300000, 1, { status: 'CONDITIONAL_BITMASK', ruleId: 'MCB-G14-BITMASK', components: [['CHARGE_LIGHTNING', '0x100000', 'CONDITIONAL_REFERENCE'], ['FRONT', '0x200000', 'CONDITIONAL_REFERENCE']] }],
    ['iPhone15,4', 0xa1, 0, { status: 'EXACT_CODE', ruleId: 'MCB-G15-0xA1', components: [['BATTERY', null, 'DOCUMENTED_CODEBOOK']] }],
    ['iPhone15,4', 0xa1, 1, { status: 'UNKNOWN', components: [] }],
    ['iPhone15,4', 0x180000, 1, { status: 'UNKNOWN', components: [], residualHex: '0x180000' }],
    ['iPhone17,1', 0x400000, 1, { status: 'EXACT_CODE', components: [['WIRELESS', null, 'CONDITIONAL_REFERENCE']] }],
    ['iPhone17,2', 0x400000, 1, { status: 'EVIDENCE_CONFLICT' }],
    ['iPhone18,3', 1, 1, { status: 'NO_TABLE_FOR_MODEL' }],
    ['iPhone12,1', 1, 1, { status: 'NO_TABLE_FOR_MODEL' }],
  ])('%s %i at word %i', (model, value, word, expected) => {
    expect(brief(decodeSensorValue(model, value, word))).toMatchObject(expected);
  });

  it.each([
    ['iPhone15,4', 0xa1, 1, '0xA1 xuất hiện ở word 1, khác vị trí đã ghi nhận trong bảng mã; không gán linh kiện.'],
    ['iPhone15,4', 0x180000, 1, 'Chưa có ánh xạ đã xác minh cho 0x180000 (1572864) trên iPhone 15 / 15 Plus.'],
    ['iPhone18,3', 1, undefined, 'Chưa có bảng mã đã xác minh cho model này; không áp bảng của model khác.'],
    ['iPhone12,1', 1, undefined, 'Chưa có bảng mã cho model này.'],
    ['iPhone14,5', 0x40000, undefined, 'Mã này không có trong bảng của model (một bảng cũ ghi nhầm); không quy đổi sang mã gần giống.'],
    ['iPhone14,5', 0x10800, 1, 'Có bit chưa biết (0x10000); không suy linh kiện cho phần còn lại.'],
  ])('notes %s %i at word %j', (model, value, word, note) => {
    expect(decodeSensorValue(model, value, word).note).toBe(note);
  });

  it('works on the whole 64-bit word: bit 31 and above stay in the residual', () => {
    const high = decodeSensorValue('iPhone14,5', 2n ** 63n + 0x80000000n + 0x800n, 1);
    expect(high).toMatchObject({ status: 'UNKNOWN', residualHex: '0x8000000080000000', hex: '0x8000000080000800', decimal: '9223372039002261504' });
    const safe = decodeSensorValue('iPhone14,5', 0x80000000 + 0x1000, 1);
    expect(safe).toMatchObject({ status: 'UNKNOWN', residualHex: '0x80000000', value: 0x80001000 });
    expect(decodeSensorValue('iPhone14,5', 2n ** 64n - 1n).decimal).toBe('18446744073709551615');
  });

  it('finds the group of a model', () => {
    expect(codebookGroupFor('iPhone15,3')?.id).toBe('G14P');
    expect(codebookGroupFor('')).toBeNull();
    expect(codebookGroupFor('iPhone1,1')).toBeNull();
  });

  it('titles a single missing sensor', () => {
    expect(missingSensorHeadline('PRS0')?.headline).toBe('MẤT GIAO TIẾP CẢM BIẾN ÁP SUẤT');
    expect(missingSensorHeadline('mic2')?.headline).toBe('MẤT GIAO TIẾP MICRO');
    expect(missingSensorHeadline('TG1B')?.headline).toBe('MẤT DỮ LIỆU NHIỆT ĐỘ PIN');
    expect(missingSensorHeadline('TG0V')?.headline).toBe('MẤT DỮ LIỆU PIN');
    expect(missingSensorHeadline('TTSA')).toBeNull();
  });
});

function smcReply(model: string | null, arrays: unknown[][], extra: Record<string, unknown> = {}) {
  return textReply('SMC PANIC', {
    device_info: { model_identifier: model, conflicts: [] },
    recognition: {
      primary_family: 'SMC',
      smc_observation: {
        arrays: arrays.map((values) => ({ kind: 'S', label_status: 'EXACT_RANGE_SYNTAX', range_start_literal: '0', values })),
      },
    },
    ...extra,
  });
}

describe('the codebook over a reply', () => {
  it('takes each value once per word and marks reconciled readings', () => {
    const r = smcReply('iPhone14,5', [
      [{ element_index: 0, value: 0 }, { element_index: 1, value: 0x1800 }],
      [{ element_index: 1, value: 0x1800 }, { element_index: 1, value: null, ocr_reconciliation: { value: 0x800 } }],
    ]);
    expect(sensorArrayValues(r)).toEqual([
      { index: 1, value: 0x1800, reconciled: false },
      { index: 1, value: 0x800, reconciled: true },
    ]);
    const decodes = caseCodebookDecodes(r);
    expect(decodes.map((d) => [d.status, d.wordIndex, d.reconciled])).toEqual([['EXPLICIT_COMPOSITE', 1, false], ['EXACT_CODE', 1, true]]);
    expect(decodes[1].note).toBe('Giá trị đọc qua chuẩn hóa OCR (chưa xác minh phần cứng). ');
  });

  it.each([
    ['without a model', smcReply(null, [[{ value: 0x1800 }]])],
    ['with a device conflict', smcReply('iPhone14,5', [[{ value: 0x1800 }]], { device_info: { model_identifier: 'iPhone14,5', conflicts: [{ field: 'x' }] } })],
    ['of another family', textReply('AOP PANIC', { device_info: { model_identifier: 'iPhone14,5', conflicts: [] }, recognition: { primary_family: 'AOP', smc_observation: { arrays: [{ kind: 'S', label_status: 'EXACT_RANGE_SYNTAX', range_start_literal: '0', values: [{ value: 0x1800 }] }] } } })],
  ])('yields nothing %s', (_, r) => {
    expect(caseCodebookDecodes(r)).toEqual([]);
    expect(codebookEvidenceRules(r)).toEqual([]);
    expect(decodedCodebookValues(r).size + contestedCodebookValues(r).size + misplacedCodebookValues(r).size).toBe(0);
  });

  it.each([
    ['an SMC family', { primary_family: 'SMC' }, 'x', true],
    ['the first match family', { matches: [{ family: 'SMC' }] }, 'x', true],
    ['the report wording', {}, 'smc  panic', true],
    ['the system wording', {}, 'SMC DORER', true],
    ['a BSC failure', {}, 'SMCBSC', true],
    ['nothing', { primary_family: 'AOP' }, 'x', false],
  ])('tells an SMC result by %s', (_, recognition, text, expected) => {
    expect(isSmcResult(textReply(text, { recognition }))).toBe(expected);
  });

  it('turns a combination into one rule per component, with its checks', () => {
    const rules = codebookEvidenceRules(smcReply('iPhone14,5', [[{ element_index: 1, value: 0x1800 }]]));
    expect(rules.map((r) => [r.id, r.targets, r.status, r.evidence_rank, r.component_order, r.multi_component])).toEqual([
      ['MCB-G13-0x1800:CHARGE_LIGHTNING', ['Cụm cáp chân sạc (Lightning)'], 'DOCUMENTED_CODEBOOK', 1, 0, true],
      ['MCB-G13-0x1800:FRONT', ['Cụm cảm biến tiệm cận / cáp cảm biến trước'], 'DOCUMENTED_CODEBOOK', 1, 1, true],
    ]);
    expect(rules[0].evidence).toEqual([
      { raw: 'S.sensor array 0x1800 (6144) = 0x800 Cụm cáp chân sạc (Lightning) + 0x1000 Cụm cảm biến tiệm cận / cáp cảm biến trước', value: 6144, source: 'MASTER_CODEBOOK' },
    ]);
    expect(rules[0].mcb_steps).toEqual([
      'Quan sát socket và cáp chân sạc: lỏng, cong chân, rách cáp, dấu nước/oxy hóa.',
      'Thử cụm cáp chân sạc biết tốt đúng model, cắm đầy đủ trước khi khởi động.',
      'Mã tổ hợp: kiểm tra cả các cụm còn lại của mã này; không khẳng định tất cả đều hỏng.',
      'Sau mỗi thao tác, khởi động lại và kiểm tra Dorer mới: mã còn xuất hiện hay đã đổi.',
    ]);
    expect((rules[0].codebook as Record<string, unknown>).components).toBeUndefined();
  });

  it('turns a conflict into one group rule with a warning', () => {
    const rules = codebookEvidenceRules(reply('smc-d73'));
    expect(rules).toHaveLength(1);
    expect(rules[0]).toMatchObject({
      id: 'MCB-G14P-0x140000',
      status: 'EVIDENCE_CONFLICT',
      group_level: true,
      conflict: true,
      evidence_rank: 2,
      group_targets: ['Cụm cáp chân sạc (Lightning)', 'Cáp nút nguồn', 'Cụm cuộn sạc không dây (kính lưng)'],
      evidence: [{ raw: 'S.sensor array 0x140000 (1310720)', value: 1310720, source: 'MASTER_CODEBOOK' }],
      bench: { warning: 'Các nguồn ánh xạ 0x140000 khác nhau: Cụm cuộn sạc không dây (kính lưng) / Cụm cáp chân sạc (Lightning) + Cáp nút nguồn. Kiểm tra lần lượt, chưa chọn một linh kiện.' },
    });
    expect([...contestedCodebookValues(reply('smc-d73'))]).toEqual([1310720]);
  });

  it('sorts values into decoded, contested and misplaced', () => {
    const r = smcReply('iPhone15,4', [
      [{ element_index: 0, value: 0 }, { element_index: 1, value: 0x80000 }],
      [{ element_index: 0, value: 0 }, { element_index: 1, value: 0xa1 }],
    ]);
    expect([...decodedCodebookValues(r)]).toEqual([0x80000]);
    expect([...misplacedCodebookValues(r)]).toEqual([0xa1]);
    expect([...contestedCodebookValues(smcReply('iPhone14,5', [[{ element_index: 1, value: 0x10000 }]]))]).toEqual([0x10000]);
  });

  it('collects the values a dataset rule refers to', () => {
    expect(
      ruleSensorValues({
        evidence: [{ value: 7 }, { value: 2 ** 60 }, { value: '8' }],
        match: { kind: 'LEGACY_CODE', family: 'SMC', code: '0x400000' },
        dorer_claim: { sensor_mask: { integer: 9 } },
        original_record: { dorer_claim: { sensor_mask: { integer: 10 } } },
      }),
    ).toEqual([7, 4194304, 9, 10]);
    expect(ruleSensorValues({ match: { kind: 'SMC_S_MASK', trigger: '0x20' } })).toEqual([32]);
    expect(ruleSensorValues({ match: { kind: 'OWNER_TOKENS', mask: 5 } })).toEqual([5]);
    expect(ruleSensorValues({ match: { kind: 'SMC_S_VALUE', value: 1, values: [2, 3] } })).toEqual([1, 2, 3]);
    expect(ruleSensorValues({ match: { kind: 'LEGACY_CODE', family: 'AOP', code: '0x1' } })).toEqual([]);
  });

  it('finds the combination behind a plan card', () => {
    const cards = [{ refs: ['MCB-G13-BITMASK:FRONT', 'MCB-G13-0x800:CHARGE_LIGHTNING'] }, { refs: ['MCB-G13-0x1800:FRONT'] }];
    expect(compositeFromRefs(cards, 'iPhone14,5')).toMatchObject({ status: 'EXPLICIT_COMPOSITE', hex: '0x1800' });
    expect(compositeFromRefs(cards, null)).toBeNull();
    expect(compositeFromRefs([{ refs: ['MCB-G14-0x200000:FRONT'] }], 'iPhone14,8')).toBeNull();
  });
});
