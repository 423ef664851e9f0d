// The fixed vocabulary of the quick fix: outcome buttons, the steps proposed for a
// component card and their model-bound variants, the non-invasive functional tests, the
// conditional guide cards, the quick-fix family of a panic with the texts of each family,
// and the small rules the planner words its steps with. Everything is Vietnamese and
// shown as it stands.
import { objectOf, textsOf } from '../knowledge/values';
import { reportPattern } from '../knowledge/wording';
import { answerOf, type ContextAnswers, type SessionTry } from './repairSession';
import { wordsPattern } from './text';

export type Tone = 'ok' | 'fail' | 'neutral';
export type Nav = 'CLEAR_HAZARD' | 'CONFIRM_MODEL' | 'NEW_DORER';

export interface PlanOutcome {
  label: string;
  result: string | null;
  quality?: string;
  tone: Tone;
  nav?: Nav;
}

export interface StepRecord {
  id: string;
  kind: string;
  title: string;
  text: string;
  outcomes: readonly PlanOutcome[];
  detail: string[];
  evidence: string[];
  requires?: string;
}

export interface GuideStep {
  title: string;
  text: string;
}

export interface ModelSteps {
  inspect?: GuideStep;
  swap?: GuideStep;
  expert?: GuideStep;
  note?: readonly string[];
  evidence?: readonly string[];
}

export interface ConditionalGuideCard {
  id: string;
  evidence: readonly string[];
  models: readonly string[];
  all: readonly RegExp[];
  key: string;
  question: string;
  card: { group: string; label: string; part: string | null };
  inspect: GuideStep;
  swap: GuideStep;
  note: readonly string[];
}

// A component card as the planner reads it (the inspection card's grouping of the plan).
export interface PlannerCard {
  group: string;
  label: string;
  part?: string | null;
  members?: readonly string[];
  reasons?: readonly string[];
  bench?: readonly unknown[];
  scopeRank?: number;
  evidenceRank?: number;
  inspectionOnly?: boolean;
  _guide?: ConditionalGuideCard;
  [key: string]: unknown;
}

export interface GuidanceQuestion {
  key: string;
  text: string;
  card: string;
  rule_id?: string;
  evidence_rank?: number;
}

export interface PlannerGuidance {
  targets?: readonly unknown[];
  conflict?: boolean;
  hold?: boolean;
  question?: unknown;
  [key: string]: unknown;
}

export interface RepairPlanInput {
  model: string | null;
  dorerText: string;
  cards: readonly PlannerCard[];
  groupGuidance: readonly PlannerGuidance[];
  watchdog: unknown;
  tries: readonly SessionTry[];
  hazard: boolean;
  hasSession: boolean;
  context: ContextAnswers;
  conditional: boolean;
  modelStatus: string | null;
  modelHint: string | null;
  // The unconfirmed model came from the text itself, not from a photo.
  modelFromText: boolean;
}

// ---- outcome sets and result tags ----------------------------------------------------------

const outcome = (label: string, result: string | null, tone: Tone, quality?: string): PlanOutcome =>
  quality === undefined ? { label, result, tone } : { label, result, quality, tone };

export const TEST_OUTCOMES: readonly PlanOutcome[] = [
  outcome('Có bất thường', 'ABNORMAL', 'fail'),
  outcome('Không thấy bất thường', 'NORMAL', 'neutral'),
  outcome('Chưa kiểm tra được', 'SKIPPED', 'neutral'),
];
export const FUNCTIONAL_OUTCOMES: readonly PlanOutcome[] = [
  outcome('Chức năng bất thường', 'ABNORMAL', 'fail'),
  outcome('Chức năng bình thường', 'NORMAL', 'neutral'),
  outcome('Chưa thử được', 'SKIPPED', 'neutral'),
];
export const SWAP_OUTCOMES: readonly PlanOutcome[] = [
  outcome('Hết lỗi', 'FIXED', 'ok'),
  outcome('Vẫn lỗi', 'STILL_FAILING', 'fail'),
  outcome('Chưa thử được', 'SKIPPED', 'neutral'),
];
export const RETEST_OUTCOMES: readonly PlanOutcome[] = [
  outcome('Hết lỗi', 'FIXED', 'ok', 'VERIFIED_GOOD'),
  outcome('Vẫn lỗi', 'STILL_FAILING', 'fail', 'VERIFIED_GOOD'),
  outcome('Chưa có linh kiện', 'SKIPPED', 'neutral'),
];
// A fix step asks only whether the fault went away; the session records what was
// pressed, never a part quality the technician did not state.
export const FIX_OUTCOMES: readonly PlanOutcome[] = [
  outcome('Hết lỗi', 'FIXED', 'ok'),
  outcome('Vẫn lỗi', 'STILL_FAILING', 'fail'),
  outcome('Chưa thử được', 'SKIPPED', 'neutral'),
];
export const VERIFY_OUTCOMES: readonly PlanOutcome[] = [
  outcome('Ổn định — xác nhận đã khắc phục', 'VERIFIED_STABLE', 'ok'),
  outcome('Máy restart lại', 'RECURRED', 'fail'),
  outcome('Chưa theo dõi xong', null, 'neutral'),
];

