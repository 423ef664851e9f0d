import { describe, expect, it } from 'vitest';
import { reply, textReply } from '../knowledge/fixtures/replies';
import { matchDorerLocally } from '../knowledge/localMatching';
import { familyText } from '../knowledge/familyNames';
import en from '../locales/en.json';
import { familyTitle, InspectionHeadline, type HeadlinePlan } from './inspectionHeadline';
import { buildTechnicianPlan } from './technicianPlan';

const MODEL = { device_info: { model_identifier: 'iPhone14,5', conflicts: [] } };
const NO_PLAN: HeadlinePlan = { family: 'UNKNOWN', cards: [], groupGuidance: [], next: null };
const sArray = (values: number[]) => ({
  smc_observation: {
    arrays: [{ kind: 'S', label_status: 'EXACT_RANGE_SYNTAX', range_start_literal: '0', values: values.map((value, k) => ({ element_index: k, value })) }],
  },
});

function headline(text: string, extra: Record<string, unknown> = {}, plan: HeadlinePlan = NO_PLAN) {
  return InspectionHeadline(textReply(text, { ...MODEL, ...extra }), plan);
}

describe('InspectionHeadline', () => {
  it('says nothing was read for a blank panic text, whatever the plan holds', () => {
    const result = InspectionHeadline(textReply(' \n\t', { repair_ocr_images: [{ id: 'a' }] }), { cards: [{ label: 'Pin' }] });
    expect(result).toEqual({
      state: 'NONE',
      kicker: 'CHƯA ĐỌC ĐƯỢC DORER',
      title: 'CHƯA TÌM THẤY DORER HỢP LỆ',
      value: null,
      valueNote: null,
      facts: [],
      summary: 'Nhập lại ảnh rõ hơn, file .ips gốc hoặc dán toàn bộ Dorer Log.',
      highlight: [],
      family: null,
    });
  });

  it.each([
    ['photos', { repair_ocr_images: [{ id: 'a', raw_text: 'blurred' }] }],
    ['a pasted text', { repair_ocr_images: [] }],
    ['a file', { source_filename: 'report.ips' }],
    ['a reply without input details', {}],
  ])('offers the same ways in after %s without a panic', (_name, extra) => {
    expect(InspectionHeadline(textReply('', extra), NO_PLAN).summary).toBe('Nhập lại ảnh rõ hơn, file .ips gốc hoặc dán toàn bộ Dorer Log.');
  });

  it('takes its state from the plan', () => {
    expect(headline('x', {}, { cards: [{ label: 'Pin' }], groupGuidance: [{}] }).state).toBe('SPECIFIC');
    expect(headline('x', {}, { cards: [], groupGuidance: [{}] }).state).toBe('GROUP');
    expect(headline('x').state).toBe('MISSING_DATA');
  });

  // One row per branch, in the order the branches are tried: [panic text, extra reply
  // fields, kicker, title, value, facts].
  it.each([
    ['thermal, two sensors', 'thermal', { watchdog: { watchdog_service: 'thermalmonitord', missing_sensors: ['TG0B', 'mic1', 'TG0B'] } },
      'PHÁT HIỆN LỖI · THERMALMONITORD', 'NHIỀU CẢM BIẾN MẤT GIAO TIẾP', 'TG0B · mic1', []],
    ['thermal, the pressure sensor', 'x', { watchdog: { watchdog_service: 'thermalmonitord', missing_sensors: ['Prs0'] } },
      'PHÁT HIỆN LỖI · THERMALMONITORD', 'MẤT GIAO TIẾP CẢM BIẾN ÁP SUẤT', 'Prs0', []],
    ['thermal, a sensor of no row', 'x', { watchdog: { watchdog_service: 'thermalmonitord', missing_sensors: ['Zz9q'] } },
      'PHÁT HIỆN LỖI · THERMALMONITORD', 'CẢM BIẾN KHÔNG PHẢN HỒI', 'Zz9q', []],
    ['userspace watchdog', 'userspace watchdog timeout: no successful checkins from backboardd in 120 seconds\nlocationd checkin ok, mediaserverd checkins ok\nMissing sensor: (none)', {},
      'PHÁT HIỆN LỖI · WATCHDOG', 'TIẾN TRÌNH HỆ THỐNG KHÔNG PHẢN HỒI', 'backboardd',
      ['Không check-in trong 120 giây', 'Có dòng Missing sensor nhưng chưa đọc được token', 'Vẫn check-in: locationd, mediaserverd']],
    ['watchdog with a suspect timeout', 'watchdog', { watchdog: { dorer_family: 'USERSPACE_WATCHDOG', watchdog_service: 'SpringBoard', watchdog_timeout_seconds: 86400, missing_sensors: ['mic1'] } },
      'PHÁT HIỆN LỖI · WATCHDOG', 'TIẾN TRÌNH HỆ THỐNG KHÔNG PHẢN HỒI', 'SpringBoard',
      ['Thời lượng đọc được 86400 giây bất thường (có thể là bộ đếm tổng hoặc OCR sai) — cần xác nhận từ log gốc', 'Missing sensor: mic1']],
    ['SMC, zero skipped', 'SMC PANIC - ASSERT SMC BSC failure OUTBOX3  not ready TBOX TAOB TAOB tboa', { recognition: sArray([0, 32, 32]) },
      'PHÁT HIỆN LỖI SMC', 'LỖI GIAO TIẾP CẢM BIẾN', '0x20',
      ['S.sensor array · chỉ số 1 (tính từ 0) = 0x20', 'S.sensor array · chỉ số 2 (tính từ 0) = 0x20', 'SMC BSC failure', 'OUTBOX3  not ready', 'Thẻ: TBOX TAOB']],
    ['SMC before AOP', 'AOP DORER x\nsmc dorer y', {}, 'PHÁT HIỆN LỖI SMC', 'LỖI GIAO TIẾP CẢM BIẾN', null, []],
    ['I2C', 'i2c2 :: _checkInterrupts error interrupt for device ad5860 SCL is stuck low', {},
      'PHÁT HIỆN LỖI I2C', 'GIÁN ĐOẠN GIAO TIẾP I2C', 'ad5860',
      ['Bus: i2c2', 'Số bus I2C khác nhau theo model — chỉ đối chiếu sơ đồ/knowledge đúng model này.', 'SCL is stuck low']],
    // A photo's OCR read the bus as "{2cO": the card says the bus was not read.
    ['I2C, its bus not read', '{2cO::_checkBusStatus Bus is still in a bad state for device display-pmu, status = 0x12', {},
      'PHÁT HIỆN LỖI I2C', 'GIÁN ĐOẠN GIAO TIẾP I2C', 'display-pmu',
      ['Bus: chưa đọc được số bus — đối chiếu ảnh hoặc log gốc', 'Số bus I2C khác nhau theo model — chỉ đối chiếu sơ đồ/knowledge đúng model này.']],
    ['AOP', 'AOP PANIC - UBSAN: shift_out_of_bounds power(3)', {}, 'PHÁT HIỆN LỖI AOP', 'LỖI BỘ XỬ LÝ CẢM BIẾN (AOP)', 'UBSAN: shift_out_of_bounds',
      ['UBSAN shift_out_of_bounds', 'power(3)']],
    ['DCP timing', "DCP PANIC - filterElements: Can't find valid timing element for display", {},
      'PHÁT HIỆN LỖI DCP', 'LỖI CẤU HÌNH TIMING HIỂN THỊ (DCP)', 'filterElements', ["Can't find valid timing element for display"]],
    ['Wi-Fi', 'apcie[0:wlan] completion timeout_x', {}, 'PHÁT HIỆN LỖI PCIe', 'LỖI GIAO TIẾP WIFI (PCIe)', null, ['completion timeout_x']],
    ['storage', 'ANS2 Recoverable Panic', {}, 'PHÁT HIỆN LỖI LƯU TRỮ', 'GIÁN ĐOẠN GIAO TIẾP LƯU TRỮ', null, []],
    ['SEP', 'SEP Panic: foo', {}, 'PHÁT HIỆN LỖI SEP', 'LỖI SECURE ENCLAVE (SEP)', null, []],
    ['kernel', 'Kernel data abort at pc', {}, 'PHÁT HIỆN LỖI KERNEL', 'LỖI TRUY CẬP BỘ NHỚ KERNEL', null, []],
    ['kernel, an undefined instruction is not a memory access', 'panic(cpu 3 caller 0x1): Undefined kernel instruction: pc=0x2', {},
      'PHÁT HIỆN LỖI KERNEL', 'LỆNH KERNEL KHÔNG HỢP LỆ (UNDEFINED INSTRUCTION)', null, []],
    ['launchd exited', 'panic(cpu 0 caller 0x1): initproc exited -- exit reason namespace 2 subcode 0x4', {},
      'PHÁT HIỆN LỖI · INITPROC', 'TIẾN TRÌNH KHỞI ĐỘNG (LAUNCHD) ĐÃ DỪNG', null, []],
    ['sleep/wake', 'Sleep/Wake hang', {}, 'PHÁT HIỆN LỖI', 'TREO KHI NGỦ / ĐÁNH THỨC', null, []],
    ['SoC heat', 'AppleSocHot', {}, 'PHÁT HIỆN LỖI', 'CẢNH BÁO NHIỆT SOC', null, []],
    ['nothing known', 'panic(cpu 0): odd', {}, 'PHÁT HIỆN LỖI', 'DORER CHƯA XÁC ĐỊNH NHÓM', null, []],
  ] as const)('%s', (_name, text, extra, kicker, title, value, facts) => {
    const result = headline(text, extra);
    expect(result).toMatchObject({ kicker, title, value, facts });
  });

  it('names a panic known only by its family, and the device of a bus, in words of the language', () => {
    const unnamed = headline('Debugger message: WDT timeout\nMemory ID: 0x6', {}, { ...NO_PLAN, family: 'WATCHDOG_UNSPECIFIED' });
    expect(unnamed).toMatchObject({ title: 'DORER HẾT THỜI GIAN WATCHDOG, KHÔNG NÊU DỊCH VỤ', family: 'WATCHDOG_UNSPECIFIED' });
    expect(headline('panic(cpu 0): odd').family).toBeNull();
    expect(familyTitle('vi', 'DATA_ABORT')).toBe('DORER LỖI TRUY CẬP BỘ NHỚ KERNEL (DATA ABORT)');
    expect(familyTitle('en', 'WATCHDOG_UNSPECIFIED')).toBe('PANIC WATCHDOG TIMEOUT, SERVICE NOT NAMED');
    expect(familyTitle('en', 'NEW_FAMILY')).toBe('PANIC NEW FAMILY');
    expect(headline('i2c2 :: _checkInterrupts error interrupt for device ad5860').valueNote).toBe('Thiết bị');
  });

  // Every family the dictionaries name, in every served language: the title names the panic
  // once, with the language's own word for it (the word the family names already use).
  describe('familyTitle names the panic once, in the words of the language', () => {
    const families = Object.keys(en)
      .filter((key) => /^family\.[A-Z0-9_]+$/.test(key))
      .map((key) => key.slice('family.'.length));
    const WORD: Record<string, string> = { en: 'PANIC', vi: 'DORER', de: 'DORER', es: 'DORER', ko: 'DORER', 'zh-CN': 'DORER', hi: 'DORER' };
    const cases = Object.keys(WORD).flatMap((lang) => families.map((family) => [lang, family] as const));
    it.each(cases)('%s %s', (lang, family) => {
      const title = familyTitle(lang, family);
      const word = WORD[lang];
      const other = word === 'PANIC' ? 'DORER' : 'PANIC';
      const said = title.match(new RegExp(`(?<![A-Z])${word}(?![A-Z])`, 'g')) ?? [];
      expect(said, title).toHaveLength(1);
      expect(title).not.toMatch(new RegExp(`(?<![A-Z])${other}(?![A-Z])`));
      expect(title).toContain(familyText(lang, family).toLocaleUpperCase(lang));
    });
  });

  it('reads the family words in both wordings of the reports', () => {
    for (const [dorer, panic, title] of [
      ['SMC DORER', 'SMC PANIC', 'LỖI GIAO TIẾP CẢM BIẾN'],
      ['AOP DORER', 'aop panic', 'LỖI BỘ XỬ LÝ CẢM BIẾN (AOP)'],
      ['DCP DORER', 'DCP Panic', 'LỖI BỘ ĐIỀU KHIỂN HIỂN THỊ (DCP)'],
      ['SEP Dorer', 'sep panic', 'LỖI SECURE ENCLAVE (SEP)'],
    ]) {
      expect(headline(dorer).title).toBe(title);
      expect(headline(panic).title).toBe(title);
    }
  });

  it('lets a strong first card or a combination code name the SMC suspect', () => {
    const text = 'SMC PANIC - ASSERT';
    const battery = { label: 'Pin / đường dữ liệu pin', evidenceRank: 1, scopeRank: 0, refs: [] };
    expect(headline(text, {}, { cards: [battery] })).toMatchObject({
      title: 'NGHI MẤT GIAO TIẾP DỮ LIỆU PIN',
      summary:
        'Theo bảng mã của đúng model, giá trị sensor này chỉ về pin, đầu nối pin và đường dữ liệu pin — ưu tiên kiểm tra pin, đầu nối pin và đường dữ liệu pin. Đây là hướng kiểm tra, chưa phải kết luận.',
    });
    expect(headline(text, {}, { cards: [{ ...battery, scopeRank: 2 }] }).title).toBe('LỖI GIAO TIẾP CẢM BIẾN');
    expect(headline(text, {}, { cards: [{ ...battery, evidenceRank: 3 }] }).title).toBe('LỖI GIAO TIẾP CẢM BIẾN');
    const composite = headline(text, {}, { cards: [{ ...battery, refs: ['MCB-G13-0x1800:CHARGE_LIGHTNING'] }] });
    expect(composite.title).toBe('MÃ TỔ HỢP: CỤM CÁP CHÂN SẠC + CỤM CẢM BIẾN TIỆM CẬN');
    expect(composite.summary).toMatch(/^Theo bảng mã của đúng model, 0x1800 = .*Cụm cáp chân sạc \(Lightning\) \+ .*Cụm cảm biến tiệm cận \/ cáp cảm biến trước\. Kiểm tra lần lượt/);
  });

  it('adds the missing-model fact, highlights without blanks, and lists a fact once', () => {
    const result = InspectionHeadline(textReply('i2c 1 check bad state for device  x-y\ni2c 1 check'), NO_PLAN);
    expect(result.facts.at(-1)).toBe('Chưa xác định model — chọn model để có hướng kiểm tra đúng.');
    expect(result.highlight).toEqual(['x-y', 'i2c1']);
    expect(result.facts.filter((f) => f.startsWith('Bus: '))).toEqual(['Bus: i2c1']);
  });

  it('heads the captured replies through the plan', () => {
    const cases = [
      ['smc-d28', 'SPECIFIC', 'NGHI MẤT GIAO TIẾP CỤM SẠC KHÔNG DÂY', '0x400000'],
      ['thermal-12-5', 'SPECIFIC', 'NHIỀU CẢM BIẾN MẤT GIAO TIẾP', 'TG0B · TG0V · Prs0'],
      ['springboard-12-5', 'GROUP', 'TIẾN TRÌNH HỆ THỐNG KHÔNG PHẢN HỒI', 'SpringBoard'],
      ['i2c-11-2', 'SPECIFIC', 'GIÁN ĐOẠN GIAO TIẾP I2C', 'display-pmu'],
      ['kernel-instruction-13-2', 'GROUP', 'LỆNH KERNEL KHÔNG HỢP LỆ (UNDEFINED INSTRUCTION)', null],
      ['data-abort-12-1', 'GROUP', 'LỖI TRUY CẬP BỘ NHỚ KERNEL', null],
      ['initproc-14-5', 'SPECIFIC', 'TIẾN TRÌNH KHỞI ĐỘNG (LAUNCHD) ĐÃ DỪNG', null],
    ] as const;
    for (const [name, state, title, value] of cases) {
      const result = matchDorerLocally(reply(name));
      const plan = buildTechnicianPlan(result.effective, result.matches);
      const alert = InspectionHeadline(result.effective, plan);
      expect(alert, name).toMatchObject({ state, title, value });
      // A card proposed under a headline that gives up on the group would contradict it.
      if (plan.cards.length > 0) expect(alert.title, name).not.toBe('DORER CHƯA XÁC ĐỊNH NHÓM');
      expect(InspectionHeadline(result.effective, plan)).toBe(alert);
      expect(Object.isFrozen(alert.facts)).toBe(true);
    }
  });

  it('stays linear and never throws on hostile input', () => {
    const blanks = ' '.repeat(300_000);
    for (const text of [`i2c0${blanks}x`, `i2c0:${blanks}:${blanks}x`, `K2-Bosch${blanks}`, 'UBSAN:' + blanks, 'x'.repeat(2 * 1024 * 1024)]) {
      expect(() => headline(text)).not.toThrow();
    }
    expect(() => InspectionHeadline(null, null)).not.toThrow();
    expect(() => InspectionHeadline({ dorer_string: 'SMC PANIC', watchdog: 'w', recognition: { smc_observation: { arrays: 'a' } } }, { cards: 'c' })).not.toThrow();
  });
});
