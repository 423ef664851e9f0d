import { describe, expect, it } from 'vitest';
import { emptyDraft, type DorerInputDraft } from './analysis';
import { analysisReducer, initialAnalysisState, type AnalysisAction, type AnalysisState } from './analysisState';

function run(state: AnalysisState, ...actions: AnalysisAction[]): AnalysisState {
  return actions.reduce(analysisReducer, state);
}

const artifact = (name: string) => ({ name, mime: 'text/plain', base64: '', rotation: 0 });
const fileDraft: DorerInputDraft = { ...emptyDraft(), method: 'FILE', artifacts: [artifact('panic-full.ips'), artifact('second.ips')] };
const reply = { dorer_string: 'panic(cpu 0 caller 0x1)' };
const held = { files: [new File(['panic'], 'later.ips')], why: 'PROGRAM_STOPPED' as const };

// A page with text, a file, an answered analysis and an error, collapsed and busy.
const worked: AnalysisState = {
  ...initialAnalysisState({ raw: 'panic', filename: 'old.ips' }),
  draft: fileDraft,
  held,
  inputBusy: true,
  inputCollapsed: true,
  result: reply,
  analysisError: 'error.parse',
  readerStage: 'DONE',
  generation: 4,
};

describe('the analyse page state', () => {
  it('starts from a restored text and file name, or empty', () => {
    expect(initialAnalysisState({ raw: 'panic', filename: 'a.ips' })).toMatchObject({ raw: 'panic', sourceFileName: 'a.ips', result: null });
    expect(initialAnalysisState(null)).toMatchObject({ raw: '', sourceFileName: null, draft: emptyDraft(), generation: 0 });
  });

  it.each([
    ['new text', { type: 'raw', raw: 'panic 2' }, { raw: 'panic 2', result: null, analysisError: null, sourceFileName: 'old.ips', readerStage: 'DONE' }],
    // Pasting the text already there is no new text: its result stays, since nothing would analyse it again.
    ['the same text again', { type: 'raw', raw: 'panic' }, { raw: 'panic', result: reply, analysisError: 'error.parse', readerStage: 'DONE' }],
    ['a new draft', { type: 'draft', draft: fileDraft }, { sourceFileName: 'panic-full.ips', result: null, analysisError: 'error.parse' }],
    ['a draft without files', { type: 'draft', draft: emptyDraft() }, { sourceFileName: null, result: null }],
    ['a new device or log', { type: 'newInput' }, { inputCollapsed: false, raw: '', draft: emptyDraft(), held: null, result: null, sourceFileName: null, analysisError: 'error.parse', readerStage: '' }],
    ['the clear dialog', { type: 'clear' }, { inputCollapsed: true, raw: '', draft: emptyDraft(), held: null, result: null, sourceFileName: null, analysisError: null, readerStage: '' }],
    // A change of page or of the panel's work reads the same input again: what was read of it stands until then.
    ['a watched value changed', { type: 'scheduled', generation: 5 }, { generation: 5, result: reply, analysing: false, readerStage: 'DONE' }],
    ['the panel going idle', { type: 'busy', busy: false }, { inputBusy: false, result: reply }],
    ['files read at last', { type: 'held', held: null }, { held: null, result: reply, raw: 'panic' }],
  ] as const)('%s', (_, action, expected) => {
    expect(run(worked, action)).toMatchObject(expected);
  });

  it('keeps the answer of the current analysis only', () => {
    const started = run(worked, { type: 'analysisStarted', generation: 5 });
    expect(started).toMatchObject({ analysing: true, readerStage: 'PARSING', result: reply, analysisError: null });
    // A run made silent takes its stage line with it.
    expect(run(started, { type: 'scheduled', generation: 6 })).toMatchObject({ analysing: false, readerStage: '', result: reply });
    const answered = run(started, { type: 'analysisAnswered', generation: 5, result: reply, stage: 'REVIEW' });
    expect(answered).toMatchObject({ analysing: false, readerStage: 'REVIEW', result: reply });
    // A newer run, or an invalidation, makes the older answer silent.
    const overtaken = run(started, { type: 'analysisStarted', generation: 6 });
    expect(run(overtaken, { type: 'analysisAnswered', generation: 5, result: reply, stage: 'DONE' })).toBe(overtaken);
    const invalidated = run(started, { type: 'invalidate', generation: 6 });
    expect(invalidated).toMatchObject({ analysing: false, readerStage: '', result: null, analysisError: null });
    expect(run(invalidated, { type: 'analysisFailed', generation: 5, error: 'error.parse', stage: 'ERROR' })).toBe(invalidated);
  });

  it('reports a failed analysis with its key and the error stage', () => {
    const failed = run(worked, { type: 'analysisStarted', generation: 5 }, { type: 'analysisFailed', generation: 5, error: 'error.backend', stage: 'ERROR' });
    expect(failed).toMatchObject({ analysing: false, analysisError: 'error.backend', readerStage: 'ERROR', result: null });
  });

  // Nothing was read when no program answered: the result read before stands beside the line.
  it('keeps the result read before when the reading found no program', () => {
    const unanswered = run(worked, { type: 'analysisStarted', generation: 5 }, { type: 'analysisUnanswered', generation: 5, error: 'error.stopped' });
    expect(unanswered).toMatchObject({ analysing: false, analysisError: 'error.stopped', readerStage: '', result: reply, held });
    expect(run(unanswered, { type: 'analysisUnanswered', generation: 4, error: 'error.restarted' })).toBe(unanswered);
  });
});
