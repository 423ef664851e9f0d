import { describe, expect, it } from 'vitest';
import cases from '../../../app/src/online_sync/identifier_scan_cases.json';
import { findResidualIdentifier, luhnValid } from './residualIdentifier';

// The residual check with its patterns in their plain, unoptimised form: slow on
// long texts, right by definition on short ones.
function residualAsWritten(text: string): string | null {
  for (const match of text.matchAll(/(?<![0-9A-Za-z])(\d{15})(?![0-9A-Za-z])/g)) {
    if (luhnValid(match[1])) return 'IMEI';
  }
  if (/(?<![0-9a-fA-F])[0-9a-fA-F]{40}(?![0-9a-fA-F])/.test(text)) return 'UDID';
  if (/(?<![0-9A-Fa-f])[0-9A-Fa-f]{8}-[0-9A-Fa-f]{16}(?![0-9A-Fa-f])/.test(text)) return 'UDID';
  for (const match of text.matchAll(/[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,}/giu)) {
    if (!/^root@[A-Z0-9.-]+\.(?:apple|appie|app1e)\.com$/iu.test(match[0])) return 'EMAIL';
  }
  if (/(?<![0-9A-Za-z.])(?:\+84|0)(?:3|5|7|8|9)\d{8}(?![0-9A-Za-z])/.test(text)) return 'PHONE';
  if (/(?:serial(?:[ _-]?number)?|srlnum|srnm)["']?\s*(?:[:=]|is)?\s*["']?[A-Z0-9]{8,14}(?![A-Z0-9])/iu.test(text)) {
    return 'SERIAL';
  }
  return null;
}

interface ScanCase {
  text: string;
  category: string | null;
  why: string;
  // The page's own answer, where its engine's classes differ from the back end's.
  page_category?: string | null;
}

describe('findResidualIdentifier', () => {
  it('answers the case table the back end scan runs too', () => {
    for (const row of cases as ScanCase[]) {
      const expected = row.page_category !== undefined ? row.page_category : row.category;
      expect(findResidualIdentifier(row.text), `${row.why}: ${row.text}`).toBe(expected);
    }
  });

  it('finds what the patterns as written find, on random near-misses', () => {
    let seed = 20261201;
    const random = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    const pieces = ['a', 'Z', '0', '7', '.', '-', '_', '%', '@', ' ', '\t', 'co', 'm', '\u017f', '\u212a', 'root',
      'apple', 'app1e', 'serial', ' number', 'is', ':', '"', 'ABCDEFGH', '490154203237518', '09', '12345678', '+84',
      'deadbeef', '0123456789abcdef'];
    let found = 0;
    for (let round = 0; round < 20_000; round += 1) {
      let text = '';
      const length = random(12);
      for (let i = 0; i < length; i += 1) text += pieces[random(pieces.length)];
      const expected = residualAsWritten(text);
      expect(findResidualIdentifier(text), text).toBe(expected);
      if (expected !== null) found += 1;
    }
    expect(found).toBeGreaterThan(1_000);
  });

  it('stays linear on long runs', () => {
    const texts = [
      'a'.repeat(400_000) + '@x',
      'a@b.'.repeat(100_000),
      'serial' + ' '.repeat(200_000),
      ('serial: ' + '\t'.repeat(100)).repeat(2_000),
      '7'.repeat(400_000),
    ];
    for (const text of texts) expect(findResidualIdentifier(text)).toBe(null);
    expect(findResidualIdentifier('a'.repeat(400_000) + '@shop.vn')).toBe('EMAIL');
    expect(findResidualIdentifier('serial' + ' '.repeat(50_000) + 'ABCDEFGH')).toBe('SERIAL');
  });
});

describe('luhnValid', () => {
  it('doubles every second digit from the right', () => {
    expect(luhnValid('490154203237518')).toBe(true);
    expect(luhnValid('490154203237519')).toBe(false);
    expect(luhnValid('79927398713')).toBe(true);
    expect(luhnValid('0')).toBe(true);
  });
});
