// The page side of case sharing: the sync limits, the digest and compression helpers, the
// builders of the case, action, outcome and panic-text payloads and of the event around
// them, the outcome choices and their check, the one wrapper of `sync_action`, the shared
// sync status, and the window-event listeners that queue action and error events. Consent,
// queueing and sending belong to the back end; outside the desktop window nothing is sent.
import { useEffect, useState } from 'preact/hooks';
import { callCommand, isDesktopShell } from '../bridge';
import { isSafeWhole, listOf, objectOf, objectOrNull, textsOf } from '../knowledge/values';
import { listenerSet, type Listener } from '../repair/listenerSet';
import { asText, cutUnits } from '../repair/text';
import { listenWindowEvent, sendWindowEvent } from '../windowEvents';
import { redactIdentifiers, type RedactionCounts } from './redaction';

export { findResidualIdentifier, luhnValid } from './residualIdentifier';
export { redactIdentifiers } from './redaction';
export { componentLabels } from './partChoices';

export const SyncLimits = Object.freeze({ free_text_max: 500, dorer_gz_b64_max: 24576 });

export const SYNC_CLIENT_VERSION = '1.0.2';

// The catalog's `version` as text, cut to 80; this edition's catalog has none. The build
// hands the value over on its own, so that events sent before the datasets have loaded
// (errors of the first analysis) carry it too.
function catalogVersion(version: unknown): string {
  const text = asText(version);
  return text === '' ? 'unknown' : cutUnits(text, 80);
}

export const knowledgeVersion: string = catalogVersion(VKR_CATALOG_VERSION);

