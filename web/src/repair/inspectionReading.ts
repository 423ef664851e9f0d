// The inspection card's reading of one analysis: the plan's cards grouped by the part they
// name, the board and report time of the panic, the model sentence, the panic-change line,
// the step-by-step guide and the small texts of the card. Pure: the card view arranges
// what these return and keeps only its open section and the session's answer.
import { boardCodeToModel, isCandidateSource, modelNameFor } from '../knowledge/models';
import { evidenceTextOf } from '../knowledge/preamble';
import { deviceInfoOf, dorerTextOf, holdsSeveralReports, objectOf, ocrObservationOf, textOf, textsOf, type Report } from '../knowledge/values';
import type { Headline } from './inspectionHeadline';
import { partKey } from './partIdentity';
import { englishPartName } from './partNames';
import { RepairPlanBuilder } from './quickFixPlanner';
import type { PlannerCard } from './quickFixCatalogue';
import { activeTries, type DorerAddResult, type RepairSession, type SessionDorer } from './repairSession';
import type { BenchNote, ComponentCard, GroupEntry, TechnicianPlan } from './technicianPlan';
import { wordsPattern } from './text';

// ---- grouping the plan's cards by part -----------------------------------------------------

export interface InspectionGroup extends PlannerCard {
  group: string;
  label: string;
  part: string | null;
  members: string[];
  reasons: string[];
  bench: BenchNote[];
  scopeRank: number;
  evidenceRank: number;
  inspectionOnly: boolean;
  english: string | null;
  steps: string[];
}

// Models whose pressure sensor sits on the charging flex.
const PRESSURE_ON_CHARGING_FLEX = new Set([
  'iPhone9,1', 'iPhone9,2', 'iPhone9,3', 'iPhone9,4',
  'iPhone10,1', 'iPhone10,2', 'iPhone10,3', 'iPhone10,4', 'iPhone10,5', 'iPhone10,6',
  'iPhone11,2', 'iPhone11,4', 'iPhone11,6', 'iPhone11,8',
  'iPhone12,1', 'iPhone12,3', 'iPhone12,5', 'iPhone12,8',
  'iPhone13,1', 'iPhone13,2', 'iPhone13,3', 'iPhone13,4',
]);
const PRESSURE_LABEL = /^(?:cảm biến áp suất|barometer|pressure sensor)/u;
const WIRELESS_LABEL = /sạc không dây|kính lưng|cuộn sạc/u;
const CHARGING_LABEL =
  /(?:trên|thuộc)\s+(?:cụm\s+)?cáp\s+(?:chân\s+|cổng\s+)?sạc|cáp sạc\s*\/\s*cảm biến áp suất|^(?:cụm\s+)?cáp\s+(?:chân\s+|cổng\s+)?sạc|^cụm cáp sạc|^cụm cáp chân sạc|^cáp chân sạc|cổng sạc usb-c|^cụm sạc$|dock/u;
const FRONT_LABEL = /^(?:cảm biến tiệm cận|cáp cảm biến trước|cụm cảm biến trước|cụm cảm biến tiệm cận)/u;
const CONNECTOR_LABEL = /^(?:socket|đầu nối|connector)/u;
const BATTERY_WORDS = wordsPattern(['pin', 'battery']);
const DISPLAY_WORDS = /màn hình|display/u;

const PART_NAMES: Readonly<Record<string, string>> = {
  charging_port_flex: 'Cụm cáp chân sạc',
  power_button_flex: 'Cáp nút nguồn',
  front_sensor_flex: 'Cụm cảm biến trước',
  wireless_charging_flex: 'Cụm sạc không dây',
};

// The component kind by which a plan names each of these parts.
const PART_KINDS: Readonly<Record<string, string>> = {
  charging_port_flex: 'CHARGING',
  power_button_flex: 'POWER',
  front_sensor_flex: 'FRONT',
  wireless_charging_flex: 'WIRELESS',
};

export function partOfLabel(label: string, model: string | null): string | null {
  const l = label.toLowerCase();
  if (model !== null && PRESSURE_ON_CHARGING_FLEX.has(model) && PRESSURE_LABEL.test(l)) return 'charging_port_flex';
  if (WIRELESS_LABEL.test(l)) return 'wireless_charging_flex';
  if (CHARGING_LABEL.test(l)) return 'charging_port_flex';
  if (l.includes('cáp nút nguồn')) return 'power_button_flex';
  if (FRONT_LABEL.test(l)) return 'front_sensor_flex';
  return null;
}

