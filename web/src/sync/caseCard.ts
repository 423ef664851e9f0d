// The case card's work, apart from its view: when a report is shown it records the case in
// the journal and, with diagnosis sharing consented, queues its CASE event once; the
// outcome form's save. Every call goes through the case-sync client; the dependencies are
// handed in so that a run can be walked through with a scripted back end and fake timers.
import { type Bilingual, inBoth } from '../i18n/localization';
import { panicLineOf } from '../repair/panicDetails';
import { reportKeyOf } from '../repair/reportKeys';
import { holdsSeveralReports, objectOf, textOf } from '../knowledge/values';
import { formerCaseKey } from './formerCaseKey';
import {
  buildActionPayload,
  buildCasePayload,
  buildSyncEvent,
  chooseTextPolicy,
  componentLabels,
  hasSyncConsent,
  knowledgeVersion,
  lastAnalysisTotalMs,
  redactIdentifiers,
  refreshSyncStatus,
  setCurrentSyncCase,
  sha256Hex,
  syncAction,
  validateOutcome,
  type SyncStatus,
} from './caseSyncClient';

export const CASE_RUN_DELAY_MS = 1500;

export interface SyncCaseMemo {
  id: string;
  sent: boolean;
  model: string | null;
  pre: boolean;
  decided: boolean;
  // The run of this case in progress: the next waits for it, so that one case never
  // queues two CASE events.
  running: Promise<void>;
}

export const caseMemoByDorerKey = new Map<string, SyncCaseMemo>();

export interface CaseInputs {
  parsed: unknown;
  plan: unknown;
  matches: unknown;
  resolution: unknown;
  technicianModel: string | null;
}

export interface SyncDeps {
  syncAction: <T = unknown>(action: string, data?: Record<string, unknown>) => Promise<T | null>;
  refreshSyncStatus: () => Promise<SyncStatus | null>;
  newId: () => string;
  digest: (text: string) => Promise<string>;
  now: () => number;
  warn: (message: string, detail: unknown) => void;
}

export const clientDeps: SyncDeps = {
  syncAction,
  refreshSyncStatus,
  newId: () => crypto.randomUUID(),
  digest: sha256Hex,
  now: () => Date.now(),
  warn: (message, detail) => console.warn(message, detail),
};

// The key of the case a reading is: its report's, the same whichever road the report came
// by. A text of several reports is no phone's case, whatever panic text the reply read of one
// of them: without a key the card has no case, so nothing of it reaches the journal or the
// outbox (no case, outcome or action), and the recent cases never list it.
export function panicKeyOf(parsed: unknown): string | null {
  const record = objectOf(parsed);
  if (holdsSeveralReports(record)) return null;
  const text = record.dorer_string;
  return typeof text === 'string' && text.trim() !== '' ? reportKeyOf(record) : null;
}

// The first words of the panic, so that the list of recent cases tells cases apart: the
// message of the panic line, at most 60 characters. The journal stays on this PC, and a
// text the identifier rules would touch is left out rather than stored.
export function panicWordsOf(parsed: unknown): string | null {
  const line = panicLineOf(textOf(objectOf(parsed).dorer_string));
  if (!line) return null;
  const words = Array.from(line.token || line.line).slice(0, 60).join('').trim();
  if (words === '') return null;
  const redacted = redactIdentifiers(words);
  return redacted.residual === null && redacted.text === words ? words : null;
}

export function modelIdOf(parsed: unknown, resolution: unknown): string | null {
  return textOf(objectOf(resolution).identifier) || textOf(objectOf(objectOf(parsed).device_info).model_identifier) || null;
}

export function statusSignature(status: SyncStatus | null): string {
  if (!status) return 'none';
  const scopes = Array.isArray(status.scopes) ? status.scopes.join(',') : '';
  return `${status.enabled === true}|${status.configured === true}|${scopes}`;
}

export interface CaseView {
  caseId: string | null;
  preConsent: boolean;
}

// A case the card has shown: its memo, the newest inputs the card gave for it (a run reads
// them when it starts), its status decision and its run still waiting for the timer.
interface ShownCase {
  memo: SyncCaseMemo;
  inputs: CaseInputs;
  decided: Promise<unknown>;
  timer: ReturnType<typeof setTimeout> | null;
}

// One card's set-up and runs. The view tells it the inputs and the status on every display;
// it calls back with the case the card shows. A run waits 1.5 s so that a report the
// technician only passes over is not recorded: the next reset, or the card going away,
// drops a run still waiting. A run that has started goes on, on its own case's inputs.
export class CaseCardRunner {
  private signature: string | null = null;
  private shown: ShownCase | null = null;

  constructor(
    private readonly onCase: (view: CaseView) => void,
    private readonly deps: SyncDeps = clientDeps,
  ) {}

  // True when the display started a reset (the view then closes its form).
  update(inputs: CaseInputs, status: SyncStatus | null): boolean {
    const signature = [panicKeyOf(inputs.parsed), modelIdOf(inputs.parsed, inputs.resolution), statusSignature(status)].join('\u0000');
    if (signature === this.signature) {
      if (this.shown) this.shown.inputs = inputs;
      return false;
    }
    this.signature = signature;
    this.reset(inputs, status);
    return true;
  }

