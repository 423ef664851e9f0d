// The quick-fix planner: the one next thing to do for the phone in the repair session, as
// a single action with its outcome buttons, a single question, or a stop. A pure function
// of the analysis and the session; the views call it on every render, so recording an
// outcome moves the plan on by itself. The order of the rules carries the safety of the
// quick fix: a hazard stops everything, a reported fix is followed up first, a new part
// that did not help rules nothing out until it is known to be good, an unconfirmed model
// stops model-bound advice, a storage or security panic starts with the customer's data,
// and a part is named only when a card stands for it.
import {
  applyConditionalCards,
  componentFamilyOf,
  componentSteps,
  familyFirstCheck,
  FIX_OUTCOMES,
  functionalTestFor,
  isDataRiskDorer,
  isSpecialistCard,
  liquidNoteFor,
  pendingConditionalQuestion,
  quickFixFamilyOf,
  familyExplanation,
  resultTag,
  RETEST_OUTCOMES,
  scopeRankOf,
  shortLabel,
  TEST_OUTCOMES,
  triggerText,
  VERIFY_OUTCOMES,
  verifySteps,
  type PlanOutcome,
  type PlannerCard,
  type PlannerGuidance,
  type RepairPlanInput,
  type StepRecord,
} from './quickFixCatalogue';
import {
  activeTries,
  answerOf,
  contextAnswers,
  currentRepairSession,
  type LiveRepairContext,
  type RepairSession,
  type SessionTry,
} from './repairSession';
import { withoutLoadedDrivers } from '../knowledge/preamble';
import { textsOf } from '../knowledge/values';
import { asSentence, cutUnits } from './text';

export type PlanStatus =
  | 'NO_SESSION'
  | 'STOPPED_SAFETY'
  | 'CONFIRMED_BY_TECH'
  | 'VERIFY_IMPROVEMENT'
  | 'NEED_CONTEXT'
  | 'READY'
  | 'UNRESOLVED'
  | 'EXPERT_REFERRAL';

export type CardStatus = 'PENDING' | 'ACTIVE' | 'IMPROVED' | 'CONFIRMED' | 'TESTED_GOOD_PART_FAILED' | 'NEEDS_VERIFIED_RETEST' | 'UNRESOLVED';

export interface RepairAction {
  id: string;
  kind: string;
  group: string | null;
  part: string | null;
  label: string | null;
  kicker: string;
  title: string;
  text: string;
  detail: string[];
  outcomes: readonly PlanOutcome[];
  evidence: string[];
  photo: string | null;
}

export interface QuestionAnswer {
  label: string;
  quality?: string;
  context?: { key: string; value: string };
}

export interface PlanQuestion {
  title: string;
  text: string;
  outcomes: QuestionAnswer[];
  skip?: QuestionAnswer;
}

export interface CardState {
  status: CardStatus;
  tag: string | null;
}

export interface RepairPlan {
  status: PlanStatus;
  action: RepairAction | null;
  question: PlanQuestion | null;
  groups: Record<string, CardState>;
  dataWarning: string | null;
  referrals: string[];
  activeGroup: string | null;
}

const DATA_WARNING =
  'Bảo toàn dữ liệu: không khôi phục, xoá máy hay can thiệp NAND/SEP khi chưa sao lưu và chưa có đồng ý của chủ máy.';

const STATUS_TAGS: Readonly<Partial<Record<CardStatus, string>>> = {
  IMPROVED: 'báo hết lỗi — đang theo dõi',
  CONFIRMED: 'đã xác nhận ổn định',
  TESTED_GOOD_PART_FAILED: 'thay linh kiện tốt vẫn lỗi',
  NEEDS_VERIFIED_RETEST: 'thử bằng linh kiện chưa kiểm chứng — chưa loại trừ',
  UNRESOLVED: 'chưa thử được — chưa loại trừ',
};

const DATA_OUTCOMES: readonly PlanOutcome[] = [
  { label: 'Đã sao lưu / chủ máy đồng ý', result: 'CHECKED_OK', tone: 'ok' },
  { label: 'Không sao lưu được', result: 'ABNORMAL', tone: 'fail' },
  { label: 'Chưa kiểm tra', result: 'SKIPPED', tone: 'neutral' },
];
const NEW_PANIC_OUTCOMES: readonly PlanOutcome[] = [{ label: 'Nhập Dorer mới của máy này', result: null, tone: 'neutral', nav: 'NEW_DORER' }];

// ---- the planner's own actions -------------------------------------------------------------

function action(fields: Partial<RepairAction> & Pick<RepairAction, 'id' | 'kind' | 'kicker' | 'title' | 'text' | 'outcomes'>): RepairAction {
  return { group: null, part: null, label: null, detail: [], evidence: [], photo: null, ...fields };
}

