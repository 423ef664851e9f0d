// Rules of the earlier step-by-step workflow page: the result draft and how a resume keeps
// it, when a session is active, the unsaved-work announcement, the reading of a log file
// and the page's texts with its error line.
import { programAbsenceLine } from '../../bridge';
import { dictionaryText } from '../../i18n/localization';
import { listOf, objectOf, textOf, type Fields } from '../../reading/replyFields';
import { decodeStrictUtf8, MAX_INPUT_BYTES } from '../knowledge/knowledgeLogic';

export const WORKFLOW_SESSION_KEY = 'vkr.dorer.workflow.session';
export const WORKFLOW_RESULTS = ['PRESENT', 'ABSENT', 'UNKNOWN', 'CONFLICT'] as const;
const INACTIVE_STATES = new Set(['SESSION_SUSPENDED', 'MANUAL_REVIEW_REQUIRED', 'CAUSE_NOT_IDENTIFIED', 'MAX_RETRY_REACHED']);

export interface ResultDraft {
  session_id: unknown;
  expected_revision: unknown;
  envelope: {
    session_id: unknown;
    test_execution_id: unknown;
    test_definition_id: unknown;
    test_definition_version: unknown;
    permitted_hypothesis_ids: unknown[];
    reported_hypothesis_ids: unknown[];
  };
  observation: string;
  result: string;
  conditions_confirmed: boolean;
}

export function draftFrom(session: Fields | null): ResultDraft | null {
  const pending = objectOf(session?.pending);
  if (!session || !pending) return null;
  return {
    session_id: session.session_id,
    expected_revision: session.revision,
    envelope: {
      session_id: session.session_id,
      test_execution_id: pending.id,
      test_definition_id: pending.definition_id,
      test_definition_version: pending.definition_version,
      permitted_hypothesis_ids: [...listOf(pending.permitted_hypothesis_ids)],
      reported_hypothesis_ids: [...listOf(pending.permitted_hypothesis_ids)],
    },
    observation: '',
    result: 'UNKNOWN',
    conditions_confirmed: false,
  };
}

// After a resume: a draft for the same pending test follows the new revision; a draft for
// another test is left exactly as it was, for the technician to reset.
export function draftAfterResume(draft: ResultDraft | null, reply: Fields): ResultDraft | null {
  if (!draft) return draftFrom(reply);
  const pending = objectOf(reply.pending);
  const same =
    pending !== null &&
    draft.session_id === reply.session_id &&
    pending.id === draft.envelope.test_execution_id &&
    pending.definition_version === draft.envelope.test_definition_version;
  return same ? { ...draft, expected_revision: reply.revision } : draft;
}

export function isActive(session: Fields | null): boolean {
  return session !== null && !INACTIVE_STATES.has(textOf(session.state));
}

export function nextDisabled(session: Fields, busy: boolean): boolean {
  const missingModel = listOf(session.missing).includes('RAW_LOG_EXACT_MODEL_REQUIRED');
  return busy || !isActive(session) || (session.state === 'INSUFFICIENT_EVIDENCE' && missingModel);
}

export function workflowDirty(busy: boolean, session: Fields | null, log: string, draft: ResultDraft | null): boolean {
  if (busy || (session === null && log !== '')) return true;
  return draft !== null && (draft.observation !== '' || draft.conditions_confirmed || draft.result !== 'UNKNOWN');
}

export function evidenceLevelOf(session: Fields | null, facts: Fields | null, source: string): string {
  const level = textOf(session?.evidence_level);
  if (level !== '') return level;
  return source === 'RAW_DORER_LOG' && textOf(facts?.format) !== 'Unsupported' ? 'RAW_FACT' : 'SOURCE_CLAIM';
}

export async function readLogFile(file: { size: number; bytes: () => Promise<ArrayBuffer> }): Promise<string> {
  if (file.size > MAX_INPUT_BYTES) throw 'LARGE';
  const text = decodeStrictUtf8(await file.bytes());
  if (text === null) throw 'UTF8';
  return text;
}

// The page's text of a key; a key of no text, or of an empty one, reads "Unknown".
export function workflowText(lang: string, key: string): string {
  return dictionaryText(lang, `d.${key}`) || (dictionaryText(lang, 'd.unknown') ?? '');
}

// Whether a failure's code has a line of its own on this page.
export function hasWorkflowErrorText(lang: string, code: string): boolean {
  return dictionaryText(lang, `d.error.${code}`) !== undefined;
}

// The error line of a failure's code: a program that did not answer is said as such, every
// other code by the page's own text.
export function workflowErrorText(lang: string, code: string): string {
  return programAbsenceLine(lang, code) ?? workflowText(lang, `error.${code}`);
}