  dispose(): void {
    if (this.shown) dropWaitingRun(this.shown);
    this.shown = null;
  }

  // The case as the journal knows it, for an outcome saved now: a run still waiting for its
  // timer starts at once, and the answer comes when the case's runs are done (the journal
  // may have named an older case of the same report meanwhile). Without a case, none.
  async recorded(): Promise<{ caseId: string; preConsent: boolean } | null> {
    const shown = this.shown;
    if (!shown) return null;
    this.startWaitingRun(shown);
    await shown.memo.running;
    return { caseId: shown.memo.id, preConsent: shown.memo.pre };
  }

  private startWaitingRun(shown: ShownCase): void {
    if (shown.timer === null) return;
    dropWaitingRun(shown);
    this.startRun(shown);
  }

  private startRun(shown: ShownCase): void {
    const { memo } = shown;
    const run = memo.running.then(() => this.run(shown));
    memo.running = run.catch(() => {});
  }

  private show(memo: SyncCaseMemo): void {
    setCurrentSyncCase(memo.id, memo.pre);
    this.onCase({ caseId: memo.id, preConsent: memo.pre });
  }

  private reset(inputs: CaseInputs, status: SyncStatus | null): void {
    if (this.shown) dropWaitingRun(this.shown);
    this.shown = null;
    const key = panicKeyOf(inputs.parsed);
    if (key === null || status === null || status.enabled !== true) {
      this.onCase({ caseId: null, preConsent: false });
      return;
    }
    let settled = caseMemoByDorerKey.get(key);
    if (!settled) {
      settled = { id: this.deps.newId(), sent: false, model: null, pre: true, decided: false, running: Promise.resolve() };
      caseMemoByDorerKey.set(key, settled);
    }
    const shown: ShownCase = { memo: settled, inputs, decided: Promise.resolve(), timer: null };
    this.shown = shown;
    this.show(settled);
    const caseMemo = settled;
    shown.decided = this.deps.refreshSyncStatus().then((answer) => {
      if (caseMemo.decided) return;
      caseMemo.pre = !hasSyncConsent(answer, 'DIAG');
      caseMemo.decided = true;
      if (this.shown?.memo === caseMemo) this.show(caseMemo);
    });
    shown.timer = setTimeout(() => {
      shown.timer = null;
      this.startRun(shown);
    }, CASE_RUN_DELAY_MS);
  }

  private async run(shown: ShownCase): Promise<void> {
    const { deps } = this;
    const { memo } = shown;
    try {
      await shown.decided;
      const status = await deps.refreshSyncStatus();
      const { inputs } = shown;
      const parsed = objectOf(inputs.parsed);
      const built = buildCasePayload({
        parsed,
        d: { effective: parsed, matches: inputs.matches, resolution: inputs.resolution },
        plan: inputs.plan,
        timingMs: lastAnalysisTotalMs,
        ocr: parsed.ocr_observation !== undefined && parsed.ocr_observation !== null,
        technicianModel: inputs.technicianModel,
        knowledgeVersion,
      });
      const record: Record<string, unknown> = {
        model: built.payload.model,
        family: built.payload.family,
        state: built.payload.state,
        sig_key: built.sigKey,
        components: componentLabels(inputs.plan),
        at: deps.now(),
        dorer_key: panicKeyOf(parsed),
      };
      const words = panicWordsOf(parsed);
      if (words !== null) record.panic_words = words;
      if (memo.pre) record.pre_consent = true;
      // A case recorded before the journal knew reports by what identifies them is found
      // by the key of its panic text.
      const former = formerCaseKey(textOf(parsed.dorer_string));
      const reply = objectOf(await deps.syncAction('journal_put', { case_id: memo.id, data: record, former_dorer_key: former }));
      if (typeof reply.existing_case_id === 'string' && reply.existing_case_id !== '') {
        memo.id = reply.existing_case_id;
        memo.pre = memo.pre || reply.pre_consent === true;
        memo.sent = memo.sent || reply.case_queued === true;
        if (this.shown?.memo === memo) this.show(memo);
      }
      if (memo.pre) return;
      if (memo.sent) {
        const model = built.payload.model;
        if (model && model !== memo.model && hasSyncConsent(status, 'DIAG')) {
          memo.model = model;
          const payload = buildActionPayload(`MODEL_SELECTED ${model}`, 'MODEL', 'NOT_CHECKED');
          await deps.syncAction('enqueue', { events: [buildSyncEvent('ACTION', memo.id, payload, knowledgeVersion)] });
        }
        return;
      }
      if (!hasSyncConsent(status, 'DIAG')) return;
      const policy = built.dorerText !== null ? chooseTextPolicy(built.textReasons, reply.seen_before === true, Math.random()) : { policy: 'NONE', reason: null };
      let digest: string | null = null;
      if (built.dorerText !== null) {
        const redacted = redactIdentifiers(built.dorerText);
        if (!redacted.residual) digest = await deps.digest(redacted.text);
      }
      const payload: Record<string, unknown> = { ...built.payload, text_policy: policy.policy };
      if (policy.reason) payload.text_reason = policy.reason;
      if (digest) payload.dorer_sha256 = digest;
      const queued = objectOf(await deps.syncAction('enqueue', { events: [buildSyncEvent('CASE', memo.id, payload, knowledgeVersion)] }));
      if (count(queued.queued) + count(queued.duplicate) > 0) {
        memo.sent = true;
        memo.model = built.payload.model;
        await deps.syncAction('journal_put', { case_id: memo.id, data: { case_queued: true } });
      }
      void deps.refreshSyncStatus();
    } catch (failure) {
      deps.warn('online sync: case not recorded', failure);
    }
  }
}