function cardAction(card: PlannerCard, fields: Parameters<typeof action>[0]): RepairAction {
  return action({ group: card.group, part: card.part ?? null, label: card.label, photo: card.label, ...fields });
}

function stepAction(card: PlannerCard, step: StepRecord, kicker: string): RepairAction {
  return cardAction(card, {
    id: step.id,
    kind: step.kind,
    kicker,
    title: step.title,
    text: step.text,
    detail: [...step.detail],
    outcomes: step.outcomes,
    evidence: [...step.evidence],
  });
}

const SAFETY_ACTION = action({
  id: 'safety',
  kind: 'safety_stop',
  kicker: 'DỪNG THAO TÁC',
  title: 'Dừng lại vì lý do an toàn',
  text: 'Pin phồng, máy nóng bất thường hoặc còn ướt: ngắt nguồn, không đo/thử linh kiện khi máy chưa an toàn. Xử lý pin theo quy trình an toàn hoặc chuyển nơi có thiết bị phù hợp.',
  detail: ['Chỉ tiếp tục khi pin đã được xử lý an toàn và máy đã khô hoàn toàn.'],
  outcomes: [{ label: 'Đã an toàn — tiếp tục', result: null, tone: 'neutral', nav: 'CLEAR_HAZARD' }],
});

function confirmedAction(card: PlannerCard): RepairAction {
  return cardAction(card, {
    id: `${card.group}:confirmed`,
    kind: 'verify',
    kicker: 'KỸ THUẬT VIÊN ĐÃ XÁC NHẬN',
    title: `Đã xác nhận ổn định sau khi xử lý ${shortLabel(card.label)}`,
    text: 'Ghi nhận của kỹ thuật viên; không tự động trở thành dữ liệu đã xác minh. Nếu máy restart lại, lưu Dorer Log mới.',
    outcomes: [{ label: 'Máy restart lại', result: 'RECURRED', tone: 'fail' }],
  });
}

function verifyAction(card: PlannerCard): RepairAction {
  return cardAction(card, {
    id: `${card.group}:verify`,
    kind: 'verify',
    kicker: 'THEO DÕI XÁC NHẬN',
    title: 'Chưa kết luận đã sửa xong — theo dõi máy',
    text: `Báo hết lỗi sau khi xử lý ${shortLabel(card.label)} là dấu hiệu tốt, chưa phải bằng chứng. Theo dõi rồi xác nhận.`,
    detail: verifySteps(card),
    outcomes: VERIFY_OUTCOMES,
    evidence: ['DRI-037'],
  });
}

function modelIdentifyAction(status: string, hint: string | null, fromText: boolean): RepairAction {
  const candidate = status === 'CANDIDATE';
  // The road the candidate came by: the photo, or the text itself.
  const lead = candidate
    ? `${fromText ? 'Văn bản' : 'Ảnh'} chỉ đọc được model một lần${hint ? ` (${hint})` : ''}, chưa chắc chắn. `
    : 'Dorer Log không cho biết model. ';
  return action({
    id: 'model:identify',
    kind: 'model_identify',
    group: 'model',
    kicker: 'XÁC NHẬN MODEL TRƯỚC',
    title: candidate ? 'Xác nhận model trước khi kiểm tra linh kiện' : 'Xác định model trước khi chẩn đoán theo model',
    text: `${lead}Xem model trong Cài đặt > Cài đặt chung > Giới thiệu (hoặc số model ở khay SIM), rồi chọn đúng model ở Đọc Dorer.`,
    detail: [
      'Chưa có hướng kiểm tra linh kiện theo model khi model chưa được xác nhận.',
      ...(fromText ? [] : ['Nhiều lần đọc OCR của cùng một ảnh không phải là bằng chứng độc lập.']),
    ],
    outcomes: [
      { label: 'Chọn model ở Đọc Dorer', result: null, tone: 'ok', nav: 'CONFIRM_MODEL' },
      { label: 'Không xác định được', result: 'SKIPPED', tone: 'neutral' },
    ],
  });
}

function dataPreserveFirstAction(): RepairAction {
  return action({
    id: 'data:preserve',
    kind: 'data_preservation',
    group: 'data',
    kicker: 'BẢO TOÀN DỮ LIỆU TRƯỚC',
    title: 'Bảo toàn dữ liệu và kiểm tra khả năng sao lưu',
    text: 'Dorer liên quan lưu trữ/bảo mật. Sao lưu nếu máy còn lên trước khi tháo máy; không khôi phục, xoá máy hay can thiệp NAND/SEP khi chưa có đồng ý của chủ máy.',
    outcomes: DATA_OUTCOMES,
    evidence: ['DRI-033'],
  });
}