const rankOr = (value: unknown, fallback: number): number => (typeof value === 'number' && Number.isFinite(value) ? value : fallback);

function unite(into: string[], more: readonly string[]): void {
  for (const item of more) if (!into.includes(item)) into.push(item);
}

function absorb(into: InspectionGroup, from: InspectionGroup): void {
  unite(into.members, from.members);
  unite(into.reasons, from.reasons);
  into.bench.push(...from.bench);
  into.scopeRank = Math.min(into.scopeRank, from.scopeRank);
  into.evidenceRank = Math.min(into.evidenceRank, from.evidenceRank);
  if (!from.inspectionOnly) into.inspectionOnly = false;
}

function groupOf(card: ComponentCard, part: string | null): InspectionGroup {
  const label = textOf(card.label);
  return {
    ...card,
    group: part ?? label,
    label,
    part,
    members: [label],
    reasons: [...textsOf(card.reasons)],
    bench: Array.isArray(card.bench) ? [...card.bench] : [],
    scopeRank: rankOr(card.scopeRank, 0),
    evidenceRank: rankOr(card.evidenceRank, 1),
    inspectionOnly: card.inspectionOnly === true,
    english: typeof card.english === 'string' ? card.english : null,
    steps: textsOf(card.steps),
  };
}

// A socket or connector is inspected with the part it joins: its card goes to that part's.
function connectorTarget(groups: readonly InspectionGroup[], connector: InspectionGroup): InspectionGroup | null {
  const l = connector.label.toLowerCase();
  const others = groups.filter((g) => g !== connector && !CONNECTOR_LABEL.test(g.label.toLowerCase()));
  if (BATTERY_WORDS.test(l)) return others.find((g) => BATTERY_WORDS.test(g.label)) ?? null;
  if (l.includes('màn') || l.includes('display')) return others.find((g) => DISPLAY_WORDS.test(g.label.toLowerCase())) ?? null;
  if (l.includes('cảm biến')) return others.find((g) => g.part === 'front_sensor_flex') ?? null;
  return others[0] ?? null;
}

// `names` are the parts the plan names as the case card offers them: a group of several
// cards is named as the plan names its part there ("Cụm cáp sạc" beside the button "Cụm cáp
// sạc", not "Cụm cáp chân sạc"), so that one screen says a part one way; a part the plan
// names nowhere takes its stock group name.
export function groupCardsByPart(cards: readonly ComponentCard[], model: string | null, names: readonly string[] = []): InspectionGroup[] {
  const groups: InspectionGroup[] = [];
  for (const card of cards) {
    if (typeof card !== 'object' || card === null || typeof card.label !== 'string') continue;
    const part = partOfLabel(card.label, model);
    const fresh = groupOf(card, part);
    const same = groups.find((g) => (part !== null ? g.part === part : g.part === null && g.label === fresh.label));
    if (same) absorb(same, fresh);
    else groups.push(fresh);
  }
  for (const connector of groups.filter((g) => CONNECTOR_LABEL.test(g.label.toLowerCase()))) {
    const target = connectorTarget(groups, connector);
    if (!target) continue;
    absorb(target, connector);
    groups.splice(groups.indexOf(connector), 1);
  }
  for (const g of groups) {
    if (!g.part || g.members.length < 2) continue;
    const planned = names.find((name) => partKey(name) === PART_KINDS[g.part as string]);
    const name = planned ?? (g.members.includes(PART_NAMES[g.part]) ? null : PART_NAMES[g.part]);
    if (name === null || name === g.label) continue;
    // The group is the part it is named after now, in English too, not its first card's.
    g.label = name;
    g.english = englishPartName(name);
  }
  return groups;
}

// ---- board, report time and model ------------------------------------------------------------

const TARGET_BOARD = /target[\\/]+(d\d+\w*)[\\/]/i;
const SMC_FIRMWARE = /AppleSMCFirmware_[A-Z0-9]+-[0-9][0-9A-Za-z.]*?\.(d\d{2,3}[a-z]?)(?![A-Za-z0-9])/;

