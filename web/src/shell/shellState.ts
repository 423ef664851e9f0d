// The page shell's own state and every change it goes through. The frame's parts read it
// from the shell context and send actions; nothing else writes it.
import type { TextKey } from '../i18n/localization';
import type { Theme } from '../storage';
import type { CaseFilter, CaseLibraryRecord, LocalRepairNote } from './ownerRecords';
import type { OwnerTexts } from './unsavedWork';
import { isViewAllowed, type ViewId } from './views';

// The two workspaces of the owner's atlas page: the manual atlas (the default) and the
// reference-point pane, where sources, boards and measurement points are made and reviewed.
export type AtlasWorkspace = 'manual' | 'reference';

// The page name the shell hands the prototype knowledge view: on the atlas page it shows
// its reference-point pane only while the owner has chosen that workspace, and otherwise
// gets the legacy name so that the manual atlas stands alone.
export function knowledgeViewName(view: ViewId, workspace: AtlasWorkspace): string {
  if (view !== 'atlas') return view;
  return workspace === 'reference' ? 'atlas' : 'legacy-atlas';
}

// The shell's own dialogs, or the details of one case of the case library.
export type ShellDialog = 'about' | 'help' | 'clear' | { case: CaseLibraryRecord } | null;

export interface ShellState {
  readonly lang: string;
  readonly theme: Theme;
  // Set once when the shell is created; no control of the page changes it.
  readonly ownerMode: boolean;
  readonly view: ViewId;
  readonly repairGroupOpen: boolean;
  readonly navCollapsed: boolean;
  readonly previousWorkflowOpen: boolean;
  readonly atlasWorkspace: AtlasWorkspace;
  readonly workflowDirty: boolean;
  readonly notice: TextKey | null;
  readonly dialog: ShellDialog;
  // The owner pages' texts: from a restored draft and the saved bridge note at start.
  readonly ownerTexts: OwnerTexts;
  // The local repair notes, newest first, as stored.
  readonly repairNotes: readonly LocalRepairNote[];
  readonly caseFilter: CaseFilter;
}

export type ShellAction =
  | { type: 'chooseLanguage'; lang: string }
  | { type: 'toggleTheme' }
  | { type: 'setTheme'; theme: Theme }
  | { type: 'ownerText'; field: keyof OwnerTexts; value: string }
  | { type: 'repairNoteSaved'; notes: readonly LocalRepairNote[] }
  | { type: 'caseFilter'; filter: CaseFilter }
  | { type: 'openCase'; record: CaseLibraryRecord }
  | { type: 'navigate'; view: ViewId }
  | { type: 'toggleRepairGroup' }
  | { type: 'toggleNavigation' }
  | { type: 'showPreviousWorkflow'; open: boolean }
  | { type: 'chooseAtlasWorkspace'; workspace: AtlasWorkspace }
  | { type: 'workflowDirty'; dirty: boolean }
  | { type: 'notice'; notice: TextKey }
  | { type: 'openDialog'; dialog: 'about' | 'help' | 'clear' }
  | { type: 'closeDialog' };

export interface ShellStart {
  lang: string;
  theme: Theme;
  ownerMode: boolean;
  ownerTexts: OwnerTexts;
  repairNotes?: readonly LocalRepairNote[];
}

export function initialShellState({ lang, theme, ownerMode, ownerTexts, repairNotes = [] }: ShellStart): ShellState {
  return {
    lang,
    theme,
    ownerMode,
    ownerTexts,
    repairNotes,
    caseFilter: 'all',
    view: 'analyze',
    repairGroupOpen: true,
    navCollapsed: false,
    previousWorkflowOpen: false,
    atlasWorkspace: 'manual',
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
    case 'setTheme':
      return { ...state, theme: action.theme };
    case 'ownerText':
      return { ...state, ownerTexts: { ...state.ownerTexts, [action.field]: action.value } };
    case 'repairNoteSaved':
      // The form empties its texts; the outcome keeps its value for the next note.
      return { ...state, repairNotes: action.notes, ownerTexts: { ...state.ownerTexts, reference: '', details: '' } };
    case 'caseFilter':
      return { ...state, caseFilter: action.filter };
    case 'openCase':
      // Only the owner's pages show cases.
      return state.ownerMode ? { ...state, dialog: { case: action.record } } : state;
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
    case 'chooseAtlasWorkspace':
      // Only the owner's atlas page has two workspaces.
      return state.ownerMode ? { ...state, atlasWorkspace: action.workspace } : state;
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