const RESULT_TAGS: Readonly<Record<string, string>> = {
  ABNORMAL: 'có bất thường',
  NORMAL: 'kiểm tra bình thường',
  SKIPPED: 'chưa kiểm tra được',
  FIXED: 'báo hết lỗi',
  STILL_FAILING: 'vẫn lỗi',
  CHECKED_OK: 'kiểm tra bình thường',
  VERIFIED_STABLE: 'đã xác nhận ổn định',
  RECURRED: 'restart lại',
};

export function resultTag(result: unknown): string | null {
  return typeof result === 'string' && Object.hasOwn(RESULT_TAGS, result) ? RESULT_TAGS[result] : null;
}

// ---- card predicates and labels ------------------------------------------------------------

const FRONT_LABEL = /tiệm cận|cảm biến trước|face id/iu;
const BATTERY_LABEL = new RegExp(`${wordsPattern(['pin']).source}|đường dữ liệu pin|battery`, 'iu');
const DISPLAY_LABEL = /màn hình|display|eeprom/iu;
const BOARD_LABEL = new RegExp(
  `^(?:giao tiếp|đường|tín hiệu|nguồn cpu|lớp board|khả năng|mối hàn|viền main)|liên tầng|mainboard|${wordsPattern(['cpu', 'pmic', 'main']).source}`,
  'iu',
);

const labelOf = (card: PlannerCard): string => (typeof card.label === 'string' ? card.label : '');

export function isFrontSensorCard(card: PlannerCard): boolean {
  return card.part === 'front_sensor_flex' || FRONT_LABEL.test(labelOf(card));
}

export function isBatteryCard(card: PlannerCard): boolean {
  return BATTERY_LABEL.test(labelOf(card));
}

export function isDisplayCard(card: PlannerCard): boolean {
  return DISPLAY_LABEL.test(labelOf(card));
}

export function isBoardLevelCard(card: PlannerCard): boolean {
  return BOARD_LABEL.test(labelOf(card).trim());
}

export function scopeRankOf(card: PlannerCard): number {
  return typeof card.scopeRank === 'number' && Number.isFinite(card.scopeRank) ? card.scopeRank : 0;
}

export function evidenceRankOf(card: PlannerCard): number {
  return typeof card.evidenceRank === 'number' && Number.isFinite(card.evidenceRank) ? card.evidenceRank : 1;
}

// A card only a specialist handles: board-level work.
export function isSpecialistCard(card: PlannerCard): boolean {
  return card.inspectionOnly === true || isBoardLevelCard(card);
}

// A card from general workshop experience or weak evidence: look, never swap.
export function isReferenceCard(card: PlannerCard): boolean {
  return !isSpecialistCard(card) && (scopeRankOf(card) >= 2 || evidenceRankOf(card) >= 3) && !card._guide;
}

const PARENTHESISED = /\s*\([^()]*\)\s*/g;

// The label up to its first " / ", without its parenthesised asides.
export function shortLabel(label: unknown): string {
  const text = typeof label === 'string' ? label : '';
  const slash = text.indexOf(' / ');
  let head = slash >= 0 ? text.slice(0, slash) : text;
  // Inner asides first, so that one inside another goes with it.
  for (let before = ''; before !== head; ) {
    before = head;
    head = head.replace(PARENTHESISED, ' ');
  }
  // An aside that stood before a colon or a comma leaves no blank in front of it.
  return head.replace(/\s+([:;,.])/g, '$1').replace(/\s{2,}/g, ' ').trim();
}

// ---- model-specific steps ------------------------------------------------------------------

const STANDARD_INSPECT_TEXT =
  'Tắt máy và ngắt cáp pin trước. Tháo connector, soi chân/dấu nước rồi gắn lại chắc; lắp pin, bật máy theo dõi còn restart không.';

interface ModelStepRow {
  holds: (model: string | null, card: PlannerCard, text: string) => boolean;
  steps: (model: string | null) => ModelSteps;
}

const PRS0 = wordsPattern(['prs0']);
const MIC1 = wordsPattern(['mic1']);
const AD5860 = /ad5860/i;
const EEPROM = /eeprom/i;

