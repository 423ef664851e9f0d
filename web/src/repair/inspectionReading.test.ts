import { describe, expect, it } from 'vitest';
import type { Headline } from './inspectionHeadline';
import {
  alertChip,
  boardOf,
  buildRepairGuide,
  candidateNameOf,
  cardBadge,
  commercialNameOf,
  dorerChangeLine,
  drawnSections,
  FULL_REPORT_REQUEST,
  groupCardsByPart,
  missingDataLines,
  modelLineStyle,
  modelStatusCode,
  modelStatusText,
  rawLineOf,
  reportTimeOf,
  withRestoreSafety,
  type InspectionGroup,
} from './inspectionReading';
import { asOcrReply, textReply } from '../knowledge/fixtures/replies';
import { buildEffectiveAnalysis, resolveDeviceModel } from '../knowledge/models';
import type { ComponentCard } from './technicianPlan';
import { technicianDeviceLine } from './technicianView';

const card = (label: string, extra: Partial<ComponentCard> = {}): ComponentCard => ({
  label,
  memberLabels: [label],
  steps: [],
  reasons: [],
  order: 0,
  inspectionOnly: false,
  refs: [],
  lin: [],
  resolved: false,
  scopeRank: 0,
  evidenceRank: 1,
  bench: [],
  english: null,
  ...extra,
});

const headline = (extra: Partial<Headline> = {}): Headline => ({
  state: 'SPECIFIC',
  kicker: 'PHÁT HIỆN LỖI SMC',
  title: 'LỖI GIAO TIẾP CẢM BIẾN',
  value: '0x20',
  valueNote: null,
  facts: ['S.sensor array · chỉ số 3 (tính từ 0) = 0x20'],
  summary: 'Tóm tắt.',
  highlight: ['0x20'],
  family: null,
  ...extra,
});

describe('grouping the plan cards by part', () => {
  it('merges the pressure sensor into the charging flex on models that carry it there', () => {
    const cards = [
      card('Cụm cáp chân sạc', { reasons: ['a'], scopeRank: 2, evidenceRank: 3, inspectionOnly: true }),
      card('Cảm biến áp suất trên cáp sạc', { reasons: ['a', 'b'], scopeRank: 0, evidenceRank: 2, inspectionOnly: false, bench: [{ why: 'w' }] }),
    ];
    const [group, ...rest] = groupCardsByPart(cards, 'iPhone12,1');
    expect(rest).toEqual([]);
    expect(group).toMatchObject({
      group: 'charging_port_flex',
      label: 'Cụm cáp chân sạc',
      part: 'charging_port_flex',
      members: ['Cụm cáp chân sạc', 'Cảm biến áp suất trên cáp sạc'],
      reasons: ['a', 'b'],
      scopeRank: 0,
      evidenceRank: 2,
      inspectionOnly: false,
      bench: [{ why: 'w' }],
    });
    // On a later model the pressure sensor stands alone... but still "on the charging flex" by its wording.
    expect(groupCardsByPart([card('Cảm biến áp suất')], 'iPhone15,2').map((g) => g.part)).toEqual([null]);
  });

  it('names a merged part group after the part when no member is so named', () => {
    const groups = groupCardsByPart([card('Cáp nút nguồn / âm lượng'), card('Cáp nút nguồn (flex)')], 'iPhone14,5');
    expect(groups.map((g) => [g.label, g.members.length])).toEqual([['Cáp nút nguồn', 2]]);
  });

  it.each([
    [['Pin', 'Socket pin'], [['Pin', ['Pin', 'Socket pin']]]],
    [['Màn hình', 'Cụm cáp chân sạc', 'Connector màn hình'], [['Màn hình', ['Màn hình', 'Connector màn hình']], ['Cụm cáp chân sạc', ['Cụm cáp chân sạc']]]],
    [['Cụm cảm biến trước', 'Đầu nối cảm biến'], [['Cụm cảm biến trước', ['Cụm cảm biến trước', 'Đầu nối cảm biến']]]],
    [['Socket pin', 'Màn hình'], [['Socket pin', ['Socket pin']], ['Màn hình', ['Màn hình']]]],
    [['Connector X', 'Loa trong'], [['Loa trong', ['Loa trong', 'Connector X']]]],
    [['Socket A', 'Socket B'], [['Socket A', ['Socket A']], ['Socket B', ['Socket B']]]],
  ])('folds connector cards into the part they join: %j', (labels, expected) => {
    expect(groupCardsByPart(labels.map((l) => card(l)), 'iPhone14,5').map((g) => [g.label, g.members])).toEqual(expected);
  });
});

