// The fifteen pages of the interface, which mode may show each, and how the navigation is
// laid out. Technician mode has four pages; owner mode adds the rest.
import { phrase, text, type TextKey } from '../i18n/localization';

export type ViewId =
  | 'overview'
  | 'analyze'
  | 'fix'
  | 'lookup'
  | 'knowledge'
  | 'guided'
  | 'bridge'
  | 'feedback'
  | 'atlas'
  | 'corpus'
  | 'research'
  | 'mapping'
  | 'measurements'
  | 'reports'
  | 'settings';

export type NavIconName = 'grid' | 'document' | 'wrench' | 'magnifier' | 'layers' | 'book' | 'gear';

interface ViewRow {
  id: ViewId;
  icon: NavIconName;
  technician: boolean;
}

export const VIEW_TABLE: readonly ViewRow[] = [
  { id: 'overview', icon: 'grid', technician: false },
  { id: 'analyze', icon: 'document', technician: true },
  { id: 'fix', icon: 'wrench', technician: true },
  { id: 'lookup', icon: 'magnifier', technician: true },
  { id: 'knowledge', icon: 'layers', technician: false },
  { id: 'guided', icon: 'layers', technician: false },
  { id: 'bridge', icon: 'layers', technician: false },
  { id: 'feedback', icon: 'layers', technician: false },
  { id: 'atlas', icon: 'layers', technician: false },
  { id: 'corpus', icon: 'layers', technician: false },
  { id: 'research', icon: 'layers', technician: false },
  { id: 'mapping', icon: 'layers', technician: false },
  { id: 'measurements', icon: 'layers', technician: false },
  { id: 'reports', icon: 'book', technician: false },
  { id: 'settings', icon: 'gear', technician: true },
];

function rowOf(view: string): ViewRow | undefined {
  return VIEW_TABLE.find((row) => row.id === view);
}

export function isViewId(view: string): view is ViewId {
  return rowOf(view) !== undefined;
}

// The navigation guard: requests for a page the mode does not show are ignored silently,
// whoever makes them (tabs, window events, other views' buttons).
export function isViewAllowed(view: string, ownerMode: boolean): view is ViewId {
  const row = rowOf(view);
  return row !== undefined && (ownerMode || row.technician);
}

export function navIconName(view: ViewId): NavIconName {
  return rowOf(view)?.icon ?? 'layers';
}

// Labels come from the dictionary key named after the page, except the two technician
// tools, whose labels are phrases shared with the views that open them.
export function viewLabel(view: ViewId, lang: string): string {
  if (view === 'fix') return phrase(lang, 'Quick fix', 'Sửa nhanh');
  if (view === 'lookup') return phrase(lang, 'Dorer code lookup', 'Tra mã Dorer');
  return text(lang, view);
}

export type NavEntry =
  | { kind: 'caption'; key: TextKey }
  | { kind: 'item'; view: ViewId }
  | { kind: 'group'; open: boolean; items: ViewId[] };

// The tabs in order, leaving out every page the mode does not allow.
export function navigationEntries(ownerMode: boolean, repairGroupOpen: boolean): NavEntry[] {
  const items = (...views: ViewId[]): NavEntry[] =>
    views.filter((view) => isViewAllowed(view, ownerMode)).map((view) => ({ kind: 'item', view }));
  const entries: NavEntry[] = [{ kind: 'caption', key: 'workspace' }, ...items('overview', 'analyze', 'fix', 'lookup')];
  if (ownerMode) {
    const repairViews: ViewId[] = repairGroupOpen ? ['guided', 'bridge', 'feedback'] : [];
    entries.push(...items('knowledge'), { kind: 'group', open: repairGroupOpen, items: repairViews });
    entries.push(...items('atlas'), { kind: 'caption', key: 'adminWorkspace' }, ...items('corpus', 'research', 'mapping', 'measurements'));
  }
  entries.push({ kind: 'caption', key: 'tools' }, ...items('reports', 'settings'));
  return entries;
}