function dataPreserveOnlyAction(): RepairAction {
  return action({
    id: 'data:preserve',
    kind: 'data_preservation',
    group: 'data',
    kicker: 'BẢO TOÀN DỮ LIỆU',
    title: 'Bảo toàn dữ liệu và kiểm tra khả năng sao lưu',
    text: 'Dorer liên quan lưu trữ/bảo mật. Sao lưu nếu máy còn lên; không khôi phục, xoá máy hay can thiệp NAND/SEP khi chưa có đồng ý của chủ máy.',
    detail: ['Hướng xử lý tiếp theo: chuyển kỹ thuật viên chuyên sâu / cứu dữ liệu, kèm Dorer Log.'],
    outcomes: DATA_OUTCOMES,
    evidence: ['DRI-033'],
  });
}

function dataReferAction(): RepairAction {
  return action({
    id: 'data:refer',
    kind: 'request_evidence',
    kicker: 'CHUYỂN KỸ THUẬT VIÊN CHUYÊN SÂU',
    title: 'Chuyển kỹ thuật viên chuyên sâu kèm Dorer Log',
    text: 'Không tự khôi phục, reball hay thay IC lưu trữ/bảo mật. Giữ nguyên hiện trạng máy để bảo toàn dữ liệu.',
    outcomes: NEW_PANIC_OUTCOMES,
    evidence: ['DRI-033'],
  });
}

const EXHAUSTED_ACTION = action({
  id: 'exhausted',
  kind: 'request_evidence',
  kicker: 'CHƯA ĐỦ CĂN CỨ',
  title: 'Chưa đủ căn cứ cho bước thay linh kiện tiếp theo',
  text: 'Các hướng có căn cứ đã thử hết. Lưu Dorer Log mới khi máy restart lại và nhập vào phiên này, hoặc chuyển kỹ thuật viên chuyên sâu.',
  detail: [
    'Chưa kết luận lỗi mainboard/CPU; không thay đồng loạt linh kiện.',
    'Cần thêm: Dorer Log mới sau khi thay, model/board chính xác, kết quả đo theo sơ đồ đúng model.',
  ],
  outcomes: NEW_PANIC_OUTCOMES,
});

const PART_QUALITY_ANSWERS: QuestionAnswer[] = [
  { label: 'Đã kiểm chứng tốt', quality: 'VERIFIED_GOOD' },
  { label: 'Mới / chưa kiểm chứng', quality: 'UNVERIFIED' },
];

const TRIGGER_QUESTION: PlanQuestion = {
  title: 'Máy thường restart khi nào?',
  text: 'Lỗi UBSAN trong AOP có thể do phần mềm hoặc phần cứng. Biết hoàn cảnh restart trước khi mở máy.',
  outcomes: [
    { label: 'Khi cắm sạc', context: { key: 'trigger', value: 'CHARGING' } },
    { label: 'Khi mở khoá / đang dùng', context: { key: 'trigger', value: 'USE' } },
    { label: 'Khi để yên / chờ', context: { key: 'trigger', value: 'IDLE' } },
  ],
  skip: { label: 'Không rõ — bỏ qua', context: { key: 'trigger', value: 'UNKNOWN' } },
};

function historyQuestion(text: string, watchdog: unknown): PlanQuestion {
  return {
    title: 'Máy đã sửa hoặc gặp sự cố gì trước khi bị restart?',
    text: `${familyExplanation(text, watchdog)} Lịch sử sửa chữa giúp khoanh vùng connector/linh kiện cần kiểm tra trước.`,
    outcomes: [
      { label: 'Vừa thay màn hình / cụm phía trước', context: { key: 'history', value: 'FRONT' } },
      { label: 'Vừa thay pin, vỏ, kính lưng hoặc cáp sạc', context: { key: 'history', value: 'BACK' } },
      { label: 'Từng vào nước hoặc bị rơi', context: { key: 'history', value: 'LIQUID' } },
    ],
    skip: { label: 'Chưa sửa gì / không rõ', context: { key: 'history', value: 'NONE' } },
  };
}

function conditionalQuestion(key: string, title: string): PlanQuestion {
  return {
    title,
    text: 'Câu trả lời quyết định bước kiểm tra đầu tiên; phần mềm không tự suy ra từ Dorer Log. Bỏ qua thì không dùng hướng có điều kiện này.',
    outcomes: [
      { label: 'Có', context: { key, value: 'YES' } },
      { label: 'Không', context: { key, value: 'NO' } },
      { label: 'Không rõ', context: { key, value: 'UNKNOWN' } },
    ],
  };
}

// ---- reading the tries ---------------------------------------------------------------------

