// The one Vietnamese alert that opens the inspection card: what the panic report shows,
// read from the panic text itself with a fixed order of family tests, so that the card
// states the fault even where the back end found no signature. It names suspects and
// literal facts only.
import { compositeFromRefs, missingSensorHeadline } from '../knowledge/codebook';
import { readAopContext, readI2cContext, readWatchdogContext } from '../knowledge/dorerContext';
import { arraysOf, arrayValues, elementWord, sensorValue, zeroBasedSArrays } from '../knowledge/sensorArrays';
import {
  isSafeWhole,
  listOf,
  modelOf,
  objectOf,
  objectOrNull,
  recognitionOf,
  textOf,
  textsOf,
  watchdogOf,
  type Report,
} from '../knowledge/values';
import { familyText } from '../knowledge/familyNames';
import { evidenceTextOf } from '../knowledge/preamble';
import { isThermalMonitor } from '../knowledge/watchdogService';
import { escapePattern, reportPattern } from '../knowledge/wording';
import { dataText } from '../i18n/localization';
import { holdsSeveralReports, severalReportsLine } from '../reading/severalReports';
import { freezeDeep, pairCache } from './text';

export type HeadlineState = 'NONE' | 'SPECIFIC' | 'GROUP' | 'MISSING_DATA';

export interface Headline {
  state: HeadlineState;
  kicker: string;
  title: string;
  value: string | null;
  valueNote: string | null;
  facts: string[];
  summary: string;
  highlight: string[];
  // The family code when the title only names the plan's family (see familyTitle).
  family: string | null;
}

// What the headline reads of the technician plan.
export interface HeadlinePlan {
  family?: unknown;
  cards?: unknown;
  groupGuidance?: unknown;
  next?: unknown;
}

const KICKER = 'PHÁT HIỆN LỖI';

// Tests on the panic text ignore letter case; "DORER" there also reads "PANIC".
const text = (source: string) => reportPattern(source, 'i');