export function smcFirmwareBoard(text: string, model: string | null): string | null {
  const found = SMC_FIRMWARE.exec(text);
  if (!found || !model) return null;
  const hit = boardCodeToModel(found[1]);
  return hit && hit.identifier === model ? found[1].toLowerCase() : null;
}

export function boardOf(report: Report): string | null {
  const info = deviceInfoOf(report);
  const code = info.model_board_code;
  if (typeof code === 'string' && code !== '') return code;
  const text = evidenceTextOf(report);
  const target = TARGET_BOARD.exec(text);
  if (target) return target[1];
  const model = typeof info.model_identifier === 'string' && info.model_identifier !== '' ? info.model_identifier : null;
  return smcFirmwareBoard(text, model);
}

const REPORT_TIME = /^(\d{4}-\d{2}-\d{2})[ T](\d{2}:\d{2}:\d{2})(?:\.\d+)?\s*([+-]\d{2})(\d{2})?$/;

// The report's own time, as an instant; a time in another form gives none.
export function reportTimeOf(report: Report): number | null {
  const own = report.timestamp;
  const raw = typeof own === 'string' && own !== '' ? own : objectOf(ocrObservationOf(report)?.parsed).timestamp;
  if (typeof raw !== 'string') return null;
  const m = REPORT_TIME.exec(raw.trim());
  if (!m) return null;
  const at = Date.parse(`${m[1]}T${m[2]}${m[3]}:${m[4] ?? '00'}`);
  return Number.isFinite(at) ? at : null;
}

export type ModelStatusCode = 'CANDIDATE' | 'UNKNOWN' | null;

export function modelStatusCode(report: Report): ModelStatusCode {
  const info = deviceInfoOf(report);
  if (isCandidateSource(info.model_source)) return 'CANDIDATE';
  return textOf(info.model_identifier) !== '' ? null : 'UNKNOWN';
}

export function modelStatusText(report: Report): string {
  const info = deviceInfoOf(report);
  if (info.model_source === 'BOARD_CODE') return 'Đã nhận diện model từ board';
  if (info.model_source === 'TECHNICIAN_SUPPLIED') return 'Model do kỹ thuật viên chọn';
  if (info.model_source === 'OCR_CANDIDATE') return 'Model đọc từ ảnh 1 lần — cần xác nhận';
  if (info.model_source === 'TEXT_CANDIDATE') return 'Model đọc từ văn bản 1 lần — cần xác nhận';
  if (textOf(info.model_identifier) === '') return 'Chưa xác định model';
  const state = textOf(objectOf(ocrObservationOf(report)?.field_states).MODEL);
  const reconciled = objectOf(info.model_reconciliation).status === 'OCR_RECONCILED_CORROBORATED_TWO_READINGS';
  if (state.includes('FROM_RETAINED_PASS') || state.includes('CORROBORATED') || reconciled) {
    return 'Model khôi phục từ lần đọc khác của cùng ảnh (chưa kiểm chứng)';
  }
  return 'Model đọc từ log';
}

export type ModelLineStyle = 'warn' | 'info' | 'ok';

export function modelLineStyle(report: Report, text: string): ModelLineStyle {
  const info = deviceInfoOf(report);
  if (textOf(info.model_identifier) === '' || isCandidateSource(info.model_source)) return 'warn';
  return text.includes('chưa kiểm chứng') ? 'info' : 'ok';
}

export const MODEL_LINE_MARK: Readonly<Record<ModelLineStyle, string>> = { warn: '⚠ ', info: 'ⓘ ', ok: '✓ ' };

// The commercial name, else the model list's.
export function commercialNameOf(report: Report): string | null {
  const info = deviceInfoOf(report);
  return textOf(info.commercial_model_name) || modelNameFor(info.model_identifier) || null;
}

// The name of a model read once from a photo: offered for confirmation, never the device's.
export function candidateNameOf(report: Report): string | null {
  return modelNameFor(deviceInfoOf(report).model_candidate_identifier);
}

// ---- the session's panic and the change line ---------------------------------------------------

// A reading joins the repair session as a panic of the phone on the bench. One without a
// panic joins nothing, nor does a text of several reports, whatever its headline: it is no
// phone's panic.
export function joinsRepairSession(report: Report, headline: Headline): boolean {
  return headline.state !== 'NONE' && !holdsSeveralReports(report);
}

