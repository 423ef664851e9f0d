import { describe, expect, it } from 'vitest';
import { readStoredJson, readStoredTheme, writeStoredJson, writeStoredText, type TextStorage } from './storage';

function memory(values: Record<string, string> = {}): TextStorage & { values: Record<string, string> } {
  return {
    values,
    getItem: (key) => (Object.hasOwn(values, key) ? values[key] : null),
    setItem: (key, value) => {
      values[key] = value;
    },
    removeItem: (key) => {
      delete values[key];
    },
  };
}

const refusing: TextStorage = {
  getItem: () => {
    throw new Error('SecurityError');
  },
  setItem: () => {
    throw new Error('QuotaExceededError');
  },
  removeItem: () => {},
};

describe('readStoredJson', () => {
  it.each([
    ['a missing key', memory(), 'fallback'],
    ['a stored null', memory({ k: 'null' }), 'fallback'],
    ['text that is not JSON', memory({ k: '{"signal":' }), 'fallback'],
    ['an unreadable storage', refusing, 'fallback'],
    ['no storage at all', null, 'fallback'],
    ['a stored value', memory({ k: '{"signal":"I2C"}' }), { signal: 'I2C' }],
    ['a stored false', memory({ k: 'false' }), false],
  ])('with %s', (_, storage, expected) => {
    expect(readStoredJson<unknown>('k', 'fallback', storage)).toEqual(expected);
  });
});

describe('writing', () => {
  it('reports whether the storage kept the value', () => {
    const storage = memory();
    expect(writeStoredJson('k', { note: 'x' }, storage)).toBe(true);
    expect(storage.values.k).toBe('{"note":"x"}');
    expect(writeStoredJson('k', { note: 'x' }, refusing)).toBe(false);
    expect(writeStoredText('k', 'x', null)).toBe(false);
  });

  it('refuses values without a JSON form instead of throwing', () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(writeStoredJson('k', cyclic, memory())).toBe(false);
    expect(writeStoredJson('k', undefined, memory())).toBe(false);
  });
});

describe('readStoredTheme', () => {
  it.each([
    ['light', 'light'],
    ['dark', 'dark'],
    ['LIGHT', 'dark'],
    ['Light', 'dark'],
    ['', 'dark'],
  ])('stored %j gives %s', (stored, expected) => {
    expect(readStoredTheme(memory({ 'vkr.dorer.theme': stored }))).toBe(expected);
  });

  it('is dark when nothing can be read', () => {
    expect(readStoredTheme(memory())).toBe('dark');
    expect(readStoredTheme(refusing)).toBe('dark');
  });
});
