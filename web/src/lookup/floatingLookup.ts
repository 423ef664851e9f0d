// The floating lookup's index: one record per community case and per entry of the user's
// local codebook, with its keys, numbers and folded search text, whether the automatic
// matcher could ever match it, and the search over them. The local codebook is the user's
// own JSON list in the page's storage; it is checked whole when it is read and when it is
// imported, so a bad file or a bad stored value never half-loads.
import { inBoth, type Bilingual, type Translator } from '../i18n/localization';
import { caseClaimFor, COMMUNITY_CATALOG, recordSteps, type CommunityCase } from '../knowledge/community';
import type { CaseDorerClaim } from '../knowledge/caseClaims';
import { fromKnowledge } from '../knowledge/knowledgeData';
import { modelNameFor } from '../knowledge/models';
import { objectOf, textOf, textsOf } from '../knowledge/values';
import { isThermalMonitor } from '../knowledge/watchdogService';
import { readStoredText, writeStoredText, pageStorage, type TextStorage } from '../storage';

export const LOCAL_CODEBOOK_KEY = 'vkr18_dorer_codebook_local_v1';
export const LOCAL_LIMITS = Object.freeze({ entries: 1500, storedChars: 1_000_000, fileBytes: 1_000_000 });

export type Support = 'CONDITIONAL_RUNTIME' | 'MANUAL_REFERENCE_ONLY';

export const SUPPORT_REASONS: Readonly<Record<Support, Bilingual>> = {
  CONDITIONAL_RUNTIME: inBoth(
    'A runtime matching path exists; it still needs the right log, model, target/mask/position and its own conditions.',
    'Có đường matching runtime; vẫn cần đúng log, model, target/mask/vị trí và các điều kiện riêng.',
  ),
  MANUAL_REFERENCE_ONLY: inBoth(
    'No supported scope or matching contract; for manual reference only.',
    'Thiếu phạm vi hoặc hợp đồng matching đã hỗ trợ; chỉ dùng tham khảo thủ công.',
  ),
};

export interface LookupRecord {
  id: string;
  sourceId: string;
  kind: string;
  models: string[];
  modelNames: string[];
  family: string;
  keys: string[];
  numericKeys: string[];
  target: string | null;
  mask: { hex: string; integer: number; array_index?: number } | null;
  targets: string[];
  comments: string[];
  // The record's own steps as its source writes them in each language; a step of the
  // catalog's data is said in another language by the page's data texts.
  steps: Bilingual[];
  support: Support;
  source: { path: string; pointer: string; sha256: string; urls: string[]; rights: string; status: string };
  outcome: unknown;
  searchText: string;
}

export interface LocalCodebookEntry {
  id: string;
  code: string;
  dorer_family: string;
  confidence: string;
  models: string[];
  suspects: string[];
  checks: string[];
  note?: string;
  sources?: { title: string; url: string }[];
}

// ---- folding and numbers --------------------------------------------------------------------

export function fold(text: string): string {
  return text.normalize('NFKD').replace(/[\u0300-\u036f]/g, '').replace(/đ/g, 'd').replace(/Đ/g, 'D').toLowerCase();
}

// "0x" and lower-case hex digits for a decimal or 0x number that is a safe whole number.
export function canonicalNumber(text: string): string | null {
  if (!/^(?:\d+|0x[0-9a-f]+)$/i.test(text)) return null;
  const value = BigInt(/^0x/i.test(text) ? `0x${text.slice(2)}` : text);
  return value <= BigInt(Number.MAX_SAFE_INTEGER) ? `0x${value.toString(16)}` : null;
}

const HEX_IN_TEXT = /(?<![\p{L}\p{N}_])0x[0-9a-f]+(?![\p{L}\p{N}_])/giu;

function numericKeysOf(keys: readonly string[]): string[] {
  const found = new Set<string>();
  for (const key of keys) {
    const whole = canonicalNumber(key.trim());
    if (whole) found.add(whole);
    for (const m of key.matchAll(HEX_IN_TEXT)) {
      const inner = canonicalNumber(m[0]);
      if (inner) found.add(inner);
    }
  }
  return [...found];
}

// ---- records ----------------------------------------------------------------------------------

const firstText = (...values: unknown[]): string | null => {
  for (const v of values) if (typeof v === 'string' && v !== '') return v;
  return null;
};