interface Mapped {
  entry: SessionTry;
  at: number;
}

// A fix that the phone did not keep counts as a failed try of that part: its quality is
// kept, or unknown when it had none.
function effectiveTries(tries: readonly SessionTry[]): SessionTry[] {
  const effective: SessionTry[] = [];
  for (const entry of tries) {
    if (entry.result === 'RECURRED') {
      for (let i = effective.length - 1; i >= 0; i -= 1) {
        if (effective[i].result !== 'FIXED') continue;
        effective[i] = { ...effective[i], result: 'STILL_FAILING', quality: effective[i].quality ?? 'UNVERIFIED' };
        break;
      }
    }
    effective.push(entry);
  }
  return effective;
}

// The latest answer per action id. Tries recorded without an action id (older records)
// stand for the swap of their group.
function outcomeMap(effective: readonly SessionTry[]): Map<string, SessionTry> {
  const map = new Map<string, Mapped>();
  effective.forEach((entry, at) => {
    if (typeof entry.actionId === 'string') map.set(entry.actionId, { entry, at });
  });
  effective.forEach((entry, at) => {
    if (typeof entry.actionId === 'string' || typeof entry.group !== 'string' || entry.group === '') return;
    if (entry.result === 'RECURRED' || entry.result === 'VERIFIED_STABLE') return;
    const id = `${entry.group}:swap`;
    const known = map.get(id);
    if (known && known.at > at) return;
    const quality = entry.quality ?? (entry.result === 'STILL_FAILING' ? 'VERIFIED_GOOD' : undefined);
    const copy: SessionTry = { ...entry, actionId: id };
    if (quality !== undefined) copy.quality = quality;
    map.set(id, { entry: copy, at });
  });
  return new Map([...map].map(([id, mapped]) => [id, mapped.entry]));
}

function isStep(entry: SessionTry): boolean {
  return typeof entry.actionId === 'string' || (typeof entry.group === 'string' && entry.group !== '');
}

// ---- the planner ---------------------------------------------------------------------------

class PlanRun {
  readonly groups: Record<string, CardState> = {};

  constructor(
    readonly input: RepairPlanInput,
    readonly dataWarning: string | null,
    readonly outcomes: Map<string, SessionTry>,
  ) {}

  outcome(id: string): SessionTry | undefined {
    return this.outcomes.get(id);
  }

  state(group: string): CardState {
    if (!Object.hasOwn(this.groups, group)) this.groups[group] = { status: 'PENDING', tag: null };
    return this.groups[group];
  }

  set(group: string, status: CardStatus): void {
    const state = this.state(group);
    state.status = status;
    if (status !== 'ACTIVE' && status !== 'PENDING') state.tag = STATUS_TAGS[status] ?? state.tag;
  }

  plan(status: PlanStatus, fields: Partial<RepairPlan> = {}): RepairPlan {
    return {
      status,
      action: null,
      question: null,
      groups: this.groups,
      dataWarning: this.dataWarning,
      referrals: [],
      activeGroup: null,
      ...fields,
    };
  }

  propose(card: PlannerCard, act: RepairAction): RepairPlan {
    this.set(card.group, 'ACTIVE');
    return this.plan('READY', { action: act, activeGroup: card.group });
  }
}

function usedCards(input: RepairPlanInput): PlannerCard[] {
  const cards = input.cards.filter((card) => typeof card === 'object' && card !== null && typeof card.group === 'string');
  return input.modelStatus ? cards.filter((card) => scopeRankOf(card) >= 2) : cards;
}

function followUp(run: PlanRun, cards: readonly PlannerCard[], tries: readonly SessionTry[]): RepairPlan | null {
  const steps = tries.filter(isStep);
  let fixAt = -1;
  for (let i = steps.length - 1; i >= 0; i -= 1) {
    if (steps[i].result === 'RECURRED') return null;
    if (steps[i].result === 'FIXED') {
      fixAt = i;
      break;
    }
  }
  if (fixAt < 0) return null;
  const fix = steps[fixAt];
  const card = cards.find((c) => c.group === fix.group) ?? { group: fix.group, label: fix.label, part: null };
  const confirmed = steps.slice(fixAt + 1).some((entry) => entry.result === 'VERIFIED_STABLE');
  run.set(fix.group, confirmed ? 'CONFIRMED' : 'IMPROVED');
  return run.plan(confirmed ? 'CONFIRMED_BY_TECH' : 'VERIFY_IMPROVEMENT', {
    action: confirmed ? confirmedAction(card) : verifyAction(card),
    activeGroup: fix.group,
  });
}

