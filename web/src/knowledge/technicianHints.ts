// The technicians' table of bench experience: panic signatures that working technicians
// associate with parts. No row is verified by a repair; a match says so in its status.
import type { LocalMatch, MatchAuditEntry, MatchEvidence } from './localMatch';
import { compileTokens } from './literalTokens';
import { parserSmcTargetEvidence } from './sensorArrays';
import { familyTestHolds, literalIn, reportView, type ReportView } from './reportView';
import type { Report } from './values';
import { escapePattern } from './wording';
import { fromKnowledge } from './knowledgeData';

export type HintMatch =
  | { kind: 'LITERAL'; literal: string }
  | { kind: 'AOP_LITERAL'; literal: string; family: 'AOP' }
  | { kind: 'SMC_S_VALUE'; values: number[]; family: 'SMC' }
  | { kind: 'MISSING_SENSOR'; sensors: string[] }
  | { kind: 'WATCHDOG'; service?: string; timeout?: number; sensor?: string }
  | { kind: 'SMC_TARGET'; board: string; family: 'SMC' };

export interface TechnicianHint {
  id: string;
  match: HintMatch;
  model_scope: { kind: string; identifiers: string[] };
  components: string[];
  component_generation: Record<string, number>;
  conflict: boolean;
  conflict_directions: string[];
  specificity: 'COMPONENT' | 'GROUP';
  grade: string | null;
  signature_raw: string;
  source_cell_raw: string | null;
  status: 'TECHNICIAN_EXPERIENCE_NOT_REPAIR_VERIFIED';
  value_scope?: Record<string, string[]>;
}

// The hints' literals are compiled once, when the hints are first read.
const hintRecords = fromKnowledge((data) => {
  const records = data.technician_hints as unknown as TechnicianHint[];
  compileTokens(records.flatMap((row) => ('literal' in row.match ? [row.match.literal] : [])));
  return records;
});

export const TECHNICIAN_HINTS: { readonly records: readonly TechnicianHint[] } = {
  get records() {
    return hintRecords();
  },
};

export interface HintScope {
  applies: boolean;
  rank: number;
  reason: string;
}

export function technicianHintScope(row: Pick<TechnicianHint, 'model_scope'>, model: string | null): HintScope {
  const kind = row.model_scope?.kind ?? 'UNSPECIFIED';
  if (kind === 'UNSPECIFIED') return { applies: true, rank: 2, reason: 'GENERAL_NO_MODEL_SCOPE' };
  if (kind === 'UNRESOLVED_RANGE') return { applies: false, rank: 9, reason: 'MODEL_SCOPE_TEXT_NOT_RESOLVED' };
  if (model === null) return { applies: false, rank: 9, reason: 'MODEL_SPECIFIC_ROW_MODEL_UNKNOWN' };
  if (!(row.model_scope.identifiers ?? []).includes(model)) return { applies: false, rank: 9, reason: 'MODEL_OUT_OF_SCOPE' };
  return kind === 'RANGE' ? { applies: true, rank: 1, reason: 'MODEL_IN_RANGE' } : { applies: true, rank: 0, reason: 'MODEL_EXACT' };
}

const targetPatterns = new Map<string, RegExp>();

function boardTargetPattern(board: string): RegExp {
  let pattern = targetPatterns.get(board);
  if (!pattern) {
    pattern = new RegExp(`target[\\\\/ ]+${escapePattern(board)}V?(?=[\\\\/ ])`, 'i');
    targetPatterns.set(board, pattern);
  }
  return pattern;
}