function familyOf(claim: CaseDorerClaim | undefined, row: CommunityCase): string {
  const original = objectOf(row.original_record);
  return (
    firstText(
      claim?.dorer_claim?.dorer_family,
      row.match?.family,
      original.dorer_family,
      objectOf(original.original_record).dorer_family,
      objectOf(original.log_evidence).expected_recognition_family,
      objectOf(original.record).dorer_family,
      objectOf(objectOf(Array.isArray(original.origins) ? original.origins[0] : null).record).family_candidate,
    ) ?? 'UNKNOWN'
  );
}

function keysOf(claim: CaseDorerClaim | undefined, row: CommunityCase): string[] {
  const original = objectOf(row.original_record);
  const basis = objectOf(row.match);
  const record = objectOf(original.record);
  const keys: string[] = [];
  const add = (value: unknown) => {
    const text = typeof value === 'number' && Number.isFinite(value) ? String(value) : value;
    if (typeof text === 'string' && text !== '' && !keys.includes(text)) keys.push(text);
  };
  textsOf(claim?.dorer_claim?.signature_fragments).forEach(add);
  for (const log of claim?.dorer_logs ?? []) textsOf(log.signature_fragments).forEach(add);
  textsOf(basis.tokens).forEach(add);
  for (const origin of Array.isArray(original.origins) ? original.origins : []) {
    const r = objectOf(objectOf(origin).record);
    add(firstText(r.original_signature, r.token));
  }
  const mask = claim?.dorer_claim?.sensor_mask;
  add(claim?.dorer_claim?.smc_target);
  add(mask?.hex);
  add(mask?.integer);
  add(original.normalized_label);
  add(basis.code);
  add(basis.trigger);
  add(basis.target);
  add(basis.mask);
  add(record.dorer_signature);
  add(record.dorer_excerpt);
  return keys;
}

const PORT_ENABLE = /^port enable failed: 0x[0-9a-f]+$/i;

export function supportOf(row: Pick<CommunityCase, 'models' | 'match' | 'source_kind' | 'original_record'>, claim: CaseDorerClaim | undefined): Support {
  if (!Array.isArray(row.models) || row.models.length === 0) return 'MANUAL_REFERENCE_ONLY';
  const basis = objectOf(row.match);
  switch (basis.kind) {
    case 'R09_EXISTING_MATCHER': {
      const fragments = textsOf(claim?.dorer_claim?.signature_fragments);
      if (!claim || claim.record_kind === 'REFERENCE_ONLY' || fragments.length === 0) return 'MANUAL_REFERENCE_ONLY';
      const mask = claim.dorer_claim.sensor_mask;
      if (mask) {
        const canonical = canonicalNumber(mask.hex);
        return claim.dorer_claim.smc_target && canonical === `0x${mask.integer.toString(16)}` ? 'CONDITIONAL_RUNTIME' : 'MANUAL_REFERENCE_ONLY';
      }
      return fragments.length >= 2 || PORT_ENABLE.test(fragments[0]) ? 'CONDITIONAL_RUNTIME' : 'MANUAL_REFERENCE_ONLY';
    }
    case 'MISSING_SENSOR':
    case 'SMC_S_MASK':
    case 'LEGACY_CODE':
      return 'CONDITIONAL_RUNTIME';
    case 'OWNER_TOKENS':
      return textsOf(basis.tokens).length >= 2 ? 'CONDITIONAL_RUNTIME' : 'MANUAL_REFERENCE_ONLY';
    default: {
      const signature = objectOf(objectOf(row.original_record).record).dorer_signature;
      return row.source_kind === 'PRE_R09_REPORTED_CASE' && typeof signature === 'string' && signature.length >= 8 && !isThermalMonitor(signature)
        ? 'CONDITIONAL_RUNTIME'
        : 'MANUAL_REFERENCE_ONLY';
    }
  }
}

function outcomeOf(row: CommunityCase): unknown {
  const original = objectOf(row.original_record);
  const found = [objectOf(original.repair).outcome_claim, objectOf(original.owner_statement).outcome, objectOf(original.record).reported_outcome].find(
    (v) => v !== undefined && v !== null,
  );
  return found ?? 'UNKNOWN';
}

function stepsOf(row: CommunityCase): Bilingual[] {
  const vietnamese = recordSteps(row, true);
  return recordSteps(row, false)
    .slice(0, 3)
    .map((english, index) => inBoth(english, vietnamese[index] ?? english));
}