describe('what the card reads of the record', () => {
  it.each([
    [{ device_info: { model_board_code: 'D17AP' }, dorer_string: 'target/d73/x' }, 'D17AP'],
    [{ dorer_string: 'a TARGET\\\\d73v\\b' }, 'd73v'],
    [{ dorer_string: 'target/n104/ AppleSMCFirmware_D73-1.2.3.d73 ', device_info: { model_identifier: 'iPhone15,2' } }, 'd73'],
    [{ dorer_string: 'AppleSMCFirmware_D73-1.2.3.d73 ', device_info: { model_identifier: 'iPhone14,5' } }, null],
    [{ dorer_string: 'AppleSMCFirmware_D73-1.2.3.d73x1', device_info: { model_identifier: 'iPhone15,2' } }, null],
  ])('board of %j', (report, board) => expect(boardOf(report)).toBe(board));

  it.each([
    ['2026-01-02 10:11:12.45 +0700', Date.UTC(2026, 0, 2, 3, 11, 12)],
    ['2026-01-02T10:11:12 -0530', Date.UTC(2026, 0, 2, 15, 41, 12)],
    ['  2026-01-02 10:11:12+01 ', Date.UTC(2026, 0, 2, 9, 11, 12)],
    ['2026-01-02 10:11:12', null],
    ['2026-1-02 10:11:12 +0700', null],
  ])('report time %s', (timestamp, at) => expect(reportTimeOf({ timestamp })).toBe(at));

  it('reads the report time from the observation when the reply has none', () => {
    expect(reportTimeOf({ ocr_observation: { parsed: { timestamp: '2026-01-02 10:11:12 +0000' } } })).toBe(Date.UTC(2026, 0, 2, 10, 11, 12));
  });

  it.each([
    [{ model_source: 'BOARD_CODE', model_identifier: 'iPhone15,2' }, null, 'Đã nhận diện model từ board', 'ok'],
    [{ model_source: 'TECHNICIAN_SUPPLIED', model_identifier: 'iPhone15,2' }, null, 'Model do kỹ thuật viên chọn', 'ok'],
    [{ model_source: 'OCR_CANDIDATE', model_identifier: null }, 'CANDIDATE', 'Model đọc từ ảnh 1 lần — cần xác nhận', 'warn'],
    [{ model_source: 'TEXT_CANDIDATE', model_identifier: null }, 'CANDIDATE', 'Model đọc từ văn bản 1 lần — cần xác nhận', 'warn'],
    [{ model_source: 'PARSED', model_identifier: 'iPhone15,2', model_reconciliation: { status: 'OCR_RECONCILED_CORROBORATED_TWO_READINGS' } }, null, 'Model khôi phục từ lần đọc khác của cùng ảnh (chưa kiểm chứng)', 'info'],
    [{ model_source: 'PARSED', model_identifier: 'iPhone15,2' }, null, 'Model đọc từ log', 'ok'],
    [{}, 'UNKNOWN', 'Chưa xác định model', 'warn'],
  ])('model sentence of %j', (info, code, text, style) => {
    const report = { device_info: info };
    expect([modelStatusCode(report), modelStatusText(report), modelLineStyle(report, modelStatusText(report))]).toEqual([code, text, style]);
  });
});

// A phone screenshot whose only reading of the model is "iPhonel2,8" on its product line.
const screenshotCandidate = asOcrReply(
  textReply('panic(cpu 0 caller 0x1): userspace watchdog timeout: no successful checkins from backboardd in 120 seconds', {
    device_info: { model_identifier: null, commercial_model_name: null, conflicts: [] },
  }),
  { device_info: { model_candidate: { status: 'OCR_RECONCILED_SINGLE_READING', value: 'iPhone12,8', evidence: { raw_value: 'iPhonel2,8' } } } },
);