export function sessionDorerFor(report: Report, headline: Headline, now: number): SessionDorer | null {
  if (!joinsRepairSession(report, headline)) return null;
  const model = textOf(deviceInfoOf(report).model_identifier);
  return {
    key: '',
    title: headline.title,
    value: headline.value,
    model: model === '' ? null : model,
    board: boardOf(report),
    at: now,
    incidentAt: reportTimeOf(report),
  };
}

const describePanic = (p: { title: string; value?: string | null }): string => (p.value ? `${p.title} · ${p.value}` : p.title);

export function dorerChangeLine(result: DorerAddResult | null, headline: Headline): string | null {
  const current = describePanic(headline);
  switch (result?.status) {
    case 'SAME_SIGNATURE':
      return `Dorer mới của máy này GIỐNG panic trước (${current}): lỗi vẫn còn, tiếp tục từ bước chưa thử.`;
    case 'CHANGED':
      return result.previous
        ? `Dorer của máy này đã THAY ĐỔI: trước ${describePanic(result.previous)} → nay ${current}. Hướng kiểm tra cập nhật theo panic mới; panic đổi chưa chứng minh linh kiện trước đã sửa xong.`
        : null;
    case 'DUPLICATE_LOG':
      return 'Log này trùng với một panic đã nhập trong phiên — không dùng để đánh giá kết quả sửa chữa.';
    case 'OLDER_LOG':
      return 'Log này cũ hơn panic mới nhất của phiên — chỉ lưu làm lịch sử, không chứng minh lỗi mới hay đã sửa xong.';
    default:
      return null;
  }
}

// A report that started a new repair while another was open: which one ended, and how to
// add the next report of the same phone to its repair instead.
export function endedSessionLine(ended: RepairSession): string {
  const panics = ended.panics.length;
  const tries = activeTries(ended).length;
  return (
    `Dorer này không được gộp vào phiên đang mở nên đã bắt đầu phiên sửa chữa mới; phiên ${ended.id.slice(-6)} (${panics} lần lỗi, ${tries} thao tác) đã đóng. ` +
    'Nếu vẫn là máy đó, bấm “⟳ DORER MỚI CỦA MÁY NÀY” trước khi dán Dorer mới.'
  );
}

// ---- small texts ------------------------------------------------------------------------------

const RESTORE = /khôi phục\s*(?:iOS|DFU)|cập nhật\/khôi phục|(?<![\p{L}\p{N}_])(?:DFU|restore)(?![\p{L}\p{N}_])/iu;
const RESTORE_SAFE = /sao lưu|đồng ý/iu;
export const RESTORE_SAFETY_SUFFIX = ' (chỉ sau khi sao lưu dữ liệu và chủ máy đồng ý)';

// Advice to restore the phone never stands without the customer's data and consent.
export function withRestoreSafety(text: string): string {
  return RESTORE.test(text) && !RESTORE_SAFE.test(text) ? text + RESTORE_SAFETY_SUFFIX : text;
}

// The alert chip: the longest tail of the kicker, at most six letters A-Z and digits.
// The chip names the kicker's last word whole: a word cut at its front ("TCHDOG" of
// WATCHDOG, "NITORD" of THERMALMONITORD) reads as a different code, so a word too long for
// the chip gives "!" like a word too short.
export function alertChip(kicker: string): string {
  const tail = /(?:^|[^A-Z0-9])([A-Z0-9]+)$/.exec(kicker.replace(/\s+$/, ''));
  const word = tail?.[1] ?? '';
  return word.length >= 2 && word.length <= 8 ? word : '!';
}

export interface RawLine {
  line: string;
  token: string;
}

// The first line of the panic text that holds a highlighted token, for the evidence box.
export function rawLineOf(text: string, highlight: readonly string[]): RawLine | null {
  const lines = text.split(/\r\n|\r|\n|\\n/);
  for (const line of lines) {
    const lower = line.toLowerCase();
    const token = highlight.find((t) => t !== '' && lower.includes(t.toLowerCase()));
    if (token !== undefined) return { line: line.trim().slice(0, 240), token };
  }
  return null;
}

// ---- the step-by-step guide ---------------------------------------------------------------------

export interface GuideSection {
  title: string;
  lines: string[];
}

