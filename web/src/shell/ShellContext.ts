// How the shell reaches its views without handing each of them a row of properties:
// navigation (the current page, the mode and the one way to move) for every view, and the
// shell's own state with its dispatch for the parts of the frame.
import { createContext } from 'preact';
import { useContext } from 'preact/hooks';
import type { ShellAction, ShellState } from './shellState';
import type { ViewId } from './views';

export interface Navigation {
  view: ViewId;
  ownerMode: boolean;
  // Follows the mode's guard; a page the mode does not show is ignored.
  navigateTo: (view: ViewId) => void;
}

export interface ShellControls {
  state: ShellState;
  dispatch: (action: ShellAction) => void;
}

export const NavigationContext = createContext<Navigation | null>(null);
export const ShellContext = createContext<ShellControls | null>(null);

function required<T>(value: T | null, what: string): T {
  if (value === null) throw new Error(`${what} is only available inside the page shell`);
  return value;
}

export function useNavigation(): Navigation {
  return required(useContext(NavigationContext), 'Navigation');
}

export function useShell(): ShellControls {
  return required(useContext(ShellContext), 'The shell state');
}