function recordFrom(row: CommunityCase, claim: CaseDorerClaim | undefined, extraSearch: readonly string[] = []): LookupRecord {
  const models = textsOf(row.models);
  const modelNames = models.map((m) => modelNameFor(m) ?? m);
  const keys = keysOf(claim, row);
  const basis = objectOf(row.match);
  const mask = claim?.dorer_claim?.sensor_mask ?? null;
  const support = supportOf(row, claim);
  const family = familyOf(claim, row);
  const targets = textsOf(row.targets);
  const comments = textsOf(row.comments);
  let originalJson = '';
  try {
    originalJson = JSON.stringify(row.original_record ?? null) ?? '';
  } catch {
    originalJson = '';
  }
  return {
    id: row.id,
    sourceId: row.id,
    kind: textOf(row.source_kind),
    models,
    modelNames,
    family,
    keys,
    numericKeys: numericKeysOf(keys),
    target: firstText(claim?.dorer_claim?.smc_target, basis.target),
    mask,
    targets,
    comments,
    steps: stepsOf(row),
    support,
    source: {
      path: textOf(row.source_path),
      pointer: textOf(row.source_pointer),
      sha256: textOf(row.source_sha256),
      urls: textsOf(row.source_urls),
      rights: textOf(row.rights_status),
      status: textOf(row.status),
    },
    outcome: outcomeOf(row),
    searchText: fold([row.id, row.source_kind, ...models, ...modelNames, family, ...keys, ...targets, ...comments, originalJson, ...extraSearch].join(' ')),
  };
}

// The catalog's records, built once per loaded dataset: one per id, a later row replacing
// an earlier in place.
export const catalogRecords = fromKnowledge((): LookupRecord[] => {
  const byId = new Map<string, number>();
  const list: LookupRecord[] = [];
  for (const row of COMMUNITY_CATALOG.records) {
    const record = recordFrom(row, caseClaimFor(row.id));
    const at = byId.get(row.id);
    if (at === undefined) {
      byId.set(row.id, list.length);
      list.push(record);
    } else list[at] = record;
  }
  return list;
});

export interface ModelChoice {
  identifier: string;
  name: string;
}

export const modelChoices = fromKnowledge((): ModelChoice[] => {
  const ids = [...new Set(catalogRecords().flatMap((r) => r.models))].sort(new Intl.Collator('en', { numeric: true }).compare);
  return ids.map((identifier) => ({ identifier, name: modelNameFor(identifier) ?? identifier }));
});

export function localRecord(entry: LocalCodebookEntry): LookupRecord {
  const models = modelChoices()
    .filter((m) => entry.models.includes(m.identifier) || entry.models.includes(m.name))
    .map((m) => m.identifier);
  const row: CommunityCase = {
    id: `LOCAL:${entry.id}`,
    source_kind: 'LOCAL_IMPORTED_UNVERIFIED_REFERENCE',
    models,
    match: { kind: '' },
    targets: [...entry.suspects],
    suggested_checks: [...entry.checks],
    comments: entry.note !== undefined ? [entry.note] : [],
    status: 'UNREVIEWED_LOCAL',
    evidence_status: '',
    source_urls: (entry.sources ?? []).map((s) => s.url),
    original_record: { dorer_family: entry.dorer_family, reported_models: [...entry.models] },
    source_path: `localStorage:${LOCAL_CODEBOOK_KEY}`,
    source_pointer: entry.id,
    rights_status: 'UNCONFIRMED',
  };
  const claim = {
    case_id: row.id,
    model: '',
    dorer_claim: { dorer_family: entry.dorer_family, signature_fragments: [entry.code], smc_target: null, sensor_mask: null },
    dorer_logs: [],
    targets: [],
    outcome_claim: 'UNKNOWN',
    review_status: 'PENDING_REVIEW',
  } satisfies CaseDorerClaim;
  (row.original_record as Record<string, unknown>).dorer_claim = claim.dorer_claim;
  const record = recordFrom(row, claim, entry.models);
  return {
    ...record,
    sourceId: entry.id,
    steps: entry.checks.slice(0, 3).map((check) => inBoth(check, check)),
    support: 'MANUAL_REFERENCE_ONLY',
  };
}

export interface LookupStats {
  records: number;
  technicalKeys: number;
  manualOnly: number;
  legacy: number;
}