export interface RepairGuide {
  sections: GuideSection[];
  depth: number;
}

const GUIDE_EXCLUDED = /khôi phục\s*(?:iOS|DFU)|restore|reball|hàn chip|câu dây/iu;
const CONNECTOR_WORDS =
  /socket|(?<![\p{L}\p{N}_])(?<!không )tháo(?![\p{L}\p{N}_])|ngắt pin|mở máy|đầu nối|connector|cáp pin|vệ sinh chân|quan sát kết nối|chân tiếp xúc/iu;
const FUNCTIONAL_WORDS =
  /chức năng|không tháo|thử (?:sạc|loa|mic|camera|face id|cảm ứng|màn|rung|cuộn|gọi)|xoay màn|che cảm biến|ghi âm|kiểm tra hoạt động|dùng thử/iu;
const NOTE = /^ghi lại(?![\p{L}\p{N}_])/iu;
const SPLIT = /^(.*?)(?:\. |, |; | — )((?:sau đó(?![\p{L}\p{N}_])|nếu máy vừa sửa:).*)$/isu;
const CONNECTOR_STEP = /socket|connector|đầu nối|chân tiếp xúc|oxy hóa|vào nước|rách|gập|lỏng/iu;
const SWAP_STEP = /biết tốt|known.?good|đối chiếu|tương thích|chuyển cáp/iu;
const TARGET_CONNECTOR = /socket|connector|đầu nối|cáp/iu;
const CONFIRM_STEP = /dorer mới|khởi động lại/iu;

const keyOf = (text: string): string => text.replace(/[\s,;]+$/u, '');

