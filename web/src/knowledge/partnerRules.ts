// The reviewed research references: sensor values, missing sensors, watchdog services,
// I2C devices and panic literals mapped to part groups for named models. Where sources
// disagree, a rule's decision says how the directions may be shown.
import { readAopContext, readI2cContext } from './dorerContext';
import type { LocalMatch, MatchAuditEntry, MatchEvidence } from './localMatch';
import { compileTokens } from './literalTokens';
import { holdsValue, holdsValueAtWord } from './sensorArrays';
import { literalIn, reportView, type ReportView } from './reportView';
import { firstMatchFamily, listOf, objectOf, textOf, type Report } from './values';
import { reportPattern } from './wording';
import { isThermalMonitor } from './watchdogService';
import { fromKnowledge } from './knowledgeData';

export type RuleMatch =
  | { kind: 'SMC_S_VALUE'; value: number; index?: number }
  | { kind: 'LITERAL_ANY'; literals: string[]; family_literal?: string | null; signatures?: string[] }
  | { kind: 'MISSING_SENSOR'; sensor: string }
  | { kind: 'I2C'; device?: string; bus?: string; needs?: string }
  | { kind: 'LITERAL'; literal: string; family_literal: string | null }
  | { kind: 'LITERAL_ALL'; literals: string[]; family_literal?: string | null }
  | { kind: 'WATCHDOG_NO_SENSOR'; services: string[] }
  | { kind: 'AOP_FAULTING_TASK'; task: string; index?: number };

export interface DriQuestion {
  key: string;
  text: string;
  card: string;
}

export interface DriPredicate {
  models?: string[];
  pressure_on_dock?: boolean;
  s_value?: number;
  s_index?: number;
  question?: DriQuestion;
  drop_components?: string[];
}

export interface PartnerDorerRule {
  id: string;
  grade: string;
  evidence_rank: number;
  conflict: boolean;
  conflict_note: string | null;
  group_level: boolean;
  inspection_only: boolean;
  reference_only: boolean;
  status: string;
  match: RuleMatch;
  models: string[] | null;
  components: string[];
  checks: string[];
  sources: string[];
  bench: Record<string, string> | null;
  dri_conflict_decision?: 'CONDITIONAL' | 'HOLD' | 'GROUP_ONLY' | 'KEEP';
  dri_conflict_reason?: null;
  dri_predicate?: DriPredicate;
}

// The rules' literals are compiled once, when the rules are first read.
const partnerRules = fromKnowledge((data) => {
  const rules = data.partner_rules as unknown as PartnerDorerRule[];
  compileTokens(
    rules.flatMap((rule) => {
      const m = rule.match;
      const literals = 'literals' in m ? m.literals : 'literal' in m ? [m.literal] : [];
      const family = 'family_literal' in m && m.family_literal ? [m.family_literal] : [];
      const device = m.kind === 'I2C' && m.device ? [m.device] : [];
      return [...literals, ...family, ...device, 'SMC DORER', 'SMC BSC failure'];
    }),
  );
  return rules;
});

export const PARTNER_RULES: { readonly rules: readonly PartnerDorerRule[] } = {
  get rules() {
    return partnerRules();
  },
};

// Models whose barometer sits on the charging-port flex.
export const PRESSURE_ON_DOCK_MODELS: readonly string[] = [
  'iPhone9,1', 'iPhone9,2', 'iPhone9,3', 'iPhone9,4',
  'iPhone10,1', 'iPhone10,2', 'iPhone10,3', 'iPhone10,4', 'iPhone10,5', 'iPhone10,6',
  'iPhone11,2', 'iPhone11,4', 'iPhone11,6', 'iPhone11,8',
  'iPhone12,1', 'iPhone12,3', 'iPhone12,5', 'iPhone12,8',
  'iPhone13,1', 'iPhone13,2', 'iPhone13,3', 'iPhone13,4',
];