describe('a model read once from a photo', () => {
  it.each([
    ['until it is confirmed, a candidate only', null, [null, 'iPhone SE (2020)', 'Chưa xác định model · Tiến trình hệ thống không phản hồi (watchdog)', 'Model đọc từ ảnh 1 lần — cần xác nhận']],
    ['once chosen, the model everywhere', 'iPhone12,8', ['iPhone SE (2020)', null, 'iPhone SE (2020) · Tiến trình hệ thống không phản hồi (watchdog)', 'Model do kỹ thuật viên chọn']],
  ])('%s', (_, choice, expected) => {
    const effective = buildEffectiveAnalysis(screenshotCandidate, resolveDeviceModel(screenshotCandidate, choice));
    expect([commercialNameOf(effective), candidateNameOf(effective), technicianDeviceLine(effective, 'USERSPACE_WATCHDOG', 'vi'), modelStatusText(effective)]).toEqual(expected);
  });
});

describe('small texts of the card', () => {
  it.each([
    ['Khôi phục iOS nếu vẫn lỗi', 'Khôi phục iOS nếu vẫn lỗi (chỉ sau khi sao lưu dữ liệu và chủ máy đồng ý)'],
    ['Cân nhắc cập nhật/khôi phục', 'Cân nhắc cập nhật/khôi phục (chỉ sau khi sao lưu dữ liệu và chủ máy đồng ý)'],
    ['Đưa máy vào DFU', 'Đưa máy vào DFU (chỉ sau khi sao lưu dữ liệu và chủ máy đồng ý)'],
    ['Restore sau khi sao lưu', 'Restore sau khi sao lưu'],
    ['restored flex', 'restored flex'],
    ['Kiểm tra cáp', 'Kiểm tra cáp'],
  ])('restore safety: %s', (text, shown) => expect(withRestoreSafety(text)).toBe(shown));

  it.each([
    ['PHÁT HIỆN LỖI SMC', 'SMC'],
    ['PHÁT HIỆN LỖI · WATCHDOG', 'WATCHDOG'],
    ['PHÁT HIỆN LỖI · THERMALMONITORD', '!'],
    ['FAULT · AOP2', 'AOP2'],
    ['PHÁT HIỆN LỖI I2C  ', 'I2C'],
    ['CHƯA ĐỌC ĐƯỢC DORER', 'DORER'],
    ['LỖI X', '!'],
    ['lỗi', '!'],
  ])('alert chip of %s', (kicker, chip) => expect(alertChip(kicker)).toBe(chip));

  it('finds the raw line by the first token that a line holds, cut to 240 characters', () => {
    const text = `panic(cpu 0): first\\nsecond line with MIC1 in it ${'x'.repeat(300)}\nthird 0x20`;
    expect(rawLineOf(text, ['0x20', 'mic1'])).toEqual({ line: `second line with MIC1 in it ${'x'.repeat(300)}`.slice(0, 240), token: 'mic1' });
    expect(rawLineOf(text, ['nothing'])).toBeNull();
  });

  it.each([
    [{ status: 'SAME_SIGNATURE' }, 'Dorer mới của máy này GIỐNG panic trước (LỖI GIAO TIẾP CẢM BIẾN · 0x20): lỗi vẫn còn, tiếp tục từ bước chưa thử.'],
    [{ status: 'CHANGED', previous: { title: 'LỖI I2C' } }, 'Dorer của máy này đã THAY ĐỔI: trước LỖI I2C → nay LỖI GIAO TIẾP CẢM BIẾN · 0x20. Hướng kiểm tra cập nhật theo panic mới; panic đổi chưa chứng minh linh kiện trước đã sửa xong.'],
    [{ status: 'CHANGED' }, null],
    [{ status: 'DUPLICATE_LOG' }, 'Log này trùng với một panic đã nhập trong phiên — không dùng để đánh giá kết quả sửa chữa.'],
    [{ status: 'OLDER_LOG' }, 'Log này cũ hơn panic mới nhất của phiên — chỉ lưu làm lịch sử, không chứng minh lỗi mới hay đã sửa xong.'],
    [{ status: 'FIRST' }, null],
  ])('panic-change line %j', (result, line) => expect(dorerChangeLine({ session: null, ...result } as never, headline())).toBe(line));

  it('labels list cards by their place, their state and their rank', () => {
    const [a, b, c] = groupCardsByPart([card('Pin'), card('Màn hình', { scopeRank: 2 }), card('Loa trong', { evidenceRank: 2 })], null) as InspectionGroup[];
    const cards = [a, b, c];
    expect(cardBadge(a, 0, a, 'ACTIVE', null, false, cards).kicker).toBe('01 — ƯU TIÊN KIỂM TRA');
    expect(cardBadge(a, 0, a, 'IMPROVED', null, true, cards).kicker).toBe('01 — ĐANG THEO DÕI');
    expect(cardBadge(b, 1, b, 'ACTIVE', null, true, cards).kicker).toBe('02 — ĐANG KIỂM TRA · hướng tham khảo');
    expect(cardBadge(b, 1, a, 'PENDING', 'vẫn lỗi', true, cards).kicker).toBe('02 — ĐÃ THỬ · hướng tham khảo');
    expect(cardBadge(c, 2, a, 'PENDING', null, true, cards).kicker).toBe('03 — LINH KIỆN LIÊN QUAN · dữ liệu kỹ thuật');
    expect(cardBadge(b, 0, b, 'ACTIVE', null, false, [b]).status).toBe('KIỂM TRA CHỨC NĂNG TRƯỚC');
  });
});

