import { describe, expect, it } from 'vitest';
import { reply, textReply } from '../knowledge/fixtures/replies';
import { matchDorerLocally } from '../knowledge/localMatching';
import { CHECK_TRANSLATIONS, PART_NAMES } from './planTables';
import { benchLines, buildTechnicianPlan, cleanSourceText, componentKey, groupPartKey, holdValueOf } from './technicianPlan';

const MODEL = 'iPhone14,5';
const analysis = (extra: Record<string, unknown> = {}) =>
  textReply('SMC PANIC - ASSERT failed', { device_info: { model_identifier: MODEL, conflicts: [] }, ...extra });

function record(id: string, targets: string[], extra: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    id,
    source_kind: 'TEST_SOURCE',
    targets,
    group_targets: [],
    group_level: false,
    conflict: false,
    models: [MODEL],
    scope_rank: 0,
    evidence_rank: 1,
    evidence: [{ raw: `evidence of ${id}`, source: 'TEST' }],
    suggested_checks: [],
    bench: null,
    ...extra,
  };
}

function group(id: string, targets: string[], extra: Record<string, unknown> = {}): Record<string, unknown> {
  return record(id, [], { group_level: true, group_targets: targets, ...extra });
}

const labels = (plan: { cards: { label: string }[] }) => plan.cards.map((c) => c.label);

describe('componentKey', () => {
  it.each([
    ['Mic 2 trên cụm cáp sạc', 'MIC2'],
    ['microphone   2', 'MIC2'],
    ['Cụm sạc không dây', 'WIRELESS'],
    ['wireless charging coil', 'WIRELESS'],
    ['cuộn sạc gần cảm biến trước', 'FRONT'],
    ['Cảm biến áp suất trên cáp sạc', 'PRESSURE'],
    ['barometer', 'PRESSURE'],
    ['Cáp nút nguồn', 'POWER'],
    ['nút nguồn trên cáp sạc', 'CHARGING'],
    ['Cảm biến tiệm cận', 'FRONT'],
    ['front_sensor flex', 'FRONT'],
    ['Cảm biến tiệm cận'.normalize('NFD'), 'FRONT'],
    ['Cụm cáp chân sạc (Lightning)', 'CHARGING'],
    ['cổng sạc USBC', 'CHARGING'],
    ['Lightning connector', 'CHARGING'],
    ['Socket pin main', 'BATTERY_SOCKET'],
    ['socket pin trên main', 'BATTERY_SOCKET'],
    ['Pin', 'BATTERY'],
    ['Pin / đường dữ liệu pin', 'BATTERY'],
    ['battery data', 'BATTERY'],
    ['pin socket', 'pin socket'],
    ['pinout', 'pinout'],
    ['NAND flash', 'NAND'],
    ['  Cáp   Loa\ttrong ', 'cáp loa trong'],
  ])('%s -> %s', (target, key) => {
    expect(componentKey(target)).toBe(key);
  });

  it('gives a group the sorted distinct kinds of its targets split at slashes', () => {
    expect(groupPartKey(['Cáp sạc/cảm biến áp suất', 'Pin', ' pin / ', 7])).toBe('BATTERY|CHARGING|PRESSURE');
    expect(groupPartKey('not a list')).toBe('');
  });
});

describe('the plan tables', () => {
  it('hold 57 part names and 6 check translations', () => {
    expect(PART_NAMES.length).toBe(57);
    expect(CHECK_TRANSLATIONS.size).toBe(6);
    expect(holdValueOf(analysis())).toBe(null);
  });
});

describe('cleanSourceText', () => {
  it.each([
    ['Quan sát cáp https://example.invalid/a?b=1 và socket', 'Quan sát cáp  và socket'],
    ['Thay pin (một số nguồn cho rằng do cáp) trước', 'Thay pin trước'],
    ['Check (other sources: board) flex', 'Check flex'],
    ['Repair  Wiki: pin VERIFIED GOLD', ': pin'],
    ['UNVERIFIED forumla', 'UNVERIFIED forumla'],
  ])('%s', (raw, clean) => {
    expect(cleanSourceText(raw)).toBe(clean);
  });
});