export function lookupStats(records: readonly LookupRecord[] = catalogRecords()): LookupStats {
  const keys = new Set<string>();
  for (const r of records) for (const key of r.keys) keys.add(canonicalNumber(key.trim()) ?? fold(key));
  return {
    records: records.length,
    technicalKeys: keys.size,
    manualOnly: records.filter((r) => r.support === 'MANUAL_REFERENCE_ONLY').length,
    legacy: records.filter((r) => r.kind === 'LEGACY_COMMUNITY_REFERENCE').length,
  };
}

// ---- search -------------------------------------------------------------------------------------

export function searchTerms(query: string): string[] {
  const folded = fold(query).trim();
  return folded === '' ? [] : folded.split(/\s+/u);
}

export function searchRecords(records: readonly LookupRecord[], query: string, model: string): LookupRecord[] {
  const terms = searchTerms(query);
  const numbers = terms.map((t) => canonicalNumber(t));
  return records.filter((record) => {
    if (model !== '' && !record.models.includes(model)) return false;
    return terms.every((term, i) => {
      const number = numbers[i];
      if (number !== null) {
        if (record.numericKeys.includes(number)) return true;
        return terms.length > 1 && /^\d{1,2}$/.test(term) && record.searchText.includes(term);
      }
      return record.searchText.includes(term);
    });
  });
}

// ---- the local codebook ---------------------------------------------------------------------------

const isText = (value: unknown, max: number): value is string => typeof value === 'string' && value.trim() !== '' && value.length < max;
const isTextList = (value: unknown): value is string[] =>
  Array.isArray(value) && value.length >= 1 && value.length <= 12 && value.every((v) => isText(v, 500));

