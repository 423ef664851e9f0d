import { describe, expect, it } from 'vitest';
import { textReply } from '../knowledge/fixtures/replies';
import type { ComponentCard, TechnicianPlan } from './technicianPlan';
import {
  cardPrefix,
  isResearchOnlyCard,
  repairHistoryNotes,
  safetyLine,
  technicianDeviceLine,
  unlocalisedText,
  watchdogEvidenceLine,
  type RepairHistoryKey,
} from './technicianView';

function card(label: string, extra: Partial<ComponentCard> = {}): ComponentCard {
  return {
    label,
    memberLabels: [label],
    steps: [],
    reasons: [],
    order: 0,
    inspectionOnly: false,
    refs: ['VKR-CASE-001'],
    lin: [],
    resolved: false,
    scopeRank: 0,
    evidenceRank: 1,
    bench: [],
    english: null,
    ...extra,
  };
}

function plan(cards: ComponentCard[], groupTargets: string[][] = []): TechnicianPlan {
  return {
    cards,
    groupGuidance: groupTargets.map((targets) => ({
      signature: null,
      targets,
      conflict: false,
      bench: null,
      question: null,
      hold: false,
      part_key: '',
      merged_ids: [],
    })),
    steps: [],
    family: 'UNKNOWN',
    next: null,
  };
}

const KERNEL_PANIC = 'panic(cpu 0 caller 0xfffffff0): [threads_ro]: element modified after free (off:0, val:0x1)';
const device = (model: string | null, name?: string) => ({ device_info: { model_identifier: model, commercial_model_name: name, conflicts: [] } });

describe('technicianDeviceLine', () => {
  it.each([
    ['name first, the family in Vietnamese', textReply('x', device('iPhone14,5', 'iPhone 13')), 'USERSPACE_WATCHDOG', 'vi', 'iPhone 13 · Tiến trình hệ thống không phản hồi (watchdog)'],
    ['identifier without a name, the family in English', textReply('x', device('iPhone14,5')), 'DATA_ABORT', 'en', 'iPhone14,5 · Kernel data abort'],
    ['the family in German', textReply('x', device('iPhone13,2')), 'KERNEL_INSTRUCTION', 'de', 'iPhone13,2 · Undefinierte Kernel-Instruktion'],
    ['a family no dictionary names', textReply('x', device('iPhone14,5')), 'SOME_NEW_FAMILY', 'en', 'iPhone14,5 · SOME NEW FAMILY'],
    ['no model, unknown family (vi)', textReply('x', device(null)), 'UNKNOWN', 'vi', 'Chưa xác định model · Chưa xác định loại Dorer'],
    ['no model, unknown family (en)', textReply('x', device(null)), 'UNKNOWN', 'en', 'Model undetermined · Dorer type undetermined'],
    ['kernel integrity wins over the family', textReply(KERNEL_PANIC, device('iPhone14,5')), 'UNKNOWN', 'en', 'iPhone14,5 · Kernel memory integrity panic'],
  ])('%s', (_name, analysis, family, lang, expected) => {
    expect(technicianDeviceLine(analysis, family, lang)).toBe(expected);
  });
});

describe('watchdogEvidenceLine', () => {
  it('names the service and the silent sensors, and says nothing is confirmed', () => {
    const analysis = textReply('x', { watchdog: { watchdog_service: 'thermalmonitord', missing_sensors: ['TG0B', 'TG1B'] } });
    expect(watchdogEvidenceLine(analysis, false)).toBe(
      'Observed symptom: thermalmonitord · Unresponsive sensors: TG0B, TG1B. This does not confirm a failed component.',
    );
    expect(watchdogEvidenceLine(textReply('x', { watchdog: { watchdog_service: 'backboardd' } }), true)).toBe(
      'Dấu hiệu đã nhận diện: backboardd. Dấu hiệu này chưa xác nhận linh kiện hỏng.',
    );
  });

  it('is absent without a service', () => {
    expect(watchdogEvidenceLine(textReply('x'), true)).toBeNull();
    expect(watchdogEvidenceLine(textReply('x', { watchdog: { missing_sensors: ['TG0B'] } }), true)).toBeNull();
  });
});

describe('cardPrefix and research note', () => {
  it.each([
    ['board work first of all', card('CPU', { inspectionOnly: true, scopeRank: 2 }), 0, 'Board-level check: '],
    ['general scope', card('Pin', { scopeRank: 2 }), 0, 'Reference check: '],
    ['weak evidence', card('Pin', { evidenceRank: 2 }), 1, 'Reference check: '],
    ['first suspect', card('Pin'), 0, 'Inspect first: '],
    ['later suspect', card('Pin'), 2, 'Next suspect: '],
  ])('%s', (_name, c, index, expected) => {
    expect(cardPrefix(c, index, false)).toBe(expected);
  });

  it('marks only cards that research records alone back', () => {
    expect(isResearchOnlyCard(card('x', { refs: ['KC-01', 'PR-7'] }))).toBe(true);
    expect(isResearchOnlyCard(card('x', { refs: ['KC-01', 'VKR-CASE-002'] }))).toBe(false);
    expect(isResearchOnlyCard(card('x', { refs: [] }))).toBe(false);
  });
});

