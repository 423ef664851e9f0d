import { describe, expect, it } from 'vitest';
import { emptyDraft } from '../reading/analysis';
import { blocksUpdate, hasUnsavedWork, type WorkState } from './unsavedWork';

describe('unsaved work', () => {
  const idle: WorkState = { workflowDirty: false, analysing: false, inputBusy: false, draft: emptyDraft() };
  const noEdits = { raw: '', reference: '', details: '', bridge: { signal: 'I2C', note: 'n' } };
  const saved = { signal: 'I2C', note: 'n' };

  it.each([
    ['nothing', idle, false],
    ['a dirty workflow', { ...idle, workflowDirty: true }, true],
    ['a running analysis', { ...idle, analysing: true }, true],
    ['a busy input panel', { ...idle, inputBusy: true }, true],
    ['a loaded file', { ...idle, draft: { ...emptyDraft(), artifacts: [{ name: 'a.ips' }] } }, true],
  ])('blocks backups with %s', (_, state, expected) => {
    expect(hasUnsavedWork(state)).toBe(expected);
  });

  it.each([
    ['nothing unsaved', noEdits, false],
    ['typed log text', { ...noEdits, raw: 'panic' }, true],
    ['a case reference', { ...noEdits, reference: 'R1' }, true],
    ['repair details', { ...noEdits, details: 'd' }, true],
    ['an edited bridge signal', { ...noEdits, bridge: { signal: 'PP_VDD', note: 'n' } }, true],
    ['an edited bridge note', { ...noEdits, bridge: { signal: 'I2C', note: '' } }, true],
  ])('blocks updates with %s', (_, edited, expected) => {
    expect(blocksUpdate(idle, edited, saved)).toBe(expected);
  });

  it('blocks updates whenever backups are blocked', () => {
    expect(blocksUpdate({ ...idle, analysing: true }, noEdits, saved)).toBe(true);
  });
});