function hintEvidence(row: TechnicianHint, view: ReportView): MatchEvidence[] | null {
  const m = row.match;
  const preamble = view.hintPreamble;
  const literal = (text: string) => {
    const found = literalIn(view, preamble, text);
    return found ? [found as MatchEvidence] : null;
  };
  switch (m.kind) {
    case 'LITERAL':
      return literal(m.literal);
    case 'AOP_LITERAL':
      return familyTestHolds(view, 'AOP', preamble) ? literal(m.literal) : null;
    case 'SMC_TARGET': {
      if (!familyTestHolds(view, 'SMC', preamble)) return null;
      const hit = boardTargetPattern(m.board).exec(preamble);
      if (hit) return [{ raw: hit[0], start_utf16: hit.index, end_utf16: hit.index + hit[0].length, source: 'PARSED_DORER_STRING' }];
      const parser = parserSmcTargetEvidence(view.report, m.board);
      return parser ? [{ ...parser }] : null;
    }
    case 'SMC_S_VALUE': {
      if (!familyTestHolds(view, 'SMC', preamble)) return null;
      const scope = row.value_scope;
      const hits = (m.values ?? []).filter((value) => {
        if (!view.sValues.includes(value)) return false;
        const allowed = scope && Object.hasOwn(scope, String(value)) ? scope[String(value)] : null;
        return allowed === null || (view.model !== null && allowed.includes(view.model));
      });
      return hits.length > 0 ? hits.map((value) => ({ raw: `S.sensor array value ${value}`, value, source: 'PARSER_LITERAL_SENSOR_VALUE' })) : null;
    }
    case 'WATCHDOG': {
      const w = view.watchdog;
      if (w.dorer_family !== 'USERSPACE_WATCHDOG') return null;
      if (m.service !== undefined && w.watchdog_service !== m.service) return null;
      if (m.timeout !== undefined && w.watchdog_timeout_seconds !== m.timeout) return null;
      if (m.sensor !== undefined && !view.missingSensors.includes(m.sensor)) return null;
      const parts = [m.service, m.timeout === undefined ? undefined : `${m.timeout}s`, m.sensor].filter((p) => p !== undefined);
      return [{ raw: parts.join(' · '), source: 'WATCHDOG_FIELDS' }];
    }
    case 'MISSING_SENSOR': {
      const hits = (m.sensors ?? []).filter((sensor) => view.missingSensors.includes(sensor));
      return hits.length > 0 ? hits.map((sensor) => ({ raw: sensor, source: 'WATCHDOG_MISSING_SENSOR' })) : null;
    }
    default:
      return null;
  }
}

export function technicianHintEvidence(row: TechnicianHint, report: Report): MatchEvidence[] | null {
  return hintEvidence(row, reportView(report));
}

const WITH_SENSOR = /với sensor\s*(\d+)/i;

// A label names a generation it alone applies to, or a sensor value whose bits a report
// value must all carry. The values are 64-bit: the test is made on big integers.
function labelApplies(row: TechnicianHint, label: string, view: ReportView): boolean {
  const generations = row.component_generation ?? {};
  if (Object.hasOwn(generations, label) && generations[label] !== view.generation) return false;
  const sensor = WITH_SENSOR.exec(label);
  if (!sensor) return true;
  const wanted = BigInt(sensor[1]);
  return view.sValues.some((value) => (BigInt(value) & wanted) === wanted);
}

const GRADE_RANKS: Record<string, number> = { A: 0, B: 1, C: 2, D: 3 };

export function gradeRank(grade: string | null): number {
  if (grade === null) return 4;
  return Math.min(...grade.split('/').map((part) => GRADE_RANKS[part] ?? 4));
}

export function matchTechnicianHints(report: Report, audit: MatchAuditEntry[]): LocalMatch[] {
  const view = reportView(report);
  const matches: LocalMatch[] = [];
  for (const row of TECHNICIAN_HINTS.records) {
    const evidence = hintEvidence(row, view);
    if (!evidence) continue;
    const scope = technicianHintScope(row, view.model);
    const entry: MatchAuditEntry = { id: row.id, signature: row.signature_raw, applies: scope.applies, scope: scope.reason };
    audit.push(entry);
    if (!scope.applies) continue;
    const kept = row.components.filter((label) => labelApplies(row, label, view));
    const directions = row.conflict && row.conflict_directions.length > 0;
    if (kept.length === 0 && !directions) {
      entry.applies = false;
      entry.scope = 'COMPONENT_GENERATION_OR_SENSOR_CONDITION_MISMATCH';
      continue;
    }
    const group = row.specificity === 'GROUP';
    matches.push({
      id: row.id,
      source_kind: 'TECHNICIAN_TABLE',
      status: 'TECHNICIAN_EXPERIENCE_NOT_REPAIR_VERIFIED',
      match_basis: `TECHNICIAN_${row.match.kind}`,
      targets: group ? [] : kept,
      group_targets: group ? (row.conflict ? [...row.conflict_directions] : kept) : [],
      group_level: group,
      conflict: row.conflict,
      models: [...(row.model_scope?.identifiers ?? [])],
      applies_to_case: true,
      evidence_rank: 1,
      scope_rank: scope.rank,
      scope_reason: scope.reason,
      grade: row.grade,
      grade_rank: gradeRank(row.grade),
      signature_raw: row.signature_raw,
      source_ref: row.source_cell_raw ?? null,
      evidence,
      suggested_checks: [],
      bench: null,
      log_index: 0,
    });
  }
  // Array.prototype.sort is stable: equal keys keep file order.
  return matches.sort(
    (a, b) =>
      Number(a.group_level) - Number(b.group_level) ||
      a.scope_rank - b.scope_rank ||
      (a.grade_rank as number) - (b.grade_rank as number),
  );
}