describe('benchLines', () => {
  it('labels each text in field order and gives each field and text once', () => {
    const lines = benchLines([
      { warning: 'Cẩn thận', why: 'Vì mã', questions: ['Đã thay pin?'] },
      { why: 'Vì mã', next: 'Chuyển thợ', board: 'Đo bus', questions: 'Đã thay pin?, Từng vào nước?' },
      null,
      { physical: 7 },
    ]);
    expect(lines).toEqual([
      { label: 'Vì sao nên kiểm tra', text: 'Vì mã' },
      { label: 'Lưu ý', text: 'Cẩn thận' },
      { label: 'Nếu thay vẫn lỗi', text: 'Chuyển thợ' },
      { label: 'Connector / bus / main', text: 'Đo bus' },
      { label: 'Hỏi thêm', text: 'Đã thay pin?' },
      { label: 'Hỏi thêm', text: 'Từng vào nước?' },
    ]);
    expect(benchLines(undefined)).toEqual([]);
  });
});

describe('buildTechnicianPlan', () => {
  it('merges the pressure sensor into the charging flex only when the same records name both', () => {
    const both = [record('A', ['cụm cáp sạc', 'cảm biến áp suất trên cáp sạc']), record('B', ['cụm cáp sạc', 'cảm biến áp suất trên cáp sạc'])];
    const merged = buildTechnicianPlan(analysis(), both);
    expect(labels(merged)).toEqual(['cụm cáp sạc / cảm biến áp suất trên cáp sạc']);
    expect(merged.cards[0]).toMatchObject({ refs: ['A', 'B'], memberLabels: ['cụm cáp sạc', 'cảm biến áp suất trên cáp sạc'] });
    const apart = buildTechnicianPlan(analysis(), [record('A', ['cụm cáp sạc']), record('B', ['cụm cáp sạc']), record('C', ['cảm biến áp suất trên cáp sạc'])]);
    expect(labels(apart)).toEqual(['cụm cáp sạc', 'cảm biến áp suất trên cáp sạc']);
  });

  it('folds a bare socket into the part its record names, and drops it when no record ties it to one', () => {
    const folded = buildTechnicianPlan(analysis(), [record('A', ['cáp cảm biến trước', 'socket'])]);
    expect(labels(folded)).toEqual(['cáp cảm biến trước / socket']);
    const shared = buildTechnicianPlan(analysis(), [record('A', ['cáp cảm biến trước', 'socket']), record('B', ['cáp cảm biến trước'])]);
    expect(shared.cards[0]).toMatchObject({ label: 'cáp cảm biến trước', memberLabels: ['cáp cảm biến trước', 'socket'] });
    const alone = buildTechnicianPlan(analysis(), [record('A', ['cáp cảm biến trước']), record('B', ['socket'])]);
    expect(labels(alone)).toEqual(['cáp cảm biến trước']);
  });

  it('lets a named part take over a connector card of the same kind', () => {
    const plan = buildTechnicianPlan(analysis(), [record('A', ['Socket pin trên main']), record('B', ['socket pin main'])]);
    expect(labels(plan)).toEqual(['Socket pin trên main']);
    const named = buildTechnicianPlan(analysis(), [record('A', ['đầu nối cảm biến trước']), record('B', ['Cảm biến tiệm cận'])]);
    expect(named.cards[0]).toMatchObject({ label: 'Cảm biến tiệm cận', memberLabels: ['Cảm biến tiệm cận', 'đầu nối cảm biến trước'], refs: ['A', 'B'] });
  });

  it('never makes a card of software, of another model or of a group direction', () => {
    const plan = buildTechnicianPlan(analysis(), [
      record('A', ['Cập nhật iOS', 'khôi phục DFU', 'phần mềm']),
      record('B', ['Cáp nút nguồn'], { models: ['iPhone12,1'] }),
      record('C', ['Cáp loa trong'], { models: ['iPhone12,1'], applies_to_case: true }),
      group('D', ['Màn hình']),
    ]);
    expect(labels(plan)).toEqual(['Cáp loa trong']);
    expect(plan.groupGuidance.map((g) => g.targets)).toEqual([['Màn hình']]);
  });

  it('gives no cards under an OCR conflict or a device conflict, but keeps the group guidance', () => {
    const matches = [record('A', ['Cáp nút nguồn']), group('B', ['Màn hình'])];
    for (const report of [
      analysis({ ocr_observation: { group: 'CONFLICT' } }),
      analysis({ device_info: { model_identifier: MODEL, conflicts: [{ field: 'board' }] } }),
    ]) {
      const plan = buildTechnicianPlan(report, matches);
      expect(plan.cards).toEqual([]);
      expect(plan.groupGuidance).toHaveLength(1);
    }
  });

  it('orders cards: board work last, then scope, evidence, order, resolved, lineage, creation', () => {
    const plan = buildTechnicianPlan(analysis(), [
      record('board', ['IC audio']),
      record('wide', ['Cáp loa trong'], { scope_rank: 2 }),
      record('weak', ['Cáp nút nguồn'], { evidence_rank: 3 }),
      record('socket', ['đường cảm biến']),
      record('plain', ['Màn hình']),
      record('owner', ['Pin'], { source_kind: 'OWNER_REPORTED_OUTCOME' }),
      record('sourced', ['Camera sau'], { source_urls: ['u1', 'u2'] }),
    ]);
    expect(labels(plan)).toEqual(['Pin', 'Camera sau', 'Màn hình', 'đường cảm biến', 'Cáp nút nguồn', 'Cáp loa trong', 'IC audio']);
    expect(plan.cards.find((c) => c.label === 'IC audio')).toMatchObject({ inspectionOnly: true, order: 3 });
    expect(plan.cards.find((c) => c.label === 'Pin')).toMatchObject({ resolved: true, lin: ['REC:owner'] });
    expect(plan.cards.find((c) => c.label === 'Camera sau')?.lin).toEqual(['URL:u1', 'URL:u2']);
  });

  it('writes a generic step per card without steps, at most three steps in all', () => {
    const plan = buildTechnicianPlan(analysis(), [
      record('A', ['Cáp loa trong'], { scope_rank: 2 }),
      record('B', ['IC audio']),
      record('C', ['Màn hình']),
      record('D', ['Camera sau']),
    ]);
    expect(plan.steps).toEqual([
      'Kiểm tra Màn hình: quan sát kết nối, dấu nước/oxy hóa; đối chiếu bằng linh kiện tốt tương thích đúng model.',
      'Kiểm tra Camera sau: quan sát kết nối, dấu nước/oxy hóa; đối chiếu bằng linh kiện tốt tương thích đúng model.',
      'Cáp loa trong: kinh nghiệm/giả thuyết chưa đủ căn cứ theo đúng model — thử chức năng không tháo máy trước, sau đó chỉ quan sát kết nối, dấu nước/oxy hóa; chưa thay linh kiện.',
    ]);
    const board = buildTechnicianPlan(analysis(), [record('B', ['IC audio'])]);
    expect(board.steps).toEqual([
      'Chỉ kiểm tra IC audio sau khi đã loại trừ các cụm ngoại vi; đo theo sơ đồ đúng model trước khi can thiệp.',
    ]);
  });

  // A part the label table does not name still reaches the English steps in English, as
  // the page's English texts give it, so that no Vietnamese stands in an English sentence.
  it.each([
    ['board level', record('N', ['Mức board (cần kỹ năng chuyên sâu): NAND']), 'Check Board level (needs specialist skill): NAND only after peripheral assemblies are ruled out; measure with the correct model schematic before intervening.'],
    ['general experience', record('R', ['Cụm camera sau'], { scope_rank: 2 }), 'Rear camera assembly: experience/hypothesis without exact-model evidence — run a non-invasive functional check first, then only inspect connections and liquid/corrosion; no replacement.'],
    ['a part', record('R', ['Cụm camera sau']), 'Inspect Rear camera assembly: check connections and liquid/corrosion; compare with a known-good model-compatible part.'],
  ])('writes the English generic step of %s in English', (_name, match, step) => {
    expect(buildTechnicianPlan(analysis(), [match], false).steps).toEqual([step]);
  });

  it('takes steps and the next text from the records, translated and cleaned in English', () => {
    const check = 'Kiểm tra thực tế cáp, socket, chân tiếp xúc, nước/oxy hóa theo đúng model; xác nhận lịch sử sửa chữa.';
    const next = 'Nếu vẫn lỗi, đo kiểm đường nguồn/tín hiệu theo sơ đồ đúng model trước khi can thiệp main.';
    const matches = [
      record('A', ['Cụm cáp sạc'], { suggested_checks: [check, 'Thay IC (hàn)', next], evidence: [{ raw: 'SMC  PANIC  https://x.invalid/y', source: 'T' }] }),
      record('B', ['Màn hình'], { bench: { next: 'Nếu thay vẫn lỗi, chuyển thợ bo. Facebook ' } }),
    ];
    const vi = buildTechnicianPlan(analysis(), matches);
    expect(vi.cards[0]).toMatchObject({ label: 'Cụm cáp sạc', steps: [check], reasons: ['SMC PANIC'], english: 'Charging flex assembly' });
    expect(vi.next).toBe('Nếu thay vẫn lỗi, chuyển thợ bo.');
    const en = buildTechnicianPlan(analysis(), matches, false);
    expect(en.cards.map((c) => c.label)).toEqual(['Charging flex assembly', 'Display']);
    expect(en.steps[0]).toBe(CHECK_TRANSLATIONS.get(check));
    expect(en.steps[1]).toBe('Inspect Display: check connections and liquid/corrosion; compare with a known-good model-compatible part.');
    expect(en.next).toBe(next);
  });

  it('groups group-level guidance by part key, first entry leading', () => {
    const question = { key: 'q1', text: 'Đã thay màn?', card: 'Màn hình' };
    const plan = buildTechnicianPlan(analysis(), [
      group('G1', ['Pin', 'Cáp sạc'], { signature_raw: 'SIG-1' }),
      group('G2', ['Màn hình']),
      group('G3', ['cáp chân sạc', 'pin'], { conflict: true, dri_hold: true, bench: { why: 'x' }, conditional_question: question }),
      group('G4', [], {}),
    ]);
    expect(plan.groupGuidance).toEqual([
      { signature: 'SIG-1', targets: ['Pin', 'Cáp sạc'], conflict: true, bench: { why: 'x' }, question, hold: true, part_key: 'BATTERY|CHARGING', merged_ids: ['G3'] },
      { signature: null, targets: ['Màn hình'], conflict: false, bench: null, question: null, hold: false, part_key: 'màn hình', merged_ids: [] },
    ]);
  });

  it('names the family from the watchdog, else the recognition', () => {
    const watchdog = analysis({ watchdog: { dorer_family: 'USERSPACE_WATCHDOG' }, recognition: { matches: [{ family: 'SMC' }] } });
    expect(buildTechnicianPlan(watchdog, []).family).toBe('USERSPACE_WATCHDOG');
    const ocr = analysis({ recognition: { matches: [{ family: 'SMC' }] }, ocr_observation: { recognition: { matches: [{ family: 'AOP' }] } } });
    expect(buildTechnicianPlan(ocr, []).family).toBe('AOP');
    expect(buildTechnicianPlan(analysis(), []).family).toBe('UNKNOWN');
  });

  it('plans a captured reply, answers a repeated call from its cache and freezes the plan', () => {
    const result = matchDorerLocally(reply('smc-d28'));
    const plan = buildTechnicianPlan(result.effective, result.matches);
    expect(plan.cards[0]).toMatchObject({ label: 'Cụm cuộn sạc không dây (kính lưng)', refs: ['MCB-G14-0x400000:WIRELESS', 'VKR-R09-007'] });
    expect(plan.family).toBe('SMC');
    expect(buildTechnicianPlan(result.effective, result.matches)).toBe(plan);
    expect(buildTechnicianPlan(result.effective, result.matches, false)).not.toBe(plan);
    expect(Object.isFrozen(plan.cards[0].steps)).toBe(true);
  });

  it('reads ill-typed input without throwing', () => {
    const odd = [null, 5, 'x', { targets: 'Pin' }, { id: 7, targets: [3, 'Màn hình'], models: MODEL, evidence: 'raw', bench: 'b', scope_rank: 'high' }];
    expect(() => buildTechnicianPlan(analysis(), odd)).not.toThrow();
    expect(buildTechnicianPlan(null, 'matches')).toMatchObject({ cards: [], groupGuidance: [], steps: [], family: 'UNKNOWN', next: null });
    const twoMiB = record('big', ['x'.repeat(2 * 1024 * 1024)], { applies_to_case: true });
    expect(buildTechnicianPlan(analysis(), [twoMiB]).cards).toHaveLength(1);
  });
});
