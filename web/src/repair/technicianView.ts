// What the technician's component view says around the plan: the device line, the watchdog
// symptom, the card prefixes and notes, the safety line, the text shown when nothing is
// localised, and the notes of the optional repair history. Pure functions of the plan and
// the analysis, so the view only arranges them.
import { familyText } from '../knowledge/familyNames';
import { evidenceTextOf } from '../knowledge/preamble';
import { modelOf, objectOf, textOf, textsOf, watchdogOf, type Report } from '../knowledge/values';
import { wordsPattern } from './text';
import type { ComponentCard, TechnicianPlan } from './technicianPlan';

const KERNEL_INTEGRITY = /\[threads_ro\]\s*:\s*element\s+modified\s+after\s+free/i;

export function isKernelIntegrityPanic(analysis: Report): boolean {
  return KERNEL_INTEGRITY.test(evidenceTextOf(analysis));
}

function pick(vietnamese: boolean, vi: string, en: string): string {
  return vietnamese ? vi : en;
}

// The device, then the kind of panic: the kernel-integrity panic by name, else the family
// by its name in the language.
export function technicianDeviceLine(analysis: Report, family: string, lang: string): string {
  const vietnamese = lang === 'vi';
  const device = objectOf(analysis.device_info);
  const name = textOf(device.commercial_model_name) || modelOf(analysis) || pick(vietnamese, 'Chưa xác định model', 'Model undetermined');
  let kind: string;
  if (isKernelIntegrityPanic(analysis)) kind = pick(vietnamese, 'Dorer toàn vẹn vùng nhớ kernel', 'Kernel memory integrity panic');
  else if (family === 'UNKNOWN') kind = pick(vietnamese, 'Chưa xác định loại Dorer', 'Dorer type undetermined');
  else kind = familyText(lang, family);
  return `${name} · ${kind}`;
}

// The observed watchdog symptom, or null without a watchdog service.
export function watchdogEvidenceLine(analysis: Report, vietnamese: boolean): string | null {
  const watchdog = objectOf(watchdogOf(analysis));
  const service = textOf(watchdog.watchdog_service);
  if (service === '') return null;
  const sensors = textsOf(watchdog.missing_sensors);
  let line = pick(vietnamese, 'Dấu hiệu đã nhận diện: ', 'Observed symptom: ') + service;
  if (sensors.length > 0) line += ' · ' + pick(vietnamese, 'Sensor không phản hồi: ', 'Unresponsive sensors: ') + sensors.join(', ');
  return line + '. ' + pick(vietnamese, 'Dấu hiệu này chưa xác nhận linh kiện hỏng.', 'This does not confirm a failed component.');
}

// The prefix of a card by its place and rank: board work, reference checks, then the first
// and the following suspects.
export function cardPrefix(card: ComponentCard, index: number, vietnamese: boolean): string {
  if (card.inspectionOnly) return pick(vietnamese, 'Kiểm tra mainboard: ', 'Board-level check: ');
  if (card.scopeRank >= 2 || card.evidenceRank >= 2) return pick(vietnamese, 'Hướng kiểm tra tham khảo: ', 'Reference check: ');
  return index === 0 ? pick(vietnamese, 'Ưu tiên kiểm tra: ', 'Inspect first: ') : pick(vietnamese, 'Nghi vấn tiếp theo: ', 'Next suspect: ');
}

// A card that only research records back (community research and partner rules).
export function isResearchOnlyCard(card: ComponentCard): boolean {
  return card.refs.length > 0 && card.refs.every((ref) => ref.startsWith('KC-') || ref.startsWith('PR-'));
}

const FRONT_SENSOR_WORDS = /cảm biến trước|cảm biến phía trước|tiệm cận|loa trong|front\s*sensor|proximity|earpiece|face\s*id/i;
const BATTERY_WORDS = wordsPattern(['pin', 'battery']);

function cardText(card: ComponentCard): string {
  return [card.label, ...card.memberLabels].join(' ');
}