const MODEL_STEP_ROWS: readonly ModelStepRow[] = [
  {
    holds: (model, card) => model === 'iPhone12,1' && card.part === 'power_button_flex',
    steps: () => ({
      inspect: { title: 'Kiểm tra connector cáp nút nguồn', text: STANDARD_INSPECT_TEXT },
      swap: {
        title: 'Thử cụm cáp nguồn / flash / mic sau đã kiểm chứng',
        text: 'Trên iPhone 11 nút nguồn, đèn flash và mic sau là một cáp: chỉ thử một cụm, không thay riêng mic hay flash.',
      },
      expert: {
        title: 'Kiểm tra socket và tuyến mic sau theo sơ đồ',
        text: 'Dành cho kỹ thuật viên có kinh nghiệm: soi socket, đo theo sơ đồ đúng model. Không can thiệp main khi chưa có phép đo xác nhận.',
      },
      note: ['Thay vỏ/kính lưng dễ làm hỏng cáp này — hỏi lịch sử sửa chữa.'],
      evidence: ['DRI-001'],
    }),
  },
  {
    holds: (model, card, text) => model === 'iPhone12,1' && card.part === 'charging_port_flex' && PRS0.test(text),
    steps: () => ({
      expert: {
        title: 'Kiểm tra socket và dấu ăn mòn quanh connector',
        text: 'Dock tốt vẫn lỗi: soi socket, vệ sinh vết ăn mòn. Nếu có bộ vỏ test đủ linh kiện đúng model, dùng để đối chứng.',
      },
      note: ['Ổn định với vỏ test thì kiểm tra các linh kiện ngoại vi của vỏ gốc. Prs0 không mặc định là lỗi WiFi.'],
      evidence: ['DRI-002', 'DRI-003'],
    }),
  },
  {
    holds: (model, card, text) => model === 'iPhone12,8' && card.part === 'charging_port_flex' && MIC1.test(text),
    steps: () => ({
      swap: {
        title: 'Thử cáp chân sạc tốt đúng SE 2020',
        text: 'Cáp thay thế mới có thể sạc được nhưng thiếu giao tiếp mic — chỉ tính là đã thử khi cáp đã được kiểm chứng.',
      },
      expert: {
        title: 'Đo đường I2C (SDA/SCL) theo boardview đúng revision',
        text: 'Chỉ kỹ thuật viên có chuyên môn, đã ngắt nguồn. Không jumper đồng loạt khi chưa xác định đường đứt.',
      },
      note: ['Nếu kèm mất cảm ứng, chỉ xem đường cảm ứng khi có thêm dấu hiệu.'],
      evidence: ['DRI-005', 'DRI-006'],
    }),
  },
  {
    holds: (model, card, text) =>
      (model === 'iPhone11,2' || model === 'iPhone11,4' || model === 'iPhone11,6') && card.part === 'charging_port_flex' && AD5860.test(text),
    steps: (model) => ({
      swap: {
        title: 'Thử dock tốt đúng biến thể',
        text: 'Lắp dock đã kiểm chứng đúng biến thể máy. Cảm biến áp suất nằm trên cùng cụm — không thay riêng.',
      },
      note: [
        'Máy chỉ restart khi sạc dây (sạc không dây không lỗi) càng nên thử dock trước — 1 báo cáo XS, không đúng cho mọi ca ad5860.',
      ],
      evidence: [model === 'iPhone11,2' ? 'DRI-009' : 'DRI-010'],
    }),
  },
  {
    holds: (model, card, text) => model === 'iPhone13,4' && isDisplayCard(card) && EEPROM.test(text),
    steps: () => ({
      swap: { title: 'Thử màn hình zin / đã kiểm chứng', text: 'Màn thay thế mới chưa chắc là linh kiện tốt. Giữ màn gốc để đối chứng.' },
      evidence: ['DRI-013'],
    }),
  },
  {
    holds: (model, card) => (model === 'iPhone16,1' || model === 'iPhone16,2') && isBatteryCard(card),
    steps: () => ({
      inspect: { title: 'Kiểm tra chân socket pin', text: 'Tắt máy, ngắt pin trước. Soi chân socket pin (cong, bẩn, ăn mòn) rồi gắn lại chắc.' },
      swap: { title: 'Thử pin tốt đúng model (đã kiểm chứng)', text: 'Pin hoặc cáp mới chưa kiểm chứng có thể vẫn lỗi. Ghi lại % pin khi sạc.' },
      expert: {
        title: 'Đo đường dữ liệu pin theo boardview',
        text: 'Chỉ kỹ thuật viên có chuyên môn. Không dùng ngưỡng tự động, không tự thay IC nguồn.',
      },
      evidence: ['DRI-021'],
    }),
  },
];