describe('the step-by-step guide', () => {
  const plan = (extra = {}) => ({ steps: [], next: null, groupGuidance: [], ...extra });

  it('buckets steps into functional, connector and swap, splitting a functional head from its connector tail', () => {
    const active = groupCardsByPart(
      [
        card('Cụm cáp chân sạc', {
          steps: [
            'Thử sạc bằng củ sạc tốt, sau đó tháo máy kiểm tra socket',
            'Ghi lại khi thử loa. Sau đó ngắt pin và quan sát kết nối',
            'Kiểm tra socket cáp sạc bị lỏng',
            'Thay cáp sạc biết tốt tương thích',
            'Khôi phục DFU nếu vẫn lỗi',
            'Reball chip sạc',
            'Lưu Dorer mới sau khi thay',
          ],
          reasons: ['0x20 trong S.sensor array'],
        }),
      ],
      'iPhone12,1',
    );
    const guide = buildRepairGuide({ headline: headline(), cards: active, active: active[0], plan: plan({ next: 'Chuyển kỹ thuật viên, cân nhắc restore' }), model: 'iPhone12,1', dorerText: 'SMC PANIC' })!;
    const section = (title: string) => guide.sections.find((s) => s.title.startsWith(title))?.lines ?? [];
    expect(section('4.')).toEqual(['Thử sạc bằng củ sạc tốt']);
    // The probe's family check opens the battery, so it goes with the connector steps.
    expect(section('5.')).toEqual(['Kiểm tra socket cáp sạc bị lỏng', 'Sau đó tháo máy kiểm tra socket', 'Sau đó ngắt pin và quan sát kết nối', expect.stringMatching(/^Tắt máy, ngắt pin/)]);
    expect(section('6.')).toEqual(['Thay cáp sạc biết tốt tương thích']);
    expect(section('2.')).toEqual(['0x20 trong S.sensor array', 'S.sensor array · chỉ số 3 (tính từ 0) = 0x20']);
    expect(section('3.')).toEqual(['Ưu tiên: Cụm cáp chân sạc']);
    expect(section('7.')).toContain('Chuyển kỹ thuật viên, cân nhắc restore (chỉ sau khi sao lưu dữ liệu và chủ máy đồng ý)');
    expect(section('8.')[0]).toBe('Lưu Dorer mới sau khi thay');
    const all = guide.sections.flatMap((s) => s.lines).join('\n');
    expect(all).not.toMatch(/DFU|Reball/);
    expect(guide.depth).toBe(3);
  });

  it('builds the group guide without cards, with the planner probe as a functional step', () => {
    const groups = [
      { signature: null, targets: ['Cụm sạc không dây', 'Cáp kính lưng'], conflict: true, bench: { observe: 'Thử sạc không dây', next: 'Khôi phục iOS' }, question: null, hold: false, part_key: '', merged_ids: [] },
      { signature: null, targets: ['Pin'], conflict: false, bench: null, question: null, hold: false, part_key: '', merged_ids: [] },
    ];
    const guide = buildRepairGuide({ headline: headline({ state: 'GROUP' }), cards: [], active: null, plan: plan({ groupGuidance: groups }), model: 'iPhone14,5', dorerText: 'SMC PANIC - ASSERT' })!;
    const section = (title: string) => guide.sections.find((s) => s.title.startsWith(title))?.lines ?? [];
    expect(section('3.')).toEqual(['Cụm sạc không dây · Cáp kính lưng', 'Pin']);
    expect(section('4.')[0]).toMatch(/./);
    expect(section('4.')).toContain('Thử sạc không dây');
    expect(section('5.')).toEqual([expect.stringMatching(/^Tắt máy, ngắt pin/), 'Cáp kính lưng']);
    // No swap step here: the sections shown are numbered without a gap.
    expect(guide.sections.map((s) => s.title)).toEqual([
      '1. Dorer báo lỗi gì', '2. Dữ kiện dẫn đến kết luận', '3. Kiểm tra trước', '4. Kiểm tra chức năng (chưa tháo máy)',
      '5. Socket, connector và kết nối', '6. Nếu vẫn restart', '7. Xác nhận đã xử lý',
    ]);
    expect(section('6.').slice(0, 3)).toEqual([
      'Có nhiều hướng, kiểm tra lần lượt: Cụm sạc không dây · Cáp kính lưng',
      'Hướng nhóm: Pin',
      'Khôi phục iOS (chỉ sau khi sao lưu dữ liệu và chủ máy đồng ý)',
    ]);
    expect(buildRepairGuide({ headline: headline(), cards: [], active: null, plan: plan(), model: null, dorerText: '' })).toBeNull();
  });
});

