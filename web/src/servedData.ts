// What a view shows of a served data file it waits for: the file once it is on the page, or
// why it did not come. A file that did not come for want of a program says so as the program
// stands now, as the footer does, and is asked for again once a program answers the page;
// any other failure keeps its code.
import { useEffect, useState } from 'preact/hooks';
import { askProgramPresence, programAbsenceLine, type ProgramPresence } from './bridge';
import { phrase, type Bilingual } from './i18n/localization';
import { DataLoadError, pageData, type DataFailureCode, type DataLoader, type DataName, type DataOf } from './pageData';
import { useProgramPresence } from './shell/useProgramPresence';

export type DataFailure = DataFailureCode | 'PROGRAM_AWAY';

// Why a load failed. A failed fetch does not say whether the program is gone; the page's
// address does.
export async function dataFailureOf(error: unknown): Promise<DataFailure> {
  const code = error instanceof DataLoadError ? error.code : 'DATA_UNAVAILABLE';
  return (await askProgramPresence()) === 'PROGRAM_RUNNING' ? code : 'PROGRAM_AWAY';
}

// The line a failure says, `couldNot` with its code or the program's absence as it stands,
// and whether asking again can bring the file (a program started again does not know the
// page); null when there is nothing to say, an absence that is over included.
export function dataFailureShown(lang: string, failure: DataFailure | null, presence: ProgramPresence, couldNot: Bilingual): { line: string; askAgain: boolean } | null {
  if (failure === null) return null;
  if (failure !== 'PROGRAM_AWAY') return { line: `${phrase(lang, couldNot.en, couldNot.vi)} (${failure})`, askAgain: true };
  const line = programAbsenceLine(lang, presence);
  return line === null ? null : { line, askAgain: presence !== 'PROGRAM_RESTARTED' };
}

export type DataState<T> =
  | { state: 'ready'; value: T }
  | { state: 'loading' }
  | { state: 'failed'; failure: DataFailure; retry: () => void };

// A view that waits on a file: it asks for it when first shown and renders again when it
// arrives or fails; "retry" asks again, and so does a program answering the page again
// after the file did not come for want of one.
export function useData<N extends DataName>(name: N, loader: DataLoader = pageData): DataState<DataOf<N>> {
  const [failure, setFailure] = useState<DataFailure | null>(null);
  const [attempt, setAttempt] = useState(0);
  const [, setVersion] = useState(0);
  const presence = useProgramPresence();
  const absenceOver = failure === 'PROGRAM_AWAY' && presence === 'PROGRAM_RUNNING';
  useEffect(() => loader.subscribe(() => setVersion((v) => v + 1)), [loader]);
  useEffect(() => {
    if (loader.loaded(name)) return;
    let current = true;
    setFailure(null);
    loader.load(name).catch(async (error: unknown) => {
      const why = await dataFailureOf(error);
      if (current) setFailure(why);
    });
    return () => {
      current = false;
    };
  }, [loader, name, attempt]);
  useEffect(() => {
    if (absenceOver) setAttempt((n) => n + 1);
  }, [absenceOver]);
  const value = loader.loaded(name);
  if (value !== undefined) return { state: 'ready', value };
  if (failure !== null && !absenceOver) return { state: 'failed', failure, retry: () => setAttempt((n) => n + 1) };
  return { state: 'loading' };
}
