import { describe, expect, it } from 'vitest';
import {
  applyConditionalCards,
  componentFamilyOf,
  componentSteps,
  familyFirstCheck,
  functionalTestFor,
  isDataRiskDorer,
  liquidNoteFor,
  matchConditionalCard,
  modelSpecificSteps,
  pendingConditionalQuestion,
  quickFixFamilyOf,
  shortLabel,
  verifySteps,
  type PlannerCard,
  type RepairPlanInput,
} from './quickFixCatalogue';

const card = (label: string, extra: Partial<PlannerCard> = {}): PlannerCard => ({ group: 'G', label, part: null, ...extra });
const ids = (steps: { id: string }[]) => steps.map((s) => s.id);

function input(extra: Partial<RepairPlanInput> = {}): RepairPlanInput {
  return {
    model: 'iPhone13,1',
    dorerText: '',
    cards: [],
    groupGuidance: [],
    watchdog: null,
    tries: [],
    hazard: false,
    hasSession: true,
    context: {},
    conditional: true,
    modelStatus: null,
    modelHint: null,
    modelFromText: false,
    ...extra,
  };
}

describe('componentSteps', () => {
  it('gives an ordinary card an inspection, a known-good swap and a specialist step', () => {
    const steps = componentSteps('iPhone14,5', card('Cụm cáp chân sạc (Lightning) / cảm biến'), '');
    expect(ids(steps.first)).toEqual(['G:inspect', 'G:swap']);
    expect(ids(steps.later)).toEqual(['G:expert']);
    expect(steps.first.map((s) => s.title)).toEqual(['Kiểm tra connector Cụm cáp chân sạc', 'Thử Cụm cáp chân sạc tốt đã kiểm chứng']);
    expect(steps.later[0].title).toBe('Kiểm tra socket và đường tín hiệu Cụm cáp chân sạc');
    expect(steps.first[1].outcomes.map((o) => o.result)).toEqual(['FIXED', 'STILL_FAILING', 'SKIPPED']);
  });

  it('lets a reference card only look, after a functional test when one fits', () => {
    const speaker = componentSteps(null, card('Cáp loa trong', { scopeRank: 2 }), '');
    expect(speaker.first.map((s) => [s.id, s.kind, s.title, s.requires])).toEqual([
      ['G:func', 'functional_check', 'Thử loa (không tháo máy)', undefined],
      ['G:inspect', 'inspect', 'Quan sát Cáp loa trong (hướng tham khảo)', 'G:func'],
    ]);
    expect(speaker.later).toEqual([]);
    const plain = componentSteps(null, card('Cụm XYZ', { evidenceRank: 3 }), '');
    expect(ids(plain.first)).toEqual(['G:inspect']);
  });

  it('sends board-level cards to a specialist', () => {
    for (const c of [card('Mainboard'), card('Đường I2C'), card('IC audio', { inspectionOnly: true }), card('nguồn CPU', { scopeRank: 2 })]) {
      const steps = componentSteps(null, c, '');
      expect(steps.first).toEqual([]);
      expect(steps.later.map((s) => s.title)).toEqual([`Chuyển kỹ thuật viên chuyên sâu: ${c.label}`]);
    }
  });

  it('uses the model rows with their notes and evidence, and keeps Face ID parts', () => {
    const prs = componentSteps('iPhone12,1', card('Cụm cáp chân sạc', { part: 'charging_port_flex' }), 'Missing sensor(s): Prs0');
    expect(prs.first.map((s) => s.title)).toEqual(['Kiểm tra connector Cụm cáp chân sạc', 'Thử Cụm cáp chân sạc tốt đã kiểm chứng']);
    expect(prs.later[0].title).toBe('Kiểm tra socket và dấu ăn mòn quanh connector');
    expect(prs.first[0].evidence).toEqual(['DRI-002', 'DRI-003']);
    expect(prs.first[0].detail).toEqual(['Ổn định với vỏ test thì kiểm tra các linh kiện ngoại vi của vỏ gốc. Prs0 không mặc định là lỗi WiFi.']);
    const front = componentSteps(null, card('Cảm biến tiệm cận'), '');
    expect(front.first[0].detail).toEqual(['Giữ cụm Face ID/linh kiện ghép đôi nguyên bản; kiểm tra Face ID, True Tone sau khi thử.']);
  });
});

