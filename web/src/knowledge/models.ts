// Which device a report belongs to. A product field or a board code read from the panic
// decides; the technician's choice may fill a gap but never overrides them. When the
// evidence disagrees the answer is no model, with a note naming the disagreement.
import deviceNames from '../../../prototype-core/data/device-names.json';
import boardTable from './data/board-table.json';
import { closedListRepair, WATCHDOG_SERVICE_LIST } from './closedList';
import { evidenceTextOf, watchdogPreamble, withoutLoadedDrivers } from './preamble';
import { smcTargetObservations } from './sensorArrays';
import { isThermalMonitor } from './watchdogService';
import {
  deviceInfoOf,
  firstMatchFamily,
  hasModelConflict,
  listOf,
  objectOf,
  objectOrNull,
  ocrObservationOf,
  recognitionOf,
  textOf,
  type JsonObject,
  type Report,
} from './values';

export interface ModelRow {
  identifier: string;
  name: string;
}

export interface BoardRow extends ModelRow {
  boardconfig: string;
  board: string;
}

// The back end's device-name catalog is the page's model list, row for row.
export const MODEL_LIST: readonly ModelRow[] = deviceNames.models;
export const BOARD_TABLE: readonly BoardRow[] = boardTable;

const NAMES = new Map(MODEL_LIST.map((row) => [row.identifier, row.name]));

export function isKnownModel(identifier: unknown): identifier is string {
  return typeof identifier === 'string' && identifier.startsWith('iPhone') && NAMES.has(identifier);
}

export function modelNameFor(identifier: unknown): string | null {
  return typeof identifier === 'string' ? (NAMES.get(identifier) ?? null) : null;
}

export interface BoardHit {
  identifier: string;
  board: string;
}

// A code names a model only when exactly one board begins with it: "d52" is d52g, while
// "d22" could be d22 or d221 and names nothing.
export function boardCodeToModel(code: string): BoardHit | null {
  let key = code.toLowerCase();
  if (key.endsWith('v')) key = key.slice(0, -1);
  const rows = BOARD_TABLE.filter((row) => row.board.startsWith(key));
  return rows.length === 1 ? { identifier: rows[0].identifier, board: rows[0].board } : null;
}

export interface BoardCodeReading {
  code: string;
  raw: string;
  hit: BoardHit | null;
}

const BOARD_CODE_PATTERNS = [
  /target[\\/ ]+([dDnNvV]\d{2,3}[a-zA-Z]?)(?=[\\/ ])/g,
  // The embedded-SIM boards, where OCR may read the slash as V.
  /target[\\/ V]+([dD]\d{2,3}[a-zA-Z]?)_esim(?=[\\/ V])/g,
  // A firmware source path whose slashes were read as V.
  /[A-Za-z]{4,7}V([dD]\d{2,3}[a-z]?)Vtarget\.?cpp/g,
];

export function readBoardCodes(text: string, report: Report): BoardCodeReading[] {
  const readings: BoardCodeReading[] = [];
  for (const pattern of BOARD_CODE_PATTERNS) {
    for (const m of text.matchAll(pattern)) readings.push({ code: m[1], raw: m[0], hit: boardCodeToModel(m[1]) });
  }
  for (const o of smcTargetObservations(text, recognitionOf(report))) {
    readings.push({ code: o.raw, raw: o.raw, hit: boardCodeToModel(o.raw) });
  }
  return readings;
}

// A candidate is a model a reading repaired glyph by glyph, until the technician confirms it:
// from a photo (OCR_CANDIDATE), or from a pasted or opened text the reader read as a fragment
// (TEXT_CANDIDATE), which is never said to be read from an image.
export type ModelSource = 'PARSED' | 'TECHNICIAN_SUPPLIED' | 'BOARD_CODE' | 'OCR_CANDIDATE' | 'TEXT_CANDIDATE';
export type CandidateSource = 'OCR_CANDIDATE' | 'TEXT_CANDIDATE';
export type ResolutionNote =
  | 'TECHNICIAN_PRODUCT_DISAGREE'
  | 'TECHNICIAN_BOARD_DISAGREE'
  | 'MODEL_CONFLICT'
  | 'BOARD_CODES_DISAGREE'
  | 'MODEL_CANDIDATE_BOARD_DISAGREE';

export interface ModelCandidate {
  identifier: string;
  name: string | null;
  source: Exclude<ModelSource, CandidateSource>;
  board_code?: string;
}

export interface ModelResolution {
  identifier: string | null;
  name: string | null;
  source: ModelSource | null;
  note: ResolutionNote | null;
  candidates: ModelCandidate[];
  board_code: string | null;
  board_raw: string | null;
  candidate_raw: string | null;
}

function resolution(identifier: string | null, source: ModelSource | null, extra: Partial<ModelResolution> = {}): ModelResolution {
  return {
    identifier,
    name: modelNameFor(identifier),
    source,
    note: null,
    candidates: [],
    board_code: null,
    board_raw: null,
    candidate_raw: null,
    ...extra,
  };
}

