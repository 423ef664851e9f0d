import { describe, expect, it } from 'vitest';
import type { TextStorage } from '../storage';
import { applyRestoredPageState, RESTORE_APPLIED_KEY } from './pageStateRestore';

function memoryStorage(entries: Record<string, string> = {}, refuse?: string): TextStorage & { map: Map<string, string> } {
  const map = new Map(Object.entries(entries));
  return {
    map,
    getItem: (key) => map.get(key) ?? null,
    setItem: (key, value) => {
      if (key === refuse) throw new Error('quota exceeded');
      map.set(key, value);
    },
    removeItem: (key) => void map.delete(key),
  };
}

const answer = (generation: string, localStorage: Record<string, unknown>, draft: Record<string, unknown> = {}) => ({
  generation,
  state: { schema: 1, localStorage, draft },
});

describe('applyRestoredPageState', () => {
  it('leaves storage alone when the data never came from a restore', () => {
    const storage = memoryStorage({ 'vkr.dorer.theme': 'light' });
    expect(applyRestoredPageState(null, storage)).toBeNull();
    expect([...storage.map]).toEqual([['vkr.dorer.theme', 'light']]);
  });

  it('writes every backed-up key once per generation, removing the ones the snapshot lacks', () => {
    const storage = memoryStorage({ 'vkr14.session': 's-before', 'vkr.other': 'kept' });
    const draft = applyRestoredPageState(answer('7-1', { 'vkr.dorer.theme': 'light', 'vkr.dorer.language': 'en' }, { raw: 'panic' }), storage);
    expect(draft).toEqual({ raw: 'panic', filename: null, reference: '', details: '', outcome: 'pending', signal: '', bridgeNote: '' });
    expect(storage.map.get('vkr.dorer.theme')).toBe('light');
    expect(storage.map.has('vkr14.session')).toBe(false);
    expect(storage.map.get('vkr.other')).toBe('kept');
    expect(storage.map.get(RESTORE_APPLIED_KEY)).toBe('7-1');

    // The next start with the same generation changes nothing, whatever changed since.
    storage.map.set('vkr.dorer.theme', 'dark');
    expect(applyRestoredPageState(answer('7-1', { 'vkr.dorer.theme': 'light' }), storage)).toBeNull();
    expect(storage.map.get('vkr.dorer.theme')).toBe('dark');
    // A new restore is applied again.
    expect(applyRestoredPageState(answer('7-2', { 'vkr.dorer.theme': 'light' }), storage)).not.toBeNull();
    expect(storage.map.get('vkr.dorer.theme')).toBe('light');
  });

  it('lets the bridge texts being edited win over the saved bridge note', () => {
    const storage = memoryStorage();
    applyRestoredPageState(answer('1-1', { 'vkr.dorer.bridge': '{"signal":"old","note":"old note"}' }, { signal: 'I2C' }), storage);
    expect(JSON.parse(storage.map.get('vkr.dorer.bridge') ?? '')).toEqual({ signal: 'I2C', note: '' });
    const noSignal = memoryStorage();
    applyRestoredPageState(answer('1-2', { 'vkr.dorer.bridge': '{"signal":"old"}' }, { bridgeNote: 'x' }), noSignal);
    expect(noSignal.map.get('vkr.dorer.bridge')).toBe('{"signal":"old"}');
  });

  it('stores the generation only after every key, so a failed start applies it all again', () => {
    const storage = memoryStorage({}, 'vkr.dorer.theme');
    expect(() => applyRestoredPageState(answer('3-3', { 'vkr.dorer.language': 'en', 'vkr.dorer.theme': 'light' }), storage)).toThrow();
    expect(storage.map.get('vkr.dorer.language')).toBe('en');
    expect(storage.map.has(RESTORE_APPLIED_KEY)).toBe(false);
  });

  it.each([[{}], [{ generation: 5, state: {} }], [{ generation: '1-1', state: 'x' }], ['text']])('refuses the answer %j', (bad) => {
    expect(() => applyRestoredPageState(bad, memoryStorage())).toThrow();
  });
});