export function modelSpecificSteps(model: string | null, card: PlannerCard, text: string): ModelSteps {
  const row = MODEL_STEP_ROWS.find((r) => r.holds(model, card, typeof text === 'string' ? text : ''));
  return row ? row.steps(model) : {};
}

// ---- functional tests ----------------------------------------------------------------------

const FUNCTIONAL_TESTS: readonly { test: RegExp; title: string; text: string }[] = [
  {
    test: /rung|vibrat|taptic/iu,
    title: 'Thử rung (không tháo máy)',
    text: 'Gạt công tắc im lặng và bật phản hồi xúc giác (Cài đặt > Âm thanh & Cảm ứng): máy có rung đều, không rè, không mất rung?',
  },
  {
    test: /la bàn|compass|từ trường|magnet/iu,
    title: 'Thử la bàn (không tháo máy)',
    text: 'Mở ứng dụng La bàn, xoay máy theo hình số 8: kim có chạy, ổn định, không báo lỗi hiệu chỉnh liên tục?',
  },
  {
    test: /wi-?fi|wlan/iu,
    title: 'Thử WiFi (không tháo máy)',
    text: 'Bật/tắt WiFi và kết nối một mạng: nút WiFi có bật được (không xám), có bắt và giữ kết nối?',
  },
  {
    test: /sạc không dây|kính lưng|wireless/iu,
    title: 'Thử sạc không dây (không tháo máy)',
    text: 'Đặt máy lên đế sạc không dây tốt: máy có nhận sạc ổn định, có restart khi đặt lên đế?',
  },
  {
    test: /cáp sạc|chân sạc|cổng sạc|đuôi sạc|dock|charging/iu,
    title: 'Thử sạc dây và mic dưới (không tháo máy)',
    text: 'Cắm cáp/cốc sạc tốt: máy có nhận sạc, % tăng; ghi âm bằng mic dưới rồi nghe lại.',
  },
  {
    test: /mic/iu,
    title: 'Thử micro (không tháo máy)',
    text: 'Ghi âm bằng ứng dụng Ghi âm và quay video bằng camera sau, nghe lại từng bản: có tiếng, không rè?',
  },
  {
    test: /loa/iu,
    title: 'Thử loa (không tháo máy)',
    text: 'Phát nhạc ở loa ngoài và gọi thử ở loa trong: có tiếng, không rè, không mất tiếng?',
  },
  {
    test: /tiệm cận|cảm biến trước|face ?id|proximity/iu,
    title: 'Thử cảm biến trước (không tháo máy)',
    text: 'Gọi điện và che vùng cảm biến: màn hình có tắt; thử Face ID và độ sáng tự động.',
  },
  {
    test: /nút nguồn|flash|đèn/iu,
    title: 'Thử nút nguồn và đèn flash (không tháo máy)',
    text: 'Bấm nút nguồn, bật đèn pin và quay video bằng camera sau: nút ăn, đèn sáng, có tiếng mic sau?',
  },
  {
    test: new RegExp(`${wordsPattern(['pin']).source}|battery`, 'iu'),
    title: 'Xem tình trạng pin (không tháo máy)',
    text: 'Cài đặt > Pin > Tình trạng pin: có cảnh báo pin không xác định/cần bảo trì, % có nhảy bất thường khi sạc?',
  },
  {
    test: /màn hình|display|cảm ứng/iu,
    title: 'Thử màn hình (không tháo máy)',
    text: 'Kiểm tra cảm ứng toàn màn, True Tone, độ sáng tự động; màn hình đã từng được thay chưa?',
  },
  {
    test: /camera/iu,
    title: 'Thử camera (không tháo máy)',
    text: 'Mở camera trước/sau và chuyển từng ống kính: có hình, không đen, không treo ứng dụng?',
  },
];

export function functionalTestFor(text: unknown): GuideStep | null {
  const subject = typeof text === 'string' ? text : '';
  const rule = FUNCTIONAL_TESTS.find((r) => r.test.test(subject));
  return rule ? { title: rule.title, text: rule.text } : null;
}

// ---- conditional guide cards ---------------------------------------------------------------