const USERSPACE_WATCHDOG = text('userspace watchdog timeout');
const NO_CHECKINS_FROM = /no successful checkins from\s+([A-Za-z0-9_.-]+)/i;
const SMC = text('SMC DORER|SMC BSC failure');
const SMC_BSC = /SMC BSC failure/i;
const OUTBOX_NOT_READY = /OUTBOX\d[ \t]+not ready/i;
const THERMAL_TAG = /\bT[AB]O[A-Z]\b/g;
// The blank runs of the bus check are each taken whole: left to backtrack, a long run of
// blanks after a bus name costs a pass per blank.
const I2C = /i2c\s*\d(?=(\s*))\1:{0,2}(?=(\s*))\2_?check|SCL is stuck|bad state|error interrupt/i;
const FOR_DEVICE = /for device\s+([A-Za-z0-9_-]+)/i;
const I2C_BUS = /i2c\s*\d/i;
const SCL_STUCK_LOW = /SCL is stuck low/i;
const AOP = text('AOP DORER|AOP crash');
const POWER_LINE = /power\(\d\)/i;
const AOP_VALUE = /K2-Bosch[^\r\n]*|SCMController[^\r\n,]*|UBSAN:\s*\w+|unknown type 0x[0-9a-f]+/i;
const UBSAN = /UBSAN/i;
const PULSE_MAIN = /pulse\s+main/i;
const DCP = text('DCP DORER');
const DCP_VALUE = /Link training fail\w*|HPD=0|TE missing|set_run_mode_safe|filterElements|start_frm_active/i;
const FILTER_ELEMENTS = /filterElements/i;
const TIMING_ELEMENT = /Can.?t find valid timing element for display/i;
const LINK_TRAINING = /Link training fail/i;
const WIFI = /apcie\[\d+:w[l1I]an\]|AppleBCMWLAN|\bwlan\b/i;
const WIFI_FACT = /(?:completion timeout|link down|linksts=)\w*/i;
const STORAGE = /ANS2|apcie\[?\d|NAND/i;
const SEP = text('SEP Dorer|SEP ROM');
const KERNEL = /kernel data abort|physical aperture|Undefined kernel instruction/i;
const UNDEFINED_INSTRUCTION = /Undefined kernel instruction/i;
const INITPROC_EXITED = /initproc exited/i;
const SLEEP_WAKE = /Sleep\/Wake|SleepWake/i;
const SOC_HOT = /AppleSocHot/i;

const FIRST_CARD_TABLE: readonly { test: RegExp; title: string; part: string }[] = [
  {
    test: /(?<![\p{L}\p{N}_])pin(?![\p{L}\p{N}_])|dữ liệu pin|battery/u,
    title: 'NGHI MẤT GIAO TIẾP DỮ LIỆU PIN',
    part: 'pin, đầu nối pin và đường dữ liệu pin',
  },
  { test: /sạc không dây|cuộn sạc|kính lưng/u, title: 'NGHI MẤT GIAO TIẾP CỤM SẠC KHÔNG DÂY', part: 'cụm sạc không dây và đầu nối' },
  { test: /nút nguồn/u, title: 'NGHI MẤT GIAO TIẾP CÁP NÚT NGUỒN', part: 'cáp nút nguồn và đầu nối' },
  {
    test: /cảm biến trước|cảm biến phía trước|tiệm cận|proximity/u,
    title: 'NGHI MẤT GIAO TIẾP CỤM CẢM BIẾN PHÍA TRƯỚC',
    part: 'cụm cảm biến phía trước và đầu nối',
  },
  { test: /chân sạc|cổng sạc|cáp sạc|usb-c|lightning/u, title: 'NGHI MẤT GIAO TIẾP CÁP CHÂN SẠC', part: 'cáp chân sạc và đầu nối' },
  { test: /con quay|gyro/u, title: 'NGHI MẤT GIAO TIẾP CẢM BIẾN CON QUAY', part: 'khu vực cảm biến con quay' },
];

// What to bring instead of a reading without a panic: one sentence offers each way in.
const NO_PANIC_SUMMARY = 'Nhập lại ảnh rõ hơn, file .ips gốc hoặc dán toàn bộ Dorer Log.';

const NO_MODEL_FACT = 'Chưa xác định model — chọn model để có hướng kiểm tra đúng.';

const BUS_NOT_READ = 'Bus: chưa đọc được số bus — đối chiếu ảnh hoặc log gốc';

class Alert {
  kicker = KICKER;
  title = '';
  value: string | null = null;
  valueNote: string | null = null;
  family: string | null = null;
  summary = '';
  readonly facts: string[] = [];
  readonly highlight: string[] = [];

  fact(line: string): void {
    if (line !== '' && !this.facts.includes(line)) this.facts.push(line);
  }

  mark(token: string): void {
    const bare = token.replace(/\s+/g, '');
    if (bare !== '' && !this.highlight.includes(bare)) this.highlight.push(bare);
  }
}

function thermalBranch(alert: Alert, sensors: readonly string[]): void {
  alert.kicker = 'PHÁT HIỆN LỖI · THERMALMONITORD';
  for (const sensor of sensors) alert.mark(sensor);
  alert.value = sensors.join(' · ');
  alert.valueNote = 'Missing sensor(s)';
  if (sensors.length >= 2) {
    alert.title = 'NHIỀU CẢM BIẾN MẤT GIAO TIẾP';
    alert.summary = 'Nhiều cảm biến cùng không phản hồi; kiểm tra từng nhóm và các điểm dùng chung (connector, vào nước, bus/nguồn).';
    return;
  }
  const row = missingSensorHeadline(sensors[0]);
  alert.title = row?.headline ?? 'CẢM BIẾN KHÔNG PHẢN HỒI';
  alert.summary = row?.text ?? 'thermalmonitord không nhận được dữ liệu cảm biến.';
}

function watchdogBranch(alert: Alert, report: Report, panic: string, record: Readonly<Record<string, unknown>>, sensors: readonly string[]): void {
  alert.kicker = 'PHÁT HIỆN LỖI · WATCHDOG';
  alert.title = 'TIẾN TRÌNH HỆ THỐNG KHÔNG PHẢN HỒI';
  const service = textOf(record.watchdog_service) || (NO_CHECKINS_FROM.exec(panic)?.[1] ?? '');
  if (service !== '') {
    alert.value = service;
    alert.valueNote = 'Không check-in';
    alert.mark(service);
  }
  const context = readWatchdogContext(report);
  if (context) {
    const seconds = context.timeoutSeconds;
    if (seconds !== null) {
      alert.fact(
        context.timeoutSuspect
          ? `Thời lượng đọc được ${seconds} giây bất thường (có thể là bộ đếm tổng hoặc OCR sai) — cần xác nhận từ log gốc`
          : `Không check-in trong ${seconds} giây`,
      );
    }
    if (sensors.length > 0) alert.fact(`Missing sensor: ${sensors.join(', ')}`);
    else if (context.hasMissingSensorLine) alert.fact('Có dòng Missing sensor nhưng chưa đọc được token');
    else alert.fact('Không thấy dòng Missing sensor trong log đã nhập (nếu log bị cắt, cần log đầy đủ để kết luận)');
    if (context.checkinsOk.length > 0) alert.fact(`Vẫn check-in: ${context.checkinsOk.slice(0, 6).join(', ')}`);
  }
  alert.summary = 'Không có Missing sensor không đồng nghĩa chắc chắn lỗi phần mềm; xem các service vẫn check-in.';
}

function hex(value: number): string {
  return `0x${value.toString(16)}`;
}

function smcBranch(alert: Alert, panic: string, recognition: Readonly<Record<string, unknown>> | null, plan: HeadlinePlan, model: string | null): void {
  alert.kicker = 'PHÁT HIỆN LỖI SMC';
  alert.title = 'LỖI GIAO TIẾP CẢM BIẾN';
  alert.summary = 'SMC báo một hoặc nhiều cảm biến không trả dữ liệu; hướng kiểm tra phụ thuộc đúng model và giá trị sensor.';
  const values: number[] = [];
  const facts: string[] = [];
  for (const array of zeroBasedSArrays(arraysOf(recognition))) {
    const kind = textOf(array.kind) || 'S';
    arrayValues(array).forEach((element, position) => {
      const value = sensorValue(element);
      if (value === null || !isSafeWhole(value) || value <= 0) return;
      if (!values.includes(value)) values.push(value);
      facts.push(`${kind}.sensor array · chỉ số ${elementWord(element, position)} (tính từ 0) = ${hex(value)}`);
    });
  }
  if (values.length > 0) {
    alert.value = values.map(hex).join(' · ');
    alert.valueNote = `Giá trị sensor: ${values.join(' · ')}`;
    for (const value of values) alert.mark(hex(value));
  }
  for (const fact of facts) alert.fact(fact);
  if (SMC_BSC.test(panic)) alert.fact('SMC BSC failure');
  const outbox = OUTBOX_NOT_READY.exec(panic);
  if (outbox) alert.fact(outbox[0]);
  const tags = [...new Set([...panic.matchAll(THERMAL_TAG)].map((m) => m[0]))];
  if (tags.length > 0) alert.fact(`Thẻ: ${tags.join(' ')}`);

  const first = objectOf(listOf(plan.cards)[0]);
  const evidenceRank = typeof first.evidenceRank === 'number' ? first.evidenceRank : 1;
  const scopeRank = typeof first.scopeRank === 'number' ? first.scopeRank : 0;
  if (listOf(plan.cards).length > 0 && evidenceRank <= 2 && scopeRank < 2) {
    const label = textOf(first.label).toLowerCase();
    const row = FIRST_CARD_TABLE.find((r) => r.test.test(label));
    if (row) {
      alert.title = row.title;
      alert.summary = `Theo bảng mã của đúng model, giá trị sensor này chỉ về ${row.part} — ưu tiên kiểm tra ${row.part}. Đây là hướng kiểm tra, chưa phải kết luận.`;
    }
  }
  const composite = compositeFromRefs(listOf(plan.cards), model);
  if (composite && composite.components.length >= 2) {
    const names = composite.components.map((c) => c.label.split(' (')[0].split(' / ')[0].toUpperCase());
    alert.title = `MÃ TỔ HỢP: ${names.join(' + ')}`;
    const branches = composite.components.map((c) => (c.bit ? `${c.bit} ` : '') + c.label).join(' + ');
    alert.summary = `Theo bảng mã của đúng model, ${composite.hex} = ${branches}. Kiểm tra lần lượt từng cụm: socket, cáp, đường tín hiệu; kiểm tra lại Dorer sau mỗi thao tác. Đây là các nhánh cần kiểm tra, chưa kết luận cụm nào lỗi.`;
  }
}

function i2cBranch(alert: Alert, panic: string): void {
  alert.kicker = 'PHÁT HIỆN LỖI I2C';
  alert.title = 'GIÁN ĐOẠN GIAO TIẾP I2C';
  alert.summary = 'Thiết bị ngoại vi hoặc đường giao tiếp I2C không phản hồi đúng.';
  const device = FOR_DEVICE.exec(panic);
  if (device) {
    alert.value = device[1];
    alert.valueNote = 'Thiết bị';
    alert.mark(device[1]);
  }
  const bus = I2C_BUS.exec(panic);
  const context = readI2cContext(panic);
  if (bus) {
    const name = bus[0].replace(/\s+/g, '');
    alert.fact(`Bus: ${name}`);
    alert.mark(name);
  } else if (context?.bus == null) {
    // A bus the text does not name readably (a photo's "{2cO"): the card says it was not
    // read rather than leave the bus out without a word.
    alert.fact(BUS_NOT_READ);
  }
  if (context) {
    if (context.check) alert.fact(`Kiểm tra bus: ${context.check}`);
    if (context.sda === 'STUCK_LOW') alert.fact('SDA is stuck low');
    if (context.badState) alert.fact('Bus is still in a bad state');
    if (context.status) alert.fact(`Status: ${context.status}`);
    if (alert.value === null && context.device) {
      alert.value = context.device;
      alert.valueNote = 'Thiết bị';
      alert.mark(context.device);
    }
  }
  alert.fact('Số bus I2C khác nhau theo model — chỉ đối chiếu sơ đồ/knowledge đúng model này.');
  if (SCL_STUCK_LOW.test(panic)) alert.fact('SCL is stuck low');
}

function aopBranch(alert: Alert, panic: string): void {
  alert.kicker = 'PHÁT HIỆN LỖI AOP';
  alert.title = 'LỖI BỘ XỬ LÝ CẢM BIẾN (AOP)';
  const context = readAopContext(panic);
  if (context) {
    for (const entry of context.pulse) {
      alert.fact(entry.role === 'SOURCE' ? `Tác vụ: !pulse ${entry.task}` : `Tác vụ lỗi: ${entry.task}(${entry.index})`);
      alert.mark(entry.raw.trim());
    }
    if (context.scm) {
      const parts: string[] = [];
      if (context.scm.controller !== null) parts.push(`SCM: ${context.scm.controller}`);
      if (context.scm.globalErrors !== null) parts.push(`global-errors = ${context.scm.globalErrors}`);
      if (context.scm.line !== null) parts.push(`SCMController.cpp:${context.scm.line}`);
      if (parts.length > 0) alert.fact(parts.join(' · '));
    }
    if (context.scmTimeout.length > 0) alert.fact(`SCMto: ${context.scmTimeout.join(', ')}`);
    if (context.eiger.length > 0) alert.fact(`Eiger: ${context.eiger.join(', ')}`);
    if (context.pearlInventory) alert.fact('pearl chỉ có trong danh sách task (không phải tác vụ lỗi) — không kết luận Face ID/pearl');
    for (const entry of context.outbox) alert.fact(`OUTBOX${entry.index} not ready`);
    if (context.crash) alert.fact(`AOP crash type ${context.crash.type} · Exception ${context.crash.exception}`);
    if (context.ubsan) alert.fact(`UBSAN ${context.ubsan}`);
  }
  const power = POWER_LINE.exec(panic);
  if (power && !alert.facts.some((fact) => fact.includes(power[0]))) alert.fact(power[0]);
  const value = AOP_VALUE.exec(panic);
  if (value) {
    alert.value = value[0].slice(0, 60);
    alert.mark(value[0].slice(0, 30));
  }
  if (UBSAN.test(panic)) {
    alert.summary =
      'Phát hiện lỗi UBSAN trong AOP. Chưa xác định nguyên nhân phần mềm hay phần cứng. Kiểm tra điều kiện xảy ra restart và bảo toàn dữ liệu trước khi xử lý.';
  } else if (context?.nature === 'FIRMWARE_OR_SOFTWARE') {
    alert.summary =
      'AOP báo crash/exception (dấu hiệu firmware/phần mềm); dữ kiện này không chỉ ra linh kiện. Ghi lại điều kiện restart và iOS trước khi thử nghiệm phần cứng.';
  } else {
    alert.summary =
      'Bộ xử lý cảm biến AOP gặp lỗi; OUTBOX not ready một mình không chỉ ra linh kiện.' +
      (PULSE_MAIN.test(panic) ? ' Đây là tác vụ main, không phải !pulse pearl.' : '');
  }
}

function dcpBranch(alert: Alert, panic: string): void {
  alert.kicker = 'PHÁT HIỆN LỖI DCP';
  alert.title = 'LỖI BỘ ĐIỀU KHIỂN HIỂN THỊ (DCP)';
  const value = DCP_VALUE.exec(panic);
  if (value) {
    alert.value = value[0];
    alert.mark(value[0]);
  }
  if (FILTER_ELEMENTS.test(panic)) {
    alert.title = 'LỖI CẤU HÌNH TIMING HIỂN THỊ (DCP)';
    const timing = TIMING_ELEMENT.exec(panic);
    if (timing) {
      alert.fact(timing[0].trim());
      alert.mark(timing[0].trim().slice(0, 40));
    }
    alert.summary =
      'DCP không tìm được thông số timing hợp lệ cho màn hình. Chưa đồng nghĩa mất giao tiếp màn hình; cần đúng model và lịch sử thay màn hình trước khi chọn hướng linh kiện.';
  } else if (LINK_TRAINING.test(panic)) {
    alert.summary = 'Liên kết tín hiệu giữa bộ điều khiển hiển thị và màn hình thất bại (link training). Chưa xác định màn hình, cáp hay main.';
  } else {
    alert.summary = 'Bộ điều khiển hiển thị (DCP) báo lỗi; xem dòng lỗi gốc bên dưới. Chưa xác định linh kiện.';
  }
}

function wifiBranch(alert: Alert, panic: string): void {
  alert.kicker = 'PHÁT HIỆN LỖI PCIe';
  alert.title = 'LỖI GIAO TIẾP WIFI (PCIe)';
  const fact = WIFI_FACT.exec(panic);
  if (fact) {
    alert.fact(fact[0]);
    alert.mark(fact[0]);
  }
  alert.summary = 'Kết nối PCIe tới module WiFi báo lỗi; chưa xác định module, anten hay đường trên main.';
}

// An undefined instruction is not a memory access: the title says which of the two the
// panic line reports, so that it agrees with the detail and the family read from it.
function kernelBranch(alert: Alert, panic: string): void {
  const summary = 'Thu thập pc, far, exception, backtrace; giữ cả khả năng phần mềm và phần cứng.';
  if (UNDEFINED_INSTRUCTION.test(panic)) {
    fill(alert, 'PHÁT HIỆN LỖI KERNEL', 'LỆNH KERNEL KHÔNG HỢP LỆ (UNDEFINED INSTRUCTION)', summary);
    return;
  }
  fill(alert, 'PHÁT HIỆN LỖI KERNEL', 'LỖI TRUY CẬP BỘ NHỚ KERNEL', summary);
}

function fill(alert: Alert, kicker: string | null, title: string, summary: string): void {
  if (kicker !== null) alert.kicker = kicker;
  alert.title = title;
  alert.summary = summary;
}

function computeHeadline(report: Report, plan: HeadlinePlan): Headline {
  if (holdsSeveralReports(report)) return severalReportsHeadline();
  const panic = evidenceTextOf(report);
  if (panic.trim() === '') {
    return {
      state: 'NONE',
      kicker: 'CHƯA ĐỌC ĐƯỢC DORER',
      title: 'CHƯA TÌM THẤY DORER HỢP LỆ',
      value: null,
      valueNote: null,
      facts: [],
      summary: NO_PANIC_SUMMARY,
      highlight: [],
      family: null,
    };
  }
  const state: HeadlineState =
    listOf(plan.cards).length > 0 ? 'SPECIFIC' : listOf(plan.groupGuidance).length > 0 ? 'GROUP' : 'MISSING_DATA';
  const record = objectOf(watchdogOf(report));
  const sensors = [...new Set(textsOf(record.missing_sensors))];
  const recognition = recognitionOf(report);
  const model = modelOf(report);
  const alert = new Alert();

  if (isThermalMonitor(record.watchdog_service) && sensors.length > 0) thermalBranch(alert, sensors);
  else if (record.dorer_family === 'USERSPACE_WATCHDOG' || USERSPACE_WATCHDOG.test(panic)) watchdogBranch(alert, report, panic, record, sensors);
  else if (SMC.test(panic)) smcBranch(alert, panic, recognition, plan, model);
  else if (I2C.test(panic)) i2cBranch(alert, panic);
  else if (AOP.test(panic)) aopBranch(alert, panic);
  else if (DCP.test(panic)) dcpBranch(alert, panic);
  else if (WIFI.test(panic)) wifiBranch(alert, panic);
  else if (STORAGE.test(panic)) fill(alert, 'PHÁT HIỆN LỖI LƯU TRỮ', 'GIÁN ĐOẠN GIAO TIẾP LƯU TRỮ', 'Bảo toàn dữ liệu khách trước khi thử nghiệm sâu.');
  else if (SEP.test(panic)) fill(alert, 'PHÁT HIỆN LỖI SEP', 'LỖI SECURE ENCLAVE (SEP)', 'Bảo toàn dữ liệu; không tự can thiệp SEP, NAND hoặc CPU.');
  else if (KERNEL.test(panic)) kernelBranch(alert, panic);
  else if (INITPROC_EXITED.test(panic)) {
    fill(
      alert,
      'PHÁT HIỆN LỖI · INITPROC',
      'TIẾN TRÌNH KHỞI ĐỘNG (LAUNCHD) ĐÃ DỪNG',
      'launchd (initproc) đã thoát nên máy khởi động lại; hay gặp khi hệ thống không đọc được dữ liệu lưu trữ, nhưng cũng có thể do phần mềm. Bảo toàn dữ liệu khách trước khi thử nghiệm sâu; chưa xác nhận linh kiện.',
    );
  } else if (SLEEP_WAKE.test(panic)) fill(alert, null, 'TREO KHI NGỦ / ĐÁNH THỨC', 'Ghi nhận lỗi xảy ra khi khóa màn hình, sạc hay đang dùng.');
  else if (SOC_HOT.test(panic)) fill(alert, null, 'CẢNH BÁO NHIỆT SOC', 'Phân biệt quá nhiệt thực tế với lỗi đường báo nhiệt.');
  else {
    const family = textOf(plan.family);
    const known = family !== '' && family !== 'UNKNOWN';
    fill(alert, null, known ? familyTitle('vi', family) : 'DORER CHƯA XÁC ĐỊNH NHÓM', 'Chưa xác định được nhóm lỗi cụ thể từ dữ liệu hiện có.');
    if (known) alert.family = family;
  }
  if (!model) alert.fact(NO_MODEL_FACT);
  return {
    state,
    kicker: alert.kicker,
    title: alert.title,
    value: alert.value,
    valueNote: alert.valueNote,
    facts: alert.facts,
    summary: alert.summary,
    highlight: alert.highlight,
    family: alert.family,
  };
}

// A text of more than one report reads no panic of either; the alert says why in one line,
// and, like a reading without a panic, joins no repair and guides nothing.
function severalReportsHeadline(): Headline {
  return {
    state: 'NONE',
    kicker: '',
    title: severalReportsLine('vi'),
    value: null,
    valueNote: null,
    facts: [],
    summary: '',
    highlight: [],
    family: null,
  };
}

// The title of a panic known only by its family: "DORER " and the family's name in
// capitals, both in the language (the data tables give the word: "PANIC" in English).
// Many family names already hold that word ("GPU panic", "Dorer khác"); wrapping them
// would name the panic twice, so such a name stands alone.
export function familyTitle(lang: string, family: string): string {
  const name = familyText(lang, family).toLocaleUpperCase(lang);
  const wrapper = dataText(lang, 'DORER {0}');
  const word = wrapper.replace('{0}', '').trim();
  return word !== '' && holdsWord(name, word) ? name : wrapper.replace('{0}', name);
}

// Only Latin letters bound the word: scripts such as Hangul attach particles to it.
function holdsWord(text: string, word: string): boolean {
  return new RegExp(`(?<![A-Za-z])${escapePattern(word)}(?![A-Za-z])`, 'i').test(text);
}

const cached = pairCache<object, object, Headline>();

// The alert of an analysis and its technician plan. The card asks again on every redraw
// with the same two records, so a repeated call is answered from a cache; the result is
// frozen.
export function InspectionHeadline(analysis: unknown, plan: unknown): Headline {
  const report: Report = objectOrNull(analysis) ?? {};
  const planRecord: HeadlinePlan = objectOrNull(plan) ?? {};
  return cached(report, planRecord, () => freezeDeep(computeHeadline(report, planRecord)));
}