function disagreement(note: ResolutionNote, candidates: ModelCandidate[] = []): ModelResolution {
  return resolution(null, null, { note, candidates });
}

function candidate(identifier: string, source: ModelCandidate['source'], boardCode?: string): ModelCandidate {
  const entry: ModelCandidate = { identifier, name: modelNameFor(identifier), source };
  if (boardCode !== undefined) entry.board_code = boardCode;
  return entry;
}

export function isCandidateSource(source: ModelSource | null | undefined | unknown): source is CandidateSource {
  return source === 'OCR_CANDIDATE' || source === 'TEXT_CANDIDATE';
}

// The road a candidate came by: a photo's reading carries its observation; a text the reader
// read as a fragment carries the reader's own observation of it.
function candidateSource(report: Report): CandidateSource {
  return ocrObservationOf(report) === null && objectOrNull(report.partial_input_observation) !== null ? 'TEXT_CANDIDATE' : 'OCR_CANDIDATE';
}

// The screenshot's model counts only as a single reconciled reading of a known model.
function screenshotCandidate(report: Report): JsonObject | null {
  const own = objectOrNull(deviceInfoOf(report).model_candidate);
  const fromOcr = objectOrNull(objectOf(ocrObservationOf(report)?.device_info).model_candidate);
  const found = own ?? fromOcr;
  if (!found || found.status !== 'OCR_RECONCILED_SINGLE_READING' || !isKnownModel(found.value)) return null;
  return found;
}

export function resolveDeviceModel(report: Report, choice: string | null = null): ModelResolution {
  const info = deviceInfoOf(report);
  const conflict = hasModelConflict(listOf(info.conflicts));
  const chosen = isKnownModel(choice) ? choice : null;
  const parsed = textOf(info.model_identifier);
  if (parsed !== '' && !conflict) {
    if (chosen && chosen !== parsed) {
      return disagreement('TECHNICIAN_PRODUCT_DISAGREE', [candidate(parsed, 'PARSED'), candidate(chosen, 'TECHNICIAN_SUPPLIED')]);
    }
    return resolution(parsed, 'PARSED');
  }
  const readings = readBoardCodes(evidenceTextOf(report), report);
  const firstHit = new Map<string, BoardCodeReading>();
  for (const reading of readings) {
    if (reading.hit && !firstHit.has(reading.hit.identifier)) firstHit.set(reading.hit.identifier, reading);
  }
  const boardModels = [...firstHit.keys()];
  const single = boardModels.length === 1 ? boardModels[0] : null;
  if (chosen && single && single !== chosen && !conflict) {
    const board = firstHit.get(single)?.hit?.board;
    return disagreement('TECHNICIAN_BOARD_DISAGREE', [candidate(single, 'BOARD_CODE', board), candidate(chosen, 'TECHNICIAN_SUPPLIED')]);
  }
  if (chosen && single !== chosen) return resolution(chosen, 'TECHNICIAN_SUPPLIED');
  if (conflict) return disagreement('MODEL_CONFLICT');
  if (boardModels.length >= 2) {
    return disagreement(
      'BOARD_CODES_DISAGREE',
      boardModels.map((model) => candidate(model, 'BOARD_CODE', firstHit.get(model)?.hit?.board)),
    );
  }
  const screenshot = screenshotCandidate(report);
  if (single && screenshot && screenshot.value !== single) return disagreement('MODEL_CANDIDATE_BOARD_DISAGREE');
  if (single) {
    const reading = firstHit.get(single) as BoardCodeReading;
    return resolution(single, 'BOARD_CODE', { board_code: reading.hit?.board ?? null, board_raw: reading.raw });
  }
  if (screenshot) {
    const raw = objectOf(screenshot.evidence).raw_value;
    return resolution(screenshot.value as string, candidateSource(report), { candidate_raw: typeof raw === 'string' ? raw : null });
  }
  return resolution(null, null);
}

// What step 4 of the effective analysis writes when it recovers a watchdog from the text;
// nothing reads it back, it only tells a reader of the reply where the fields came from.
export const WATCHDOG_RECOVERY_MARKER = 'PAGE_RECOVERED_FROM_DORER_TEXT';

function blockedReason(entry: unknown): unknown {
  return typeof entry === 'string' ? entry : objectOf(entry).reason;
}

interface Released {
  recognition: JsonObject;
  released: boolean;
}

// A recognition held back only because of a device conflict that is not about the model
// gets its literal family back once the model is resolved.
function releaseLiteralFamily(recognition: JsonObject, resolved: ModelResolution, modelConflict: boolean): Released {
  const matches = listOf(recognition.matches);
  const literal = listOf(recognition.literal_family_observations);
  const blocked = listOf(recognition.blocked);
  const releasable =
    matches.length === 0 &&
    resolved.identifier !== null &&
    !modelConflict &&
    literal.length > 0 &&
    blocked.length > 0 &&
    blocked.every((entry) => blockedReason(entry) === 'DEVICE_CONFLICT');
  if (!releasable) return { recognition, released: false };
  const first = objectOf(literal[0]);
  return {
    recognition: {
      ...recognition,
      primary_family: first.family,
      matches: [{ ...first, family_source: 'LITERAL_FAMILY_RELEASED_NON_MODEL_CONFLICT' }],
    },
    released: true,
  };
}