describe('what the folding sections and the missing-data list hold', () => {
  const group = { signature: null, targets: ['Pin'], conflict: false, bench: null, question: null, hold: false, part_key: '', merged_ids: [] };
  const guideFor = (cards: InspectionGroup[], groups: (typeof group)[]) =>
    buildRepairGuide({ headline: headline(), cards, active: cards[0] ?? null, plan: { steps: [], next: null, groupGuidance: groups }, model: null, dorerText: '' });
  const cards = groupCardsByPart([card('Pin')], null);

  it.each([
    ['no card and no group guidance (a forced reset, a cut watchdog text)', [], [], false, ['detail', 'history']],
    ['group guidance only', [], [group], false, ['guide', 'detail', 'history']],
    ['cards without an active one (not the latest report)', cards, [], false, ['guide', 'detail', 'history']],
    ['cards beside group guidance, none active', cards, [group], false, ['guide', 'detail', 'evidence', 'history']],
    ['an active card', cards, [], true, ['guide', 'detail', 'evidence', 'history']],
  ] as const)('%s', (_name, shown, groups, withActive, drawn) => {
    const list = [...shown];
    const guide = guideFor(list, [...groups]);
    expect(drawnSections({ guide, cards: list, active: withActive ? list[0] : null, groupCount: groups.length })).toEqual(drawn);
  });

  const whole = textReply('panic(cpu 1 caller 0xfffffff0): btn_rst', { format: 'IpsTwoObject', parse_warnings: [] });
  it.each([
    ['a whole report with its model', whole, 'iPhone14,5', ['Triệu chứng: restart khi nào (sạc, khóa màn, phát âm thanh).']],
    ['a whole report without a model', whole, null, ['Model máy (chọn ở ô chọn model).', 'Triệu chứng: restart khi nào (sạc, khóa màn, phát âm thanh).']],
    ['a fragment', { ...whole, partial_input_observation: { kind: 'EXCERPT' } }, 'iPhone14,5', [FULL_REPORT_REQUEST, 'Triệu chứng: restart khi nào (sạc, khóa màn, phát âm thanh).']],
    ['a report read with a warning', { ...whole, parse_warnings: ['cut'] }, 'iPhone14,5', [FULL_REPORT_REQUEST, 'Triệu chứng: restart khi nào (sạc, khóa màn, phát âm thanh).']],
    ['a photo', asOcrReply(whole), 'iPhone14,5', [FULL_REPORT_REQUEST, 'Triệu chứng: restart khi nào (sạc, khóa màn, phát âm thanh).']],
  ] as const)('the missing data of %s', (_name, report, model, lines) => {
    expect(missingDataLines(report as never, model)).toEqual(lines);
  });
});
