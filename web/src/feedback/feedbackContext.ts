// What a repair-feedback event says about the report it belongs to, and the choices the
// form offers. The context is built within the journal's own limits (its model pattern
// and its text test), so a context built here is never refused for its form.
import type { Translator } from '../i18n/localization';
import { matchCommunityCases, type CommunityMatch } from '../knowledge/community';
import { objectOf, objectsOf, textOf, textsOf, type Fields } from '../reading/replyFields';

export const COMPONENT_CHOICES = [
  ['UNKNOWN', 'Chưa xác định'],
  ['CHARGING_FLEX', 'Cáp sạc'],
  ['WIRELESS_CHARGING', 'Sạc không dây'],
  ['FRONT_SENSOR', 'Cảm biến trước'],
  ['POWER_FLASH_FLEX', 'Cáp nguồn / flash'],
  ['BATTERY', 'Pin'],
  ['DISPLAY', 'Màn hình'],
  ['CONNECTOR', 'Socket / chân kết nối'],
  ['MAINBOARD', 'Vị trí trên main'],
  ['OTHER', 'Khác'],
] as const;

export const OPERATION_CHOICES = [
  ['NOT_TESTED', 'Chưa thực hiện'],
  ['INSPECTED', 'Quan sát kiểm tra'],
  ['RESEATED', 'Gắn lại kết nối'],
  ['KNOWN_GOOD_TEST', 'Thử cụm đã biết tốt'],
  ['REPLACED', 'Đã thay'],
  ['OTHER', 'Khác'],
] as const;

export const OUTCOME_CHOICES = [
  ['NOT_TESTED', 'Chưa thực hiện'],
  ['RESOLVED', 'Thợ báo hết lỗi'],
  ['NOT_RESOLVED', 'Vẫn lỗi'],
  ['OTHER_COMPONENT', 'Nguyên nhân là bộ phận khác'],
  ['UNCERTAIN', 'Chưa xác định'],
] as const;

export type FeedbackComponent = (typeof COMPONENT_CHOICES)[number][0];
export type FeedbackOperation = (typeof OPERATION_CHOICES)[number][0];
export type FeedbackOutcome = (typeof OUTCOME_CHOICES)[number][0];

export interface FeedbackContext {
  session_id: string;
  model: string | null;
  family: string;
  rule_ids: string[];
  pack_version: string;
  recognition_version: string;
  suggested_components: string[];
  technical_tokens: string[];
}

export const COMMUNITY_PACK_VERSION = 'unified-research-20261111.1';
export const LEGACY_PACK_VERSION = 'LEGACY_ONLY';
const LIST_LIMIT = 30;
const CONTEXT_TEXT = /^[A-Za-z0-9_.,:+/ -]{1,120}$/;
const MODEL_IDENTIFIER = /^iPhone\d{1,2},\d{1,2}$/;
const TECHNICAL_SENSORS = new Set(['mic1', 'mic2', 'Prs0', 'TG0V', 'TG0B']);

export function passesContextText(value: unknown): value is string {
  return typeof value === 'string' && CONTEXT_TEXT.test(value);
}

function contextList(values: readonly unknown[]): string[] {
  return values.filter(passesContextText).slice(0, LIST_LIMIT);
}

function recognitionOf(report: Fields): Fields | null {
  return objectOf(objectOf(report.ocr_observation)?.recognition) ?? objectOf(report.recognition);
}

function modelOf(report: Fields): string | null {
  const info = objectOf(report.device_info) ?? {};
  const conflicts = info.conflicts;
  const model = info.model_identifier;
  if (Array.isArray(conflicts) && conflicts.length > 0) return null;
  return typeof model === 'string' && MODEL_IDENTIFIER.test(model) ? model : null;
}

function familyOf(report: Fields, recognition: Fields | null): string {
  if (objectOf(report.watchdog)?.dorer_family === 'USERSPACE_WATCHDOG') return 'USERSPACE_WATCHDOG';
  const family = objectsOf(recognition?.matches)[0]?.family;
  return passesContextText(family) ? family : 'UNKNOWN';
}

function triageComponents(report: Fields): unknown[] {
  const triage = objectOf(report.smart_triage) ?? objectOf(objectOf(report.ocr_observation)?.smart_triage);
  const targets = objectsOf(triage?.investigation_targets);
  const entries = targets.length > 0 ? targets : objectsOf(triage?.component_candidates);
  return entries.map((entry) => (entry.id !== undefined ? entry.id : entry.component_id));
}