describe('modelSpecificSteps', () => {
  it.each([
    ['iPhone12,1', card('Cáp nút nguồn', { part: 'power_button_flex' }), '', ['DRI-001']],
    ['iPhone12,1', card('Cáp sạc', { part: 'charging_port_flex' }), 'sensor Prs0 missing', ['DRI-002', 'DRI-003']],
    ['iPhone12,1', card('Cáp sạc', { part: 'charging_port_flex' }), 'sensor Prs01 missing', undefined],
    ['iPhone12,8', card('Cáp sạc', { part: 'charging_port_flex' }), 'MIC1 gone', ['DRI-005', 'DRI-006']],
    ['iPhone11,2', card('Dock', { part: 'charging_port_flex' }), 'i2c ad5860', ['DRI-009']],
    ['iPhone11,6', card('Dock', { part: 'charging_port_flex' }), 'i2c AD5860', ['DRI-010']],
    ['iPhone13,4', card('Màn hình'), 'display-eeprom', ['DRI-013']],
    ['iPhone13,4', card('Màn hình'), 'display', undefined],
    ['iPhone16,2', card('Pin / đường dữ liệu pin'), '', ['DRI-021']],
    ['iPhone16,2', card('Spin motor'), '', undefined],
  ])('%s %j', (model, c, text, evidence) => {
    expect(modelSpecificSteps(model, c, text).evidence).toEqual(evidence);
  });
});

describe('functionalTestFor', () => {
  it.each([
    ['Cục rung Taptic Engine', 'Thử rung (không tháo máy)'],
    ['La bàn', 'Thử la bàn (không tháo máy)'],
    ['module Wi-Fi', 'Thử WiFi (không tháo máy)'],
    ['Cụm sạc không dây / cáp kính lưng', 'Thử sạc không dây (không tháo máy)'],
    ['Cáp sạc / mic 2', 'Thử sạc dây và mic dưới (không tháo máy)'],
    ['Micro sau', 'Thử micro (không tháo máy)'],
    ['Cáp loa trong', 'Thử loa (không tháo máy)'],
    ['Face ID', 'Thử cảm biến trước (không tháo máy)'],
    ['Đèn flash', 'Thử nút nguồn và đèn flash (không tháo máy)'],
    ['Pin', 'Xem tình trạng pin (không tháo máy)'],
    ['Màn hình', 'Thử màn hình (không tháo máy)'],
    ['Camera sau', 'Thử camera (không tháo máy)'],
  ])('%s', (text, title) => {
    expect(functionalTestFor(text)?.title).toBe(title);
  });

  it('finds nothing for other texts', () => {
    expect(functionalTestFor('Spinner')).toBe(null);
    expect(functionalTestFor(undefined)).toBe(null);
  });
});

describe('conditional guide cards', () => {
  const dcp = 'DCP PANIC - start_frm_active';
  it('apply only to their model when every pattern matches', () => {
    expect(matchConditionalCard('iPhone13,1', dcp)?.id).toBe('DRI-012');
    expect(matchConditionalCard('iPhone13,1', 'DCP DORER start_frm_active')?.id).toBe('DRI-012');
    expect(matchConditionalCard('iPhone13,1', 'DCP DORER only')).toBe(null);
    expect(matchConditionalCard('iPhone13,2', dcp)).toBe(null);
    const audio = 'AppleCS42L77Audio.cpp:10 _enableHalogen:   4104 Unknown sample rate on DAC';
    expect(matchConditionalCard('iPhone12,5', audio)?.id).toBe('DRI-014');
  });

  it('ask first, and on "yes" add their card or guide the card of their part', () => {
    expect(pendingConditionalQuestion(input({ dorerText: dcp }))).toEqual({
      key: 'dri012.screen_replaced',
      text: 'Màn hình máy này đã được thay trước khi bị restart?',
      card: 'Màn hình (đã thay)',
    });
    expect(pendingConditionalQuestion(input({ dorerText: dcp, conditional: false }))).toBe(null);
    expect(pendingConditionalQuestion(input({ dorerText: dcp, modelStatus: 'UNKNOWN' }))).toBe(null);
    const plain = [card('Cụm cáp sạc')];
    expect(applyConditionalCards(input({ dorerText: dcp, cards: plain }))).toEqual(plain);
    const yes = applyConditionalCards(input({ dorerText: dcp, cards: plain, context: { 'dri012.screen_replaced': 'YES' } }));
    expect(yes.map((c) => c.group)).toEqual(['dri012:display', 'G']);
    expect(componentSteps('iPhone13,1', yes[0], dcp).first.map((s) => [s.title, s.evidence])).toEqual([
      ['Kiểm tra kết nối màn hình đã thay', ['DRI-012']],
      ['Thử màn hình tốt tương thích đúng model', ['DRI-012']],
    ]);
    const audio = 'AppleCS42L77Audio.cpp _enableHalogen:4104 Unknown sample rate on DAC';
    const front = card('Cáp cảm biến trước', { part: 'front_sensor_flex' });
    const guided = applyConditionalCards(input({ model: 'iPhone12,5', dorerText: audio, cards: [front], context: { 'dri014.liquid_or_screen': 'YES' } }));
    expect(guided).toHaveLength(1);
    expect(guided[0]._guide?.id).toBe('DRI-014');
    expect(front._guide).toBeUndefined();
  });

  it('fall back to a question of the group guidance', () => {
    const guidance = [{ targets: ['x'] }, { targets: ['y'], question: { key: 'q.k', text: 'Đã thay dock?', card: 'Dock', rule_id: 'PR-1', evidence_rank: 1 } }];
    const base = input({ model: 'iPhone14,5', groupGuidance: guidance });
    expect(pendingConditionalQuestion(base)).toMatchObject({ key: 'q.k', card: 'Dock' });
    const added = applyConditionalCards({ ...base, context: { 'q.k': 'YES' } });
    expect(added[0]).toEqual({
      group: 'cond:PR-1',
      label: 'Dock',
      part: null,
      members: ['Dock'],
      reasons: ['Kỹ thuật viên xác nhận điều kiện: Đã thay dock?'],
      bench: [],
      scopeRank: 0,
      evidenceRank: 1,
    });
    expect(applyConditionalCards({ ...base, cards: [card('dock')], context: { 'q.k': 'YES' } })).toHaveLength(1);
  });

  it('keep only general cards while the model is not confirmed', () => {
    const cards = [card('A'), card('B', { scopeRank: 2 })];
    expect(applyConditionalCards(input({ cards, modelStatus: 'CANDIDATE' })).map((c) => c.label)).toEqual(['B']);
  });
});

