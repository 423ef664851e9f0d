// Where a tab's kept input waits: the IndexedDB of the page's origin, which outlives the
// program (it serves the page from one fixed address) and holds a photo's bytes where the
// tab's own storage holds only a few megabytes of text. One record per tab, named by a key
// in the tab's own storage, so that only the page opened next in the same tab finds it.
import { useEffect } from 'preact/hooks';
import { programPresence } from '../bridge';
import { useProgramPresence } from '../shell/useProgramPresence';
import { readStoredText, tabStorage, writeStoredText, type TextStorage } from '../storage';
import type { AnalysisState, RestoredInput } from './analysisState';
import { carriedInput, isSameKeptInput, isStale, keepStep, keptInputOf, storedInputFor, type KeptFile, type KeptInput, type KeptRecord } from './keptInput';

const TAB_KEY = 'vkr.dorer.tab';
const DATABASE = 'vkr.dorer.kept-input';
const RECORDS = 'input';
// The page's start waits this long at most for the store before it starts without it; what
// comes later stays stored for the tab's next page.
const TAKE_LIMIT_MS = 5000;

// The input asked to be kept next. Writes go one at a time, each with the newest input asked
// for: the first is written at once (a page may be left right after it), typing costs one
// write per write's time, and a slow keep never lands after a later drop.
let wanted: AnalysisState | null = null;
let writing = false;
let whenFailed: () => void = () => {};
// Whether the store holds what this page kept or started with: only then is there
// something to drop.
let holding = false;
// What was written last: the same input is not written again (a stop that became a restart).
let written: KeptInput | null = null;

// The tab's name for its record: made once, kept in the tab's own storage.
function tabName(storage: TextStorage | null, make: boolean): string | null {
  const known = readStoredText(TAB_KEY, storage);
  if (known !== null && known !== '') return known;
  if (!make) return null;
  const made = crypto.randomUUID();
  return writeStoredText(TAB_KEY, made, storage) ? made : null;
}

function settled<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

function openDatabase(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const opening = indexedDB.open(DATABASE, 1);
    opening.onupgradeneeded = () => opening.result.createObjectStore(RECORDS, { keyPath: 'tab' });
    opening.onsuccess = () => resolve(opening.result);
    opening.onerror = () => reject(opening.error);
    opening.onblocked = () => reject(new Error('The kept input store is held by another page'));
  });
}

// Runs `work` in one transaction over the records and resolves once it is written.
async function withRecords<T>(mode: IDBTransactionMode, work: (records: IDBObjectStore) => Promise<T>): Promise<T> {
  const database = await openDatabase();
  try {
    const transaction = database.transaction(RECORDS, mode);
    const done = new Promise<void>((resolve, reject) => {
      transaction.oncomplete = () => resolve();
      transaction.onerror = () => reject(transaction.error);
      transaction.onabort = () => reject(transaction.error ?? new Error('The kept input was not written'));
    });
    const result = await work(transaction.objectStore(RECORDS));
    await done;
    return result;
  } finally {
    database.close();
  }
}

// Reads this tab's input and lets go of every record past its lifetime, whichever tab
// left it, and of this tab's own when it holds nothing the page can take.
async function readStored(tab: string, now: number): Promise<KeptInput | null> {
  return withRecords('readwrite', async (records) => {
    const stored: unknown = await settled(records.get(tab));
    const input = storedInputFor(stored, tab, now);
    if (stored !== undefined && input === null) records.delete(tab);
    const all = (await settled(records.getAll())) as unknown[];
    for (const record of all) {
      const savedAt = (record as Partial<KeptRecord>)?.savedAt;
      const name = (record as Partial<KeptRecord>)?.tab;
      if (typeof name === 'string' && (typeof savedAt !== 'number' || isStale(savedAt, now))) records.delete(name);
    }
    return input;
  });
}

// The input this tab's page before kept, for the page's start: null when there is none or
// the store cannot say within its time (the page then starts without it). What the page
// starts with is taken: the keeper lets go of it at its first turn.
export async function takeKeptInput(): Promise<RestoredInput | null> {
  const tab = tabName(tabStorage(), false);
  if (tab === null || typeof indexedDB === 'undefined') return null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  try {
    const late = new Promise<'LATE'>((resolve) => {
      timer = setTimeout(() => resolve('LATE'), TAKE_LIMIT_MS);
    });
    const input = await Promise.race([readStored(tab, Date.now()), late]);
    if (input === 'LATE' || input === null) return null;
    holding = true;
    return carriedInput(input);
  } catch (failure) {
    console.error('Kept input unavailable', failure instanceof Error ? failure.message : failure);
    return null;
  } finally {
    clearTimeout(timer);
  }
}

// A file's bytes are read once, however often its input is kept again.
const readFiles = new WeakMap<File, Promise<KeptFile>>();

function keptFileOf(file: File): Promise<KeptFile> {
  let kept = readFiles.get(file);
  if (!kept) {
    kept = file.arrayBuffer().then((bytes) => ({ name: file.name, type: file.type, lastModified: file.lastModified, bytes }));
    readFiles.set(file, kept);
  }
  return kept;
}

async function keepOrDrop(state: AnalysisState): Promise<void> {
  const presence = programPresence();
  if (presence === 'PROGRAM_RUNNING' && !holding) return;
  const files = presence === 'PROGRAM_RUNNING' || state.held === null ? [] : await Promise.all(state.held.files.map(keptFileOf));
  const step = keepStep(presence, keptInputOf(state, files));
  if (step === 'DROP' ? !holding : holding && written !== null && isSameKeptInput(step.keep, written)) return;
  const tab = tabName(tabStorage(), true);
  if (tab === null || typeof indexedDB === 'undefined') throw new Error('The tab has no storage to keep its input in');
  if (step === 'DROP') {
    await withRecords('readwrite', async (records) => void records.delete(tab));
    holding = false;
    written = null;
    return;
  }
  const record: KeptRecord = { tab, savedAt: Date.now(), input: step.keep };
  await withRecords('readwrite', async (records) => void records.put(record));
  holding = true;
  written = step.keep;
}

async function writeWanted(): Promise<void> {
  writing = true;
  while (wanted !== null) {
    const state = wanted;
    wanted = null;
    try {
      await keepOrDrop(state);
    } catch (failure) {
      console.error('Input not kept', failure instanceof Error ? failure.message : failure);
      whenFailed();
    }
  }
  writing = false;
}

// Keeps the analyse page's input in the store while no program answers for the page, and
// lets go of it once one does. `onFailure` is told when it could not be kept.
export function useKeepInputWhileAway(state: AnalysisState, onFailure: () => void): void {
  const presence = useProgramPresence();
  whenFailed = onFailure;
  useEffect(() => {
    wanted = state;
    if (!writing) void writeWanted();
  }, [presence, state.raw, state.sourceFileName, state.draft, state.held]);
}
