import { render } from 'preact';
// The shell's stylesheet first: each view family's own stylesheet builds on it and comes
// after it in the bundle.
import './styles.css';
import { AppShell, applyThemeAttribute } from './app';
import { readStoredTheme } from './storage';

// The bundle's exports let a page that imports it again (browser tests) reach the same
// bridge instance the page uses.
export { callCommand, isDesktopShell } from './bridge';

// Before anything renders, so that the first paint already has the stored palette.
applyThemeAttribute(readStoredTheme());

const root = document.getElementById('root');
if (root) {
  render(<AppShell />, root);
  // Rendering is synchronous, so this marks when the shell first stood on the page.
  performance.mark('vkr-shell-rendered');
}