function reportFamily(view: ReportView): string {
  const rec = view.recognition;
  return firstMatchFamily(rec) || textOf(objectOf(listOf(rec?.literal_family_observations)[0]).family) || 'UNKNOWN';
}

function found(view: ReportView, literal: string): MatchEvidence | null {
  return literalIn(view, view.preamble, literal) as MatchEvidence | null;
}

// A family word, when the rule names one, must be in the text as written: no glyph
// tolerance, so that "A0P" never stands for "AOP".
function familyGateHolds(view: ReportView, familyLiteral: string | null | undefined): boolean {
  return !familyLiteral || literalIn(view, view.preamble, familyLiteral, false) !== null;
}

const I2C_GATE = reportPattern(
  [
    'i2c[0-9OolI|]:{0,2}_?check(?:[l1|I]nterrupts|BusStatus)',
    'SCL\\s*is\\s*stuck',
    'still\\s*in\\s*a\\s*bad\\s*state',
    'error\\s*interrupt',
    '_runInterruptMode',
    'timed\\s*out\\s*waiting\\s*for\\s*interrupt',
  ].join('|'),
  'i',
);
const FOR_DEVICE_WORDS = /for\s*device/i;
const FOR_DEVICE_NAME = /for\s+device\s+[\w-]+(?:[ \t]*\r?\n[ \t]*[\w-]+)?/i;
const SCL_STUCK = /SCL\s*is\s*stuck/i;
const BUS_GLYPHS: Record<string, string> = { '0': '[0Oo]', '1': '[1Il|]' };

function i2cEvidence(rule: Extract<RuleMatch, { kind: 'I2C' }>, view: ReportView): MatchEvidence[] | null {
  const preamble = view.preamble;
  if (reportFamily(view) !== 'I2C' && !I2C_GATE.test(preamble)) return null;
  const context = readI2cContext(view.text);
  const evidence: MatchEvidence[] = [];
  if (rule.device) {
    const wanted = rule.device.toLowerCase();
    if (context?.device && FOR_DEVICE_WORDS.test(preamble) && context.device.toLowerCase() !== wanted) return null;
    const hit = found(view, rule.device);
    if (hit) evidence.push(hit);
    else if (context?.deviceRepair && context.device?.toLowerCase() === wanted) {
      const words = FOR_DEVICE_NAME.exec(preamble);
      if (!words) return null;
      evidence.push({
        raw: words[0],
        start_utf16: words.index,
        end_utf16: words.index + words[0].length,
        source: `STRUCTURAL_REPAIR_I2C_DEVICE:${context.device}`,
        ocr_tolerant: true,
      });
    } else return null;
  }
  if (rule.bus) {
    const bus = new RegExp(`i2c\\s*${BUS_GLYPHS[rule.bus] ?? rule.bus.replace(/\D/g, '')}(?!\\d)`, 'i').exec(preamble);
    if (!bus) return null;
    evidence.push({ raw: bus[0], start_utf16: bus.index, end_utf16: bus.index + bus[0].length, source: 'PARSED_DORER_STRING' });
  }
  if (rule.needs === 'SCL' && !SCL_STUCK.test(preamble)) return null;
  return evidence.length > 0 ? evidence : [{ raw: 'I2C bus error', source: 'PARSED_DORER_STRING' }];
}

