// The one entry to the page's own matching: settle the device, run the community, hint,
// partner-rule, multi-sensor and codebook sources over the effective report, and retire
// what the codebook contradicts. A pure function of the reply and the technician's model
// choice; the result view calls it on every render, so a repeated call is answered from
// a cache and its result must be treated as read-only.
import {
  codebookEvidenceRules,
  contestedCodebookValues,
  decodedCodebookValues,
  misplacedCodebookValues,
  ruleSensorValues,
} from './codebook';
import { matchCommunityCases, type CommunityMatch } from './community';
import type { Rejection } from './caseClaims';
import { readDorerContext, type DorerContext } from './dorerContext';
import type { LocalMatch, MatchAuditEntry } from './localMatch';
import { buildEffectiveAnalysis, resolveDeviceModel, type ModelResolution } from './models';
import { matchPartnerRules } from './partnerRules';
import { matchTechnicianHints } from './technicianHints';
import { holdsSeveralReports, listOf, normalizedLabel, objectOf, objectOrNull, textsOf, watchdogOf, type Report } from './values';
import { knowledgeData } from './knowledgeData';
import { isThermalMonitor } from './watchdogService';

export interface ReportedCaseNote {
  attempted_failed: string[];
  reported_fix: string | null;
  reported_fix_kind: 'PART' | 'BOARD_EXPERT' | null;
  note: string;
}

export function communityCodebookConfidence(): Readonly<Record<string, string>> {
  return knowledgeData().community_notes.codebook_confidence;
}

export function reportedCaseNotes(): Readonly<Record<string, ReportedCaseNote>> {
  return knowledgeData().community_notes.reported_case_notes as Readonly<Record<string, ReportedCaseNote>>;
}

export interface LocalMatchResult {
  resolution: ModelResolution;
  effective: Report;
  matches: LocalMatch[];
  retired: string[];
  codebook: LocalMatch[];
  context: DorerContext;
  rejections: Rejection[];
  technicianAudit: MatchAuditEntry[];
  researchAudit: MatchAuditEntry[];
}

const GROUP_WARNING = 'Từ ca tương tự do thợ báo cáo, chưa xác minh — chỉ dùng làm hướng kiểm tra, chưa thay linh kiện.';
const FAILED_SUFFIX = ' (ca thất bại — tham khảo)';
const TRIED_SUFFIX = ' (đã thử không hết — báo cáo cộng đồng)';

function own<T>(table: Readonly<Record<string, T>>, key: string): T | undefined {
  return Object.hasOwn(table, key) ? table[key] : undefined;
}

function evidenceClass(match: CommunityMatch): [string, number] {
  if (match.source_kind === 'OWNER_REPORTED_OUTCOME') return ['OWNER_REPORTED_REPAIR', 0];
  if (own(communityCodebookConfidence(), match.id) === 'OWNER_REPORTED_UNVERIFIED') return ['OWNER_REPORTED_REPAIR', 1];
  if (match.source_kind === 'PRE_R09_REPORTED_CASE') return ['EXTERNAL_REPORTED_REPAIR', 2];
  if (match.source_kind === 'R09_COMMUNITY_SUMMARY' || match.source_kind === 'RESEARCH_HYPOTHESIS_NOT_TECHNICIAN_VERIFIED') {
    return ['UNVERIFIED_HYPOTHESIS', 3];
  }
  return ['TECHNICAL_DOCUMENTATION', 2];
}

function codeNumber(code: unknown): number | null {
  if (typeof code !== 'string' || !/^0x[0-9a-f]+$/i.test(code)) return null;
  const n = Number(BigInt(code));
  return Number.isSafeInteger(n) ? n : null;
}

function asGroup(entry: LocalMatch, groupTargets: string[]): LocalMatch {
  return { ...entry, targets: [], group_targets: groupTargets, group_level: true };
}

