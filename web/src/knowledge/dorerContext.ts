// Small literal facts of a panic text that the reply does not spell out: which always-on
// processor task stopped answering, which I2C bus and device failed, how long a watchdog
// waited. Characters are repaired only inside closed lists, and every reading keeps the
// raw text beside it.
import { closedListRepair, I2C_DEVICE_LIST } from './closedList';
import { dorerPreamble, evidenceTextOf } from './preamble';
import { isSafeWhole, memoByObject, memoByText, objectOf, textOrNull, textsOf, watchdogOf, type Report } from './values';
import { reportPattern } from './wording';

export interface PulseEntry {
  task: string;
  index: number | null;
  raw: string;
  role: 'SOURCE' | 'FAULTING_TASK';
}

export interface AopContext {
  pulse: PulseEntry[];
  scm: { file: string | null; line: number | null; globalErrors: number | null; controller: string | null } | null;
  scmTimeout: string[];
  pearl: boolean;
  pearlInventory: boolean;
  eiger: string[];
  outbox: { index: number; raw: string }[];
  crash: { type: string; exception: string } | null;
  ubsan: string | null;
  nature: 'FIRMWARE_OR_SOFTWARE' | 'SENSOR_BRANCH' | 'UNSPECIFIED';
}

export interface I2cContext {
  bus: number | null;
  device: string | null;
  deviceRaw: string | null;
  deviceRepair: boolean;
  check: string | null;
  scl: 'STUCK_LOW' | null;
  sda: 'STUCK_LOW' | null;
  badState: boolean;
  status: string | null;
  raw: string;
}

export interface WatchdogContext {
  timeoutSuspect: boolean;
  service: string | null;
  timeoutSeconds: number | null;
  missingSensors: string[];
  hasMissingSensorLine: boolean;
  checkinsOk: string[];
}

export interface DorerContext {
  aop: AopContext | null;
  i2c: I2cContext | null;
  watchdog: WatchdogContext | null;
}

// OCR reads a digit 0 as O or o, and 1 as I, l or |; nothing else is repaired.
export const GLYPH_DIGIT = '[0-9OoIl|]';

export function glyphDigitValue(glyph: string): number {
  if (glyph === 'O' || glyph === 'o') return 0;
  if (glyph === 'I' || glyph === 'l' || glyph === '|') return 1;
  return Number(glyph);
}