export const CONDITIONAL_GUIDE_CARDS: readonly ConditionalGuideCard[] = [
  {
    id: 'DRI-012',
    evidence: ['DRI-012'],
    models: ['iPhone13,1'],
    all: [reportPattern('DCP DORER', 'i'), /start_frm_active/i],
    key: 'dri012.screen_replaced',
    question: 'Màn hình máy này đã được thay trước khi bị restart?',
    card: { group: 'dri012:display', label: 'Màn hình (đã thay)', part: null },
    inspect: {
      title: 'Kiểm tra kết nối màn hình đã thay',
      text: 'Tắt máy và ngắt cáp pin trước. Tháo connector màn hình, soi chân rồi gắn lại chắc; bật máy theo dõi.',
    },
    swap: {
      title: 'Thử màn hình tốt tương thích đúng model',
      text: 'Tắt máy, ngắt pin rồi thử màn hình đã kiểm chứng. Dorer không đủ để kết luận màn hình đang lắp bị hỏng.',
    },
    note: ['1 báo cáo iPhone 12 mini (iOS 17.0.2) hết lỗi sau khi đổi màn hình khác; không áp dụng cho mọi lỗi DCP hay model khác.'],
  },
  {
    id: 'DRI-014',
    evidence: ['DRI-014'],
    models: ['iPhone12,5'],
    all: [/AppleCS42L77Audio\.cpp/i, /_enableHalogen:\s*4104/i, /Unknown sample rate on DAC/i],
    key: 'dri014.liquid_or_screen',
    question: 'Máy từng vào nước hoặc đã sửa/thay màn hình?',
    card: { group: 'front_sensor_flex', label: 'Cáp cảm biến trước / connector', part: 'front_sensor_flex' },
    inspect: {
      title: 'Kiểm tra cáp cảm biến trước và connector',
      text: 'Tắt máy và ngắt cáp pin trước. Soi connector cảm biến trước (nước, oxy hoá) rồi gắn lại chắc; bật máy theo dõi.',
    },
    swap: {
      title: 'Thử cụm cảm biến trước tương thích (đã kiểm chứng)',
      text: 'Giữ cụm Face ID nguyên bản; chỉ thử cụm tương thích. Không tự thay IC âm thanh (U4700) hay Hydra.',
    },
    note: [
      '1 ca iPhone 11 Pro Max: thay cáp cảm biến trước hết restart, không thay IC âm thanh. Không áp dụng cho iPhone 11 thường.',
      'Kiểm tra Face ID, True Tone sau khi thử.',
    ],
  },
];

export function matchConditionalCard(model: string | null, text: string): ConditionalGuideCard | null {
  const subject = typeof text === 'string' ? text : '';
  return (
    CONDITIONAL_GUIDE_CARDS.find((c) => model !== null && c.models.includes(model) && c.all.every((pattern) => pattern.test(subject))) ?? null
  );
}

function guidanceQuestion(value: unknown): GuidanceQuestion | null {
  if (typeof value !== 'object' || value === null) return null;
  const q = value as Record<string, unknown>;
  if (typeof q.key !== 'string' || q.key === '') return null;
  const question: GuidanceQuestion = { key: q.key, text: typeof q.text === 'string' ? q.text : '', card: typeof q.card === 'string' ? q.card : '' };
  if (typeof q.rule_id === 'string') question.rule_id = q.rule_id;
  if (typeof q.evidence_rank === 'number') question.evidence_rank = q.evidence_rank;
  return question;
}

export function pendingConditionalQuestion(input: RepairPlanInput): GuidanceQuestion | null {
  if (!input.conditional || input.modelStatus) return null;
  const card = matchConditionalCard(input.model, input.dorerText);
  if (card) return { key: card.key, text: card.question, card: card.card.label };
  for (const entry of input.groupGuidance) {
    const question = guidanceQuestion(entry?.question);
    if (question) return question;
  }
  return null;
}

export function applyConditionalCards(input: RepairPlanInput): PlannerCard[] {
  const cards = [...input.cards];
  if (input.modelStatus) return cards.filter((card) => scopeRankOf(card) >= 2);
  const guide = input.conditional ? matchConditionalCard(input.model, input.dorerText) : null;
  if (!guide) {
    const question = pendingConditionalQuestion(input);
    if (!question || answerOf(input.context, question.key) !== 'YES') return cards;
    const wanted = question.card.toLowerCase();
    if (cards.some((card) => labelOf(card).toLowerCase() === wanted)) return cards;
    return [
      {
        group: `cond:${question.rule_id ?? question.key}`,
        label: question.card,
        part: null,
        members: [question.card],
        reasons: [`Kỹ thuật viên xác nhận điều kiện: ${question.text}`],
        bench: [],
        scopeRank: 0,
        evidenceRank: question.evidence_rank ?? 2,
      },
      ...cards,
    ];
  }
  if (answerOf(input.context, guide.key) !== 'YES') return cards;
  const at = guide.card.part !== null ? cards.findIndex((card) => card.part === guide.card.part) : -1;
  if (at >= 0) {
    cards[at] = { ...cards[at], _guide: guide };
    return cards;
  }
  return [
    { ...guide.card, members: [guide.card.label], reasons: ['Lịch sử do kỹ thuật viên xác nhận'], bench: [], _guide: guide },
    ...cards,
  ];
}

// ---- component steps -----------------------------------------------------------------------