describe('families and texts', () => {
  it.each([
    ['Cụm sạc không dây', 'WIRELESS'],
    ['Màn hình', 'DISPLAY'],
    ['Face ID', 'FRONT'],
    ['Cáp nút nguồn', 'POWER'],
    ['Dock', 'CHARGING'],
    ['Pin', 'BATTERY'],
    ['Spin', 'spin'],
  ])('component family of %s', (label, family) => {
    expect(componentFamilyOf(label)).toBe(family);
  });

  it.each([
    ['SMC PANIC - ASSERT then watchdog', 'SMC'],
    ['SMC DORER - ASSERT', 'SMC'],
    ['aop dorer', 'AOP'],
    ['DCP Dorer', 'DCP'],
    ['DCP PANIC', 'DCP'],
    ['smcbsc', 'SMC'],
    ['AOP  panic', 'AOP'],
    ['AOP PREFETCH abort', 'AOP'],
    ['IOMFB', 'DCP'],
    ['AppleS5L8940XI2C', 'I2C'],
    ['userspace watchdog timeout', 'WATCHDOG'],
    [`${'x'.repeat(2000)}SMC PANIC`, 'OTHER'],
    [null, 'OTHER'],
  ])('quick-fix family of %j', (text, family) => {
    expect(quickFixFamilyOf(text)).toBe(family);
  });

  it.each([
    ['ANS2 timeout', true],
    ['AppleANS3CGv2', true],
    ['sepos crash', true],
    ['NAND error', true],
    ['SKS', true],
    ['ANSWER', false],
    ['nothing', false],
  ])('data risk of %s', (text, risk) => {
    expect(isDataRiskDorer(text)).toBe(risk);
  });

  it('words the family check with the history answer', () => {
    expect(familyFirstCheck('SMC', 'BACK').text).toContain('kiểm tra đầu nối pin, cáp chân sạc, cụm sạc không dây / cáp đèn flash và đầu nối của chúng.');
    expect(familyFirstCheck('DCP', 'LIQUID').text.endsWith(' Kiểm tra dấu nước quanh đầu nối màn.')).toBe(true);
    expect(familyFirstCheck('AOP', 'NONE').detail).toEqual(['Ghi lại tên tác vụ/cảm biến trong Dorer (sau "AOP DORER") nếu có — đó là manh mối khoanh vùng.']);
    expect(familyFirstCheck('OTHER', 'whatever')).toEqual({
      title: 'Kiểm tra đầu nối và dấu nước',
      text: 'Tắt máy, ngắt pin rồi kiểm tra các đầu nối linh kiện ngoại vi chính (pin, cáp chân sạc, nút nguồn, cảm biến phía trước, sạc không dây).',
      detail: [],
    });
  });

  it('lists the functions to check after a fix, by card', () => {
    expect(verifySteps(card('Cáp sạc', { part: 'charging_port_flex' }))[2]).toBe('Kiểm tra chức năng liên quan: sạc dây, mic dưới, rung.');
    expect(verifySteps(card('Pin'))[2]).toBe('Kiểm tra chức năng liên quan: % pin khi sạc, sạc dây.');
    expect(verifySteps(card('X'))[3]).toBe('Nếu máy restart lại: lưu Dorer Log mới và nhập bằng "Dorer mới của máy này".');
  });

  it('shortens labels and notes liquid only where it was reported', () => {
    expect(shortLabel('Cụm cáp chân sạc (Lightning)')).toBe('Cụm cáp chân sạc');
    expect(shortLabel('Cáp (a (b) c) nút / nguồn')).toBe('Cáp nút');
    expect(shortLabel('Mức board (cần kỹ năng chuyên sâu): CPU')).toBe('Mức board: CPU');
    expect(liquidNoteFor('iPhone15,3', 'AOP PANIC - !PULSE PEARL@0x1')).toMatch(/^Nếu máy từng vào nước/);
    expect(liquidNoteFor('iPhone15,2', '!pulse pearl')).toBe(null);
  });
});
