import { beforeEach, describe, expect, it } from 'vitest';
import { dataText } from '../i18n/localization';
import type { PlannerCard, PlannerGuidance } from './quickFixCatalogue';
import { quickFixPlanFor, RepairPlanBuilder, type RepairPlan } from './quickFixPlanner';
import {
  addDorerToSession,
  armSameDevice,
  currentRepairSession,
  liveRepairContext,
  patchLastTry,
  recordContextAnswer,
  recordTry,
  resetRepairSession,
  setLiveRepairContext,
  setSessionHazard,
  undoLastTry,
  type LiveRepairContext,
} from './repairSession';

const card = (group: string, label: string, extra: Partial<PlannerCard> = {}): PlannerCard => ({ group, label, part: null, ...extra });
const CHARGING = card('charging', 'Cụm cáp chân sạc (Lightning)', { part: 'charging_port_flex' });
const FRONT = card('front', 'Cụm cảm biến trước', { part: 'front_sensor_flex' });

interface Setup {
  text?: string;
  model?: string | null;
  cards?: PlannerCard[];
  groupGuidance?: PlannerGuidance[];
  watchdog?: unknown;
  modelStatus?: string | null;
  modelSource?: string | null;
  modelName?: string | null;
  modelCandidateName?: string | null;
}

// Opens a session for one panic and publishes its live context, as the inspection card does.
function open(setup: Setup = {}): LiveRepairContext {
  const text = setup.text ?? 'SMC PANIC - ASSERT';
  const key = `key of ${text}`;
  addDorerToSession({ key, title: 'T', value: null, model: setup.model ?? 'iPhone12,1', board: null, at: 1, incidentAt: null });
  const context: LiveRepairContext = {
    pkey: key,
    model: setup.model === undefined ? 'iPhone12,1' : setup.model,
    modelName: setup.modelName ?? null,
    modelCandidateName: setup.modelCandidateName ?? null,
    modelStatus: setup.modelStatus ?? null,
    modelSource: setup.modelSource ?? null,
    dorerText: text,
    cards: setup.cards ?? [],
    groupGuidance: setup.groupGuidance ?? [],
    watchdog: setup.watchdog ?? null,
  };
  setLiveRepairContext(context);
  return context;
}

const current = (): RepairPlan => quickFixPlanFor(liveRepairContext()).plan;

// Presses a button of the current plan as the question and action card does.
function press(label: string): RepairPlan {
  const plan = current();
  if (plan.question) {
    const answers = [...plan.question.outcomes, ...(plan.question.skip ? [plan.question.skip] : [])];
    const answer = answers.find((a) => a.label === label);
    if (!answer) throw new Error(`no answer ${label} in ${JSON.stringify(answers)}`);
    if (answer.quality) patchLastTry({ quality: answer.quality });
    if (answer.context) recordContextAnswer(answer.context.key, answer.context.value);
    return current();
  }
  const action = plan.action;
  const outcome = action?.outcomes.find((o) => o.label === label);
  if (!action || !outcome) throw new Error(`no outcome ${label} on ${action?.id}`);
  if (outcome.nav === 'CLEAR_HAZARD') setSessionHazard(false);
  else if (outcome.nav === 'NEW_DORER') armSameDevice();
  else if (outcome.result !== null) {
    recordTry(action.group ?? 'general', action.label ?? action.title, outcome.result, {
      actionId: action.id,
      kind: action.kind,
      quality: outcome.quality,
    });
  }
  return current();
}

const step = (plan: RepairPlan) => [plan.status, plan.action?.id ?? plan.question?.title ?? null];

beforeEach(() => {
  resetRepairSession();
  setLiveRepairContext(null);
});

