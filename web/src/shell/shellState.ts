// The page shell's own state and every change it goes through. The frame's parts read it
// from the shell context and send actions; nothing else writes it.
import type { TextKey } from '../i18n/localization';
import type { Theme } from '../storage';
import type { OwnerTexts } from './unsavedWork';
import { isViewAllowed, type ViewId } from './views';

export type ShellDialog = 'about' | 'help' | 'clear' | null;

export interface ShellState {
  readonly lang: string;
  readonly theme: Theme;
  // Set once when the shell is created; no control of the page changes it.
  readonly ownerMode: boolean;
  readonly view: ViewId;
  readonly repairGroupOpen: boolean;
  readonly navCollapsed: boolean;
  readonly previousWorkflowOpen: boolean;
  readonly workflowDirty: boolean;
  readonly notice: TextKey | null;
  readonly dialog: ShellDialog;
  // The owner pages' texts: from a restored draft and the saved bridge note at start.
  readonly ownerTexts: OwnerTexts;
}

export type ShellAction =
  | { type: 'chooseLanguage'; lang: string }
  | { type: 'toggleTheme' }
  | { type: 'navigate'; view: ViewId }
  | { type: 'toggleRepairGroup' }
  | { type: 'toggleNavigation' }
  | { type: 'showPreviousWorkflow'; open: boolean }
  | { type: 'workflowDirty'; dirty: boolean }
  | { type: 'notice'; notice: TextKey }
  | { type: 'openDialog'; dialog: Exclude<ShellDialog, null> }
  | { type: 'closeDialog' };

export interface ShellStart {
  lang: string;
  theme: Theme;
  ownerMode: boolean;
  ownerTexts: OwnerTexts;
}

export function initialShellState({ lang, theme, ownerMode, ownerTexts }: ShellStart): ShellState {
  return {
    lang,
    theme,
    ownerMode,
    ownerTexts,
    view: 'analyze',
    repairGroupOpen: true,
    navCollapsed: false,
    previousWorkflowOpen: false,
    workflowDirty: false,
    notice: null,
    dialog: null,
  };
}

export function shellReducer(state: ShellState, action: ShellAction): ShellState {
  switch (action.type) {
    case 'chooseLanguage':
      return { ...state, lang: action.lang };
    case 'toggleTheme':
      return { ...state, theme: state.theme === 'dark' ? 'light' : 'dark' };
    case 'navigate':
      // Whoever asks (a tab, a window event, another view's button), a page the mode does
      // not show is refused without a word, and the notice stays.
      return isViewAllowed(action.view, state.ownerMode) ? { ...state, view: action.view, notice: null } : state;
    case 'toggleRepairGroup':
      return { ...state, repairGroupOpen: !state.repairGroupOpen };
    case 'toggleNavigation':
      return { ...state, navCollapsed: !state.navCollapsed };
    case 'showPreviousWorkflow':
      return { ...state, previousWorkflowOpen: action.open };
    case 'workflowDirty':
      return { ...state, workflowDirty: action.dirty };
    case 'notice':
      return { ...state, notice: action.notice };
    case 'openDialog':
      return { ...state, dialog: action.dialog };
    case 'closeDialog':
      return { ...state, dialog: null };
  }
}
