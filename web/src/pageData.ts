// The one loader of the page's data files: the knowledge datasets and the texts of the
// languages other than the default. They are served by the program beside the bundle, so
// the first paint does not wait for them. Each file is fetched once, checked for its shape,
// kept for the life of the page and never changed; a failed load is forgotten, so the next
// request tries again.
import type catalogFile from '../../prototype-core/data/community-catalog.json';
import type caseClaimsFile from './knowledge/data/case-claims.json';
import type codebookFile from './knowledge/data/codebook.json';
import type notesFile from './knowledge/data/community-notes.json';
import type ruleFile from './knowledge/data/partner-rules.json';
import type recipeFile from './knowledge/data/recipes.json';
import type hintFile from './knowledge/data/technician-hints.json';
import { dataPath, KNOWLEDGE_PARTS } from './pageDataFiles.mjs';

export interface KnowledgeData {
  community_catalog: typeof catalogFile;
  recipes: typeof recipeFile;
  partner_rules: typeof ruleFile;
  technician_hints: typeof hintFile;
  case_claims: typeof caseClaimsFile;
  codebook: typeof codebookFile;
  community_notes: typeof notesFile;
}

export interface LocaleData {
  dictionary: Readonly<Record<string, string>>;
  phrases: Readonly<Record<string, string>>;
  data?: Readonly<Record<string, string>>;
}

export type DataName = 'knowledge' | `locale-${string}`;
export type DataOf<N extends DataName> = N extends 'knowledge' ? KnowledgeData : LocaleData;

// Codes a view shows when a file cannot be had: no answer, an HTTP status, or a file that
// is not what the page expects.
export type DataFailureCode = 'DATA_UNAVAILABLE' | 'DATA_INVALID' | `DATA_HTTP_${number}`;

export class DataLoadError extends Error {
  constructor(readonly code: DataFailureCode) {
    super(code);
  }
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isTextMap(value: unknown): boolean {
  return isObject(value) && Object.values(value).every((text) => typeof text === 'string');
}

// Only the outline is checked here; the readers of each dataset already treat every member
// as outside data.
export function hasDataShape(name: DataName, value: unknown): boolean {
  if (!isObject(value)) return false;
  if (name === 'knowledge') return KNOWLEDGE_PARTS.every(([part]) => typeof value[part] === 'object' && value[part] !== null);
  return isTextMap(value.dictionary) && isTextMap(value.phrases) && (value.data === undefined || isTextMap(value.data));
}

export type Fetcher = (path: string) => Promise<Response>;

export interface DataLoader {
  load<N extends DataName>(name: N): Promise<DataOf<N>>;
  loaded<N extends DataName>(name: N): DataOf<N> | undefined;
  // Puts a file in place without fetching it: the bundled default language, and the tests.
  install<N extends DataName>(name: N, value: DataOf<N>): void;
  subscribe(listener: () => void): () => void;
}

export function createDataLoader(fetcher: Fetcher): DataLoader {
  const kept = new Map<DataName, unknown>();
  const pending = new Map<DataName, Promise<unknown>>();
  const listeners = new Set<() => void>();
  const notify = () => {
    for (const listener of [...listeners]) {
      try {
        listener();
      } catch {
        // One broken listener must not keep the others from hearing.
      }
    }
  };

  async function fetchData(name: DataName): Promise<unknown> {
    let response: Response;
    try {
      response = await fetcher(dataPath(name));
    } catch {
      throw new DataLoadError('DATA_UNAVAILABLE');
    }
    if (!response.ok) throw new DataLoadError(`DATA_HTTP_${response.status}`);
    let value: unknown;
    try {
      value = await response.json();
    } catch {
      throw new DataLoadError('DATA_INVALID');
    }
    if (!hasDataShape(name, value)) throw new DataLoadError('DATA_INVALID');
    return value;
  }

  return {
    load<N extends DataName>(name: N): Promise<DataOf<N>> {
      if (kept.has(name)) return Promise.resolve(kept.get(name) as DataOf<N>);
      let request = pending.get(name);
      if (!request) {
        request = fetchData(name).then(
          (value) => {
            pending.delete(name);
            kept.set(name, value);
            notify();
            return value;
          },
          (failure: unknown) => {
            pending.delete(name);
            notify();
            throw failure instanceof DataLoadError ? failure : new DataLoadError('DATA_UNAVAILABLE');
          },
        );
        pending.set(name, request);
      }
      return request as Promise<DataOf<N>>;
    },
    loaded<N extends DataName>(name: N): DataOf<N> | undefined {
      return kept.get(name) as DataOf<N> | undefined;
    },
    install(name, value) {
      kept.set(name, value);
      notify();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

// The page's loader. Requests stay on the page's own origin with its session cookie.
export const pageData: DataLoader = createDataLoader((path) => fetch(path, { credentials: 'same-origin' }));