describe('the quick-fix planner', () => {
  it('answers NO_SESSION for an analysis that is not the latest panic, with the data warning', () => {
    open({ text: 'ANS2 Recoverable Panic' });
    const other: LiveRepairContext = { pkey: 'key of ANS2 other', model: null, dorerText: 'ANS2 other' };
    const plan = quickFixPlanFor(other);
    expect(plan.live).toBe(false);
    expect(plan.plan).toEqual({
      status: 'NO_SESSION',
      action: null,
      question: null,
      groups: {},
      dataWarning: 'Bảo toàn dữ liệu: không khôi phục, xoá máy hay can thiệp NAND/SEP khi chưa sao lưu và chưa có đồng ý của chủ máy.',
      referrals: [],
      activeGroup: null,
    });
    expect(quickFixPlanFor(null).plan.status).toBe('NO_SESSION');
  });

  it('stops for a hazard whatever was recorded, and goes on once it is cleared', () => {
    open({ cards: [CHARGING] });
    press('Có bất thường');
    setSessionHazard(true);
    const stopped = current();
    expect(step(stopped)).toEqual(['STOPPED_SAFETY', 'safety']);
    expect(stopped.groups).toEqual({ charging: { status: 'PENDING', tag: null } });
    expect(step(press('Đã an toàn — tiếp tục'))).toEqual(['READY', 'charging:fixconn']);
  });

  it('proposes fixing a connection found abnormal before the swap of that part', () => {
    open({ cards: [CHARGING] });
    expect(current().action).toMatchObject({ id: 'charging:inspect', kicker: 'VIỆC CẦN LÀM · KIỂM TRA', label: CHARGING.label, photo: CHARGING.label });
    const fix = press('Có bất thường');
    expect(fix.action).toMatchObject({ id: 'charging:fixconn', kind: 'fix_connection', kicker: 'VIỆC CẦN LÀM · KHẮC PHỤC', title: 'Khắc phục kết nối Cụm cáp chân sạc' });
    const swap = press('Vẫn lỗi');
    expect(swap.action?.id).toBe('charging:swap');
    expect(swap.groups.charging).toEqual({ status: 'ACTIVE', tag: 'đã xử lý kết nối — vẫn lỗi' });
  });

  it('records of a fix step only the result pressed, never a part quality nobody stated', () => {
    open({ cards: [CHARGING] });
    press('Có bất thường');
    const fix = current().action;
    expect(fix?.outcomes.map((o) => [o.label, o.result, o.quality])).toEqual([
      ['Hết lỗi', 'FIXED', undefined],
      ['Vẫn lỗi', 'STILL_FAILING', undefined],
      ['Chưa thử được', 'SKIPPED', undefined],
    ]);
    press('Hết lỗi');
    expect(currentRepairSession()?.tries.map((t) => [t.actionId, t.result, t.quality])).toEqual([
      ['charging:inspect', 'ABNORMAL', undefined],
      ['charging:fixconn', 'FIXED', undefined],
    ]);
  });

  // [panic text, the steps after the group inspection was answered "nothing abnormal"]
  it.each([
    ['a panic of no known family: no history question and no second look at the same connectors', 'panic(cpu 0 caller 0x1): initproc exited', [['UNRESOLVED', 'evidence']]],
    ['an SMC panic: its own check (unplugging parts) still follows', 'SMC PANIC - ASSERT', [['NEED_CONTEXT', 'Máy đã sửa hoặc gặp sự cố gì trước khi bị restart?'], ['READY', 'triage:noninvasive']]],
  ])('after the group inspection found nothing, %s', (_name, text, after) => {
    open({ text, groupGuidance: [{ targets: ['Spinner'] }] });
    expect(step(current())).toEqual(['READY', 'group:inspect']);
    const steps = [step(press('Không thấy bất thường'))];
    if (steps[0][0] === 'NEED_CONTEXT') steps.push(step(press('Chưa sửa gì / không rõ')));
    expect(steps).toEqual(after);
  });

  it('after the group inspection found something abnormal on a panic of no known family, the history question still follows', () => {
    open({ text: 'panic(cpu 0 caller 0x1): initproc exited', groupGuidance: [{ targets: ['Spinner'] }] });
    expect(current().action).toMatchObject({ id: 'group:inspect', kind: 'group_inspect' });
    expect(step(press('Có bất thường'))).toEqual(['NEED_CONTEXT', 'Máy đã sửa hoặc gặp sự cố gì trước khi bị restart?']);
    expect(step(press('Chưa sửa gì / không rõ'))).toEqual(['READY', 'triage:noninvasive']);
  });

  it('follows up a reported fix, and turns a fix that did not hold into an unverified swap', () => {
    open({ cards: [CHARGING, FRONT] });
    press('Không thấy bất thường');
    const verify = press('Hết lỗi');
    expect(step(verify)).toEqual(['VERIFY_IMPROVEMENT', 'charging:verify']);
    expect(verify.groups.charging).toEqual({ status: 'IMPROVED', tag: 'báo hết lỗi — đang theo dõi' });
    expect(verify.action?.detail[2]).toBe('Kiểm tra chức năng liên quan: sạc dây, mic dưới, rung.');
    expect(step(press('Chưa theo dõi xong'))).toEqual(['VERIFY_IMPROVEMENT', 'charging:verify']);
    // Recurred: no part-quality question; the other card's first steps come first.
    const recurred = press('Máy restart lại');
    expect(step(recurred)).toEqual(['READY', 'front:inspect']);
    expect(recurred.groups.charging).toEqual({ status: 'NEEDS_VERIFIED_RETEST', tag: 'thử bằng linh kiện chưa kiểm chứng — chưa loại trừ' });
    press('Không thấy bất thường');
    const retest = press('Chưa thử được');
    expect(retest.action).toMatchObject({
      id: 'charging:swap2',
      kind: 'swap_retest',
      title: 'Thử lại Cụm cáp chân sạc bằng linh kiện đã kiểm chứng',
      text: 'Lần thử trước dùng linh kiện chưa kiểm chứng nên chưa loại trừ được.',
    });
    expect(retest.groups.front).toEqual({ status: 'UNRESOLVED', tag: 'chưa thử được — chưa loại trừ' });
  });

  it('confirms a fix the technician saw stay stable, until the phone restarts again', () => {
    open({ cards: [CHARGING] });
    press('Không thấy bất thường');
    press('Hết lỗi');
    const confirmed = press('Ổn định — xác nhận đã khắc phục');
    expect(step(confirmed)).toEqual(['CONFIRMED_BY_TECH', 'charging:confirmed']);
    expect(confirmed.groups.charging.status).toBe('CONFIRMED');
    expect(confirmed.action?.outcomes.map((o) => o.label)).toEqual(['Máy restart lại']);
    expect(step(press('Máy restart lại'))).toEqual(['READY', 'charging:swap2']);
  });

  it('asks whether a part that did not help was known good before ruling it out', () => {
    open({ cards: [CHARGING, FRONT] });
    press('Không thấy bất thường');
    const question = press('Vẫn lỗi');
    expect(question.status).toBe('NEED_CONTEXT');
    expect(question.activeGroup).toBe('charging');
    expect(question.question?.text).toBe('Linh kiện mới chưa kiểm chứng không đủ để loại trừ Cụm cáp chân sạc.');
    const next = press('Đã kiểm chứng tốt');
    expect(step(next)).toEqual(['READY', 'front:inspect']);
    expect(next.groups.charging).toEqual({ status: 'TESTED_GOOD_PART_FAILED', tag: 'thay linh kiện tốt vẫn lỗi' });
    press('Không thấy bất thường');
    press('Vẫn lỗi');
    press('Mới / chưa kiểm chứng');
    // All first steps answered: the specialist step of the first card, then the retest.
    expect(current().action).toMatchObject({ id: 'charging:expert', kicker: 'VIỆC CẦN LÀM · KỸ THUẬT VIÊN' });
    const fix = press('Có bất thường');
    expect(fix.action?.id).toBe('charging:expertfix');
    press('Chưa thử được');
    expect(current().action?.id).toBe('front:swap2');
    expect(press('Vẫn lỗi').action?.id).toBe('front:expert');
    const exhausted = press('Không thấy bất thường');
    expect(exhausted.status).toBe('UNRESOLVED');
    expect(exhausted.action?.id).toBe('exhausted');
    expect(exhausted.groups.front).toEqual({ status: 'TESTED_GOOD_PART_FAILED', tag: 'thay linh kiện tốt vẫn lỗi · kỹ thuật viên: kiểm tra bình thường' });
    expect(exhausted.groups.charging.tag).toBe('thay linh kiện tốt vẫn lỗi · kỹ thuật viên: có bất thường');
  });

  it('asks the history, proposes the family check, then asks for evidence when nothing names a part', () => {
    open({ text: 'SMC PANIC - ASSERT' });
    const history = current();
    expect(history.status).toBe('NEED_CONTEXT');
    expect(history.question?.text.startsWith('SMC báo mất giao tiếp')).toBe(true);
    const check = press('Vừa thay pin, vỏ, kính lưng hoặc cáp sạc');
    expect(check.action).toMatchObject({ id: 'triage:noninvasive', title: 'Kiểm tra đầu nối các linh kiện vừa bị tác động', group: 'group' });
    expect(check.action?.detail.at(-1)).toBe('Phép kiểm tra này chưa xác nhận linh kiện hỏng.');
    const evidence = press('Không thấy bất thường');
    expect(step(evidence)).toEqual(['UNRESOLVED', 'evidence']);
    expect(evidence.action?.evidence).toEqual([]);
  });

  it('asks for evidence of a watchdog without missing sensors in its own words', () => {
    open({ text: 'userspace watchdog timeout', watchdog: { dorer_family: 'USERSPACE_WATCHDOG', missing_sensors: [] } });
    press('Chưa sửa gì / không rõ');
    const evidence = press('Chưa kiểm tra được');
    expect(evidence.action?.text).toMatch(/^Watchdog không kèm cảm biến thiếu/);
    expect(evidence.action?.evidence).toEqual(['DRI-036']);
  });

  it('takes a UBSAN panic through its trigger question and stops at the evidence when nothing shows', () => {
    open({ text: 'AOP PANIC - UBSAN: type_mismatch', groupGuidance: [{ targets: ['Cụm cảm biến'] }] });
    expect(current().question?.title).toBe('Máy thường restart khi nào?');
    const check = press('Khi cắm sạc');
    expect(check.action).toMatchObject({ id: 'ubsan:noninvasive', kind: 'functional_check' });
    expect(check.action?.text.startsWith('Máy restart khi sạc: ')).toBe(true);
    const evidence = press('Không thấy bất thường');
    expect(step(evidence)).toEqual(['UNRESOLVED', 'evidence']);
    expect(evidence.action?.text.startsWith('Máy restart khi sạc')).toBe(true);
  });

  it('inspects by group direction, with a functional test where the directions allow one', () => {
    open({
      model: 'iPhone15,3',
      text: 'AOP PANIC - !pulse pearl',
      groupGuidance: [{ targets: ['Cụm sạc không dây', 'Cáp kính lưng'], conflict: true }, { targets: ['Pin', 'a', 'b', 'c', 'd'] }],
    });
    const plan = current();
    expect(plan.action).toMatchObject({ id: 'group:inspect', kind: 'functional_check', title: 'Thử sạc không dây (không tháo máy)', evidence: ['DRI-017'] });
    expect(plan.action?.detail).toEqual([
      'Hướng khác: Cáp kính lưng',
      'Hướng khác: Pin',
      'Hướng khác: a',
      'Hướng khác: b',
      'Hướng khác: c',
      'Các nguồn đưa ra nhiều hướng khác nhau — chưa có hướng nào được xác nhận.',
      'Nếu máy từng vào nước: tắt máy, ngắt pin, kiểm tra dấu nước/oxy hoá quanh connector cảm biến trước và làm khô trước khi thử tiếp. Chưa chỉ định thay linh kiện.',
    ]);
    resetRepairSession();
    open({ groupGuidance: [{ targets: ['Spinner'], hold: true }] });
    expect(current().action).toMatchObject({
      kind: 'group_inspect',
      text: 'Mã này đang có nhiều cách giải thích mâu thuẫn (HOLD), chưa chọn linh kiện. Tắt máy, ngắt pin rồi chỉ quan sát tổng quát connector, dấu nước/oxy hoá; chưa thay linh kiện.',
    });
  });

  it('asks to identify an unknown model, then goes on without model-bound cards', () => {
    open({ model: null, modelStatus: 'UNKNOWN', cards: [CHARGING], groupGuidance: [{ targets: ['Spinner'] }] });
    const identify = current();
    expect(identify.status).toBe('NEED_CONTEXT');
    expect(identify.action).toMatchObject({ id: 'model:identify', title: 'Xác định model trước khi chẩn đoán theo model' });
    expect(identify.groups).toEqual({});
    expect(step(press('Chọn model ở Đọc Dorer'))).toEqual(['NEED_CONTEXT', 'model:identify']);
    expect(step(press('Không xác định được'))).toEqual(['READY', 'group:inspect']);
    press('Không thấy bất thường');
    expect(current().question?.title).toBe('Máy đã sửa hoặc gặp sự cố gì trước khi bị restart?');
    expect(step(press('Chưa sửa gì / không rõ'))).toEqual(['READY', 'triage:noninvasive']);
  });

  it('words the model question of a single photo reading with its hint', () => {
    open({ model: null, modelStatus: 'CANDIDATE', modelCandidateName: 'iPhone 11', cards: [card('wide', 'Cáp loa', { scopeRank: 2 })] });
    expect(current().action?.text.startsWith('Ảnh chỉ đọc được model một lần (iPhone 11), chưa chắc chắn. Xem model')).toBe(true);
    expect(step(press('Không xác định được'))).toEqual(['READY', 'wide:func']);
  });

  it('words the model question of a single reading of a pasted text as the text\'s, not a photo\'s', () => {
    open({ model: null, modelStatus: 'CANDIDATE', modelSource: 'TEXT_CANDIDATE', modelCandidateName: 'iPhone 11', cards: [card('wide', 'Cáp loa', { scopeRank: 2 })] });
    expect(current().action?.text.startsWith('Văn bản chỉ đọc được model một lần (iPhone 11), chưa chắc chắn. Xem model')).toBe(true);
    expect(current().action?.detail.join(' ')).not.toMatch(/ảnh/);
  });

  it('puts the customer data first for a storage panic, then refers it to a specialist without cards', () => {
    open({ text: 'ANS2 Recoverable Panic', model: null, modelStatus: 'UNKNOWN', cards: [card('wide', 'Cáp loa', { scopeRank: 2 })] });
    expect(current().action).toMatchObject({ id: 'data:preserve', kicker: 'BẢO TOÀN DỮ LIỆU TRƯỚC' });
    expect(step(press('Đã sao lưu / chủ máy đồng ý'))).toEqual(['NEED_CONTEXT', 'model:identify']);
    resetRepairSession();
    open({ text: 'NAND timeout' });
    expect(current().action).toMatchObject({ id: 'data:preserve', kicker: 'BẢO TOÀN DỮ LIỆU' });
    const refer = press('Không sao lưu được');
    expect(step(refer)).toEqual(['EXPERT_REFERRAL', 'data:refer']);
    expect(refer.action?.outcomes).toEqual([{ label: 'Nhập Dorer mới của máy này', result: null, tone: 'neutral', nav: 'NEW_DORER' }]);
  });

  it('sends board-level cards to a specialist and names them when the evidence is used up', () => {
    open({ cards: [card('board', 'Mainboard')] });
    expect(current().action).toMatchObject({ id: 'board:expert', kicker: 'KỸ THUẬT VIÊN CHUYÊN SÂU' });
    const exhausted = press('Không thấy bất thường');
    expect(exhausted.referrals).toEqual(['Mainboard']);
  });

  it('skips the observation of a reference card whose functional test was normal', () => {
    open({ cards: [card('spk', 'Cáp loa trong', { scopeRank: 2 })] });
    expect(current().action).toMatchObject({ id: 'spk:func', kicker: 'VIỆC CẦN LÀM · KIỂM TRA CHỨC NĂNG' });
    const done = press('Chức năng bình thường');
    expect(step(done)).toEqual(['UNRESOLVED', 'exhausted']);
    expect(done.groups.spk.tag).toBe('kiểm tra bình thường');
  });

  it('takes the plan back to the step an undone try answered', () => {
    open({ cards: [CHARGING] });
    press('Không thấy bất thường');
    expect(current().action?.id).toBe('charging:swap');
    undoLastTry();
    expect(current().action?.id).toBe('charging:inspect');
  });

  it('shows at most three outcomes on every action', () => {
    open({ cards: [CHARGING, card('board', 'Mainboard'), card('spk', 'Loa', { scopeRank: 2 })] });
    for (const label of ['Có bất thường', 'Hết lỗi', 'Máy restart lại', 'Chưa thử được']) {
      const plan = press(label);
      expect(plan.action?.outcomes.length ?? plan.question?.outcomes.length).toBeLessThanOrEqual(3);
    }
  });

  it('answers a repeated call from the last plan while session and context stay the same', () => {
    open({ cards: [CHARGING] });
    const first = quickFixPlanFor(liveRepairContext());
    expect(quickFixPlanFor(liveRepairContext())).toBe(first);
    recordTry('charging', 'x', 'NORMAL', { actionId: 'charging:inspect' });
    expect(quickFixPlanFor(liveRepairContext())).not.toBe(first);
  });
});