function repairWatchdogService(watchdog: JsonObject): JsonObject {
  const service = watchdog.watchdog_service;
  if (typeof service !== 'string' || service === '') return watchdog;
  const reading = closedListRepair(service, WATCHDOG_SERVICE_LIST);
  if (!reading?.repaired) return watchdog;
  return {
    ...watchdog,
    watchdog_service: reading.value,
    watchdog_service_raw: service,
    watchdog_service_repair: 'STRUCTURAL_REPAIR_CLOSED_LIST',
  };
}

// The two blank runs around the optional hyphen are taken whole, so that a long run of
// blanks after "check" costs one pass, not a backtrack per blank.
const NO_CHECKIN_FROM = /no\s+successful\s+check(?=(\s*))\1-?(?=(\s*))\2in[sg]?\s+from\s+([A-Za-z][\w.]{2,40})/i;
const WATCHDOG_FAMILIES = new Set(['USERSPACE_WATCHDOG', 'THERMAL_WATCHDOG']);

function primaryFamily(recognition: JsonObject | null): string {
  return textOf(recognition?.primary_family) || firstMatchFamily(recognition);
}

function recoverWatchdogFamily(watchdog: JsonObject, recognition: JsonObject | null, dorerString: string): JsonObject {
  if (watchdog.dorer_family || watchdog.watchdog_service) return watchdog;
  if (!WATCHDOG_FAMILIES.has(primaryFamily(recognition))) return watchdog;
  const found = NO_CHECKIN_FROM.exec(watchdogPreamble(dorerString));
  if (!found) return watchdog;
  // The closed list holds bare names; the thermal monitor under its "com.apple." name is the
  // listed service read exactly, and is kept as the report writes it.
  const reading = closedListRepair(found[3], WATCHDOG_SERVICE_LIST) ?? (isThermalMonitor(found[3]) ? { value: found[3], repaired: false } : null);
  if (!reading) return watchdog;
  return {
    ...watchdog,
    dorer_family: 'USERSPACE_WATCHDOG',
    watchdog_service: reading.value,
    watchdog_service_raw: found[3],
    missing_sensors: Array.isArray(watchdog.missing_sensors) ? watchdog.missing_sensors : [],
    watchdog_service_repair: WATCHDOG_RECOVERY_MARKER + (reading.repaired ? '+CLOSED_LIST' : ''),
  };
}

export function buildEffectiveAnalysis(report: Report, resolved: ModelResolution): Report {
  const info = deviceInfoOf(report);
  const conflicts = listOf(info.conflicts);
  const modelConflicts = conflicts.filter((entry) => objectOf(entry).field === 'model_identifier');
  const modelConflict = modelConflicts.length > 0;
  const fromScreenshot = isCandidateSource(resolved.source);
  const ownName = info.commercial_model_name;
  // A candidate model travels as the candidate alone until it is confirmed: its name would
  // name the device while every other line says the model is not yet known.
  const name = typeof ownName === 'string' && ownName !== '' ? ownName : resolved.name;
  const effective: Record<string, unknown> = {
    ...report,
    device_info: {
      ...info,
      model_identifier: fromScreenshot ? null : resolved.identifier,
      model_candidate_identifier: fromScreenshot ? resolved.identifier : null,
      commercial_model_name: fromScreenshot ? null : name,
      model_source: resolved.source,
      model_board_code: resolved.board_code,
      conflicts: modelConflicts,
      conflicts_all: conflicts,
    },
  };
  const ownRecognition = objectOrNull(report.recognition);
  if (ownRecognition) effective.recognition = releaseLiteralFamily(ownRecognition, resolved, modelConflict).recognition;
  const observation = ocrObservationOf(report);
  let observationCopy: Record<string, unknown> | null = null;
  if (observation) {
    observationCopy = { ...observation };
    const ocrRecognition = objectOrNull(observation.recognition);
    let released: Released | null = null;
    if (ocrRecognition) {
      released = releaseLiteralFamily(ocrRecognition, resolved, modelConflict);
      observationCopy.recognition = released.recognition;
    }
    const ocrWatchdog = objectOrNull(observation.watchdog);
    if (ocrWatchdog) observationCopy.watchdog = repairWatchdogService(ocrWatchdog);
    let group = observation.group;
    if (group === 'CONFLICT' && !modelConflict) group = observation.observed_group ?? 'CONFLICT';
    if (released?.released && (group === 'CONFLICT' || group === 'OTHER_DORER')) group = released.recognition.primary_family;
    observationCopy.group = group;
    effective.ocr_observation = observationCopy;
  }
  const ownWatchdog = objectOrNull(report.watchdog);
  if (ownWatchdog) {
    const recognition = objectOrNull(observationCopy?.recognition) ?? objectOrNull(effective.recognition);
    effective.watchdog = recoverWatchdogFamily(repairWatchdogService(ownWatchdog), recognition, withoutLoadedDrivers(textOf(report.dorer_string)));
  }
  return effective;
}
