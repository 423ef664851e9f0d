// What the result view derives from one analysis reply: the records it reads, the family
// and whether the panic was identified, the evidence spans that can be located byte-exactly
// in the panic text, the highlighted runs of that text, the technical token groups and the
// copied summary. Pure functions; the views only arrange what they return.
import { dorerTextOf, holdsSeveralReports } from '../knowledge/values';
import type { AnalysisResult, OcrItem } from './analysis';
import { isSelectedForAnalysis } from './inputRules';
import { listOf, objectOf, objectsOf, textOf, textsOf, type Fields } from './replyFields';

export const PANIC_TEXT = 'PARSED_DORER_STRING';

export interface ReplyView {
  // The reply with the OCR items chosen for analysis, as every matcher reads it.
  working: Fields;
  observation: Fields | null;
  recognition: Fields | null;
  watchdog: Fields | null;
  device: Fields;
  conflict: boolean;
  family: string;
  identified: boolean;
  readability: 'READABLE' | 'PARTIAL';
  panicText: string;
  // The text holds several reports: the view says so and shows none of them (no model,
  // family, part or panic text of one).
  several: boolean;
}

export function matchesOf(recognition: Fields | null): Fields[] {
  return objectsOf(recognition?.matches);
}

function derivedFamily(watchdog: Fields | null, recognition: Fields | null, conflict: boolean): string {
  if (textOf(watchdog?.dorer_family) !== '') return 'USERSPACE_WATCHDOG';
  if (conflict) return textOf(objectsOf(recognition?.literal_family_observations)[0]?.family) || 'UNKNOWN';
  return textOf(matchesOf(recognition)[0]?.family) || 'UNKNOWN';
}

// One view per reply, input and method, kept with the reply: the driver works it out (and
// the matching on it) while the stage line waits for its frame, and the result view then
// finds it ready.
const views = new WeakMap<AnalysisResult, { ocrImages: readonly OcrItem[]; image: boolean; view: ReplyView }>();

export function replyView(parsed: AnalysisResult, ocrImages: readonly OcrItem[], image: boolean): ReplyView {
  const kept = views.get(parsed);
  if (kept && kept.ocrImages === ocrImages && kept.image === image) return kept.view;
  const view = viewReply(parsed, ocrImages, image);
  views.set(parsed, { ocrImages, image, view });
  return view;
}

export function viewReply(parsed: AnalysisResult, ocrImages: readonly OcrItem[], image: boolean): ReplyView {
  const working: Fields = { ...parsed, repair_ocr_images: ocrImages.filter(isSelectedForAnalysis) };
  const observation = objectOf(parsed.ocr_observation);
  const recognition = objectOf(observation?.recognition) ?? objectOf(parsed.recognition);
  const watchdog = objectOf(parsed.watchdog) ?? objectOf(observation?.watchdog) ?? objectOf(recognition?.watchdog);
  const device = objectOf(parsed.device_info) ?? {};
  const conflict = observation?.group === 'CONFLICT';
  const several = holdsSeveralReports(parsed);
  const identified =
    !several &&
    parsed.partial_input_observation === undefined &&
    textOf(device.model_identifier) !== '' &&
    textOf(device.ios_version) !== '' &&
    textOf(device.ios_build) !== '' &&
    !conflict &&
    matchesOf(recognition).length > 0;
  return {
    working,
    observation,
    recognition,
    watchdog,
    device,
    conflict,
    family: derivedFamily(watchdog, recognition, conflict),
    identified,
    readability: identified && !image ? 'READABLE' : 'PARTIAL',
    panicText: dorerTextOf(parsed),
    several,
  };
}

// ---- Evidence spans ----

export type Tone = 'critical' | 'technical' | 'timeout' | 'family';
const TONE_PRIORITY: readonly Tone[] = ['critical', 'technical', 'timeout', 'family'];

export interface EvidenceSpan {
  id: string;
  field: string;
  start: number;
  end: number;
  raw: string;
  source: string;
  tone: Tone;
  // The literal observation's status, for literal spans.
  status?: string;
}

const utf8 = new TextEncoder();

export function utf8Bytes(text: string): Uint8Array {
  return utf8.encode(text);
}

// One strict decoder for every span: a decode that is not streamed starts afresh, and a
// decoder made per span cost more than the decoding itself.
const strictUtf8 = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });

// A reported span counts only when its bytes in the panic text decode, strictly, to
// exactly its raw text; offsets that fall inside a character fail that decode.
export function isLocatable(bytes: Uint8Array, start: unknown, end: unknown, raw: unknown): boolean {
  if (!Number.isInteger(start) || !Number.isInteger(end) || typeof raw !== 'string') return false;
  const from = start as number;
  const to = end as number;
  if (from < 0 || from >= to || to > bytes.length) return false;
  try {
    return strictUtf8.decode(bytes.subarray(from, to)) === raw;
  } catch {
    return false;
  }
}