// The safety line of the plan's cards, or null when no card touches the front sensors,
// the battery or the board.
export function safetyLine(cards: readonly ComponentCard[], vietnamese: boolean): string | null {
  let line = '';
  if (cards.some((card) => FRONT_SENSOR_WORDS.test(cardText(card)))) {
    line += pick(
      vietnamese,
      'Cụm cảm biến trước/Face ID: chỉ kỹ thuật viên có chuyên môn thao tác; không tự sửa đổi hệ thống laser. ',
      'Front sensors / Face ID: trained technicians only; do not modify the laser system. ',
    );
  }
  if (cards.some((card) => BATTERY_WORDS.test(cardText(card)))) {
    line += pick(
      vietnamese,
      'Nếu nghi pin hư hại, dừng sử dụng và kiểm tra an toàn trước khi tiếp tục. ',
      'If battery damage is suspected, stop using the device and assess safety before continuing. ',
    );
  }
  if (cards.some((card) => card.inspectionOnly)) {
    line += pick(
      vietnamese,
      'Chỉ chuyển sửa main sau phép đo xác nhận và khi đủ chuyên môn.',
      'Proceed to board repair only with confirming measurements and appropriate training.',
    );
  }
  return line === '' ? null : line;
}

const MISSING_SENSOR_LINE = /Missing sensor/;

// What the view says when the plan names neither a card nor a group.
export function unlocalisedText(analysis: Report, lang: string): string {
  const vietnamese = lang === 'vi';
  if (isKernelIntegrityPanic(analysis)) {
    return pick(
      vietnamese,
      'Ghi nhận vùng nhớ kernel bị thay đổi sau khi giải phóng. Chưa có bằng chứng chỉ ra linh kiện cụ thể; chưa chỉ định thay RAM hoặc sửa main.',
      'Kernel memory was modified after being freed. No specific component is established; RAM replacement or board repair is not indicated.',
    );
  }
  if (modelOf(analysis) === null) return pick(vietnamese, 'Chưa xác định model. Chọn model để phân tích lại.', 'Model undetermined. Select the model to re-analyse.');
  const listsMissing = textsOf(objectOf(watchdogOf(analysis)).missing_sensors).length > 0;
  if (MISSING_SENSOR_LINE.test(evidenceTextOf(analysis)) && !listsMissing) {
    return pick(
      vietnamese,
      'Đã nhận diện watchdog nhưng dữ liệu sensor chưa đủ tin cậy để khoanh vùng linh kiện.',
      'Watchdog recognized; sensor evidence is not reliable enough to localize a component.',
    );
  }
  return pick(vietnamese, 'Chưa có hồ sơ linh kiện khớp đầy đủ bằng chứng của ca này.', 'No component record fully matches this case’s evidence.');
}

// ---- the bench procedure and the optional repair history (Vietnamese only) ----------------

export const BENCH_PROCEDURE: readonly string[] = [
  'Bảo toàn dữ liệu khách hàng.',
  'Đọc và lưu log gốc.',
  'Xác định đúng model/board.',
  'Quan sát connector, cáp, dấu ăn mòn.',
  'Thử từng linh kiện tốt (known-good) phù hợp.',
  'So sánh panic sau mỗi bước.',
  'Nhiều sensor cùng lỗi: kiểm tra bus và nguồn dùng chung.',
  'Chuyển sang chẩn đoán main nếu các bước trên không giải quyết được.',
];

export const BENCH_PROCEDURE_NOTE = 'Không tự jumper, reball, đóng CPU, sửa SEP hoặc thay NAND khi chưa xác định điểm lỗi.';

export type RepairHistoryKey = 'battery' | 'screen' | 'back' | 'liquid' | 'drop' | 'board' | 'charging' | 'audio' | 'lock';

interface HistoryFacts {
  plan: string;
  panic: string;
  missing: readonly string[];
}

