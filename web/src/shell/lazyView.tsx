// Views the technician's first screen does not need come in chunks of their own, fetched
// when their page or mode first opens. Until a chunk is on the page its place says so; a
// chunk that cannot come shows why, with a way to ask again. A loaded chunk is kept for
// the life of the page; a failed load is forgotten, so the next attempt fetches again.
import type { ComponentType, JSX } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { askProgramPresence, programAbsenceLine, type ProgramAbsence } from '../bridge';
import { useTexts } from '../i18n/LanguageContext';
import { phrase } from '../i18n/localization';

// A failed chunk knows why when no program was there for the page (`absence`); null when
// the program answered and the chunk still did not come.
export type ChunkState<T> =
  | { state: 'loading' }
  | { state: 'ready'; value: T }
  | { state: 'failed'; absence: ProgramAbsence | null; retry: () => void };

export interface ChunkLoader<T> {
  load(): Promise<T>;
  // The loaded value, when it is already on the page (no loading state to show).
  peek(): T | undefined;
}

// The browser remembers a module it failed to fetch and refuses it again under the same
// address, so asking again uses the failed chunk's address with a query of its own.
function failedChunkAddress(failure: unknown): string | null {
  const text = failure instanceof Error ? failure.message : String(failure);
  const found = /(https?:\/\/\S+\/assets\/chunk-[A-Z0-9]{8}\.js)/.exec(text);
  return found ? found[1] : null;
}

export function chunkLoader<M, T = M>(fetchChunk: () => Promise<M>, pick: (chunk: M) => T = (chunk) => chunk as unknown as T): ChunkLoader<T> {
  let pending: Promise<T> | null = null;
  let loaded: { value: T } | null = null;
  let failedAddress: string | null = null;
  let attempts = 0;
  const fetchOnce = (): Promise<M> => {
    attempts += 1;
    return failedAddress === null ? fetchChunk() : (import(/* @vite-ignore */ `${failedAddress}?attempt=${attempts}`) as Promise<M>);
  };
  return {
    load() {
      if (loaded) return Promise.resolve(loaded.value);
      pending ??= fetchOnce().then(
        (chunk) => {
          const value = pick(chunk);
          loaded = { value };
          return value;
        },
        (failure: unknown) => {
          pending = null;
          failedAddress = failedChunkAddress(failure) ?? failedAddress;
          throw failure;
        },
      );
      return pending;
    },
    peek: () => loaded?.value,
  };
}

export function useChunk<T>(loader: ChunkLoader<T>): ChunkState<T> {
  const [attempt, setAttempt] = useState(0);
  const [state, setState] = useState<ChunkState<T>>(() => {
    const value = loader.peek();
    return value === undefined ? { state: 'loading' } : { state: 'ready', value };
  });
  useEffect(() => {
    if (state.state === 'ready') return;
    let live = true;
    setState({ state: 'loading' });
    loader.load().then(
      (value) => live && setState({ state: 'ready', value }),
      async (failure: unknown) => {
        console.error('Page chunk unavailable', failure instanceof Error ? failure.message : failure);
        // The browser does not say why a script did not come; the page's address does.
        const presence = await askProgramPresence();
        const absence = presence === 'PROGRAM_RUNNING' ? null : presence;
        if (live) setState({ state: 'failed', absence, retry: () => setAttempt((n) => n + 1) });
      },
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [loader, attempt]);
  return state;
}

// What the place of a chunk that did not come says: that no program was there for the page,
// when none was, else that the view could not be loaded; and whether asking again can bring
// it. A program started again does not know this page, so asking it cannot; a stopped one
// may come back with the page's session (a restore's restart does).
export function chunkFailure(lang: string, absence: ProgramAbsence | null): { line: string; askAgain: boolean } {
  return {
    line: programAbsenceLine(lang, absence ?? '') ?? phrase(lang, 'This view could not be loaded', 'Không tải được màn hình này'),
    askAgain: absence !== 'PROGRAM_RESTARTED',
  };
}

// A component standing for one exported view of a chunk: its props pass through once the
// chunk is on the page. `frame` is the class of the box that holds the loading and failure
// lines, for views that sit outside the main area.
export function lazyView<P extends object, M>(
  fetchChunk: () => Promise<M>,
  pick: (chunk: M) => ComponentType<P>,
  frame?: string,
): (props: P) => JSX.Element {
  const loader = chunkLoader(fetchChunk, pick);
  return function LazyView(props: P) {
    const t = useTexts();
    const chunk = useChunk(loader);
    if (chunk.state === 'ready') {
      const View = chunk.value;
      return <View {...props} />;
    }
    const line =
      chunk.state === 'loading' ? (
        <p class="data-state muted" role="status" data-testid="chunk-loading">
          {t.phrase('Loading this view…', 'Đang tải màn hình…')}
        </p>
      ) : (
        <ChunkFailed absence={chunk.absence} retry={chunk.retry} />
      );
    return frame ? <div class={frame}>{line}</div> : line;
  };
}

function ChunkFailed({ absence, retry }: { absence: ProgramAbsence | null; retry: () => void }) {
  const t = useTexts();
  const { line, askAgain } = chunkFailure(t.lang, absence);
  return (
    <p class="data-state warning-box" role="alert" data-testid="chunk-failed">
      {line}
      {askAgain && ' '}
      {askAgain && (
        <button type="button" class="ghost-button" data-testid="chunk-retry" onClick={retry}>
          {t.phrase('Try again', 'Thử lại')}
        </button>
      )}
    </p>
  );
}