function partQualityQuestion(run: PlanRun, cards: readonly PlannerCard[], tries: readonly SessionTry[]): RepairPlan | null {
  const steps = tries.filter(isStep);
  const newest = steps[steps.length - 1];
  if (!newest || newest.result !== 'STILL_FAILING' || newest.kind !== 'swap_known_good' || newest.quality !== undefined) return null;
  const card = cards.find((c) => c.group === newest.group);
  return run.plan('NEED_CONTEXT', {
    activeGroup: newest.group,
    question: {
      title: 'Linh kiện vừa thử đã được kiểm chứng tốt chưa?',
      text: `Linh kiện mới chưa kiểm chứng không đủ để loại trừ ${shortLabel(card?.label ?? newest.label)}.`,
      outcomes: PART_QUALITY_ANSWERS.map((answer) => ({ ...answer })),
    },
  });
}

function retestStep(card: PlannerCard, swap: StepRecord, verifiedBefore: boolean): StepRecord {
  const s = shortLabel(card.label);
  return {
    id: `${card.group}:swap2`,
    kind: 'swap_retest',
    title: verifiedBefore ? `Thử lại ${s} bằng linh kiện đã kiểm chứng` : `Thử ${s} tốt khi có linh kiện`,
    text: verifiedBefore ? 'Lần thử trước dùng linh kiện chưa kiểm chứng nên chưa loại trừ được.' : `Bước này chưa làm được nên ${s} chưa được loại trừ.`,
    outcomes: RETEST_OUTCOMES,
    detail: [...swap.detail],
    evidence: [...swap.evidence],
  };
}

const FIRST_STEP_KICKERS: Readonly<Record<string, string>> = {
  inspect: 'VIỆC CẦN LÀM · KIỂM TRA',
  functional_check: 'VIỆC CẦN LÀM · KIỂM TRA CHỨC NĂNG',
};
const FIX_KICKER = 'VIỆC CẦN LÀM · KHẮC PHỤC';

// The repair of what a step found abnormal: the fix of a connection after an inspection,
// of a measured fault after a specialist's step. It keeps the step's detail and evidence.
function fixAction(card: PlannerCard, step: StepRecord, suffix: 'fixconn' | 'expertfix', title: string, text: string): RepairAction {
  return cardAction(card, {
    id: `${card.group}:${suffix}`,
    kind: suffix === 'fixconn' ? 'fix_connection' : 'expert_fix',
    kicker: FIX_KICKER,
    title,
    text,
    detail: [...step.detail],
    outcomes: FIX_OUTCOMES,
    evidence: [...step.evidence],
  });
}

// Walks the first steps of one card: a proposal, or the later steps it hands on.
function walkFirstSteps(run: PlanRun, card: PlannerCard, first: readonly StepRecord[], later: readonly StepRecord[]): RepairPlan | StepRecord[] {
  const g = card.group;
  const s = shortLabel(card.label);
  const handed = [...later];
  for (const step of first) {
    if (step.requires !== undefined && run.outcome(step.requires)?.result === 'NORMAL') continue;
    const answer = run.outcome(step.id);
    if (!answer) return run.propose(card, stepAction(card, step, FIRST_STEP_KICKERS[step.kind] ?? 'VIỆC CẦN LÀM · THỬ LINH KIỆN TỐT'));
    const state = run.state(g);
    state.tag = resultTag(answer.result);
    if (step.kind === 'inspect' && answer.result === 'ABNORMAL') {
      const fixed = run.outcome(`${g}:fixconn`);
      if (!fixed) {
        return run.propose(
          card,
          fixAction(card, step, 'fixconn', `Khắc phục kết nối ${s}`, 'Tắt máy, ngắt pin; vệ sinh / xử lý điểm bất thường vừa thấy, gắn lại chắc, rồi theo dõi máy.'),
        );
      }
      const fixTag = resultTag(fixed.result);
      state.tag = 'đã xử lý kết nối' + (fixTag ? ` — ${fixTag}` : '');
    }
    if (step.kind === 'swap_known_good') {
      if (answer.result === 'STILL_FAILING' && answer.quality === 'VERIFIED_GOOD') run.set(g, 'TESTED_GOOD_PART_FAILED');
      else if (answer.result === 'STILL_FAILING') {
        run.set(g, 'NEEDS_VERIFIED_RETEST');
        handed.unshift(retestStep(card, step, true));
      } else if (answer.result === 'SKIPPED') {
        run.set(g, 'UNRESOLVED');
        handed.unshift(retestStep(card, step, false));
      }
    }
  }
  return handed;
}