function ruleEvidence(rule: PartnerDorerRule, view: ReportView): MatchEvidence[] | null {
  const m = rule.match;
  const w = view.watchdog;
  switch (m.kind) {
    case 'SMC_S_VALUE': {
      // The value is looked up first: it is the cheap test and the rarer one.
      if (!view.sValues.includes(m.value)) return null;
      const smc = reportFamily(view) === 'SMC' || found(view, 'SMC DORER') !== null || found(view, 'SMC BSC failure') !== null;
      if (!smc) return null;
      if (m.index !== undefined && !view.ownSArrays.some((array) => holdsValueAtWord(array, m.index as number, m.value))) return null;
      const at = m.index === undefined ? '' : ` @ word ${m.index}`;
      return [{ raw: `S.sensor array value ${m.value}${at}`, value: m.value, source: 'PARSER_SENSOR_VALUE' }];
    }
    case 'AOP_FAULTING_TASK': {
      const task = m.task.toLowerCase();
      const entry = readAopContext(view.text)?.pulse.find(
        (e) => e.role === 'FAULTING_TASK' && e.task.toLowerCase() === task && (m.index === undefined || e.index === m.index),
      );
      if (!entry) return null;
      const normalized = m.index === undefined ? m.task : `${m.task}(${m.index})`;
      return [{ raw: entry.raw, source: 'DORER_CONTEXT_AOP', normalized }];
    }
    case 'MISSING_SENSOR':
      return isThermalMonitor(w.watchdog_service) && view.missingSensors.includes(m.sensor)
        ? [{ raw: `Missing sensor ${m.sensor}`, source: 'WATCHDOG_FIELDS' }]
        : null;
    case 'WATCHDOG_NO_SENSOR': {
      const service = textOf(w.watchdog_service);
      const listed = m.services.some((s) => s.toLowerCase() === service.toLowerCase());
      if (w.dorer_family !== 'USERSPACE_WATCHDOG' || view.missingSensors.length > 0 || service === '' || !listed) return null;
      return [{ raw: `watchdog ${service} (no missing sensor)`, source: 'WATCHDOG_FIELDS' }];
    }
    case 'LITERAL': {
      if (!familyGateHolds(view, m.family_literal)) return null;
      const hit = found(view, m.literal);
      return hit ? [hit] : null;
    }
    case 'LITERAL_ANY': {
      if (!familyGateHolds(view, m.family_literal)) return null;
      for (const literal of m.literals) {
        const hit = found(view, literal);
        if (hit) return [hit];
      }
      const listed = m.signatures ?? [];
      if (listed.length === 0) return null;
      const signature = listOf(view.recognition?.matches)
        .map(objectOf)
        .find((match) => listed.includes(textOf(match.signature_id)) && match.context === 'DORER_PREAMBLE');
      if (!signature) return null;
      const id = textOf(signature.signature_id);
      return [
        {
          raw: textOf(objectOf(signature.evidence).text) || id,
          start_utf16: null,
          end_utf16: null,
          source: `BACKEND_SIGNATURE:${id}`,
          ocr_tolerant: true,
        },
      ];
    }
    case 'LITERAL_ALL': {
      if (!familyGateHolds(view, m.family_literal)) return null;
      const hits: MatchEvidence[] = [];
      for (const literal of m.literals) {
        const hit = found(view, literal);
        if (!hit) return null;
        hits.push(hit);
      }
      return hits;
    }
    case 'I2C':
      return i2cEvidence(m, view);
    default:
      return null;
  }
}

export function partnerRuleEvidence(rule: PartnerDorerRule, report: Report): MatchEvidence[] | null {
  return ruleEvidence(rule, reportView(report));
}

export type PredicateVerdict = { ok: true } | { ok: false; reason: string } | { question: DriQuestion };

export function checkDriPredicate(rule: PartnerDorerRule, report: Report, model: string | null): PredicateVerdict {
  const predicate = rule.dri_predicate;
  if (rule.dri_conflict_decision !== 'CONDITIONAL' || !predicate) return { ok: true };
  if (predicate.models && (!model || !predicate.models.includes(model))) return { ok: false, reason: 'MODEL_NOT_IN_PREDICATE' };
  if (predicate.pressure_on_dock && (!model || !PRESSURE_ON_DOCK_MODELS.includes(model))) {
    return { ok: false, reason: 'PRESSURE_SENSOR_NOT_ON_DOCK_FOR_MODEL' };
  }
  if (predicate.s_value !== undefined) {
    const arrays = reportView(report).ownSArrays;
    const wanted = predicate.s_value;
    const index = predicate.s_index;
    const holds =
      arrays.length > 0 &&
      arrays.every((array) => (index === undefined ? holdsValue(array, wanted) : holdsValueAtWord(array, index, wanted)));
    if (!holds) return { ok: false, reason: 'SENSOR_ARRAY_PREDICATE_UNMET' };
  }
  if (predicate.question) return { question: predicate.question };
  return { ok: true };
}