const FRONT_SENSOR_NOTE = 'Giữ cụm Face ID/linh kiện ghép đôi nguyên bản; kiểm tra Face ID, True Tone sau khi thử.';

export interface ComponentSteps {
  first: StepRecord[];
  later: StepRecord[];
}

export function componentSteps(model: string | null, card: PlannerCard, text: string): ComponentSteps {
  const g = card.group;
  const s = shortLabel(card.label);
  const guide = card._guide;
  const m: ModelSteps = guide
    ? { inspect: guide.inspect, swap: guide.swap, note: guide.note, evidence: guide.evidence }
    : modelSpecificSteps(model, card, text);
  const detail = () => [...(m.note ?? []), ...(isFrontSensorCard(card) ? [FRONT_SENSOR_NOTE] : [])];
  const evidence = () => [...(m.evidence ?? [])];
  const step = (id: string, kind: string, title: string, body: string, outcomes: readonly PlanOutcome[]): StepRecord => ({
    id,
    kind,
    title,
    text: body,
    outcomes,
    detail: detail(),
    evidence: evidence(),
  });

  if (isReferenceCard(card)) {
    const inspect = step(
      `${g}:inspect`,
      'inspect',
      `Quan sát ${s} (hướng tham khảo)`,
      'Tắt máy và ngắt cáp pin trước. Kinh nghiệm thợ chung, chưa gắn đúng model: chỉ quan sát kết nối, dấu nước/oxy hoá; chưa thay linh kiện.',
      TEST_OUTCOMES,
    );
    const test = functionalTestFor(card.label);
    if (!test) return { first: [inspect], later: [] };
    const functional = step(
      `${g}:func`,
      'functional_check',
      test.title,
      `${test.text} Kinh nghiệm thợ chung / chưa đủ căn cứ theo đúng model: chưa tháo máy, chưa thay linh kiện.`,
      FUNCTIONAL_OUTCOMES,
    );
    return { first: [functional, { ...inspect, requires: `${g}:func` }], later: [] };
  }
  if (isSpecialistCard(card)) {
    return {
      first: [],
      later: [
        step(
          `${g}:expert`,
          'expert',
          `Chuyển kỹ thuật viên chuyên sâu: ${s}`,
          'Hạng mục trên mainboard. Không tự tách main, hàn, reball hay thay IC khi chưa có phép đo xác nhận.',
          TEST_OUTCOMES,
        ),
      ],
    };
  }
  return {
    first: [
      step(`${g}:inspect`, 'inspect', m.inspect?.title ?? `Kiểm tra connector ${s}`, m.inspect?.text ?? STANDARD_INSPECT_TEXT, TEST_OUTCOMES),
      step(
        `${g}:swap`,
        'swap_known_good',
        m.swap?.title ?? `Thử ${s} tốt đã kiểm chứng`,
        m.swap?.text ??
          'Tắt máy, ngắt pin rồi lắp linh kiện đúng model đã biết là tốt (không chỉ là hàng mới). Theo dõi máy còn restart không.',
        SWAP_OUTCOMES,
      ),
    ],
    later: [
      step(
        `${g}:expert`,
        'expert',
        m.expert?.title ?? `Kiểm tra socket và đường tín hiệu ${s}`,
        m.expert?.text ??
          'Dành cho kỹ thuật viên có kinh nghiệm: soi socket, đo theo sơ đồ đúng model. Không jumper hay can thiệp main khi chưa có phép đo xác nhận.',
        TEST_OUTCOMES,
      ),
    ],
  };
}

// ---- families and their texts --------------------------------------------------------------

export type ComponentFamily = 'WIRELESS' | 'DISPLAY' | 'FRONT' | 'POWER' | 'CHARGING' | 'BATTERY';

const FAMILY_BATTERY = new RegExp(`^pin|${wordsPattern(['pin']).source}|battery`, 'u');

export function componentFamilyOf(label: unknown): ComponentFamily | string {
  const lower = (typeof label === 'string' ? label : '').toLowerCase();
  if (/sạc không dây|kính lưng|cuộn sạc|wireless/u.test(lower)) return 'WIRELESS';
  if (/màn hình|display/u.test(lower)) return 'DISPLAY';
  if (/tiệm cận|cảm biến trước|face id/u.test(lower)) return 'FRONT';
  if (lower.includes('nút nguồn')) return 'POWER';
  if (/cáp sạc|chân sạc|cổng sạc|dock/u.test(lower)) return 'CHARGING';
  if (FAMILY_BATTERY.test(lower)) return 'BATTERY';
  return lower;
}

export type QuickFixFamily = 'SMC' | 'AOP' | 'DCP' | 'I2C' | 'WATCHDOG' | 'OTHER';

