import { describe, expect, it } from 'vitest';
import cases from '../../../app/src/online_sync/identifier_scan_cases.json';
import { redactIdentifiers } from './redaction';
import { luhnValid } from './residualIdentifier';

// The rows with their patterns in their plain, unoptimised form: slow on long
// texts, right by definition on short ones.
function labelledAsWritten(labels: string[], value: string): RegExp {
  return new RegExp(`((?:${labels.join('|')})["']?\\s*(?:[:=]|is)?\\s*["']?)(${value})`, 'giu');
}

function redactAsWritten(input: string): { text: string; redactions: Record<string, number> } {
  const redactions: Record<string, number> = {};
  const tag = (kind: string) => {
    redactions[kind] = (redactions[kind] ?? 0) + 1;
    return `[REDACTED:${kind}]`;
  };
  const rows: [string, RegExp, (m: string[]) => string | null][] = [
    ['IMEI', labelledAsWritten(['imei\\d?', 'meid', 'international mobile equipment identity'], '[0-9A-Fa-f]{14,16}'), (m) => m[1]],
    ['SERIAL', labelledAsWritten(['serial(?:[ _-]?number)?', 'srlnum', 'srnm', 'serial_number', '"serial"', 'sn'], '[A-Z0-9]{8,14}'), (m) => m[1]],
    ['ECID', labelledAsWritten(['ecid', 'uniquechipid', 'unique chip id'], '(?:0x)?[0-9A-Fa-f]{8,20}'), (m) => m[1]],
    ['UDID', labelledAsWritten(['udid', 'unique device id', 'uniquedeviceid', 'crashreporterkey', '"crashReporterKey"'], '[0-9A-Fa-f-]{24,45}'), (m) => m[1]],
    [
      'SESSION_ID',
      labelledAsWritten(['boot session uuid', 'incident identifier', 'incident_id', '"incident"', 'incident id'], '[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}'),
      (m) => m[1],
    ],
    ['UDID', /(?<![0-9a-fA-F])[0-9a-fA-F]{40}(?![0-9a-fA-F])/g, () => ''],
    ['UDID', /(?<![0-9A-Fa-f])[0-9A-Fa-f]{8}-[0-9A-Fa-f]{16}(?![0-9A-Fa-f])/g, () => ''],
    ['IMEI', /(?<![0-9A-Za-z])\d{15}(?![0-9A-Za-z])/g, (m) => (luhnValid(m[0]) ? '' : null)],
    ['EMAIL', /[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,}/giu, (m) => (/^root@[A-Z0-9.-]+\.(?:apple|appie|app1e)\.com$/iu.test(m[0]) ? null : '')],
    ['PHONE', /(?<![0-9A-Za-z.])(?:\+84|0)(?:3|5|7|8|9)\d{8}(?![0-9A-Za-z])/g, () => ''],
    ['USER_PATH', /([A-Za-z]:\\Users\\)[^\\\s"']+/g, (m) => m[1]],
  ];
  let text = input;
  for (const [kind, pattern, keep] of rows) {
    text = text.replace(pattern, (...args) => {
      const m = args.slice(0, -2).filter((a) => typeof a === 'string' || a === undefined) as string[];
      const prefix = keep(m);
      return prefix === null ? m[0] : prefix + tag(kind);
    });
  }
  return { text, redactions };
}

describe('redactIdentifiers', () => {
  it.each([
    ['IMEI: 490154203237518', 'IMEI: [REDACTED:IMEI]', { IMEI: 1 }],
    ['imei2="490154203237519"', 'imei2="[REDACTED:IMEI]"', { IMEI: 1 }],
    ['code 490154203237518 here', 'code [REDACTED:IMEI] here', { IMEI: 1 }],
    ['code 490154203237519 here', 'code 490154203237519 here', {}],
    ['snABCDEFGHIJKLMNOP', 'sn[REDACTED:SERIAL]OP', { SERIAL: 1 }],
    ['Serial Number is c39xk0abcdef', 'Serial Number is [REDACTED:SERIAL]', { SERIAL: 1 }],
    ['"serial": "F2LXK0ABCD12"', '"serial": "[REDACTED:SERIAL]"', { SERIAL: 1 }],
    ['ECID: 0x001A35E40C41802E', 'ECID: [REDACTED:ECID]', { ECID: 1 }],
    ['"crashReporterKey" : "a94a8fe5ccb19ba61c4c0873d391e987982fbbd3"', '"crashReporterKey" : "[REDACTED:UDID]"', { UDID: 1 }],
    ['Incident Identifier: 0F8FAD5B-D9CB-469F-A165-70867728950E', 'Incident Identifier: [REDACTED:SESSION_ID]', { SESSION_ID: 1 }],
    ['id a94a8fe5ccb19ba61c4c0873d391e987982fbbd3 end', 'id [REDACTED:UDID] end', { UDID: 1 }],
    ['00008030-001A35E40C41802E', '[REDACTED:UDID]', { UDID: 1 }],
    ['deadbeef-0123456789abcdefxdeadbeef-0123456789ABCDEF-0123456789abcdef', '[REDACTED:UDID]x[REDACTED:UDID]-0123456789abcdef', { UDID: 2 }],
    ['deadbeef-0123456789abcdef0 x00008030-001A35E40C41802', 'deadbeef-0123456789abcdef0 x00008030-001A35E40C41802', {}],
    ['123456789012345678901234567890123456789a 490154203237518x', '[REDACTED:UDID] 490154203237518x', { UDID: 1 }],
    ['mail tech@shop.vn or root@xnu-1.appie.com', 'mail [REDACTED:EMAIL] or root@xnu-1.appie.com', { EMAIL: 1 }],
    ['gọi 0912345678 hoặc +84912345678, không 0212345678', 'gọi [REDACTED:PHONE] hoặc [REDACTED:PHONE], không 0212345678', { PHONE: 2 }],
    ['C:\\Users\\Nguyen Van\\log.ips', 'C:\\Users\\[REDACTED:USER_PATH] Van\\log.ips', { USER_PATH: 1 }],
    ['c:\\users\\nguyen\\log.ips', 'c:\\users\\nguyen\\log.ips', {}],
  ])('%s', (input, text, redactions) => {
    expect(redactIdentifiers(input)).toMatchObject({ text, redactions });
  });

  it('redacts the phone numbers of the case table the back end scan runs, and only those', () => {
    // The rows that are a bare number in its local or international form, one per prefix.
    const phoneRows = (cases as { text: string; category: string | null; why: string }[]).filter((row) => /^(?:\+84|0)\d{9}$/.test(row.text));
    expect(phoneRows.length).toBeGreaterThanOrEqual(18);
    for (const row of phoneRows) {
      const { redactions, text } = redactIdentifiers(row.text);
      expect(redactions.PHONE ?? 0, `${row.why}: ${row.text}`).toBe(row.category === 'PHONE' ? 1 : 0);
      expect(text, row.why).toBe(row.category === 'PHONE' ? '[REDACTED:PHONE]' : row.text);
    }
  });

  it('leaves the build host of the maker alone: not counted, no residual', () => {
    expect(redactIdentifiers('built by root@bs-2.apple.com')).toEqual({ text: 'built by root@bs-2.apple.com', redactions: {}, residual: null });
  });

  it('cuts after the replacements and checks the cut text, never ending on half a pair', () => {
    const text = `IMEI: 490154203237518 ${'x'.repeat(100)}`;
    const cut = redactIdentifiers(text, 60);
    expect(cut.text).toBe(`IMEI: [REDACTED:IMEI] ${'x'.repeat(38)}`);
    expect(cut.text).toHaveLength(60);
    expect(redactIdentifiers(`${'a'.repeat(59)}😀`, 60).text).toBe('a'.repeat(59));
    // An identifier split by the cut is no residual; one whole inside it is.
    expect(redactIdentifiers(`${'x '.repeat(20)}serial: ABCDEFGH`, 44).residual).toBe(null);
    expect(redactIdentifiers('ſerial: ABCDEFGH').text).toBe('ſerial: [REDACTED:SERIAL]');
  });

  it('names an identifier the rows leave behind', () => {
    expect(redactIdentifiers('serial ABCDEFGH1').residual).toBe(null);
    expect(redactIdentifiers('SERIALNUMBER\u00a0ABCDEFGH').residual).toBe(null);
    expect(redactIdentifiers('x@y.com@shop.vn').residual).toBe(null);
  });

  it('redacts any value by its text form without throwing', () => {
    expect(redactIdentifiers(null).text).toBe('');
    expect(redactIdentifiers(undefined).text).toBe('');
    expect(redactIdentifiers(490154203237518).text).toBe('[REDACTED:IMEI]');
    expect(redactIdentifiers({}).text).toBe('[object Object]');
    expect(redactIdentifiers({ toString: () => { throw new Error('x'); } }).text).toBe('');
    expect(redactIdentifiers('\ud800 lone \udfff').text).toBe('\ud800 lone \udfff');
  });

  it('finds what the rows as written find, on random near-misses', () => {
    let seed = 424242;
    const random = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    const pieces = ['imei', 'IMEI1', 'meid', 'sn', 'SN', 'serial', ' number', '_', 'srnm', '"serial"', 'ecid', 'udid', 'crashReporterKey',
      '"incident"', 'incident id', 'boot session uuid', ':', '=', 'is', ' ', '  ', '\t', '"', "'", '0x', '-', 'deadbeef', 'DEADBEEF',
      '0123456789abcdef', 'a94a8fe5ccb19ba61c4c0873d391e987982fbbd3', '490154203237518', '4901542032', '0f8fad5b-d9cb-469f-a165-70867728950e',
      '@', 'root', '.apple', '.app1e', '.com', '.vn', 'a', 'Z', 'ſ', 'K', '.', '%', '+84', '09', '12345678', 'C:\\Users\\', 'bob', '\\', 'ABCDEFGH'];
    let changed = 0;
    for (let round = 0; round < 8_000; round += 1) {
      let text = '';
      const length = random(10);
      for (let i = 0; i < length; i += 1) text += pieces[random(pieces.length)];
      const expected = redactAsWritten(text);
      const actual = redactIdentifiers(text);
      expect({ text: actual.text, redactions: actual.redactions }, JSON.stringify(text)).toEqual(expected);
      if (expected.text !== text) changed += 1;
    }
    expect(changed).toBeGreaterThan(1_200);
  });

  it('stays linear on long runs before an "@" and after a label', () => {
    const texts = [
      `${'a'.repeat(400_000)}@`,
      `serial${' '.repeat(400_000)}`,
      `imei:${'\t'.repeat(200_000)}:${' '.repeat(200_000)}x`,
      `sn${'"'.repeat(3)}${' '.repeat(400_000)}`,
      `C:\\Users\\${'x'.repeat(400_000)}`,
    ];
    for (const text of texts) expect(redactIdentifiers(text).residual).toBe(null);
    expect(redactIdentifiers(`${'a'.repeat(400_000)}@shop.vn`).text).toBe('[REDACTED:EMAIL]');
  });
});
