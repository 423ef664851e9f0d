import { describe, expect, it } from 'vitest';
import { appTitle } from '../title';
import { isViewAllowed, navigationEntries, viewLabel, VIEW_TABLE, type NavEntry } from './views';

function shownViews(entries: NavEntry[]): string[] {
  return entries.flatMap((entry) => (entry.kind === 'item' ? [entry.view] : entry.kind === 'group' ? entry.items : []));
}

describe('the navigation guard', () => {
  it('lets technician mode reach exactly analyze, fix, lookup and settings', () => {
    expect(VIEW_TABLE.filter((row) => isViewAllowed(row.id, false)).map((row) => row.id)).toEqual(['analyze', 'fix', 'lookup', 'settings']);
  });

  it('lets owner mode reach all fifteen pages', () => {
    expect(VIEW_TABLE.filter((row) => isViewAllowed(row.id, true))).toHaveLength(15);
  });

  it.each(['guided', 'atlas', 'overview', 'legacy-atlas', '', 'constructor', '__proto__'])('refuses %j in technician mode', (view) => {
    expect(isViewAllowed(view, false)).toBe(false);
  });
});

describe('navigationEntries', () => {
  it('shows four tabs in technician mode', () => {
    expect(shownViews(navigationEntries(false, true))).toEqual(['analyze', 'fix', 'lookup', 'settings']);
  });

  it('shows every page in owner mode, in section order', () => {
    expect(shownViews(navigationEntries(true, true))).toEqual([
      'overview', 'analyze', 'fix', 'lookup', 'knowledge', 'guided', 'bridge', 'feedback', 'atlas',
      'corpus', 'research', 'mapping', 'measurements', 'reports', 'settings',
    ]);
  });

  it('hides the repair group while it is closed but keeps its button', () => {
    const entries = navigationEntries(true, false);
    expect(shownViews(entries)).not.toContain('guided');
    expect(entries).toContainEqual({ kind: 'group', open: false, items: [] });
  });
});

describe('labels and the document title', () => {
  it('names the analyse page from the dictionary and the tools by phrase', () => {
    expect(appTitle(viewLabel('analyze', 'vi'))).toBe('Velkora Tessaro · Đọc Dorer');
    expect(appTitle(viewLabel('analyze', 'en'))).toBe('Velkora Tessaro · Analyze Dorer');
    expect(viewLabel('settings', 'en')).toBe('Settings');
  });
});