const SAFE_TOKEN = /^[A-Za-z0-9_.,:+/# ()-]{1,120}$/;

export function safeToken(value: unknown): string | null {
  return typeof value === 'string' && SAFE_TOKEN.test(value) ? value : null;
}

// ---- digest and compression ----------------------------------------------------------------

const encoder = new TextEncoder();

function hexOf(bytes: ArrayBuffer): string {
  return [...new Uint8Array(bytes)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

export async function sha256Hex(text: unknown): Promise<string> {
  const bytes = encoder.encode(typeof text === 'string' ? text : asText(text));
  return hexOf(await crypto.subtle.digest('SHA-256', bytes));
}

// The compressed bytes become a string of byte-valued characters in pieces of 32,768: one
// call of String.fromCharCode with a whole 2 MiB buffer would pass too many arguments.
const PIECE = 32768;

export async function gzipBase64(text: unknown): Promise<string> {
  const bytes = encoder.encode(typeof text === 'string' ? text : asText(text));
  const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('gzip'));
  const compressed = new Uint8Array(await new Response(stream).arrayBuffer());
  let binary = '';
  for (let at = 0; at < compressed.length; at += PIECE) {
    binary += String.fromCharCode(...compressed.subarray(at, at + PIECE));
  }
  return btoa(binary);
}

// ---- payloads ------------------------------------------------------------------------------

export interface SyncCode {
  hex: string;
  dec: number;
}

export interface SyncCasePayload {
  model: string | null;
  model_source: string;
  ios: string | null;
  ios_build: string | null;
  family: string;
  signatures: string[];
  codes: SyncCode[];
  match_ids: string[];
  components: string[];
  groups: string[];
  state: 'INVALID' | 'CARD' | 'GROUP' | 'NONE';
  flags: {
    unknown_model: boolean;
    no_knowledge: boolean;
    no_guidance: boolean;
    ocr_used: boolean;
    parse_partial: boolean;
    parse_warnings: number;
    ocr_conflict: boolean;
  };
  timing_ms: number;
  text_policy?: string;
  text_reason?: string;
  dorer_sha256?: string;
}

export interface CaseInput {
  parsed?: unknown;
  d?: { effective?: unknown; matches?: unknown; resolution?: unknown } | null;
  plan?: unknown;
  timingMs?: unknown;
  ocr?: unknown;
  technicianModel?: unknown;
  knowledgeVersion?: unknown;
}

export interface CasePayloadResult {
  payload: SyncCasePayload;
  dorerText: string | null;
  textReasons: string[];
  sigKey: string;
}

function distinctSafe(values: readonly unknown[], limit: number): string[] {
  const out: string[] = [];
  for (const value of values) {
    const token = safeToken(value);
    if (token !== null && !out.includes(token)) out.push(token);
    if (out.length >= limit) break;
  }
  return out;
}

function timingOf(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return 0;
  return Math.min(600_000, Math.max(0, Math.round(value)));
}

export function buildCasePayload(input: CaseInput | null | undefined): CasePayloadResult {
  const given = objectOf(input);
  const r = objectOf(given.parsed);
  const d = objectOf(given.d);
  const e = objectOrNull(d.effective) ?? r;
  const info = objectOf(e.device_info);
  const g =
    objectOrNull(objectOf(e.ocr_observation).recognition) ?? objectOrNull(e.recognition) ?? objectOrNull(r.recognition) ?? objectOf(null);
  const matches = listOf(d.matches);
  const plan = objectOf(given.plan);
  const cards = listOf(plan.cards);
  const guidance = listOf(plan.groupGuidance);
  const resolution = objectOf(d.resolution);
  const watchdog = objectOf(e.watchdog);
  const firstMatch = objectOf(listOf(g.matches)[0]);

  const model = safeToken(resolution.identifier) ?? safeToken(info.model_identifier);
  const source = asText(resolution.source);
  let modelSource = 'UNKNOWN';
  if (given.technicianModel) modelSource = 'TECHNICIAN';
  else if (source !== '') modelSource = cutUnits(source, 40);
  else if (model !== null) modelSource = 'DORER';
  const family = safeToken(watchdog.dorer_family) ?? safeToken(g.primary_family) ?? safeToken(firstMatch.family) ?? 'UNKNOWN';
  const signatures = distinctSafe(
    listOf(g.matches).map((m) => objectOf(m).signature_id),
    20,
  );
  const codes: SyncCode[] = [];
  for (const array of listOf(objectOf(g.smc_observation).arrays)) {
    for (const element of listOf(objectOf(array).values)) {
      const value = objectOf(element).value;
      // A sensor value is a whole number: a negative one would read "0x-…".
      if (isSafeWhole(value) && codes.length < 20) codes.push({ hex: `0x${value.toString(16)}`, dec: value });
    }
  }
  const warnings = listOf(r.parse_warnings).length + listOf(watchdog.warnings).length;
  const dorerString = r.dorer_string;
  const blank = typeof dorerString !== 'string' || dorerString.trim() === '';
  const state: SyncCasePayload['state'] = blank ? 'INVALID' : cards.length > 0 ? 'CARD' : guidance.length > 0 ? 'GROUP' : 'NONE';
  const flags: SyncCasePayload['flags'] = {
    unknown_model: model === null,
    no_knowledge: matches.length === 0,
    no_guidance: state === 'NONE' || state === 'INVALID',
    ocr_used: Boolean(given.ocr),
    parse_partial: r.partial_input_observation !== undefined && r.partial_input_observation !== null,
    parse_warnings: warnings,
    ocr_conflict: objectOf(r.ocr_observation).group === 'CONFLICT',
  };
  const textReasons: string[] = [];
  if (flags.unknown_model) textReasons.push('UNKNOWN_MODEL');
  if (flags.parse_partial || flags.ocr_conflict || warnings > 0 || blank) textReasons.push('OCR_PARSER_ERROR');
  if (flags.no_knowledge) textReasons.push('NO_KNOWLEDGE');
  if (flags.no_guidance) textReasons.push('NO_GUIDANCE');
  const payload: SyncCasePayload = {
    model,
    model_source: modelSource,
    ios: safeToken(info.ios_version),
    ios_build: safeToken(info.ios_build),
    family,
    signatures,
    codes,
    match_ids: matches
      .map((m) => {
        const match = objectOf(m);
        return safeToken(match.id ?? match.case_id);
      })
      .filter((id): id is string => id !== null)
      .slice(0, 30),
    components: cards
      .map((c) => cutUnits(asText(objectOf(c).label), 80))
      .filter((label) => label !== '')
      .slice(0, 10),
    groups: guidance
      .map((entry) => cutUnits(textsOf(objectOf(entry).targets).join(' / '), 120))
      .filter((text) => text !== '')
      .slice(0, 6),
    state,
    flags,
    timing_ms: timingOf(given.timingMs),
  };
  return {
    payload,
    dorerText: blank ? null : (dorerString as string),
    textReasons,
    sigKey: `${model ?? '?'}|${signatures[0] ?? family}`,
  };
}

export interface TextPolicy {
  policy: 'NONE';
  reason: string | null;
}

// The panic text is never shared in this edition; the reason says why it would not be.
export function chooseTextPolicy(reasons: unknown, seenBefore: unknown, _sample?: unknown): TextPolicy {
  const list = [...textsOf(reasons), ...(seenBefore === false ? ['NEW_SIGNATURE'] : [])];
  return { policy: 'NONE', reason: list[0] ?? null };
}

export type DorerTextPayload =
  | { dorer_sha256: string; gz_b64: string; orig_len: number; redactions: RedactionCounts }
  | { withheld: string };

export async function buildDorerTextPayload(text: unknown): Promise<DorerTextPayload> {
  const redacted = redactIdentifiers(text);
  if (redacted.residual) return { withheld: redacted.residual };
  const gz = await gzipBase64(redacted.text);
  if (gz.length > SyncLimits.dorer_gz_b64_max) return { withheld: 'TOO_LARGE' };
  return { dorer_sha256: await sha256Hex(redacted.text), gz_b64: gz, orig_len: redacted.text.length, redactions: redacted.redactions };
}

export type SyncEventType = 'CASE' | 'ACTION' | 'ERROR' | 'OUTCOME' | 'DORER_TEXT';

export interface SyncEvent {
  event_id: string;
  case_id?: string;
  type: SyncEventType;
  at: string;
  app_version: string;
  knowledge_version: string;
  payload: unknown;
}

export function buildSyncEvent(type: SyncEventType, caseId: unknown, payload: unknown, version: unknown = knowledgeVersion): SyncEvent {
  const event: Partial<SyncEvent> = { event_id: crypto.randomUUID() };
  if (typeof caseId === 'string' && caseId !== '') event.case_id = caseId;
  event.type = type;
  event.at = new Date().toISOString();
  event.app_version = SYNC_CLIENT_VERSION;
  event.knowledge_version = typeof version === 'string' ? version : knowledgeVersion;
  event.payload = payload;
  return event as SyncEvent;
}

export interface SyncActionPayload {
  step: string;
  group: string;
  tool_result: string;
  result: 'ABNORMAL' | 'NORMAL' | 'NOT_CHECKED';
}

export function buildActionPayload(label: unknown, group: unknown, result: unknown): SyncActionPayload {
  const outcome = asText(result);
  return {
    step: redactIdentifiers(asText(label) || 'step', 120).text,
    group: redactIdentifiers(asText(group), 60).text,
    tool_result: cutUnits(outcome, 20),
    result: outcome === 'ABNORMAL' ? 'ABNORMAL' : outcome === 'NORMAL' || outcome === 'CHECKED_OK' ? 'NORMAL' : 'NOT_CHECKED',
  };
}

// ---- the outcome form ----------------------------------------------------------------------

export const OutcomeChoices = Object.freeze({
  status: ['FIXED', 'TRIED_STILL_FAULT', 'IN_PROGRESS', 'NOT_FIXED'],
  read_correct: ['YES', 'WRONG_MODEL', 'WRONG_CODE', 'NOT_READ', 'UNKNOWN'],
  suggestion: ['CORRECT', 'PARTIAL', 'WRONG', 'NO_SUGGESTION', 'UNKNOWN'],
  still_restart: ['NO', 'YES', 'UNKNOWN'],
  observed: ['LT1D', 'D1_3', 'GT3D'],
} as const);

const CHOICE_FIELDS = ['read_correct', 'suggestion', 'still_restart', 'observed'] as const;
const FREE_TEXT_FIELDS = ['component', 'component_other', 'method'] as const;

export interface SyncOutcomePayload {
  revision: number;
  status: string;
  read_correct?: string;
  suggestion?: string;
  still_restart?: string;
  observed?: string;
  component?: string;
  component_other?: string;
  method?: string;
  redactions?: RedactionCounts;
}

export type OutcomeValidation = { ok: true; payload: SyncOutcomePayload } | { ok: false; error: string };

export function validateOutcome(form: unknown, revision: unknown): OutcomeValidation {
  const values = objectOf(form);
  const status = values.status;
  if (typeof status !== 'string' || !(OutcomeChoices.status as readonly string[]).includes(status)) return { ok: false, error: 'STATUS_REQUIRED' };
  // The journal's revision after the outcome; 1 when the journal gave none.
  const payload: SyncOutcomePayload = { revision: Number.isSafeInteger(revision) ? (revision as number) : 1, status };
  for (const field of CHOICE_FIELDS) {
    const value = values[field];
    if (value === undefined || value === null || value === '') continue;
    if (typeof value !== 'string' || !(OutcomeChoices[field] as readonly string[]).includes(value)) {
      return { ok: false, error: `BAD_${field.toUpperCase()}` };
    }
    payload[field] = value;
  }
  const total: RedactionCounts = {};
  for (const field of FREE_TEXT_FIELDS) {
    const text = asText(values[field]).trim();
    if (text === '') continue;
    const redacted = redactIdentifiers(text, SyncLimits.free_text_max);
    if (redacted.residual) return { ok: false, error: `IDENTIFIER_IN_${field.toUpperCase()}` };
    payload[field] = redacted.text;
    for (const [kind, count] of Object.entries(redacted.redactions) as [keyof RedactionCounts, number][]) {
      total[kind] = (total[kind] ?? 0) + count;
    }
  }
  if (Object.keys(total).length > 0) payload.redactions = total;
  return { ok: true, payload };
}

// ---- the command and the status --------------------------------------------------------------

// Sends `sync_action` only inside the desktop window; elsewhere nothing leaves the page.
// Rejects with the back end's code.
export async function syncAction<T = unknown>(action: string, data: Record<string, unknown> = {}): Promise<T | null> {
  if (!isDesktopShell()) return null;
  return callCommand<T>('sync_action', { action, data });
}

export interface SyncStatus {
  enabled?: boolean;
  configured?: boolean;
  scopes?: readonly string[];
  [key: string]: unknown;
}

let syncStatus: SyncStatus | null = null;
const statusListeners = listenerSet<SyncStatus | null>();

export function currentSyncStatus(): SyncStatus | null {
  return syncStatus;
}

export function subscribeSyncStatus(listener: Listener<SyncStatus | null>): () => void {
  return statusListeners.subscribe(listener);
}

// The status after one "status" call; a failed call leaves none. Every listener hears it.
export async function refreshSyncStatus(): Promise<SyncStatus | null> {
  let next: SyncStatus | null = null;
  try {
    next = objectOrNull(await syncAction('status')) as SyncStatus | null;
  } catch {
    next = null;
  }
  syncStatus = next;
  statusListeners.notify(next);
  return next;
}

// The status inside a view: the stored one at first, refreshed once when the view is
// shown, and kept up to date until it goes away.
export function useSyncStatus(): SyncStatus | null {
  const [status, setStatus] = useState<SyncStatus | null>(syncStatus);
  useEffect(() => {
    const unsubscribe = subscribeSyncStatus(setStatus);
    void refreshSyncStatus();
    return unsubscribe;
  }, []);
  return status;
}

export function hasSyncConsent(status: unknown, scope: string): boolean {
  const s = objectOrNull(status);
  return s !== null && s.enabled === true && s.configured === true && textsOf(s.scopes).includes(scope);
}

// ---- what the case card shares with the listeners ---------------------------------------------

export let lastAnalysisTotalMs = 0;
export let currentSyncCaseId: string | null = null;
export let currentCasePreConsent = false;

export function setCurrentSyncCase(caseId: string | null, preConsent: boolean): void {
  currentSyncCaseId = typeof caseId === 'string' && caseId !== '' ? caseId : null;
  currentCasePreConsent = preConsent === true;
}

export function reportSyncError(kind: string, code: string): void {
  try {
    sendWindowEvent('vkr-sync-error', { kind, code });
  } catch {
    // A failed report must not fail the analysis that reports it.
  }
}

const ERROR_KINDS = new Set(['OCR', 'PARSER', 'APP']);

function ignoreFailure(pending: Promise<unknown>): void {
  pending.catch(() => {});
}

function onStageTiming(detail: unknown): void {
  const total = Number(objectOf(detail).analysis_total_ms);
  if (Number.isFinite(total) && total > 0) lastAnalysisTotalMs = total;
}

function onRepairAction(detail: unknown): void {
  if (!currentSyncCaseId || currentCasePreConsent || !hasSyncConsent(syncStatus, 'DIAG')) return;
  const d = objectOf(detail);
  const payload = buildActionPayload(asText(d.label), asText(d.group), asText(d.result));
  ignoreFailure(syncAction('enqueue', { events: [buildSyncEvent('ACTION', currentSyncCaseId, payload, knowledgeVersion)] }));
}

function onSyncError(detail: unknown): void {
  if (!hasSyncConsent(syncStatus, 'PERF')) return;
  const d = objectOf(detail);
  const kind = typeof d.kind === 'string' && ERROR_KINDS.has(d.kind) ? d.kind : 'APP';
  const code = redactIdentifiers(asText(d.code) || 'UNKNOWN', 60).text;
  ignoreFailure(syncAction('enqueue', { events: [buildSyncEvent('ERROR', currentSyncCaseId, { kind, code }, knowledgeVersion)] }));
}

// A listener that throws would surface in the page's error console as the sender's
// failure; each one swallows its own.
function guarded(handler: (detail: unknown) => void): (detail: unknown) => void {
  return (detail) => {
    try {
      handler(detail);
    } catch {
      // Sharing is best effort; the view that sent the event goes on.
    }
  };
}

const installedOn = new WeakSet<object>();

// Installs the three listeners once per window. The module does so when it loads in a
// window; tests call it after giving the page a window.
export function installSyncListeners(): void {
  const target = (globalThis as { window?: object }).window ?? null;
  if (target === null || installedOn.has(target)) return;
  installedOn.add(target);
  listenWindowEvent('vkr-reader-stage-timing', guarded(onStageTiming));
  listenWindowEvent('vkr-repair-action', guarded(onRepairAction));
  listenWindowEvent('vkr-sync-error', guarded(onSyncError));
}

installSyncListeners();
