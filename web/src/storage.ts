// The page keeps its preferences and small owner records in the web view's local storage.
// Storage can be missing, disabled or full; none of that may stop the page, so every
// access goes through these helpers: reads fall back, writes report whether they held.

export interface TextStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

// The page's own storage, or null where there is none (or merely touching it throws).
export function pageStorage(): TextStorage | null {
  try {
    return (globalThis as { localStorage?: TextStorage }).localStorage ?? null;
  } catch {
    return null;
  }
}

// The tab's own storage, or null: it outlives a reload and a new address opened in the same
// tab, and no other tab sees it.
export function tabStorage(): TextStorage | null {
  try {
    return (globalThis as { sessionStorage?: TextStorage }).sessionStorage ?? null;
  } catch {
    return null;
  }
}

export function readStoredText(key: string, storage: TextStorage | null = pageStorage()): string | null {
  if (!storage) return null;
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}

export function writeStoredText(key: string, value: string, storage: TextStorage | null = pageStorage()): boolean {
  if (!storage) return false;
  try {
    storage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

// The stored value parsed as JSON; a missing key, a stored null, text that is not JSON
// or an unreadable storage all give the fallback.
export function readStoredJson<T>(key: string, fallback: T, storage: TextStorage | null = pageStorage()): T {
  const text = readStoredText(key, storage);
  if (text === null) return fallback;
  try {
    const value: unknown = JSON.parse(text);
    return value === null ? fallback : (value as T);
  } catch {
    return fallback;
  }
}

// Stores the value as JSON text; false when the storage refused it (or the value has no
// JSON form), so the caller can tell the user their data was not kept.
export function writeStoredJson(key: string, value: unknown, storage: TextStorage | null = pageStorage()): boolean {
  let text: string | undefined;
  try {
    text = JSON.stringify(value);
  } catch {
    return false;
  }
  return text !== undefined && writeStoredText(key, text, storage);
}

export const THEME_KEY = 'vkr.dorer.theme';

export type Theme = 'dark' | 'light';

// Only the exact text "light" selects the light theme; anything else, including other
// spellings, a missing key or an unreadable storage, is dark.
export function readStoredTheme(storage: TextStorage | null = pageStorage()): Theme {
  return readStoredText(THEME_KEY, storage) === 'light' ? 'light' : 'dark';
}