describe('safetyLine', () => {
  const FRONT = 'Cụm cảm biến trước/Face ID: chỉ kỹ thuật viên có chuyên môn thao tác; không tự sửa đổi hệ thống laser. ';
  const BATTERY = 'Nếu nghi pin hư hại, dừng sử dụng và kiểm tra an toàn trước khi tiếp tục. ';
  const BOARD = 'Chỉ chuyển sửa main sau phép đo xác nhận và khi đủ chuyên môn.';
  it.each([
    ['front sensor', [card('Cảm biến tiệm cận')], FRONT],
    ['earpiece in English', [card('Earpiece flex')], FRONT],
    ['battery as a word', [card('Pin / đường dữ liệu pin')], BATTERY],
    ['pin inside a word is no battery', [card('pinout')], null],
    ['all three in order', [card('CPU', { inspectionOnly: true }), card('Battery'), card('Face ID flex')], FRONT + BATTERY + BOARD],
    ['nothing to warn about', [card('Cụm cáp sạc')], null],
  ])('%s', (_name, cards, expected) => {
    expect(safetyLine(cards, true)).toBe(expected);
  });
});

describe('unlocalisedText', () => {
  it.each([
    ['kernel integrity', textReply(KERNEL_PANIC, device(null)), 'Kernel memory was modified after being freed.'],
    ['no model', textReply('panic(cpu 0): x', device(null)), 'Model undetermined. Select the model to re-analyse.'],
    [
      'a missing-sensor line the watchdog did not read',
      textReply('Missing sensor(s): ???', { ...device('iPhone14,5'), watchdog: { watchdog_service: 'thermalmonitord', missing_sensors: [] } }),
      'Watchdog recognized; sensor evidence is not reliable enough to localize a component.',
    ],
    [
      'a missing-sensor line the watchdog read',
      textReply('Missing sensor(s): TG0B', { ...device('iPhone14,5'), watchdog: { missing_sensors: ['TG0B'] } }),
      'No component record fully matches this case’s evidence.',
    ],
  ])('%s', (_name, analysis, expected) => {
    expect(unlocalisedText(analysis, 'en').startsWith(expected)).toBe(true);
  });
});

describe('repairHistoryNotes', () => {
  const all = new Set<RepairHistoryKey>(['battery', 'screen', 'back', 'liquid', 'drop', 'board', 'charging', 'audio', 'lock']);
  const notesOf = (p: TechnicianPlan, text: string, ticked: ReadonlySet<RepairHistoryKey>, missing: string[] = []) =>
    repairHistoryNotes(p, textReply(text, { watchdog: { missing_sensors: missing } }), ticked).map((note) => note.split(':')[0]);

  it('gives nothing while no box is ticked', () => {
    expect(notesOf(plan([card('Pin')]), 'x', new Set())).toEqual([]);
  });

  it('keeps the boxes order and drops notes the plan does not concern', () => {
    expect(notesOf(plan([card('Cụm cáp sạc')]), 'x', all)).toEqual(['Máy vào nước', 'Máy bị rơi', 'Main đã sửa', 'Lỗi khi sạc']);
    expect(notesOf(plan([card('Cảm biến tiệm cận')]), 'x', all)).toEqual([
      'Màn đã thay',
      'Máy vào nước',
      'Máy bị rơi',
      'Main đã sửa',
      'Lỗi khi khóa màn hình',
    ]);
  });

  it.each([
    ['battery by a TG sensor', plan([card('Cụm cáp sạc')]), 'x', ['TG0B'], 'battery', 'Pin đã thay'],
    ['screen by the panic text', plan([card('Cụm cáp sạc')]), 'DCP panic', [], 'screen', 'Màn đã thay'],
    ['back by a group target', plan([], [['Cụm sạc không dây']]), 'x', [], 'back', 'Vỏ/kính lưng đã thay'],
    ['audio by the panic text', plan([card('Cụm cáp sạc')]), 'speaker amp', [], 'audio', 'Lỗi khi phát âm thanh'],
  ] as const)('%s', (_name, p, text, missing, key, expected) => {
    expect(notesOf(p, text, new Set([key]), [...missing])).toEqual([expected]);
  });

  it('asks for the shared bus when several sensors are silent', () => {
    const liquid = new Set<RepairHistoryKey>(['liquid']);
    const [one] = repairHistoryNotes(plan([]), textReply('x', { watchdog: { missing_sensors: ['TG0B'] } }), liquid);
    const [two] = repairHistoryNotes(plan([]), textReply('x', { watchdog: { missing_sensors: ['TG0B', 'mic2'] } }), liquid);
    expect(one.endsWith('trước khi thay linh kiện.')).toBe(true);
    expect(two.endsWith('; nhiều sensor cùng lỗi càng cần kiểm tra bus/nguồn dùng chung.')).toBe(true);
  });
});
