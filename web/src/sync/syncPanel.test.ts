import { describe, expect, it } from 'vitest';
import {
  canSaveChoice,
  deleteConfirmation,
  journalListOf,
  pendingViewOf,
  RECENT_CASES_SHOWN,
  recentCases,
  relativeTimeText,
  statusRows,
  toggledScopes,
} from './syncPanel';

const NOW = 1_800_000_000_000;
const ago = (seconds: number) => NOW / 1000 - seconds;

describe('relativeTimeText', () => {
  it.each([
    [0, 'never', 'chưa'],
    [undefined, 'never', 'chưa'],
    [ago(89), 'just now', 'vừa xong'],
    [ago(-30), 'just now', 'vừa xong'],
    [ago(90), '2 min ago', '2 phút trước'],
    [ago(5399), '90 min ago', '90 phút trước'],
    [ago(5400), '2 h ago', '2 giờ trước'],
    [ago(129_600), '2 days ago', '2 ngày trước'],
    [ago(86_400 * 10), '10 days ago', '10 ngày trước'],
  ])('%s', (t, en, vi) => {
    expect(relativeTimeText(t, false, NOW)).toBe(en);
    expect(relativeTimeText(t, true, NOW)).toBe(vi);
  });
});

describe('status rows', () => {
  it.each([
    [1, '1 (1 KB)'],
    [2048, '1 (2 KB)'],
    [2049, '1 (3 KB)'],
  ])('rounds %i bytes up to whole KB', (bytes, text) => {
    expect(statusRows({ pending: 1, pending_bytes: bytes }, false, NOW)[0].value).toBe(text);
  });

  it('shows the error while retrying, refusals with the last reason, and hides empty rows', () => {
    const rows = statusRows(
      { pending: 0, queue_warn: true, last_ok: ago(90), sent_total: 5, last_error: 'SYNC_NETWORK', next_at: NOW / 1000 + 60, rejected_total: 2, last_reject: 'BAD_TYPE' },
      false,
      NOW,
    );
    expect(rows).toEqual([
      { label: 'Waiting to send', value: '0 ⚠' },
      { label: 'Last sent', value: '2 min ago · 5' },
      { label: 'Status', value: 'no connection — retrying automatically' },
      { label: 'Refused by server', value: '2 (BAD_TYPE)' },
    ]);
    expect(statusRows({ last_error: '', rejected_total: 0 }, true, NOW).map((r) => r.label)).toEqual(['Đang chờ gửi', 'Gửi gần nhất']);
    expect(statusRows({ last_error: 'EVENTS_HTTP_500', next_at: NOW / 1000 - 1 }, false, NOW)[2].value).toBe('EVENTS_HTTP_500');
  });
});

describe('the consent choice', () => {
  const status = { enabled: true, configured: true, scopes: ['DIAG', 'PERF'] };
  it('saves only a choice that differs as a set', () => {
    expect(canSaveChoice(null, status)).toBe(false);
    const off = toggledScopes(['DIAG', 'PERF'], 'DIAG', false);
    expect(off).toEqual(['PERF']);
    expect(canSaveChoice(off, status)).toBe(true);
    const back = toggledScopes(off, 'DIAG', true);
    expect(back).toEqual(['PERF', 'DIAG']);
    expect(canSaveChoice(back, status)).toBe(false);
    expect(toggledScopes(back, 'DIAG', true)).toEqual(['PERF', 'DIAG']);
    expect(canSaveChoice([], status)).toBe(true);
  });
});

describe('replies the panel reads', () => {
  it('reads only arrays as lists', () => {
    expect(journalListOf({ length: 2 })).toEqual([]);
    expect(journalListOf('x')).toEqual([]);
    expect(pendingViewOf({ 0: 'a' })).toEqual({ text: '', message: { en: 'Nothing is waiting to be sent.', vi: 'Không có dữ liệu nào đang chờ gửi.' } });
    expect(pendingViewOf([{ a: 1 }, 2])).toEqual({ text: '[\n  {\n    "a": 1\n  },\n  2\n]', message: { en: '2 item(s) waiting.', vi: '2 mục đang chờ gửi.' } });
  });

  it('claims a deletion on the server only when the server was asked', () => {
    expect(deleteConfirmation({ deleted: true, server_contacted: true })).toEqual({ en: 'Deleted on the server. Sharing is off.', vi: 'Đã xóa trên máy chủ và tắt chia sẻ.' });
    expect(deleteConfirmation({ deleted: true, server_contacted: false }).en).not.toMatch(/Deleted on the server/);
    expect(deleteConfirmation(null).vi).not.toMatch(/Đã xóa trên máy chủ/);
  });
});

describe('recent cases', () => {
  // Noon UTC, as seconds (the journal's unit): the same day in every time zone the tests may run in.
  const NOON = 1_773_403_200;
  const DAY = 86_400;
  const row = (caseId: string, created: number, data: Record<string, unknown>) => ({ case_id: caseId, created_at: created, updated_at: created, revision: 0, data });
  const list = [
    row('c3', NOON, { model: 'iPhone13,2', family: 'KERNEL_INSTRUCTION', dorer_key: 'k2', panic_words: 'Undefined kernel instruction' }),
    row('c2', NOON - DAY, { model: 'iPhone12,5', family: 'USERSPACE_WATCHDOG', dorer_key: 'k1' }),
    row('c1', NOON - 2 * DAY, { model: 'iPhone12,5', family: 'USERSPACE_WATCHDOG', dorer_key: 'k1', outcome: { status: 'FIXED' } }),
    row('c0', NOON - 3 * DAY, { family: 'SOME_NEW_FAMILY' }),
    'not a row',
  ];

  // A family reads as the result page names it, in the panel's language; one no dictionary
  // knows is its code with blanks for underscores.
  it('lists every entry in the journal\'s order, each with its day, model and family name', () => {
    const vi = recentCases(list, true);
    expect(vi.map((c) => [c.caseId, c.when, c.model, c.family])).toEqual([
      ['c3', '13/03/2026', 'iPhone13,2', 'Lệnh kernel không hợp lệ'],
      ['c2', '12/03/2026', 'iPhone12,5', 'Tiến trình hệ thống không phản hồi (watchdog)'],
      ['c1', '11/03/2026', 'iPhone12,5', 'Tiến trình hệ thống không phản hồi (watchdog)'],
      ['c0', '10/03/2026', '', 'SOME NEW FAMILY'],
      ['', '', '', ''],
    ]);
    expect(recentCases(list, false).map((c) => c.family)).toEqual([
      'Undefined kernel instruction',
      'Userspace watchdog timeout',
      'Userspace watchdog timeout',
      'SOME NEW FAMILY',
      '',
    ]);
  });

  it.each([
    [true, '13/03/2026'],
    [false, '03/13/2026'],
  ])('writes the day of a case in Vietnamese (%s) or else in English, without the time: %s', (vi, day) => {
    const [shown] = recentCases([row('c9', NOON, { family: 'SMC' })], vi);
    expect(shown.when).toBe(day);
  });

  it('shows the first twenty', () => {
    const many = Array.from({ length: 30 }, (_, i) => row(`c${i}`, 1_773_000_000 - i, { dorer_key: `k${i % 3}` }));
    expect(recentCases(many, true).map((c) => c.caseId)).toEqual(many.slice(0, RECENT_CASES_SHOWN).map((r) => r.case_id));
  });
});