// Owner outcomes that a documented legacy code contradicts (same value, a shared model,
// no shared target) lose their owner rank.
function demoteContradictedOwners(entries: LocalMatch[]): void {
  for (const entry of entries) {
    const mask = objectOf(entry.match).mask;
    if (entry.source_kind !== 'OWNER_REPORTED_OUTCOME' || mask === null || mask === undefined) continue;
    const targets = new Set(entry.targets.map(normalizedLabel));
    const other = entries.find((candidate) => {
      const m = objectOf(candidate.match);
      return (
        candidate !== entry &&
        m.kind === 'LEGACY_CODE' &&
        m.family === 'SMC' &&
        codeNumber(m.code) === mask &&
        candidate.models.some((model) => entry.models.includes(model)) &&
        !candidate.targets.some((target) => targets.has(normalizedLabel(target)))
      );
    });
    if (!other) continue;
    entry.evidence_rank = 3;
    entry.evidence_class = 'UNVERIFIED_HYPOTHESIS';
    entry.dri_resolved = false;
    entry.owner_conflicts_documentation = other.id;
  }
}

export function rankCommunityMatches(matches: readonly CommunityMatch[]): LocalMatch[] {
  const emitted: LocalMatch[] = [];
  for (const match of matches) {
    const [klass, rank] = evidenceClass(match);
    const base: LocalMatch = {
      ...match,
      targets: [...textsOf(match.targets)],
      group_targets: [],
      group_level: false,
      conflict: false,
      models: [...textsOf(match.models)],
      evidence: listOf(match.evidence) as LocalMatch['evidence'],
      suggested_checks: [...textsOf(match.suggested_checks)],
      bench: null,
      log_index: typeof match.log_index === 'number' ? match.log_index : 0,
      canonical_id: match.id,
      evidence_class: klass,
      scope_rank: 0,
      evidence_rank: rank,
      dri_resolved: match.source_kind === 'OWNER_REPORTED_OUTCOME',
    };
    if (match.partner_group_reference) {
      emitted.push({ ...asGroup(base, base.targets), bench: { warning: GROUP_WARNING } });
      continue;
    }
    if (own(communityCodebookConfidence(), match.id) === 'CONFLICTING_INTERPRETATION') {
      emitted.push({ ...asGroup(base, base.targets), conflict: true, canonical_hold: 'CODEBOOK_CONFLICTING_INTERPRETATION' });
      continue;
    }
    const note = match.source_kind === 'R09_COMMUNITY_SUMMARY' ? own(reportedCaseNotes(), match.id) : undefined;
    const outcome = objectOf(objectOf(objectOrNull(match.original_record)).repair).outcome_claim;
    if (outcome === 'FAILED_ATTEMPT') {
      emitted.push({
        ...asGroup(base, base.targets.map((t) => t + FAILED_SUFFIX)),
        failed_attempt: note ? [...note.attempted_failed] : [],
      });
      continue;
    }
    if (!note) {
      emitted.push(base);
      continue;
    }
    const tried = new Set(note.attempted_failed.map(normalizedLabel));
    const fix = note.reported_fix_kind === 'PART' && note.reported_fix ? normalizedLabel(note.reported_fix) : null;
    const remaining = base.targets.filter((t) => !tried.has(normalizedLabel(t)) && normalizedLabel(t) !== fix);
    const triedTargets = base.targets.filter((t) => tried.has(normalizedLabel(t)));
    if (fix !== null && base.targets.some((t) => normalizedLabel(t) === fix)) {
      emitted.push({
        ...base,
        id: `${match.id}#reported-fix`,
        targets: [note.reported_fix as string],
        evidence_class: 'EXTERNAL_REPORTED_REPAIR',
        evidence_rank: 2,
        dri_resolved: true,
        reported_fix_note: note.note,
      });
    }
    if (remaining.length > 0) emitted.push({ ...base, targets: remaining, tried_failed: triedTargets });
    else if (triedTargets.length > 0) {
      emitted.push({ ...asGroup(base, triedTargets.map((t) => t + TRIED_SUFFIX)), tried_failed: triedTargets });
    }
  }
  demoteContradictedOwners(emitted);
  return emitted;
}

