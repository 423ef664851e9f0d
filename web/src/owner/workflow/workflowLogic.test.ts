import { describe, expect, it } from 'vitest';
import { programAbsenceLine, ProgramAway } from '../../bridge';
import { errorCodeOf } from '../fast/fastLogic';
import { draftAfterResume, draftFrom, evidenceLevelOf, hasWorkflowErrorText, nextDisabled, readLogFile, workflowDirty, workflowErrorText } from './workflowLogic';

const pending = { id: 'e1', definition_id: 'RECORD_SYMPTOMS', definition_version: 1, permitted_hypothesis_ids: ['H1'] };
const session = { session_id: 's1', revision: 3, state: 'AWAITING_USER_RESULT', pending };

describe('result draft', () => {
  it('is built from the pending test with separate copies of the hypothesis list', () => {
    const draft = draftFrom(session)!;
    expect(draft).toMatchObject({ session_id: 's1', expected_revision: 3, observation: '', result: 'UNKNOWN', conditions_confirmed: false });
    expect(draft.envelope.permitted_hypothesis_ids).not.toBe(draft.envelope.reported_hypothesis_ids);
    expect(draftFrom({ session_id: 's1' })).toBeNull();
  });

  it.each([
    ['same test follows the new revision', pending, 9],
    ['another test keeps its old revision', { ...pending, id: 'e2' }, 3],
    ['another version keeps its old revision', { ...pending, definition_version: 2 }, 3],
  ])('resume: %s', (_name, replyPending, revision) => {
    const draft = { ...draftFrom(session)!, observation: 'kept' };
    const after = draftAfterResume(draft, { session_id: 's1', revision: 9, pending: replyPending })!;
    expect(after.observation).toBe('kept');
    expect(after.expected_revision).toBe(revision);
  });
});

describe('workflow rules', () => {
  it.each([
    ['active, nothing missing', { state: 'HYPOTHESIS_SET_ACTIVE' }, false],
    ['insufficient evidence without the model', { state: 'INSUFFICIENT_EVIDENCE', missing: ['RAW_LOG_EXACT_MODEL_REQUIRED'] }, true],
    ['insufficient evidence otherwise', { state: 'INSUFFICIENT_EVIDENCE', missing: ['NO_APPROVED_HARDWARE_HYPOTHESES'] }, false],
    ['suspended', { state: 'SESSION_SUSPENDED' }, true],
  ])('next check for %s disabled: %s', (_name, s, expected) => {
    expect(nextDisabled(s, false)).toBe(expected);
  });

  it.each([
    ['a typed log without a session', false, null, 'log', null, true],
    ['a session and an untouched draft', false, session, 'log', draftFrom(session), false],
    ['a draft with a changed result', false, session, '', { ...draftFrom(session)!, result: 'PRESENT' }, true],
    ['busy', true, session, '', null, true],
  ])('%s', (_name, busy, s, log, draft, expected) => {
    expect(workflowDirty(busy, s, log, draft)).toBe(expected);
  });

  it('chooses the evidence level', () => {
    expect(evidenceLevelOf({ evidence_level: 'AI_INFERENCE' }, null, 'RAW_DORER_LOG')).toBe('AI_INFERENCE');
    expect(evidenceLevelOf(null, { format: 'Legacy text' }, 'RAW_DORER_LOG')).toBe('RAW_FACT');
    expect(evidenceLevelOf(null, { format: 'Unsupported' }, 'RAW_DORER_LOG')).toBe('SOURCE_CLAIM');
    expect(evidenceLevelOf(null, null, 'THIRD_PARTY_ANALYZER_OUTPUT')).toBe('SOURCE_CLAIM');
  });

  it.each([
    ['exactly 2 MiB', new Uint8Array(2 * 1024 * 1024).fill(0x61), null],
    ['one byte more', new Uint8Array(2 * 1024 * 1024 + 1).fill(0x61), 'LARGE'],
    ['invalid UTF-8', new Uint8Array([0xff]), 'UTF8'],
  ])('reads a file of %s', async (_name, bytes, code) => {
    const reading = readLogFile({ size: bytes.length, bytes: async () => bytes.buffer });
    if (code) await expect(reading).rejects.toBe(code);
    else expect((await reading).length).toBe(bytes.length);
  });

  it('drops a byte-order mark', async () => {
    const bytes = new Uint8Array([0xef, 0xbb, 0xbf, 0x41]);
    expect(await readLogFile({ size: 4, bytes: async () => bytes.buffer })).toBe('A');
  });
});

// A failure as the page's guard keeps it, then its line: a program that did not answer for the
// page is said by the bridge's line in the page's language, never as an unknown failure; a
// code of no text of its own reads the page's generic line.
describe('the error line', () => {
  const lineOf = (lang: string, failure: unknown) => workflowErrorText(lang, errorCodeOf(failure, (code) => hasWorkflowErrorText(lang, code)));
  const absences = (['PROGRAM_STOPPED', 'PROGRAM_RESTARTED'] as const).flatMap((absence) => ['vi', 'en'].map((lang) => [absence, lang] as const));
  it.each(absences)('%s, %s', (absence, lang) => {
    expect(lineOf(lang, new ProgramAway(absence, 'prototype_dispatch'))).toBe(programAbsenceLine(lang, absence));
  });

  it('reads the generic line for a code of no text', () => {
    expect(lineOf('en', 'NO_SUCH_CODE')).toBe('Unable to complete this action. Saved data is retained; reload the session.');
  });
});