const QUICK_FIX_FAMILIES: readonly { family: QuickFixFamily; test: RegExp }[] = [
  { family: 'SMC', test: reportPattern('SMC\\s*(?:DORER|BSC)', 'i') },
  { family: 'AOP', test: reportPattern('AOP\\s*(?:DORER|crash|DATA|PREFETCH)', 'i') },
  { family: 'DCP', test: reportPattern('DCP\\s*DORER|IOMFB|filterElements|apt firmware', 'i') },
  { family: 'I2C', test: /I2C/i },
  { family: 'WATCHDOG', test: /watchdog/i },
];

// The family of a panic by its head: a long report names unrelated services further down.
export function quickFixFamilyOf(text: unknown): QuickFixFamily {
  const head = (typeof text === 'string' ? text : '').slice(0, 2000);
  return QUICK_FIX_FAMILIES.find((f) => f.test.test(head))?.family ?? 'OTHER';
}

export const FAMILY_EXPLANATIONS: Readonly<Record<QuickFixFamily, string>> = {
  SMC: 'SMC báo mất giao tiếp với một cảm biến/linh kiện ngoại vi, nhưng giá trị sensor array của ca này chưa có trong bảng mã đã đối chiếu cho model này.',
  AOP: 'AOP là bộ xử lý quản lý các cảm biến (con quay, gia tốc, la bàn, áp suất, tiệm cận, micro); Dorer này chưa chỉ ra cảm biến cụ thể.',
  DCP: 'DCP là bộ xử lý hiển thị; lỗi thường liên quan màn hình, cáp màn hình hoặc màn không tương thích, nhưng chưa xác nhận.',
  I2C: 'Lỗi giao tiếp I2C: một linh kiện trên đường bus không phản hồi, chưa xác định linh kiện.',
  WATCHDOG: 'Watchdog: một tiến trình hệ thống ngừng phản hồi, chưa chỉ ra linh kiện.',
  OTHER: 'Dorer này chưa có hướng linh kiện đủ căn cứ.',
};

// The explanation that opens the history question. A watchdog that names missing sensors is
// no longer "no part indicated": the quick fix stands under a headline naming those sensors,
// so the explanation says what the report names, and no more than that.
export function familyExplanation(text: unknown, watchdog: unknown): string {
  const family = quickFixFamilyOf(text);
  const sensors = textsOf(objectOf(watchdog).missing_sensors).filter((sensor) => sensor !== '');
  if (family !== 'WATCHDOG' || sensors.length === 0) return FAMILY_EXPLANATIONS[family];
  return `Watchdog báo thiếu cảm biến: ${[...new Set(sensors)].join(', ')}; dấu hiệu này chưa xác nhận linh kiện hỏng.`;
}

const HISTORY_TARGETS: Readonly<Record<string, string>> = {
  FRONT: 'cáp màn hình, cụm cảm biến phía trước (tiệm cận/Face ID), cáp loa trong và đầu nối của chúng',
  BACK: 'đầu nối pin, cáp chân sạc, cụm sạc không dây / cáp đèn flash và đầu nối của chúng',
  LIQUID: 'dấu nước/oxy hoá ở tất cả đầu nối (pin, màn hình, cáp chân sạc, nút nguồn, cảm biến trước), ưu tiên vùng bị nước',
  NONE: 'các đầu nối linh kiện ngoại vi chính (pin, cáp chân sạc, nút nguồn, cảm biến phía trước, sạc không dây)',
};

export interface FamilyCheck {
  title: string;
  text: string;
  detail: string[];
}