const has = (pattern: RegExp) => (text: string) => pattern.test(text);
const PIN_WORD = wordsPattern(['pin']);
const names = {
  battery: (f: HistoryFacts) => PIN_WORD.test(f.plan) || f.plan.includes('dữ liệu pin') || f.missing.some((s) => /^TG\d/.test(s)),
  screen: (f: HistoryFacts) => has(/màn|cảm biến trước|tiệm cận|face\s*id|eeprom/i)(f.plan) || has(/dcp|display-eeprom|roswell/i)(f.panic),
  back: (f: HistoryFacts) => has(/sạc không dây|kính lưng/i)(f.plan),
  charging: (f: HistoryFacts) => has(/sạc|pin/i)(f.plan),
  audio: (f: HistoryFacts) => has(/loa|audio|rung|bosch/i)(f.plan) || has(/bosch|audio|speaker/i)(f.panic),
  lock: (f: HistoryFacts) => has(/nút nguồn|cảm biến trước|tiệm cận/i)(f.plan),
};

// The nine boxes in their order, each with its label and the note it gives when ticked
// (null: the box says nothing about this plan).
export const REPAIR_HISTORY: readonly { key: RepairHistoryKey; label: string; note: (facts: HistoryFacts) => string | null }[] = [
  {
    key: 'battery',
    label: 'Đã thay pin',
    note: (f) =>
      names.battery(f)
        ? 'Pin đã thay: xác nhận pin thay là pin tốt đúng model trước khi loại trừ pin; nếu đã là pin tốt, chuyển sang socket và đường dữ liệu pin.'
        : null,
  },
  {
    key: 'screen',
    label: 'Đã thay màn hình',
    note: (f) => (names.screen(f) ? 'Màn đã thay: kiểm tra màn/EEPROM, cụm cảm biến trước đã chuyển đúng chưa; thử màn tốt đúng model.' : null),
  },
  {
    key: 'back',
    label: 'Đã thay vỏ / kính lưng',
    note: (f) => (names.back(f) ? 'Vỏ/kính lưng đã thay: kiểm tra cáp sạc không dây và các connector đã tháo khi thay vỏ.' : null),
  },
  {
    key: 'liquid',
    label: 'Máy vào nước',
    note: (f) =>
      'Máy vào nước: kiểm tra ăn mòn connector và cáp trước khi thay linh kiện' +
      (f.missing.length > 1 ? '; nhiều sensor cùng lỗi càng cần kiểm tra bus/nguồn dùng chung.' : '.'),
  },
  { key: 'drop', label: 'Máy bị rơi', note: () => 'Máy bị rơi: kiểm tra connector lỏng, cáp gãy và vùng main gần linh kiện liên quan.' },
  { key: 'board', label: 'Đã sửa main', note: () => 'Main đã sửa: kiểm tra vùng đã can thiệp và kết nối hai lớp main trước.' },
  {
    key: 'charging',
    label: 'Lỗi khi sạc',
    note: (f) => (names.charging(f) ? 'Lỗi khi sạc: ưu tiên cụm cáp sạc, đường sạc và pin trong các hướng trên.' : null),
  },
  {
    key: 'audio',
    label: 'Lỗi khi phát âm thanh',
    note: (f) => (names.audio(f) ? 'Lỗi khi phát âm thanh: ưu tiên đường audio, loa và cáp mang tín hiệu loa trong các hướng trên.' : null),
  },
  {
    key: 'lock',
    label: 'Lỗi khi khóa màn hình',
    note: (f) => (names.lock(f) ? 'Lỗi khi khóa màn hình: ưu tiên cáp nút nguồn và cụm cảm biến trước trong các hướng trên.' : null),
  },
];

// The notes of the ticked boxes, in the boxes' order.
export function repairHistoryNotes(plan: TechnicianPlan, analysis: Report, ticked: ReadonlySet<RepairHistoryKey>): string[] {
  const facts: HistoryFacts = {
    plan: [...plan.cards.map((card) => card.label), ...plan.groupGuidance.flatMap((group) => group.targets)].join(' '),
    panic: evidenceTextOf(analysis),
    missing: textsOf(objectOf(watchdogOf(analysis)).missing_sensors),
  };
  const notes: string[] = [];
  for (const box of REPAIR_HISTORY) {
    if (!ticked.has(box.key)) continue;
    const note = box.note(facts);
    if (note !== null) notes.push(note);
  }
  return notes;
}