export function isValidLocalEntry(value: unknown): value is LocalCodebookEntry {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const e = value as Record<string, unknown>;
  if (!['id', 'code', 'dorer_family', 'confidence'].every((k) => isText(e[k], 500))) return false;
  if (!isTextList(e.models) || !isTextList(e.suspects) || !isTextList(e.checks)) return false;
  if (e.note !== undefined && !(typeof e.note === 'string' && e.note.length < 2000)) return false;
  if (e.sources !== undefined) {
    if (!Array.isArray(e.sources) || e.sources.length > 8) return false;
    for (const source of e.sources) {
      const s = objectOf(source);
      if (typeof source !== 'object' || source === null || !isText(s.title, 500)) return false;
      if (typeof s.url !== 'string' || !/^https:\/\//i.test(s.url) || s.url.length >= 1500) return false;
    }
  }
  return true;
}

// Only what the codebook defines is kept; other keys of a file are not carried along.
function cleanEntry(e: LocalCodebookEntry): LocalCodebookEntry {
  return {
    id: e.id,
    code: e.code,
    dorer_family: e.dorer_family,
    confidence: e.confidence,
    models: [...e.models],
    suspects: [...e.suspects],
    checks: [...e.checks],
    ...(e.note !== undefined ? { note: e.note } : {}),
    ...(e.sources !== undefined ? { sources: e.sources.map((s) => ({ title: s.title, url: s.url })) } : {}),
  };
}

function validList(value: unknown): LocalCodebookEntry[] | null {
  if (!Array.isArray(value) || value.length > LOCAL_LIMITS.entries || !value.every(isValidLocalEntry)) return null;
  return value.map(cleanEntry);
}

export function loadLocalCodebook(storage: TextStorage | null = pageStorage()): LocalCodebookEntry[] {
  const text = readStoredText(LOCAL_CODEBOOK_KEY, storage);
  if (text === null || text.length > LOCAL_LIMITS.storedChars) return [];
  try {
    return validList(JSON.parse(text)) ?? [];
  } catch {
    return [];
  }
}

export function mergeLocalEntries(current: readonly LocalCodebookEntry[], imported: readonly LocalCodebookEntry[]): LocalCodebookEntry[] {
  const merged = [...current];
  for (const entry of imported) {
    const at = merged.findIndex((e) => e.id === entry.id);
    if (at >= 0) merged[at] = entry;
    else merged.push(entry);
  }
  return merged;
}

// Messages are kept in both languages: the line stays while the page changes language.
export type ImportOutcome = { ok: true; entries: LocalCodebookEntry[]; imported: number; message: Bilingual } | { ok: false; message: Bilingual };

const importRefusal = (reason: Bilingual): Bilingual => inBoth(`Could not import: ${reason.en}`, `Không thể nhập: ${reason.vi}`);

// A file that could not be read or parsed, in the words of what refused it.
export function importFailure(failure: unknown): Bilingual {
  const said = failure instanceof Error ? failure.message : String(failure);
  return importRefusal(inBoth(said, said));
}

const refuse = (reason: Bilingual): ImportOutcome => ({ ok: false, message: importRefusal(reason) });

// Checks a chosen file's text against the codebook's rules, merges it by id and stores the
// result. A merged list over the stored limits is refused as a whole: stored over them, the
// next start would read the codebook as empty.
export function importLocalCodebook(
  fileText: string,
  fileBytes: number,
  current: readonly LocalCodebookEntry[],
  storage: TextStorage | null = pageStorage(),
): ImportOutcome {
  if (fileBytes > LOCAL_LIMITS.fileBytes) return refuse(inBoth('File exceeds 1 MB', 'File vượt quá 1 MB'));
  let parsed: unknown;
  try {
    parsed = JSON.parse(fileText);
  } catch (failure) {
    return { ok: false, message: importFailure(failure) };
  }
  const list = Array.isArray(parsed) ? parsed : objectOf(parsed).entries;
  const entries = Array.isArray(list) && list.length >= 1 ? validList(list) : null;
  if (!entries) return refuse(inBoth('JSON is not in the codebook format', 'JSON không đúng định dạng bảng mã'));
  const merged = mergeLocalEntries(current, entries);
  if (merged.length > LOCAL_LIMITS.entries) {
    return refuse(inBoth(`the merged codebook exceeds ${LOCAL_LIMITS.entries} entries`, `bảng mã sau khi gộp vượt quá ${LOCAL_LIMITS.entries} dòng`));
  }
  const stored = JSON.stringify(merged);
  if (stored.length > LOCAL_LIMITS.storedChars) {
    return refuse(inBoth('the merged codebook exceeds 1,000,000 characters', 'bảng mã sau khi gộp vượt quá 1.000.000 ký tự'));
  }
  if (!writeStoredText(LOCAL_CODEBOOK_KEY, stored, storage)) {
    return refuse(inBoth("the page's local storage could not be written", 'không ghi được vào bộ nhớ cục bộ của trang'));
  }
  return {
    ok: true,
    entries: merged,
    imported: entries.length,
    message: inBoth(
      `Imported ${entries.length} entries. Kept locally on this computer; not sent over the network.`,
      `Đã nhập ${entries.length} dòng. Lưu cục bộ trên máy này; không gửi lên mạng.`,
    ),
  };
}

export function removeLocalCodebook(storage: TextStorage | null = pageStorage()): Bilingual {
  try {
    storage?.removeItem(LOCAL_CODEBOOK_KEY);
  } catch {
    // Removal is best effort; the page forgets the entries either way.
  }
  return inBoth('Back to the codebook that ships with the application.', 'Đã trở về bảng mã đi kèm ứng dụng.');
}

export function feedbackForm(record: LookupRecord): string {
  return [
    'VELKORA - GÓP Ý TRA CỨU',
    `CASE/ID: ${record.sourceId}`,
    `Model tham khảo: ${record.models.join(', ')}`,
    `Gợi ý nguồn: ${record.targets.join(' / ')}`,
    'Đúng/Sai/Chưa rõ: ____',
    'Linh kiện đã kiểm tra / kết quả: ____',
    'Bằng chứng: ____',
    'Phiếu sao chép, chưa lưu SQLite hoặc gắn phiên chẩn đoán.',
  ].join('\n');
}

// What a record says in the page's language: its parts, its steps and whether the matcher
// can ever reach it.
export interface RecordTexts {
  targets: string[];
  steps: string[];
  supportReason: string;
}

export function recordTexts(record: LookupRecord, t: Translator): RecordTexts {
  const reason = SUPPORT_REASONS[record.support];
  return {
    targets: record.targets.map((target) => t.data(target)),
    steps: record.steps.map((step) => t.data(t.bi(step))),
    supportReason: t.phrase(reason.en, reason.vi),
  };
}

export function recordLabel(record: LookupRecord): string {
  if (record.targets.length === 0) return 'REFERENCE_ONLY';
  return record.kind.includes('RESEARCH') ? 'RESEARCH_HYPOTHESIS' : 'COMMUNITY_CANDIDATE';
}

export const isWebLink = (url: string): boolean => /^https?:\/\//i.test(url);