const WATCHDOG_TONES: Readonly<Record<string, Tone>> = {
  missing_sensors: 'critical',
  watchdog_service: 'technical',
  watchdog_timeout_seconds: 'timeout',
};

interface SpanCandidate {
  id: string;
  field: string;
  item: Fields;
  startKey: string;
  endKey: string;
  rawKey: string;
  source: string;
  tone: Tone;
  status?: string;
}

function fromEvidence(id: string, field: string, evidence: Fields, rawKey: string, source: string, tone: Tone): SpanCandidate {
  return { id, field, item: evidence, startKey: 'start_byte', endKey: 'end_byte', rawKey, source, tone };
}

// The spans of a view are kept with it: the driver works them out for the owner's result
// while the stage line waits for its frame, and the result view then finds them ready.
const spansOfView = new WeakMap<ReplyView, readonly EvidenceSpan[]>();

export function evidenceSpans(view: ReplyView): readonly EvidenceSpan[] {
  let spans = spansOfView.get(view);
  if (spans === undefined) {
    spans = Object.freeze(locatedSpans(view));
    spansOfView.set(view, spans);
  }
  return spans;
}

function locatedSpans(view: ReplyView): EvidenceSpan[] {
  const { working, observation, recognition, watchdog } = view;
  const candidates: SpanCandidate[] = [];
  const fields = objectOf(watchdog?.fields) ?? {};
  for (const [field, entry] of Object.entries(fields)) {
    objectsOf(objectOf(entry)?.evidence).forEach((item, index) => {
      if (item.relative_to !== PANIC_TEXT) return;
      candidates.push(fromEvidence(`${field}-${index}`, field, item, 'raw_value', textOf(item.source), WATCHDOG_TONES[field] ?? 'family'));
    });
  }
  const matches = matchesOf(recognition);
  const familySource = textOf(watchdog?.source) || (observation ? 'OCR' : 'RAW_TEXT');
  const familyRows = matches.length > 0 ? matches : objectsOf(recognition?.literal_family_observations);
  const rowSource = matches.length > 0 ? familySource : 'LITERAL_FAMILY_ONLY_DEVICE_UNRESOLVED';
  familyRows.forEach((row, index) => {
    const evidence = objectOf(row.evidence);
    if (evidence?.relative_to === PANIC_TEXT) candidates.push(fromEvidence(`signature-${index}`, 'signature', evidence, 'text', rowSource, 'family'));
  });
  const literalSource = observation ? 'OCR_OBSERVATION' : working.partial_input_observation !== undefined ? 'TEXT_FRAGMENT' : 'RAW_TEXT';
  objectsOf(objectOf(recognition?.literal_details)?.observations).forEach((item, index) => {
    if (item.relative_to !== PANIC_TEXT) return;
    candidates.push({ ...fromEvidence(`literal-${index}`, textOf(item.kind), item, 'raw', literalSource, 'technical'), status: textOf(item.status) });
  });
  const arraySource = observation ? 'OCR_OBSERVATION' : 'EXTRACTED_TEXT';
  objectsOf(objectOf(recognition?.smc_observation)?.arrays).forEach((array, arrayIndex) => {
    objectsOf(array.values).forEach((value, valueIndex) => {
      if (value.relative_to !== PANIC_TEXT) return;
      const tone: Tone = value.value == null ? 'critical' : 'technical';
      candidates.push(fromEvidence(`smc-${arrayIndex}-${valueIndex}`, 'SMC_ARRAY_VALUE', value, 'raw', arraySource, tone));
    });
  });
  const bytes = utf8Bytes(view.panicText);
  return candidates
    .filter((c) => isLocatable(bytes, c.item[c.startKey], c.item[c.endKey], c.item[c.rawKey]))
    .map((c) => ({
      id: c.id,
      field: c.field,
      start: c.item[c.startKey] as number,
      end: c.item[c.endKey] as number,
      raw: c.item[c.rawKey] as string,
      source: c.source,
      tone: c.tone,
      ...(c.status !== undefined ? { status: c.status } : {}),
    }));
}

// ---- Highlighted runs ----

export interface TextRun {
  start: number;
  end: number;
  text: string;
  spanIds: string[];
  tone: Tone | null;
  selected: boolean;
  // The run where the selected span begins carries the element id scrolled into view.
  selectedStart: boolean;
}

const lenientDecoder = new TextDecoder('utf-8');

