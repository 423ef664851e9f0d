import { describe, expect, it } from 'vitest';
import { initialShellState, shellReducer, type ShellAction, type ShellState } from './shellState';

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

  it('closes a dialog without touching the rest', () => {
    const opened = run(technician, { type: 'toggleTheme' }, { type: 'openDialog', dialog: 'about' });
    expect(run(opened, { type: 'closeDialog' })).toEqual({ ...opened, dialog: null });
  });
});