describe('RepairPlanBuilder', () => {
  const base = { model: 'iPhone13,1', dorerText: '', hasSession: true, context: {} };

  it('asks a conditional question when the page allows one and adds its card on "yes"', () => {
    const text = 'DCP PANIC - start_frm_active';
    const asked = RepairPlanBuilder({ ...base, dorerText: text, conditional: true, context: { history: 'NONE' } });
    expect(asked.question).toMatchObject({ title: 'Màn hình máy này đã được thay trước khi bị restart?' });
    expect(asked.question?.outcomes.map((o) => o.context?.value)).toEqual(['YES', 'NO', 'UNKNOWN']);
    const yes = RepairPlanBuilder({ ...base, dorerText: text, conditional: true, context: { 'dri012.screen_replaced': 'YES' } });
    expect(yes.action).toMatchObject({ id: 'dri012:display:inspect', title: 'Kiểm tra kết nối màn hình đã thay', evidence: ['DRI-012'] });
    const sameFamily = RepairPlanBuilder({ ...base, dorerText: text, conditional: true, cards: [card('d', 'Màn hình')] });
    expect(sameFamily.action?.id).toBe('d:inspect');
  });

  // The explanation that opens the history question: [case, panic text, watchdog fields, explanation].
  const WATCHDOG_TEXT = 'panic(cpu 3 caller 0x1): userspace watchdog timeout: no successful checkins from com.apple.thermalmonitord in 180 seconds';
  const HISTORY_NOTE = ' Lịch sử sửa chữa giúp khoanh vùng connector/linh kiện cần kiểm tra trước.';
  it.each([
    ['a watchdog naming a missing sensor says what it names', WATCHDOG_TEXT, { dorer_family: 'USERSPACE_WATCHDOG', missing_sensors: ['mic2'] },
      'Watchdog báo thiếu cảm biến: mic2; dấu hiệu này chưa xác nhận linh kiện hỏng.'],
    ['names each sensor once, in the order read', WATCHDOG_TEXT, { missing_sensors: ['TG0B', 'Prs0', 'TG0B'] },
      'Watchdog báo thiếu cảm biến: TG0B, Prs0; dấu hiệu này chưa xác nhận linh kiện hỏng.'],
    ['a watchdog naming none keeps the family text', WATCHDOG_TEXT, { dorer_family: 'USERSPACE_WATCHDOG', missing_sensors: [] },
      'Watchdog: một tiến trình hệ thống ngừng phản hồi, chưa chỉ ra linh kiện.'],
    ['another family keeps its text whatever the watchdog fields hold', 'SMC PANIC - ASSERT', { missing_sensors: ['mic2'] },
      'SMC báo mất giao tiếp với một cảm biến/linh kiện ngoại vi, nhưng giá trị sensor array của ca này chưa có trong bảng mã đã đối chiếu cho model này.'],
  ])('opens the history question: %s', (_name, dorerText, watchdog, explanation) => {
    const asked = RepairPlanBuilder({ ...base, dorerText, watchdog });
    expect(asked.question?.text).toBe(explanation + HISTORY_NOTE);
  });

  it('says what a watchdog names in every language, whole and in that language', () => {
    const text = RepairPlanBuilder({ ...base, dorerText: WATCHDOG_TEXT, watchdog: { missing_sensors: ['mic2'] } }).question?.text ?? '';
    expect(dataText('en', text)).toBe(
      'Watchdog: the report names missing sensor(s) mic2; this does not confirm a failed part. The repair history narrows down which connector/part to check first.',
    );
    for (const lang of ['en', 'de', 'es', 'zh-CN', 'ko', 'hi']) {
      const shown = dataText(lang, text);
      expect(shown, lang).toContain('mic2');
      expect(shown, lang).not.toMatch(/[ăâđêôơưĂÂĐÊÔƠƯàèìòùãĩõũýÝ\u1EA0-\u1EF9]|Watchdog báo|Lịch sử/u);
    }
  });

  it('reads an older try without an action id as the swap of its group', () => {
    const plan = RepairPlanBuilder({
      ...base,
      cards: [CHARGING],
      tries: [
        { group: 'charging', label: 'x', result: 'NORMAL', dorerKey: 'k', at: 1, actionId: 'charging:inspect' },
        { group: 'charging', label: 'x', result: 'STILL_FAILING', dorerKey: 'k', at: 2 },
      ],
    });
    expect(plan.groups.charging).toEqual({ status: 'ACTIVE', tag: 'thay linh kiện tốt vẫn lỗi' });
    expect(plan.action?.id).toBe('charging:expert');
  });

  it('gives the inspection card its probe: the family check of the panic', () => {
    const probe = RepairPlanBuilder({ model: 'iPhone12,1', dorerText: 'i2c3 bad state', cards: [], tries: [], hasSession: true, context: { history: 'NONE' } });
    expect(probe.action).toMatchObject({ kind: 'functional_check', title: 'Kiểm tra linh kiện trên đường I2C' });
  });

  it('reads ill-typed input without throwing', () => {
    expect(RepairPlanBuilder(null).status).toBe('NO_SESSION');
    const odd = RepairPlanBuilder({ ...base, cards: [null, 5, { label: 'no group' }] as never, groupGuidance: [null, { targets: 'x' }] as never, tries: [null] as never, context: null as never });
    expect(odd.status).toBe('NEED_CONTEXT');
    expect(() => RepairPlanBuilder({ ...base, dorerText: 'x'.repeat(2 * 1024 * 1024) })).not.toThrow();
  });
});