export function familyFirstCheck(family: unknown, history: unknown): FamilyCheck {
  const answer = typeof history === 'string' && Object.hasOwn(HISTORY_TARGETS, history) ? history : 'NONE';
  const t = HISTORY_TARGETS[answer];
  switch (family) {
    case 'DCP':
      return {
        title: 'Kiểm tra màn hình và cáp màn hình',
        text:
          'Tắt máy, ngắt pin; tháo – vệ sinh – cắm lại cáp màn hình, soi đầu nối. Nếu màn đã thay: thử lại bằng màn zin/known-good đúng model.' +
          (answer === 'LIQUID' ? ' Kiểm tra dấu nước quanh đầu nối màn.' : ''),
        detail: ['Màn không tương thích hoặc lỗi cáp màn là nguyên nhân hay gặp với lỗi DCP; chưa xác nhận.'],
      };
    case 'SMC':
      return {
        title: 'Kiểm tra đầu nối các linh kiện vừa bị tác động',
        text: `Tắt máy, ngắt pin rồi kiểm tra ${t}. Thử chạy máy khi rút bớt từng linh kiện ngoại vi không bắt buộc để xem mã sensor array có đổi không, lưu Dorer Log mới để so sánh.`,
        detail: ['Ghi lại giá trị sensor array mới sau mỗi lần thử: giá trị đổi theo linh kiện rút ra là dấu hiệu khoanh vùng.'],
      };
    case 'AOP':
      return {
        title: 'Kiểm tra các cảm biến do AOP quản lý',
        text: `Thử chức năng không tháo máy: xoay màn hình (con quay/gia tốc), la bàn, che cảm biến tiệm cận khi gọi, ghi âm micro. Sau đó tắt máy, ngắt pin và kiểm tra ${t}.`,
        detail: ['Ghi lại tên tác vụ/cảm biến trong Dorer (sau "AOP DORER") nếu có — đó là manh mối khoanh vùng.'],
      };
    case 'I2C':
      return {
        title: 'Kiểm tra linh kiện trên đường I2C',
        text: `Tắt máy, ngắt pin và kiểm tra ${t}. Thử lại khi rút từng linh kiện ngoại vi không bắt buộc để xem lỗi có đổi.`,
        detail: ['Ghi lại số bus I2C trong Dorer (ví dụ i2c0, i2c3) để đối chiếu sơ đồ đúng model.'],
      };
    case 'WATCHDOG':
      return {
        title: 'Kiểm tra không tháo máy trước',
        text: `Ghi lại tiến trình bị treo trong Dorer và hoàn cảnh restart. Nếu máy vừa sửa: kiểm tra ${t}. Chỉ cân nhắc cập nhật/khôi phục iOS sau khi sao lưu và chủ máy đồng ý.`,
        detail: [],
      };
    default:
      return { title: 'Kiểm tra đầu nối và dấu nước', text: `Tắt máy, ngắt pin rồi kiểm tra ${t}.`, detail: [] };
  }
}

export function verifySteps(card: PlannerCard): string[] {
  let functions = 'các chức năng của linh kiện vừa xử lý';
  if (isFrontSensorCard(card)) functions = 'Face ID, True Tone, cảm biến tiệm cận';
  else if (card.part === 'power_button_flex') functions = 'nút nguồn, đèn flash, mic sau (ghi âm/gọi loa ngoài)';
  else if (card.part === 'charging_port_flex') functions = 'sạc dây, mic dưới, rung';
  else if (isBatteryCard(card)) functions = '% pin khi sạc, sạc dây';
  else if (isDisplayCard(card)) functions = 'hiển thị, cảm ứng, True Tone';
  return [
    'Để máy chạy ít nhất 3 lần chu kỳ restart cũ (ví dụ lỗi ~3 phút → theo dõi ~9 phút); lỗi thưa thì theo dõi lâu hơn.',
    'Tái tạo điều kiện từng gây restart (sạc dây, khóa màn, phát âm thanh…).',
    `Kiểm tra chức năng liên quan: ${functions}.`,
    'Nếu máy restart lại: lưu Dorer Log mới và nhập bằng "Dorer mới của máy này".',
  ];
}

const PULSE_PEARL = /!pulse pearl/i;

export function liquidNoteFor(model: string | null, text: unknown): string | null {
  if (model !== 'iPhone15,3' || typeof text !== 'string' || !PULSE_PEARL.test(text)) return null;
  return 'Nếu máy từng vào nước: tắt máy, ngắt pin, kiểm tra dấu nước/oxy hoá quanh connector cảm biến trước và làm khô trước khi thử tiếp. Chưa chỉ định thay linh kiện.';
}

const DATA_RISK = /\bANS2?\b|AppleANS|apple_nvme|sepos|\b(?:NAND|SEP|SKS)\b/i;

// A storage or security panic: the customer's data comes before any repair.
export function isDataRiskDorer(text: unknown): boolean {
  return typeof text === 'string' && DATA_RISK.test(text);
}

export const TRIGGER_TEXTS: Readonly<Record<string, string>> = {
  CHARGING:
    'Máy restart khi sạc: thử nguồn sạc khác (cáp/cốc tốt, sạc không dây nếu có) và ghi lại restart có theo nguồn sạc không. Lưu Dorer Log mới sau mỗi lần restart.',
  USE: 'Ghi lại thao tác ngay trước khi restart (mở khoá/Face ID, camera, gọi/loa, cảm biến) và lưu Dorer Log mới để so sánh.',
  IDLE: 'Restart khi để yên: theo dõi thêm và lưu Dorer Log mới sau mỗi lần restart; so sánh mã lỗi giữa các lần.',
};

export function triggerText(answer: unknown): string | null {
  return typeof answer === 'string' && Object.hasOwn(TRIGGER_TEXTS, answer) ? TRIGGER_TEXTS[answer] : null;
}