function walkLaterSteps(run: PlanRun, card: PlannerCard, later: readonly StepRecord[]): RepairPlan | null {
  const g = card.group;
  for (const step of later) {
    const answer = run.outcome(step.id);
    if (step.kind === 'swap_retest') {
      if (!answer) return run.propose(card, stepAction(card, step, 'VIỆC CẦN LÀM · THỬ LINH KIỆN TỐT'));
      if (answer.result === 'STILL_FAILING') run.set(g, 'TESTED_GOOD_PART_FAILED');
      continue;
    }
    if (!answer) {
      const kicker = isSpecialistCard(card) ? 'KỸ THUẬT VIÊN CHUYÊN SÂU' : 'VIỆC CẦN LÀM · KỸ THUẬT VIÊN';
      return run.propose(card, stepAction(card, step, kicker));
    }
    if (answer.result === 'ABNORMAL' && !run.outcome(`${g}:expertfix`)) {
      return run.propose(
        card,
        fixAction(card, step, 'expertfix', 'Khắc phục điểm bất thường đã đo được', 'Chỉ xử lý đúng điểm đã xác định bằng phép đo; rồi theo dõi máy.'),
      );
    }
    const state = run.state(g);
    const tag = resultTag(answer.result);
    state.tag = [state.tag ?? '', tag ? `kỹ thuật viên: ${tag}` : ''].filter((part) => part !== '').join(' · ') || null;
  }
  return null;
}

function targetsOf(entry: PlannerGuidance): string[] {
  return textsOf(entry.targets);
}

function groupRules(run: PlanRun): RepairPlan {
  const { input } = run;
  const text = input.dorerText;
  const liquid = liquidNoteFor(input.model, text);
  const all = input.groupGuidance.filter((entry) => typeof entry === 'object' && entry !== null && targetsOf(entry).length > 0);
  const unheld = all.filter((entry) => entry.hold !== true);
  const test = unheld.length > 0 ? functionalTestFor(unheld.flatMap(targetsOf).join(' ')) : null;
  const ubsan = /UBSAN/i.test(text);
  const trigger = answerOf(input.context, 'trigger');

  if (all.length > 0 && ubsan && !run.outcome('group:inspect')) {
    if (trigger === undefined) return run.plan('NEED_CONTEXT', { question: TRIGGER_QUESTION });
    if (!run.outcome('ubsan:noninvasive')) {
      const lead = triggerText(trigger);
      return run.plan('READY', {
        action: action({
          id: 'ubsan:noninvasive',
          kind: 'functional_check',
          group: 'group',
          kicker: 'VIỆC CẦN LÀM · KIỂM TRA KHÔNG THÁO MÁY',
          title: 'Kiểm tra không tháo máy trước',
          text:
            (lead ? `${lead} ` : '') +
            'Ghi lại phiên bản iOS và lưu Dorer Log mới sau mỗi lần restart. Nếu cân nhắc cập nhật/khôi phục iOS: chỉ sau khi sao lưu và chủ máy đồng ý. Chưa tháo máy, chưa thay linh kiện.',
          detail: ['Phép thử này không loại trừ được linh kiện nào.'],
          outcomes: TEST_OUTCOMES,
        }),
      });
    }
  }
  // A UBSAN panic whose non-invasive check showed nothing has no group direction to test.
  const settled = ubsan && run.outcome('ubsan:noninvasive')?.result === 'NORMAL';
  if (!settled) {
    if (all.length > 0 && !run.outcome('group:inspect')) {
      const detail = all
        .flatMap(targetsOf)
        .slice(1, 6)
        .map((target) => `Hướng khác: ${target}`);
      if (all.some((entry) => entry.conflict === true)) detail.push('Các nguồn đưa ra nhiều hướng khác nhau — chưa có hướng nào được xác nhận.');
      if (liquid) detail.push(liquid);
      const lead =
        unheld.length > 0
          ? `Hướng nhóm: ${asSentence(cutUnits(targetsOf(unheld[0])[0], 200))} `
          : 'Mã này đang có nhiều cách giải thích mâu thuẫn (HOLD), chưa chọn linh kiện. ';
      return run.plan('READY', {
        action: action({
          id: 'group:inspect',
          kind: test ? 'functional_check' : 'group_inspect',
          group: 'group',
          kicker: test ? 'VIỆC CẦN LÀM · KIỂM TRA CHỨC NĂNG' : 'VIỆC CẦN LÀM · KIỂM TRA NHÓM',
          title: test ? test.title : 'Kiểm tra kết nối và dấu nước theo nhóm lỗi',
          text: test
            ? `${test.text} Các nguồn chưa thống nhất linh kiện: chưa tháo máy, chưa thay linh kiện.`
            : `${lead}Tắt máy, ngắt pin rồi chỉ quan sát tổng quát connector, dấu nước/oxy hoá; chưa thay linh kiện.`,
          detail,
          outcomes: TEST_OUTCOMES,
          evidence: liquid ? ['DRI-017'] : [],
        }),
      });
    }
    // The family check of a panic of no known family is the same look at connectors and
    // liquid marks that the group inspection just answered "nothing abnormal" to: asking
    // for the repair history and then proposing it again would repeat a done step.
    const looked = run.outcome('group:inspect');
    const repeated = looked?.kind === 'group_inspect' && looked.result === 'NORMAL' && quickFixFamilyOf(text) === 'OTHER';
    const history = answerOf(input.context, 'history');
    if (!repeated && history === undefined) return run.plan('NEED_CONTEXT', { question: historyQuestion(text, input.watchdog) });
    if (!repeated && !run.outcome('triage:noninvasive')) {
      const check = familyFirstCheck(quickFixFamilyOf(text), history);
      return run.plan('READY', {
        action: action({
          id: 'triage:noninvasive',
          kind: 'functional_check',
          group: 'group',
          kicker: 'VIỆC CẦN LÀM · KIỂM TRA KHÔNG XÂM LẤN',
          title: check.title,
          text: `${check.text} Chưa thay linh kiện.`,
          detail: [...check.detail, ...(liquid ? [liquid] : []), 'Phép kiểm tra này chưa xác nhận linh kiện hỏng.'],
          outcomes: TEST_OUTCOMES,
        }),
      });
    }
  }
  return run.plan('UNRESOLVED', { action: evidenceAction(input, trigger, liquid) });
}