const MULTI_SENSOR_TEXT = [
  'Nhiều sensor cùng thiếu (',
  '): kiểm tra từng nhóm linh kiện tương ứng, connector chung, dấu vào nước và bus/nguồn dùng chung; không gom tất cả vào một linh kiện, không khẳng định tất cả đều hỏng',
];

export function multiSensorGuidance(effective: Report): LocalMatch[] {
  const watchdog = objectOf(watchdogOf(effective));
  if (!isThermalMonitor(watchdog.watchdog_service)) return [];
  const names = [...new Set(textsOf(watchdog.missing_sensors))];
  if (names.length < 2) return [];
  const list = names.join(', ');
  return [
    {
      id: 'VKR-MULTI-SENSOR',
      source_kind: 'VKR_BENCH_GUIDANCE',
      status: 'VKR_GUIDANCE',
      match_basis: 'WATCHDOG_MULTIPLE_MISSING_SENSORS',
      grade: 'VKR',
      targets: [],
      group_level: true,
      conflict: false,
      models: [],
      applies_to_case: true,
      evidence_rank: 2,
      scope_rank: 2,
      log_index: 0,
      group_targets: [MULTI_SENSOR_TEXT[0] + list + MULTI_SENSOR_TEXT[1]],
      evidence: [{ raw: `Missing sensors ${list}`, source: 'WATCHDOG_FIELDS' }],
      suggested_checks: [],
      bench: null,
    },
  ];
}

function noMatches(resolution: ModelResolution, effective: Report): LocalMatchResult {
  return {
    resolution,
    effective,
    matches: [],
    retired: [],
    codebook: [],
    context: readDorerContext(effective),
    rejections: [],
    technicianAudit: [],
    researchAudit: [],
  };
}

function runPipeline(report: Report, choice: string | null): LocalMatchResult {
  const resolution = resolveDeviceModel(report, choice);
  const effective = buildEffectiveAnalysis(report, resolution);
  // A text of several reports matches nothing: what the reply read is one report's alone.
  if (holdsSeveralReports(report)) return noMatches(resolution, effective);
  const rejections: Rejection[] = [];
  const community = rankCommunityMatches(matchCommunityCases(effective, rejections));
  const technicianAudit: MatchAuditEntry[] = [];
  const hints = matchTechnicianHints(effective, technicianAudit);
  const researchAudit: MatchAuditEntry[] = [];
  const partner = matchPartnerRules(effective, researchAudit);
  const multi = multiSensorGuidance(effective);
  const codebook = codebookEvidenceRules(effective);
  const decoded = decodedCodebookValues(effective);
  const contested = contestedCodebookValues(effective);
  const misplaced = misplacedCodebookValues(effective);
  const kept: LocalMatch[] = [];
  const retired: string[] = [];
  for (const match of [...community, ...hints, ...partner, ...multi]) {
    const retire =
      match.source_kind !== 'MASTER_CODEBOOK' &&
      ruleSensorValues(match).some(
        (value) => (match.group_level && decoded.has(value)) || contested.has(value) || misplaced.has(value),
      );
    if (retire) retired.push(match.id);
    else kept.push(match);
  }
  return {
    resolution,
    effective,
    matches: [...codebook, ...kept],
    retired,
    codebook,
    context: readDorerContext(effective),
    rejections,
    technicianAudit,
    researchAudit,
  };
}

const cache = new WeakMap<object, Map<string | null, LocalMatchResult>>();

export function matchDorerLocally(report: Report | null | undefined, modelChoice: string | null = null): LocalMatchResult {
  const reply: Report = objectOrNull(report) ?? {};
  const choice = typeof modelChoice === 'string' ? modelChoice : null;
  let byChoice = cache.get(reply);
  if (!byChoice) {
    byChoice = new Map();
    cache.set(reply, byChoice);
  }
  const known = byChoice.get(choice);
  if (known) return known;
  const result = runPipeline(reply, choice);
  byChoice.set(choice, result);
  return result;
}
