import { describe, expect, it } from 'vitest';
import { formerCaseKey } from './formerCaseKey';

describe('formerCaseKey', () => {
  it.each([
    ['abc', '1a47e90b:3'],
    ['', '811c9dc5:0'],
    [' \t\r\n a \u00a0\u2003\u3000\ufeff\u2028 b \n', formerCaseKey('a b')],
    ['a\u000bb\u000cc', formerCaseKey('a b c')],
    [null, '811c9dc5:0'],
  ])('%j -> %s', (text, key) => {
    expect(formerCaseKey(text)).toBe(key);
  });

  it('hashes whole UTF-16 code units, without leading zeros', () => {
    // FNV-1a written out over big integers, one step per UTF-16 code unit.
    const reference = (text: string) => {
      let h = 2166136261n;
      for (let i = 0; i < text.length; i += 1) h = ((h ^ BigInt(text.charCodeAt(i))) * 16777619n) % 2n ** 32n;
      return `${h.toString(16)}:${text.length}`;
    };
    const key = formerCaseKey('\u0103');
    expect(key).toMatch(/^[0-9a-f]{7}:1$/);
    for (const text of ['\u0103', 'a\u200bb', '😀 SMC PANIC', 'Lỗi Dorer'.repeat(50)]) expect(formerCaseKey(text)).toBe(reference(text));
  });

  it('keys each text by its own content when texts alternate', () => {
    const long = `panic(cpu 0 caller 0x1): ${'x'.repeat(4096)}`;
    const keys = [long, 'abc', long.slice(0, -1), long, 'abc', `${long.slice(0, -1)}y`].map((text) => formerCaseKey(text));
    expect(keys[1]).toBe('1a47e90b:3');
    expect(keys[4]).toBe('1a47e90b:3');
    expect(keys[3]).toBe(keys[0]);
    expect(new Set([keys[0], keys[2], keys[5]]).size).toBe(3);
    expect(formerCaseKey(null)).toBe('811c9dc5:0');
    expect(formerCaseKey(long)).toBe(keys[0]);
  });

  it('keys a 2 MiB text', () => {
    expect(formerCaseKey(`${' '.repeat(1 << 20)}x${'\t'.repeat(1 << 20)}`)).toBe(formerCaseKey('x'));
  });
});