function technicalTokens(report: Fields, recognition: Fields | null): unknown[] {
  const sensors = textsOf(objectOf(report.watchdog)?.missing_sensors).filter((sensor) => TECHNICAL_SENSORS.has(sensor));
  const indexed: string[] = [];
  for (const array of objectsOf(objectOf(recognition?.smc_observation)?.arrays)) {
    if (array.kind !== 'S' || array.label_status !== 'EXACT_RANGE_SYNTAX') continue;
    for (const value of objectsOf(array.values)) {
      const n = value.value;
      if (typeof n === 'number' && Number.isSafeInteger(n) && n >= 0) indexed.push(`SENSOR_INDEX_${String(value.element_index)}:0x${n.toString(16)}`);
    }
  }
  return [...sensors, ...indexed];
}

// The community matches of the report as received (not the effective analysis).
export function reportCommunityMatches(report: Fields): CommunityMatch[] {
  return matchCommunityCases(report, []);
}

export function buildFeedbackContext(report: Fields, sessionId: string, matches: readonly CommunityMatch[] = reportCommunityMatches(report)): FeedbackContext {
  const recognition = recognitionOf(report);
  const ids = matches.map((match) => match.id);
  const version = recognition?.pack_version;
  return {
    session_id: sessionId,
    model: modelOf(report),
    family: familyOf(report, recognition),
    rule_ids: contextList([...objectsOf(recognition?.matches).map((match) => match.signature_id), ...ids]),
    pack_version: matches.length > 0 ? COMMUNITY_PACK_VERSION : LEGACY_PACK_VERSION,
    recognition_version: passesContextText(version) ? version : 'UNKNOWN',
    suggested_components: contextList([...triageComponents(report), ...ids]),
    technical_tokens: contextList(technicalTokens(report, recognition)),
  };
}

export interface FeedbackCandidate {
  key: string;
  record_id: string;
  target_index: number;
  target: string;
  source_sha256: string;
}

const SHA256_HEX = /^[0-9a-f]{64}$/i;

// The targets of the community matches that the journal could accept as a selected
// candidate. The journal checks a candidate against its catalog by the record's digest,
// so a target of a record without one would be refused on every save: it is not offered.
export function feedbackCandidates(matches: readonly CommunityMatch[], context: FeedbackContext): FeedbackCandidate[] {
  const candidates: FeedbackCandidate[] = [];
  for (const match of matches) {
    const digest = textOf(match.source_sha256);
    if (!SHA256_HEX.test(digest) || !context.rule_ids.includes(match.id)) continue;
    match.targets.forEach((target, index) => {
      candidates.push({ key: `${match.id}:${index}`, record_id: match.id, target_index: index, target, source_sha256: digest });
    });
  }
  return candidates;
}

// A candidate as the technician reads it: its record, then its target in the page's
// language where the data says it there. The event keeps the target as the catalog writes
// it, since the journal checks a candidate against the catalog's own words.
export function candidateText(candidate: Pick<FeedbackCandidate, 'record_id' | 'target'>, t: Pick<Translator, 'data'>, separator = ' — '): string {
  return `${candidate.record_id}${separator}${t.data(candidate.target)}`;
}

export interface FeedbackChoices {
  component: FeedbackComponent;
  operation: FeedbackOperation;
  outcome: FeedbackOutcome;
}

export interface FeedbackAppendRequest {
  event: {
    event_id: string;
    context: FeedbackContext;
    component: FeedbackComponent;
    operation: FeedbackOperation;
    outcome: FeedbackOutcome;
    reported_at: string;
    selected_candidate?: { record_id: string; target_index: number; target: string; source_sha256: string };
  };
  note: string;
}

export function buildAppendRequest(
  context: FeedbackContext,
  choices: FeedbackChoices,
  candidate: FeedbackCandidate | null,
  note: string,
  eventId: string,
  now: Date,
): FeedbackAppendRequest {
  return {
    event: {
      event_id: eventId,
      context,
      component: choices.component,
      operation: choices.operation,
      outcome: choices.outcome,
      reported_at: now.toISOString(),
      ...(candidate
        ? { selected_candidate: { record_id: candidate.record_id, target_index: candidate.target_index, target: candidate.target, source_sha256: candidate.source_sha256 } }
        : {}),
    },
    note,
  };
}