export function highlightedRuns(panicText: string, spans: readonly EvidenceSpan[], selectedId: string | null): TextRun[] {
  const bytes = utf8Bytes(panicText);
  const cuts = new Set<number>([0, bytes.length]);
  for (const span of spans) {
    cuts.add(span.start);
    cuts.add(span.end);
  }
  const boundaries = [...cuts].sort((a, b) => a - b);
  const selected = spans.find((span) => span.id === selectedId) ?? null;
  const runs: TextRun[] = [];
  for (let i = 0; i + 1 < boundaries.length; i += 1) {
    const start = boundaries[i];
    const end = boundaries[i + 1];
    const covering = spans.filter((span) => span.start <= start && end <= span.end);
    const tone = TONE_PRIORITY.find((t) => covering.some((span) => span.tone === t)) ?? null;
    runs.push({
      start,
      end,
      // Every cut lies on a character boundary: only spans that decoded strictly are here.
      text: lenientDecoder.decode(bytes.subarray(start, end)),
      spanIds: covering.map((span) => span.id),
      tone,
      selected: selected !== null && selected.start <= start && end <= selected.end,
      selectedStart: selected !== null && start === selected.start,
    });
  }
  return runs;
}

// ---- Technical tokens ----

export interface TokenGroup {
  field: string;
  raw: string;
  source: string;
  spans: EvidenceSpan[];
}

export const TOKEN_GROUPS_SHOWN = 8;

// Unverified literal tokens, grouped by what they say and where they come from, in order of
// first appearance.
export function technicalTokenGroups(spans: readonly EvidenceSpan[]): TokenGroup[] {
  const groups: TokenGroup[] = [];
  for (const span of spans) {
    if (!span.id.startsWith('literal-') || span.status !== 'LITERAL_UNVERIFIED') continue;
    const group = groups.find((g) => g.field === span.field && g.raw === span.raw && g.source === span.source);
    if (group) group.spans.push(span);
    else groups.push({ field: span.field, raw: span.raw, source: span.source, spans: [span] });
  }
  return groups.slice(0, TOKEN_GROUPS_SHOWN);
}

export function tokenSourceClass(view: ReplyView, image: boolean): 'OCR' | 'RAW_IPS' | 'RAW_TEXT' {
  if (image || view.observation) return 'OCR';
  if (view.watchdog?.source === 'RAW_IPS' || view.working.format === 'IpsTwoObject') return 'RAW_IPS';
  return 'RAW_TEXT';
}

// ---- Device and warnings ----

export const DEVICE_FIELDS = [
  ['model_identifier', 'Model'],
  ['ios_version', 'iOS'],
  ['ios_build', 'Build'],
] as const;

export function missingDeviceFields(view: ReplyView): string[] {
  return DEVICE_FIELDS.filter(([key]) => textOf(view.device[key]) === '').map(([, label]) => label);
}

export function warningsOf(view: ReplyView): string[] {
  return [...textsOf(view.working.parse_warnings), ...textsOf(view.watchdog?.warnings)];
}

// ---- Copied summary ----

function orNull(value: unknown): unknown {
  return value === undefined || value === '' ? null : value;
}

export function copiedSummary(view: ReplyView, image: boolean, conflictWarning: string): Record<string, unknown> {
  const { device, watchdog } = view;
  const missing = watchdog?.missing_sensors;
  return {
    device: orNull(device.commercial_model_name),
    model: orNull(device.model_identifier),
    ios: orNull(device.ios_version),
    build: orNull(device.ios_build),
    dorer_family: view.family,
    sub_signatures: matchesOf(view.recognition).map((match) => match.signature_id),
    watchdog_service: orNull(watchdog?.watchdog_service),
    watchdog_timeout_seconds: orNull(watchdog?.watchdog_timeout_seconds),
    watchdog_induced_crashes: orNull(watchdog?.watchdog_induced_crashes),
    missing_sensors: Array.isArray(missing) ? missing : [],
    evidence_status: image ? 'OCR_UNREVIEWED' : 'EXTRACTED_NOT_HARDWARE_VERIFIED',
    hardware_root_cause: null,
    warnings: [...warningsOf(view), ...(view.conflict ? [conflictWarning] : [])],
  };
}

// ---- Observed metadata ----

export const METADATA_KEYS = ['bug_type', 'timestamp', 'kernel_version', 'incident_id'] as const;

export function hasObservedMetadata(view: ReplyView): boolean {
  const partial = objectOf(view.working.partial_input_observation);
  return objectOf(view.observation?.metadata) !== null || view.working.metadata_observations !== undefined || objectOf(partial?.metadata) !== null;
}

// Each key from the first place that has it: the OCR observation, the text fragment, the
// reader's metadata observations, the reply itself.
export function observedMetadata(view: ReplyView): Array<[string, string]> {
  const places = [
    objectOf(view.observation?.metadata),
    objectOf(objectOf(view.working.partial_input_observation)?.metadata),
    objectOf(objectOf(view.working.metadata_observations)?.fields),
    view.working,
  ];
  return METADATA_KEYS.map((key) => {
    for (const place of places) {
      const value = place?.[key];
      if (typeof value === 'string' && value !== '') return [key, value];
      if (typeof value === 'number') return [key, String(value)];
    }
    return [key, ''];
  });
}

// The OCR texts of the photos that were analysed, for the source inspection.
export function originalOcrTexts(working: Fields): string[] {
  return listOf(working.repair_ocr_images).map((item) => textOf(objectOf(item)?.raw_text));
}
