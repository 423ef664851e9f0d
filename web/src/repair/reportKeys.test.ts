import { beforeEach, describe, expect, it, vi } from 'vitest';
import { reply } from '../knowledge/fixtures/replies';
import { CaseCardRunner, caseMemoByDorerKey, type SyncDeps } from '../sync/caseCard';
import { formerCaseKey } from '../sync/formerCaseKey';
import { reportTimeOf } from './inspectionReading';
import { addShownDorer, resetRepairSession, type DorerAddResult } from './repairSession';
import { forgetKnownReports, reportKeyOf } from './reportKeys';
import type { Report } from '../knowledge/values';

// A thermal watchdog report of an iPhone 11 Pro pasted, and the text OCR read from its phone
// screenshot (its incident lost over a wrapped line, its caller address read with O for 0).
const pasted = () => reply('thermal-12-5');
const photographed = () => reply('thermal-12-5.ocr');
// The phone's next panic photographed: another cpu and crash count, no incident read either.
const nextPanicPhotographed = () => {
  const next = photographed();
  next.dorer_string = next.dorer_string.replace('cpu 3', 'cpu 5').replace('2 induced', '3 induced');
  return next;
};

// The inspection card's part: each reading shown joins the repair session under its key.
function shown(report: Report): DorerAddResult {
  const key = reportKeyOf(report);
  return addShownDorer(key === null ? null : { key, title: 'THERMAL', model: 'iPhone12,5', board: null, at: 1, incidentAt: reportTimeOf(report) });
}

// The case card's part, against a journal that records every case it is handed.
async function casesOf(readings: Report[]): Promise<{ cases: Set<string>; puts: Record<string, unknown>[] }> {
  const puts: Record<string, unknown>[] = [];
  let ids = 0;
  const deps: SyncDeps = {
    syncAction: async <T,>(action: string, data: Record<string, unknown> = {}) => {
      if (action === 'journal_put') puts.push(data);
      if (action === 'enqueue') return { queued: 1, duplicate: 0, refused: [] } as T;
      return { seen_before: false } as T;
    },
    refreshSyncStatus: async () => ({ enabled: true, configured: true, scopes: ['DIAG', 'OUTCOME'] }),
    digest: async () => '0'.repeat(64),
    newId: () => `00000000-0000-4000-8000-${String(++ids).padStart(12, '0')}`,
    now: () => 1,
    warn: () => {},
  };
  const runner = new CaseCardRunner(() => {}, deps);
  for (const parsed of readings) {
    runner.update({ parsed, plan: { cards: [], groupGuidance: [] }, matches: [], resolution: {}, technicianModel: null }, { enabled: true, configured: true, scopes: ['DIAG'] });
    await vi.advanceTimersByTimeAsync(1500);
  }
  runner.dispose();
  const recorded = puts.filter((put) => 'dorer_key' in (put.data as object));
  return { cases: new Set(recorded.map((put) => put.case_id as string)), puts: recorded };
}

beforeEach(() => {
  vi.useFakeTimers();
  forgetKnownReports();
  resetRepairSession();
  caseMemoByDorerKey.clear();
  return () => vi.useRealTimers();
});

describe('one report is one repair session and one case, however it arrives', () => {
  it.each([
    ['its text, then its screenshot', [pasted, photographed], 1],
    ['its screenshot, then its text', [photographed, pasted], 1],
    ['its text, then the next panic of the phone photographed', [pasted, nextPanicPhotographed], 2],
    ['two reports of one phone, each pasted', [() => reply('thermal-mic2-12-1'), () => reply('thermal-mic1-prs0-12-1')], 2],
  ])('%s', async (_label, readings, reports) => {
    const [first, second] = readings.map((read) => read());
    const opened = shown(first);
    const again = shown(second);
    if (reports === 1) {
      // The same report shown again: the session goes on as it was, nothing is said of it.
      expect(again).toMatchObject({ status: 'FIRST', session: opened.session });
      expect(again.replaced).toBeUndefined();
    } else {
      expect(again.session?.id).not.toBe(opened.session?.id);
    }
    const { cases } = await casesOf(readings.map((read) => read()));
    expect(cases.size).toBe(reports);
  });

  it('finds the case its panic text was recorded under before', async () => {
    const { puts } = await casesOf([pasted()]);
    expect(puts[0].former_dorer_key).toBe(formerCaseKey(pasted().dorer_string));
    expect((puts[0].data as Record<string, unknown>).dorer_key).not.toBe(puts[0].former_dorer_key);
  });
});