function scopeOf(rule: PartnerDorerRule, model: string | null): { applies: boolean; scope: string; specific: boolean } {
  const specific = Array.isArray(rule.models) && rule.models.length > 0;
  if (!specific) return { applies: true, scope: 'GENERAL_NO_MODEL_SCOPE', specific };
  if (!model) return { applies: false, scope: 'MODEL_SPECIFIC_RULE_MODEL_UNKNOWN', specific };
  return rule.models?.includes(model)
    ? { applies: true, scope: 'MODEL_IN_RESEARCH_SCOPE', specific }
    : { applies: false, scope: 'MODEL_OUT_OF_SCOPE', specific };
}

function baseMatch(rule: PartnerDorerRule, evidence: MatchEvidence[], specific: boolean): LocalMatch {
  return {
    id: rule.id,
    source_kind: 'RESEARCH_CANDIDATE',
    status: rule.status,
    match_basis: `RESEARCH_${rule.match.kind}`,
    targets: [],
    group_targets: [],
    group_level: false,
    conflict: rule.conflict,
    conflict_note: rule.conflict_note,
    models: [...(rule.models ?? [])],
    applies_to_case: true,
    evidence_rank: rule.evidence_rank ?? 2,
    scope_rank: specific ? 0 : 2,
    grade: rule.grade,
    inspection_only: rule.inspection_only,
    reference_only: rule.reference_only,
    bench: rule.bench ?? null,
    evidence,
    suggested_checks: [...rule.checks],
    sources: [...rule.sources],
    log_index: 0,
  };
}

// A rule whose condition is not settled is offered only as group directions.
function researchCandidate(rule: PartnerDorerRule, evidence: MatchEvidence[], specific: boolean): LocalMatch {
  return { ...baseMatch(rule, evidence, specific), group_targets: [...rule.components], group_level: true, scope_rank: 2 };
}

export function matchPartnerRules(report: Report, audit: MatchAuditEntry[]): LocalMatch[] {
  const view = reportView(report);
  const matches: LocalMatch[] = [];
  for (const rule of PARTNER_RULES.rules) {
    const evidence = ruleEvidence(rule, view);
    if (!evidence) continue;
    const scope = scopeOf(rule, view.model);
    audit.push({ id: rule.id, applies: scope.applies, scope: scope.scope });
    if (!scope.applies) continue;
    const verdict = checkDriPredicate(rule, report, view.model);
    if ('question' in verdict) {
      matches.push({ ...researchCandidate(rule, evidence, scope.specific), conditional_question: { ...verdict.question }, rule_id: rule.id });
      continue;
    }
    if (!verdict.ok) {
      matches.push({ ...researchCandidate(rule, evidence, scope.specific), dri_predicate_unmet: verdict.reason });
      continue;
    }
    const full = baseMatch(rule, evidence, scope.specific);
    if (rule.group_level || rule.reference_only) {
      full.group_targets = [...rule.components];
      full.group_level = true;
    } else {
      const drop = rule.dri_predicate?.drop_components ?? [];
      full.targets = rule.components.filter((label) => !drop.includes(label));
      full.group_targets = drop.filter((label) => rule.components.includes(label)).map((label) => `${label} (chuyên sâu)`);
    }
    full.dri_hold = rule.dri_conflict_decision === 'HOLD';
    matches.push(full);
  }
  return matches;
}
