import { describe, expect, it } from 'vitest';
import { emptyDraft } from '../reading/analysis';
import { backupBlocked, backupDraft, blocksUpdate, hasUnsavedWork, updateBlockedFor, type WorkState } from './unsavedWork';

describe('unsaved work', () => {
  const idle: WorkState = { workflowDirty: false, analysing: false, inputBusy: false, draft: emptyDraft() };
  const noEdits = { raw: '', reference: '', details: '', bridge: { signal: 'I2C', note: 'n' } };
  const saved = { signal: 'I2C', note: 'n' };

  it.each([
    ['nothing', idle, false],
    ['a dirty workflow', { ...idle, workflowDirty: true }, true],
    ['a running analysis', { ...idle, analysing: true }, true],
    ['a busy input panel', { ...idle, inputBusy: true }, true],
    ['a loaded file', { ...idle, draft: { ...emptyDraft(), artifacts: [{ name: 'a.ips', mime: 'text/plain', base64: '', rotation: 0 }] } }, true],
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

describe('what the backup and update panels get from the page', () => {
  const shell = { workflowDirty: false, ownerTexts: { reference: 'R1', details: '', outcome: 'pending', signal: 'I2C', bridgeNote: 'n' } };
  const analysis = { raw: 'panic', sourceFileName: 'a.ips', analysing: false, inputBusy: false, draft: emptyDraft() };

  it('carries the analyse text and file name with the owner texts in a backup', () => {
    expect(backupDraft(shell, analysis)).toEqual({
      raw: 'panic', filename: 'a.ips', reference: 'R1', details: '', outcome: 'pending', signal: 'I2C', bridgeNote: 'n',
    });
    expect(backupBlocked(shell, analysis)).toBe(false);
    expect(backupBlocked({ ...shell, workflowDirty: true }, analysis)).toBe(true);
  });

  it('compares the bridge texts with the saved note for an update', () => {
    const nothingTyped = { ...shell, ownerTexts: { ...shell.ownerTexts, reference: '' } };
    const clean = { ...analysis, raw: '' };
    expect(updateBlockedFor(nothingTyped, clean, { signal: 'I2C', note: 'n' })).toBe(false);
    expect(updateBlockedFor(nothingTyped, clean, { signal: 'I2C', note: 'saved differently' })).toBe(true);
    expect(updateBlockedFor(shell, clean, { signal: 'I2C', note: 'n' })).toBe(true);
  });
});