// Blank runs on either side of an optional separator are written as "blanks, then
// optionally the separator and more blanks": two plain runs around an optional item make
// the engine try every split of a long run.
const AOP_TRIGGER = reportPattern('AOP\\s*DORER|AOP crash|SCMContro[lI]{2}er|SCMto|!\\s*pulse|No pulse on|pearl\\(|Eiger', 'i');
// The blank runs around the optional line break are taken whole (lookahead and back
// reference): left to backtrack, "!" followed by a long run of blanks takes quadratic time.
const PULSE_TRIGGER = /(?:!(?=([ \t]*))\1\r?\n?(?=([ \t]*))\2pulse|No\s+pulse\s+on)\b/gi;
const PIECE_END = /\\n|\r?\n[ \t]*\r?\n|RTKit\s*Task|Task\s*List/i;
const PULSE_SOURCE = /^\s*[:-]?\s*([A-Za-z][A-Za-z0-9_-]*)\s*@\s*[0Oo][xX][0-9a-fA-FOo]+/;
const PULSE_FAULTING = /([A-Za-z][A-Za-z_-]*)\((\d+)\)/g;
const SCM_LINE = /SCMController(?:\.cpp)?:(\d+)/i;
const GLOBAL_ERRORS = /global-errors\s*(?:[=:]\s*)?(\d+)/i;
const SCM_CONTROLLER = /(?<![A-Za-z0-9_])(i2cscm\d|CNTRLR[A-Za-z0-9_]*)/i;
const SCM_TIMEOUT = /SCMto[ \t]*(?:[:-][ \t]*)?([A-Za-z0-9_]+)/gi;
const EIGER = /Eiger::([A-Za-z0-9_]+)(?:[ \t]*=[ \t]*([^\s,;]+)|[ \t]+(0x[0-9a-f]+|\d+)(?![A-Za-z0-9_]))?/gi;
const OUTBOX = new RegExp(`OUTBOX(${GLYPH_DIGIT}+)[ \\t]*not[ \\t]*ready`, 'gi');
const CRASH_TYPE = /AOP crash(?:\s+of)?(?:\s+unknown)?\s+type\s+(0x[0-9a-f]+|\w+)/gi;
const CRASH_EXCEPTION = /Exception\s*(0x[0-9a-f]+)/i;
const UBSAN = /UBSAN[ \t]*(?:[:-][ \t]*)?([A-Za-z_][A-Za-z0-9_-]*)/i;
const PEARL_WORD = /pearl\(|\bpearl\b/i;

function isRtkit(name: string): boolean {
  return name.toLowerCase().startsWith('rtkit');
}

function readPulses(preamble: string): PulseEntry[] {
  const sources: PulseEntry[] = [];
  const faulting: PulseEntry[] = [];
  // The 90 characters after one trigger may reach past the next: a task read twice at the
  // same place is one entry.
  const seen = new Set<number>();
  for (const trigger of preamble.matchAll(PULSE_TRIGGER)) {
    const after = (trigger.index ?? 0) + trigger[0].length;
    let piece = preamble.slice(after, after + 90);
    const end = PIECE_END.exec(piece);
    if (end) piece = piece.slice(0, end.index);
    const source = PULSE_SOURCE.exec(piece);
    if (source && !isRtkit(source[1])) {
      sources.push({ task: source[1], index: null, raw: trigger[0] + source[0], role: 'SOURCE' });
    }
    for (const task of piece.matchAll(PULSE_FAULTING)) {
      const at = after + (task.index ?? 0);
      if (isRtkit(task[1]) || seen.has(at)) continue;
      seen.add(at);
      faulting.push({ task: task[1], index: Number(task[2]), raw: task[0], role: 'FAULTING_TASK' });
    }
  }
  return [...faulting, ...sources];
}

// The first crash type with an exception code later on its own line. Only the rest of
// that line is searched, and a line whose first crash has no exception after it has none
// for its later ones either: each line is read once.
function readCrash(preamble: string): AopContext['crash'] {
  CRASH_TYPE.lastIndex = 0;
  for (let found = CRASH_TYPE.exec(preamble); found; found = CRASH_TYPE.exec(preamble)) {
    const from = found.index + found[0].length;
    const newline = preamble.indexOf('\n', from);
    const lineEnd = newline < 0 ? preamble.length : newline;
    const exception = CRASH_EXCEPTION.exec(preamble.slice(from, lineEnd));
    if (exception) return { type: found[1], exception: exception[1] };
    CRASH_TYPE.lastIndex = lineEnd;
  }
  return null;
}

function readScm(preamble: string): AopContext['scm'] {
  const line = SCM_LINE.exec(preamble);
  const errors = GLOBAL_ERRORS.exec(preamble);
  const controller = SCM_CONTROLLER.exec(preamble);
  if (!line && !errors && !controller) return null;
  return {
    file: line ? 'SCMController.cpp' : null,
    line: line ? Number(line[1]) : null,
    globalErrors: errors ? Number(errors[1]) : null,
    controller: controller ? controller[1] : null,
  };
}

export const readAopContext = memoByText((text: string): AopContext | null => {
  const preamble = dorerPreamble(text);
  if (!AOP_TRIGGER.test(preamble)) return null;
  const pulse = readPulses(preamble);
  const scmTimeout = [...preamble.matchAll(SCM_TIMEOUT)].map((m) => m[1]);
  const eiger = [...preamble.matchAll(EIGER)].map((m) => {
    const value = m[2] ?? m[3];
    return value === undefined ? m[1] : `${m[1]}=${value}`;
  });
  const outbox = [...preamble.matchAll(OUTBOX)].map((m) => ({
    index: Number([...m[1]].map(glyphDigitValue).join('')),
    raw: m[0],
  }));
  const crash = readCrash(preamble);
  const ubsanWord = UBSAN.exec(preamble);
  const ubsan = ubsanWord ? ubsanWord[1] : null;
  let nature: AopContext['nature'] = 'UNSPECIFIED';
  if (crash || ubsan) nature = 'FIRMWARE_OR_SOFTWARE';
  else if (pulse.length > 0 || scmTimeout.length > 0 || eiger.length > 0) nature = 'SENSOR_BRANCH';
  const pearl = pulse.some((entry) => entry.task.toLowerCase() === 'pearl');
  return {
    pulse,
    scm: readScm(preamble),
    scmTimeout,
    pearl,
    pearlInventory: !pearl && PEARL_WORD.test(preamble),
    eiger,
    outbox,
    crash,
    ubsan,
    nature,
  };
});

const I2C_WITH_CHECK = new RegExp(`i2c(${GLYPH_DIGIT})(?:::?_?|_)(checkInterrupts|checkBusStatus|runInterruptMode)`, 'i');
const I2C_BUS_ONLY = new RegExp(`i2c(${GLYPH_DIGIT})`, 'i');
const FOR_DEVICE = /for\s+device\s+([A-Za-z0-9-]+)/i;
const NEXT_LINE_NAME = /^[ \t]*\r?\n[ \t]*([A-Za-z][A-Za-z0-9_-]*)/;
const KNOWN_DEVICE = /(?<![A-Za-z0-9_])(ad5860|roswell|display-eeprom|audio-speaker-top|audio-speaker-bottom)(?![A-Za-z0-9_])/gi;
const KNOWN_DEVICE_ORDER = ['ad5860', 'roswell', 'display-eeprom', 'audio-speaker-top', 'audio-speaker-bottom'];
const SCL_STUCK = /SCL\s*(?:is\s*)?stuck\s*low/i;
const SDA_STUCK = /SDA\s*(?:is\s*)?stuck\s*low/i;
const BAD_STATE = /still\s+in\s+a\s+bad\s+state/i;
const STATUS = /(?:last\s+(?:read|write)\s+)?status\s*[=:]\s*(0x[0-9a-f]+|\w+)/i;

function checkSpelling(word: string): string {
  if (word.toLowerCase() === 'runinterruptmode') return '_runInterruptMode';
  return `_check${word.slice(5)}`;
}

function readDevice(preamble: string): Pick<I2cContext, 'device' | 'deviceRaw' | 'deviceRepair'> {
  const named = FOR_DEVICE.exec(preamble);
  if (named) {
    let name = named[1];
    let joined = false;
    if (name.endsWith('-')) {
      const next = NEXT_LINE_NAME.exec(preamble.slice(named.index + named[0].length));
      if (next) {
        name += next[1];
        joined = true;
      }
    }
    const repair = closedListRepair(name, I2C_DEVICE_LIST);
    return { device: repair ? repair.value : name, deviceRaw: name, deviceRepair: joined || (repair?.repaired ?? false) };
  }
  // Without "for device" a known name in the text stands for the device, in list order.
  const found = new Map<string, string>();
  for (const m of preamble.matchAll(KNOWN_DEVICE)) {
    const key = m[1].toLowerCase();
    if (!found.has(key)) found.set(key, m[1]);
  }
  for (const name of KNOWN_DEVICE_ORDER) {
    const read = found.get(name);
    if (read !== undefined) return { device: read, deviceRaw: read, deviceRepair: false };
  }
  return { device: null, deviceRaw: null, deviceRepair: false };
}

export const readI2cContext = memoByText((text: string): I2cContext | null => {
  const preamble = dorerPreamble(text);
  const withCheck = I2C_WITH_CHECK.exec(preamble);
  const busOnly = withCheck ? null : I2C_BUS_ONLY.exec(preamble);
  const head = withCheck ?? busOnly;
  if (!head) return null;
  const status = STATUS.exec(preamble);
  return {
    bus: glyphDigitValue(head[1]),
    ...readDevice(preamble),
    check: withCheck ? checkSpelling(withCheck[2]) : null,
    scl: SCL_STUCK.test(preamble) ? 'STUCK_LOW' : null,
    sda: SDA_STUCK.test(preamble) ? 'STUCK_LOW' : null,
    badState: BAD_STATE.test(preamble),
    status: status ? status[1] : null,
    raw: head[0],
  };
});

const WATCHDOG_WORD = /watchdog/i;
const CHECKIN_OK = /(?<![A-Za-z0-9_.])([A-Za-z0-9_.]+)[ \t]+checkins?[ \t]+ok/gi;
const NO_CHECKINS = /no\s+successful\s+check-?ins\s+from/i;
const WAITED = /(?<![A-Za-z0-9_])in\s+(\d{1,5})(?!\d)/i;
const MISSING_SENSOR_LINE = /Missing sensor/i;

function timeoutFromText(text: string): number | null {
  const found = NO_CHECKINS.exec(text);
  if (!found) return null;
  const from = found.index + found[0].length;
  const newline = text.indexOf('\n', from);
  const rest = text.slice(from, newline < 0 ? text.length : newline);
  const seconds = WAITED.exec(rest);
  return seconds ? Number(seconds[1]) : null;
}

export const readWatchdogContext = memoByObject((report: Report): WatchdogContext | null => {
  const record = objectOf(watchdogOf(report));
  const text = evidenceTextOf(report);
  if (!record.dorer_family && !WATCHDOG_WORD.test(text)) return null;
  const recorded = record.watchdog_timeout_seconds;
  const seconds = isSafeWhole(recorded) ? recorded : timeoutFromText(text);
  const timeoutSeconds = seconds === null || seconds === 0 ? null : seconds;
  return {
    timeoutSuspect: timeoutSeconds !== null && timeoutSeconds > 3600,
    service: textOrNull(record.watchdog_service),
    timeoutSeconds,
    missingSensors: textsOf(record.missing_sensors),
    hasMissingSensorLine: MISSING_SENSOR_LINE.test(text),
    checkinsOk: [...text.matchAll(CHECKIN_OK)].map((m) => m[1]),
  };
});

export const readDorerContext = memoByObject((report: Report): DorerContext => {
  const text = evidenceTextOf(report);
  return { aop: readAopContext(text), i2c: readI2cContext(text), watchdog: readWatchdogContext(report) };
});
