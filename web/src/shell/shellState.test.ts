import { describe, expect, it } from 'vitest';
import { initialShellState, knowledgeViewName, shellReducer, type ShellAction, type ShellState } from './shellState';

const ownerTexts = { reference: '', details: '', outcome: 'pending', signal: '', bridgeNote: '' };
const technician = initialShellState({ lang: 'vi', theme: 'dark', ownerMode: false, ownerTexts });
const owner = initialShellState({ lang: 'vi', theme: 'dark', ownerMode: true, ownerTexts });

function run(state: ShellState, ...actions: ShellAction[]): ShellState {
  return actions.reduce(shellReducer, state);
}

describe('the shell state', () => {
  it('starts on the analyse page with the repair group open and nothing shown over it', () => {
    expect(technician).toMatchObject({ view: 'analyze', repairGroupOpen: true, navCollapsed: false, notice: null, dialog: null });
  });

  it.each([
    ['technician', technician, 'settings', 'settings'],
    ['technician', technician, 'fix', 'fix'],
    ['technician', technician, 'guided', 'analyze'],
    ['technician', technician, 'atlas', 'analyze'],
    ['owner', owner, 'guided', 'guided'],
    ['owner', owner, 'research', 'research'],
  ] as const)('in %s mode, a move to %s ends on %s', (_, start, target, expected) => {
    const noticed = run(start, { type: 'notice', notice: 'storageError' });
    const moved = run(noticed, { type: 'navigate', view: target });
    expect(moved.view).toBe(expected);
    // An allowed move clears the notice; a refused one leaves the state as it was.
    if (expected === target) expect(moved.notice).toBeNull();
    else expect(moved).toBe(noticed);
  });

  it.each([
    [{ type: 'toggleTheme' }, 'theme', 'light'],
    [{ type: 'toggleRepairGroup' }, 'repairGroupOpen', false],
    [{ type: 'toggleNavigation' }, 'navCollapsed', true],
    [{ type: 'showPreviousWorkflow', open: true }, 'previousWorkflowOpen', true],
    [{ type: 'workflowDirty', dirty: true }, 'workflowDirty', true],
    [{ type: 'chooseLanguage', lang: 'en' }, 'lang', 'en'],
    [{ type: 'openDialog', dialog: 'clear' }, 'dialog', 'clear'],
  ] as const)('%j sets %s to %j; a toggle sent twice is back where it was', (action, field, value) => {
    const once = run(technician, action);
    expect(once[field]).toBe(value);
    if (action.type.startsWith('toggle')) expect(run(once, action)[field]).toBe(technician[field]);
  });

  it('edits the owner pages\' texts, and a saved note empties the form but keeps the outcome', () => {
    const edited = run(owner, { type: 'ownerText', field: 'reference', value: 'case 7' }, { type: 'ownerText', field: 'outcome', value: 'improved' });
    expect(edited.ownerTexts).toMatchObject({ reference: 'case 7', outcome: 'improved' });
    const note = { id: 'u', reference: 'case 7', details: 'd', outcome: 'improved', recordedAt: 't', verification: 'UNVERIFIED' as const };
    const saved = run(edited, { type: 'repairNoteSaved', notes: [note] });
    expect(saved.repairNotes).toEqual([note]);
    expect(saved.ownerTexts).toMatchObject({ reference: '', details: '', outcome: 'improved' });
  });

  it('opens a case only in owner mode and sets the theme from the settings page', () => {
    const record = { case_id: 'c', sha256: 's', source_class: 'PUBLIC_LOG' };
    expect(run(technician, { type: 'openCase', record }).dialog).toBeNull();
    expect(run(owner, { type: 'openCase', record }).dialog).toEqual({ case: record });
    expect(run(technician, { type: 'setTheme', theme: 'light' }).theme).toBe('light');
  });

  it('offers the owner two atlas workspaces and hands the knowledge view "atlas" only for the reference pane', () => {
    expect(owner.atlasWorkspace).toBe('manual');
    const chosen = run(owner, { type: 'chooseAtlasWorkspace', workspace: 'reference' });
    expect(chosen.atlasWorkspace).toBe('reference');
    expect(run(technician, { type: 'chooseAtlasWorkspace', workspace: 'reference' })).toBe(technician);
    // Leaving the atlas page and coming back keeps the owner's choice.
    expect(run(chosen, { type: 'navigate', view: 'research' }, { type: 'navigate', view: 'atlas' }).atlasWorkspace).toBe('reference');
    expect(knowledgeViewName('atlas', 'manual')).toBe('legacy-atlas');
    expect(knowledgeViewName('atlas', 'reference')).toBe('atlas');
    expect(knowledgeViewName('research', 'reference')).toBe('research');
  });

  it('closes a dialog without touching the rest', () => {
    const opened = run(technician, { type: 'toggleTheme' }, { type: 'openDialog', dialog: 'about' });
    expect(run(opened, { type: 'closeDialog' })).toEqual({ ...opened, dialog: null });
  });
});