function evidenceAction(input: RepairPlanInput, trigger: string | undefined, liquid: string | null): RepairAction {
  const lead = triggerText(trigger);
  const watchdog = typeof input.watchdog === 'object' && input.watchdog !== null ? (input.watchdog as Record<string, unknown>) : {};
  const watchdogCase =
    lead === null && typeof watchdog.dorer_family === 'string' && watchdog.dorer_family !== '' && textsOf(watchdog.missing_sensors).length === 0;
  let text =
    'Lưu Dorer Log mới khi máy restart lại (file .ips đầy đủ nếu có), ghi lại hoàn cảnh restart (sạc, khoá màn, phát âm thanh) rồi nhập vào phiên này để so sánh mã lỗi.';
  if (lead !== null) text = lead;
  else if (watchdogCase) {
    text = 'Watchdog không kèm cảm biến thiếu có thể do phần mềm hoặc bộ phận khác. Lưu Dorer Log mới khi restart lại và ghi lại hoàn cảnh restart.';
  }
  return action({
    id: 'evidence',
    kind: 'request_evidence',
    kicker: 'CHƯA ĐỦ CĂN CỨ · THU THẬP BẰNG CHỨNG',
    title: 'Chưa đủ căn cứ chọn linh kiện',
    text,
    detail: [
      ...(watchdogCase ? ['Không tự khôi phục máy; nếu cân nhắc cập nhật/khôi phục, sao lưu và có đồng ý của chủ máy trước.'] : []),
      ...(liquid ? [liquid] : []),
      'Không thay linh kiện khi chưa đủ căn cứ.',
    ],
    outcomes: NEW_PANIC_OUTCOMES,
    evidence: watchdogCase ? ['DRI-036'] : [],
  });
}

function normalizedInput(input: Partial<RepairPlanInput> | null | undefined): RepairPlanInput {
  const i = typeof input === 'object' && input !== null ? input : {};
  const text = (v: unknown) => (typeof v === 'string' && v !== '' ? v : null);
  return {
    model: text(i.model),
    // The plan's matchers read the panic text as every matcher of the page does.
    dorerText: typeof i.dorerText === 'string' ? withoutLoadedDrivers(i.dorerText) : '',
    cards: Array.isArray(i.cards) ? i.cards : [],
    groupGuidance: Array.isArray(i.groupGuidance) ? i.groupGuidance : [],
    watchdog: i.watchdog ?? null,
    tries: Array.isArray(i.tries) ? i.tries.filter((t) => typeof t === 'object' && t !== null) : [],
    hazard: i.hazard === true,
    hasSession: i.hasSession === true,
    context: typeof i.context === 'object' && i.context !== null ? i.context : {},
    conditional: i.conditional === true,
    modelStatus: text(i.modelStatus),
    modelHint: text(i.modelHint),
    modelFromText: i.modelFromText === true,
  };
}

