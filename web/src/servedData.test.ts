import { afterEach, describe, expect, it, vi } from 'vitest';
import { inBoth } from './i18n/localization';
import { DataLoadError } from './pageData';
import { dataFailureOf, dataFailureShown } from './servedData';

afterEach(() => {
  vi.unstubAllGlobals();
});

// A data file that did not come: the page's address tells whether a program was there for the
// page. Only then is the file's own code worth saying.
describe('why a data file did not come', () => {
  it.each([
    ['nothing listens', new DataLoadError('DATA_UNAVAILABLE'), () => Promise.reject(new TypeError('fetch failed')), 'PROGRAM_AWAY'],
    ['the program was started again', new DataLoadError('DATA_HTTP_403'), async () => new Response(null, { status: 403 }), 'PROGRAM_AWAY'],
    ['the program serves the page', new DataLoadError('DATA_HTTP_503'), async () => new Response(null, { status: 200 }), 'DATA_HTTP_503'],
    ['a failure of no known kind, the program there', new Error('odd'), async () => new Response(null, { status: 200 }), 'DATA_UNAVAILABLE'],
  ] as const)('%s', async (_, error, address, failure) => {
    vi.stubGlobal('__VKR_DESKTOP__', true);
    vi.stubGlobal('window', { dispatchEvent: () => true });
    vi.stubGlobal('fetch', vi.fn(address));
    expect(await dataFailureOf(error)).toBe(failure);
  });
});

// The knowledge panel and the language menu say a file that did not come for want of a program
// as the footer says the program, as it stands now, in the page's language: stopped, started
// again (where asking again cannot help), nothing once the program answers again.
describe('the line of a data file that did not come', () => {
  const couldNot = inBoth('The repair knowledge could not be loaded', 'Không tải được dữ liệu kiến thức sửa chữa');
  it.each([
    ['vi', 'PROGRAM_AWAY', 'PROGRAM_STOPPED', { line: 'Chương trình đã dừng — hãy mở lại Velkora Tessaro', askAgain: true }],
    ['en', 'PROGRAM_AWAY', 'PROGRAM_STOPPED', { line: 'Not running — start Velkora Tessaro again', askAgain: true }],
    ['de', 'PROGRAM_AWAY', 'PROGRAM_RESTARTED', { line: 'Neu gestartet — die von Velkora Tessaro ausgegebene Adresse öffnen', askAgain: false }],
    ['en', 'PROGRAM_AWAY', 'PROGRAM_RESTARTED', { line: 'Started again — open the address Velkora Tessaro printed', askAgain: false }],
    ['en', 'PROGRAM_AWAY', 'PROGRAM_RUNNING', null],
    ['vi', 'DATA_UNAVAILABLE', 'PROGRAM_RUNNING', { line: 'Không tải được dữ liệu kiến thức sửa chữa (DATA_UNAVAILABLE)', askAgain: true }],
    ['en', 'DATA_HTTP_503', 'PROGRAM_STOPPED', { line: 'The repair knowledge could not be loaded (DATA_HTTP_503)', askAgain: true }],
    ['en', null, 'PROGRAM_STOPPED', null],
  ] as const)('%s, %s while %s', (lang, failure, presence, shown) => {
    expect(dataFailureShown(lang, failure, presence, couldNot)).toEqual(shown);
  });
});