function upperFirst(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

function split(text: string): { head: string; tail: string; note: boolean } | null {
  if (!CONNECTOR_WORDS.test(text)) return null;
  const m = SPLIT.exec(text);
  if (!m || CONNECTOR_WORDS.test(m[1])) return null;
  const note = NOTE.test(m[1].trim());
  if (!note && !FUNCTIONAL_WORDS.test(m[1])) return null;
  return { head: m[1], tail: upperFirst(m[2]), note };
}

function probeText(model: string | null, dorerText: string): string | null {
  try {
    const plan = RepairPlanBuilder({ model, dorerText, cards: [], tries: [], hasSession: true, context: { history: 'NONE' } });
    return plan.action?.kind === 'functional_check' && plan.action.text ? plan.action.text : null;
  } catch {
    return null;
  }
}

const benchTexts = (notes: readonly unknown[], field: string): string[] =>
  notes.map((note) => objectOf(note)[field]).filter((t): t is string => typeof t === 'string' && t.trim() !== '');

export interface GuideInput {
  headline: Headline;
  cards: readonly InspectionGroup[];
  active: InspectionGroup | null;
  plan: Pick<TechnicianPlan, 'steps' | 'next' | 'groupGuidance'>;
  model: string | null;
  dorerText: string;
}

export function buildRepairGuide({ headline, cards, active, plan, model, dorerText }: GuideInput): RepairGuide | null {
  const groups: readonly GroupEntry[] = Array.isArray(plan.groupGuidance) ? plan.groupGuidance : [];
  if (cards.length === 0 && groups.length === 0) return null;
  const lead = active ?? cards[0] ?? null;
  const steps: string[] = [];
  for (const raw of [...(lead?.steps ?? []), ...textsOf(plan.steps)]) {
    const step = raw.trim();
    if (step !== '' && !GUIDE_EXCLUDED.test(step) && !steps.includes(step)) steps.push(step);
  }
  const probe = probeText(model, dorerText);
  const groupBench = groups.map((g) => g.bench).filter((b) => b !== null);

  const seen = new Set<string>();
  const put = (bucket: string[], text: string) => {
    const t = text.trim();
    const key = keyOf(t);
    if (key === '' || seen.has(key)) return;
    seen.add(key);
    bucket.push(t);
  };
  const functional: string[] = [];
  const connector: string[] = [];
  const swap: string[] = [];
  const leftovers: string[] = [];
  const splitTexts = new Set<string>();
  const candidates = [...steps.filter((s) => FUNCTIONAL_WORDS.test(s)), ...(probe ? [probe] : []), ...benchTexts(groupBench, 'observe')];
  for (const text of candidates) {
    const parts = split(text);
    if (parts) {
      splitTexts.add(text);
      if (!parts.note) put(functional, parts.head);
      leftovers.push(parts.tail);
    } else if (!CONNECTOR_WORDS.test(text) && !NOTE.test(text.trim())) put(functional, text);
    else if (CONNECTOR_WORDS.test(text)) leftovers.push(text);
  }
  for (const step of steps) if (CONNECTOR_STEP.test(step) && !splitTexts.has(step)) put(connector, step);
  for (const text of leftovers) put(connector, text);
  for (const g of groups) for (const target of g.targets) if (TARGET_CONNECTOR.test(target)) put(connector, withRestoreSafety(target));
  for (const step of steps) if (SWAP_STEP.test(step)) put(swap, step);

  const facts: string[] = [];
  unite(facts, active?.reasons ?? []);
  unite(facts, headline.facts);
  const first: string[] =
    cards.length > 0
      ? cards.slice(0, 3).map((c, i) => `${i === 0 ? 'Ưu tiên: ' : 'Sau đó: '}${c.label}`)
      : groups.slice(0, 2).map((g) => g.targets.map(withRestoreSafety).join(' · '));
  const activeIndex = active ? cards.indexOf(active) : -1;
  const after = active ? cards.slice(activeIndex + 1, activeIndex + 4).map((c) => `Kiểm tra tiếp: ${c.label}`) : [];
  const groupLines =
    cards.length === 0
      ? groups.map((g) => `${g.conflict ? 'Có nhiều hướng, kiểm tra lần lượt: ' : 'Hướng nhóm: '}${g.targets.map(withRestoreSafety).join(' · ')}`)
      : [];
  const benchNext = benchTexts(groupBench, 'next').map(withRestoreSafety);
  const next: string[] = [];
  unite(next, [...after, ...groupLines, ...benchNext]);
  if (typeof plan.next === 'string' && plan.next !== '') unite(next, [withRestoreSafety(plan.next)]);
  unite(next, ['Nếu vẫn restart sau các nhánh trên: dừng thay linh kiện hàng loạt; gửi Dorer mới để so sánh hoặc chuyển kỹ thuật viên kiểm tra sâu.']);
  const confirm: string[] = [];
  unite(confirm, steps.filter((s) => CONFIRM_STEP.test(s)));
  unite(confirm, [
    'Dùng thử đúng chức năng liên quan và để máy chạy trong điều kiện từng gây restart.',
    'Kiểm tra Analytics: không phát sinh panic-full mới cùng mã/giá trị; nếu có, dán vào “Dorer mới của máy này”.',
  ]);
  // Sections without lines are left out, so the numbers are given to the ones shown: a
  // guide that reads 1, 3, 5 looks as if steps were lost.
  const sections: GuideSection[] = [
    { title: 'Dorer báo lỗi gì', lines: [[headline.title, headline.summary].filter((t) => t !== '').join(' — ')] },
    { title: 'Dữ kiện dẫn đến kết luận', lines: facts.slice(0, 6) },
    { title: 'Kiểm tra trước', lines: first.filter((t) => t !== '') },
    { title: 'Kiểm tra chức năng (chưa tháo máy)', lines: functional },
    { title: 'Socket, connector và kết nối', lines: connector },
    { title: 'Thử linh kiện đối chứng', lines: swap },
    { title: 'Nếu vẫn restart', lines: next },
    { title: 'Xác nhận đã xử lý', lines: confirm },
  ]
    .filter((section) => section.lines.length > 0 && section.lines.some((l) => l !== ''))
    .map((section, index) => ({ ...section, title: `${index + 1}. ${section.title}` }));
  const nextLines = after.length + benchNext.length + (groups.length >= 2 ? groupLines.length : 0);
  const depth = [functional.length, connector.length, swap.length, nextLines].filter((n) => n > 0).length;
  return { sections, depth };
}

// ---- the cards of the list ---------------------------------------------------------------------

export interface CardBadge {
  status: string;
  kicker: string;
}

const isReference = (card: InspectionGroup): boolean => card.scopeRank >= 2 || card.evidenceRank >= 2;

export function cardBadge(card: InspectionGroup, index: number, activeCard: InspectionGroup | null, groupStatus: string | null, tag: string | null, hasActiveTries: boolean, cards: readonly InspectionGroup[]): CardBadge {
  let status: string;
  if (card === activeCard) {
    if (groupStatus === 'IMPROVED' || groupStatus === 'CONFIRMED') status = 'ĐANG THEO DÕI';
    else if (cards[0] === card && !hasActiveTries) status = isReference(card) ? 'KIỂM TRA CHỨC NĂNG TRƯỚC' : 'ƯU TIÊN KIỂM TRA';
    else status = 'ĐANG KIỂM TRA';
  } else status = tag ? 'ĐÃ THỬ' : 'LINH KIỆN LIÊN QUAN';
  const scope = card.scopeRank >= 2 || card.evidenceRank >= 3 ? ' · hướng tham khảo' : card.evidenceRank >= 2 ? ' · dữ liệu kỹ thuật' : '';
  return { status, kicker: `${String(index + 1).padStart(2, '0')} — ${status}${scope}` };
}

// The line under a card's label: why the card is here.
export function reasonLine(card: InspectionGroup): string | null {
  const first = objectOf(card.bench[0]);
  const bench = textOf(first.why) || textOf(first.physical);
  if (bench) return bench;
  return card.reasons.length > 0 ? `Dấu hiệu liên quan: ${card.reasons.slice(0, 2).join(' · ')}` : null;
}

const FACE_ID = /tiệm cận|cảm biến trước|face id/iu;
export const hasFaceIdConcern = (cards: readonly InspectionGroup[]): boolean => cards.some((c) => FACE_ID.test(c.label));

export function groupGuidanceLine(entry: GroupEntry): string {
  const note = objectOf(entry.bench);
  const extra = textOf(note.next) || textOf(note.warning);
  return [
    `${entry.conflict ? 'Có nhiều hướng: ' : ''}${entry.targets.map(withRestoreSafety).join(' · ')}`,
    extra ? withRestoreSafety(extra) : '',
  ]
    .filter((t) => t !== '')
    .join(' — ');
}

export { ocrObservationOf, dorerTextOf, deviceInfoOf };

// ---- what the card's folding sections and its missing-data list hold ------------------------

export type SectionId = 'guide' | 'detail' | 'evidence' | 'history';

export interface SectionContent {
  guide: RepairGuide | null;
  cards: readonly InspectionGroup[];
  active: InspectionGroup | null;
  groupCount: number;
  // Whether the details have anything to say; only a text of several reports has not.
  detail?: boolean;
  // Whether the reading is a case whose steps there are to tell; a text of several reports
  // is none.
  history?: boolean;
}

// A section that would open onto its heading alone is left out: the guide needs cards or
// group guidance, and the evidence a card to stand behind (the hero's bench notes, or the
// group guidance beside the cards); the bench procedure alone is no evidence, and the
// technician's details show it already. The history always says something of a case.
export function drawnSections({ guide, cards, active, groupCount, detail = true, history = true }: SectionContent): SectionId[] {
  const drawn: SectionId[] = [];
  if (guide !== null && guide.sections.length > 0) drawn.push('guide');
  if (detail) drawn.push('detail');
  if (active !== null || (cards.length > 0 && groupCount > 0)) drawn.push('evidence');
  if (history) drawn.push('history');
  return drawn;
}

export const FULL_REPORT_REQUEST = 'Dorer Log đầy đủ (file .ips gốc hoặc ảnh rõ toàn bộ panicString).';

// A report read whole from text (no photo, no fragment, no warning): asking for the full
// report again would ask for what was just given.
function isWholeReport(report: Report): boolean {
  const warnings = report.parse_warnings;
  return (
    ocrObservationOf(report) === null &&
    (report.partial_input_observation === undefined || report.partial_input_observation === null) &&
    (warnings === undefined || (Array.isArray(warnings) && warnings.length === 0)) &&
    dorerTextOf(report).trim() !== ''
  );
}

// The lines of "Dữ liệu cần bổ sung": only what the technician has not given yet.
export function missingDataLines(report: Report, model: string | null): string[] {
  return [
    model ? '' : 'Model máy (chọn ở ô chọn model).',
    isWholeReport(report) ? '' : FULL_REPORT_REQUEST,
    'Triệu chứng: restart khi nào (sạc, khóa màn, phát âm thanh).',
  ].filter((line) => line !== '');
}