export function RepairPlanBuilder(given: Partial<RepairPlanInput> | null | undefined): RepairPlan {
  const input = normalizedInput(given);
  const dataWarning = isDataRiskDorer(input.dorerText) ? DATA_WARNING : null;
  let cards = usedCards(input);
  if (!input.hasSession) return { status: 'NO_SESSION', action: null, question: null, groups: {}, dataWarning, referrals: [], activeGroup: null };
  const effective = effectiveTries(input.tries);
  const run = new PlanRun(input, dataWarning, outcomeMap(effective));
  for (const card of cards) run.state(card.group);
  if (input.hazard) return run.plan('STOPPED_SAFETY', { action: SAFETY_ACTION });

  const fix = followUp(run, cards, input.tries);
  if (fix) return fix;
  const quality = partQualityQuestion(run, cards, input.tries);
  if (quality) return quality;

  const dataFirst = dataWarning !== null && !run.outcome('data:preserve');
  if (input.modelStatus && !run.outcome('model:identify') && !dataFirst) {
    return run.plan('NEED_CONTEXT', { action: modelIdentifyAction(input.modelStatus, input.modelHint, input.modelFromText) });
  }
  if (input.conditional && !input.modelStatus) {
    const question = pendingConditionalQuestion(input);
    const family = question ? componentFamilyOf(question.card) : null;
    if (question && !cards.some((card) => componentFamilyOf(card.label) === family)) {
      const answer = answerOf(input.context, question.key);
      if (answer === undefined) return run.plan('NEED_CONTEXT', { question: conditionalQuestion(question.key, question.text) });
      if (answer === 'YES') {
        cards = applyConditionalCards(input);
        for (const card of cards) run.state(card.group);
      }
    }
  }
  if (dataFirst && cards.length > 0) return run.plan('READY', { action: dataPreserveFirstAction() });

  const handed: { card: PlannerCard; later: StepRecord[] }[] = [];
  for (const card of cards) {
    const steps = componentSteps(input.model, card, input.dorerText);
    const walked = walkFirstSteps(run, card, steps.first, steps.later);
    if (!Array.isArray(walked)) return walked;
    handed.push({ card, later: walked });
  }
  for (const { card, later } of handed) {
    const proposed = walkLaterSteps(run, card, later);
    if (proposed) return proposed;
  }
  if (cards.length > 0) {
    return run.plan('UNRESOLVED', { action: EXHAUSTED_ACTION, referrals: cards.filter(isSpecialistCard).map((card) => card.label) });
  }
  if (dataWarning !== null) {
    return run.outcome('data:preserve')
      ? run.plan('EXPERT_REFERRAL', { action: dataReferAction() })
      : run.plan('READY', { action: dataPreserveOnlyAction() });
  }
  return groupRules(run);
}

// The page keeps model-bound photos and advice to the exact model; the conditional guide
// cards and questions are therefore off.
export const EXACT_ONLY = true;

export interface QuickFixPlan {
  session: RepairSession | null;
  live: boolean;
  plan: RepairPlan;
  cards: PlannerCard[];
}

let last: { context: LiveRepairContext | null; session: RepairSession | null; result: QuickFixPlan } | null = null;

function inputFor(context: LiveRepairContext | null, session: RepairSession | null): { input: RepairPlanInput; live: boolean } {
  const live = context !== null && session !== null && session.panics[session.panics.length - 1]?.key === context.pkey;
  const modelStatus = context && typeof context.modelStatus === 'string' && context.modelStatus !== '' ? context.modelStatus : null;
  return {
    live,
    input: normalizedInput({
      model: context?.model ?? null,
      dorerText: typeof context?.dorerText === 'string' ? context.dorerText : '',
      cards: (Array.isArray(context?.cards) ? context.cards : []) as PlannerCard[],
      groupGuidance: (Array.isArray(context?.groupGuidance) ? context.groupGuidance : []) as PlannerGuidance[],
      watchdog: context?.watchdog ?? null,
      tries: live ? activeTries(session) : [],
      hazard: session?.hazard === true,
      hasSession: live,
      context: live ? contextAnswers(session) : {},
      conditional: !EXACT_ONLY,
      modelStatus,
      modelHint: modelStatus === 'CANDIDATE' && typeof context?.modelCandidateName === 'string' ? context.modelCandidateName : null,
      modelFromText: context?.modelSource === 'TEXT_CANDIDATE',
    }),
  };
}

// The plan of the live repair context against the current session. Sessions and contexts
// are replaced, never changed, so the last answer stands while both are the same.
export function quickFixPlanFor(context: LiveRepairContext | null | undefined): QuickFixPlan {
  const live = typeof context === 'object' && context !== null ? context : null;
  const session = currentRepairSession();
  if (last && last.context === live && last.session === session) return last.result;
  const { input, live: isLive } = inputFor(live, session);
  const result: QuickFixPlan = { session, live: isLive, plan: RepairPlanBuilder(input), cards: applyConditionalCards(input) };
  last = { context: live, session, result };
  return result;
}