function dropWaitingRun(shown: ShownCase): void {
  if (shown.timer === null) return;
  clearTimeout(shown.timer);
  shown.timer = null;
}

const count = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

// ---- the outcome form's save ----------------------------------------------------------------

export interface OutcomeMessage {
  ok: boolean;
  // In both languages: the form says it in the page's language at each drawing, so a
  // message still standing when the language changes follows the change.
  text: Bilingual;
}

export interface SaveResult {
  message: OutcomeMessage;
  saved: Record<string, unknown> | null;
}

const followedBy = (words: Bilingual, tail: string): Bilingual => inBoth(words.en + tail, words.vi + tail);

export function validationMessage(code: string): Bilingual {
  if (code === 'STATUS_REQUIRED') return inBoth('Choose a result first.', 'Chọn kết quả trước.');
  if (code.startsWith('IDENTIFIER')) {
    return inBoth('Remove customer identifiers (IMEI, serial, phone, e-mail) from the text.', 'Xóa thông tin định danh (IMEI, Serial, SĐT, email) khỏi phần ghi chú.');
  }
  return inBoth(code, code);
}

const errorText = (failure: unknown): string => (typeof failure === 'string' ? failure : failure instanceof Error ? failure.message : String(failure));

export interface SaveContext {
  caseId: string;
  preConsent: boolean;
  status: SyncStatus | null;
  // The case card's case as recorded in the journal: an outcome saved before the card's
  // first run would find no journal row, so the save waits for that run.
  recorded?: () => Promise<{ caseId: string; preConsent: boolean } | null>;
}

// Records the outcome in the journal, then, with consent, queues it. The journal keeps the
// outcome whatever the queue answers, and the message says so.
export async function saveOutcome(values: Record<string, unknown>, given: SaveContext, deps: SyncDeps = clientDeps): Promise<SaveResult> {
  const first = validateOutcome(values, 1);
  if (!first.ok) return { message: { ok: false, text: validationMessage(first.error) }, saved: null };
  const recorded = given.recorded ? await given.recorded() : null;
  const context = recorded ? { ...given, ...recorded } : given;
  const { revision: _revision, ...outcome } = first.payload;
  let revision = 1;
  try {
    const reply = objectOf(await deps.syncAction('journal_outcome', { case_id: context.caseId, outcome }));
    if (Number.isSafeInteger(reply.revision)) revision = reply.revision as number;
  } catch (failure) {
    return { message: { ok: false, text: followedBy(inBoth('Could not save: ', 'Không lưu được: '), errorText(failure)) }, saved: null };
  }
  const second = validateOutcome(values, revision);
  let queued = false;
  if (second.ok && !context.preConsent && hasSyncConsent(context.status, 'OUTCOME')) {
    try {
      const reply = objectOf(await deps.syncAction('enqueue', { events: [buildSyncEvent('OUTCOME', context.caseId, second.payload, knowledgeVersion)] }));
      queued = count(reply.queued) + count(reply.duplicate) > 0;
      const refused = Array.isArray(reply.refused) ? objectOf(reply.refused[0]) : {};
      if (!queued && refused.reason === 'QUEUE_FULL') {
        return {
          message: { ok: false, text: inBoth('Saved on this PC. The send queue is full — open Settings → Data & sync.', 'Đã lưu trên máy. Hàng chờ gửi đã đầy — mở Cài đặt → Dữ liệu & đồng bộ.') },
          saved: values,
        };
      }
    } catch (failure) {
      // The journal already holds the outcome: saying "could not save" would be untrue.
      return {
        message: {
          ok: false,
          text: followedBy(inBoth('Saved on this PC; sending failed: ', 'Đã lưu trên máy này; gửi đi không thành công: '), errorText(failure)),
        },
        saved: values,
      };
    }
  }
  const text = queued
    ? inBoth('Saved. It will be sent in the background when online. Thank you!', 'Đã lưu. Sẽ tự gửi khi có mạng. Cảm ơn anh/chị!')
    : context.preConsent
      ? inBoth(
          'Saved on this PC only (this case was diagnosed before sharing was turned on, so it is never sent).',
          'Đã lưu trên máy này (ca này chẩn đoán trước khi bật chia sẻ nên không gửi).',
        )
      : inBoth('Saved on this PC only (repair-result sharing is off).', 'Đã lưu trên máy này (chưa bật chia sẻ kết quả sửa chữa).');
  return { message: { ok: true, text }, saved: values };
}
