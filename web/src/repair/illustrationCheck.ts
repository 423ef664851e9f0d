// The check a line drawing passes before the page shows it: the manifest's promises about
// the entry, then the drawing's size, digest and content. Any failed step blocks the
// drawing; nothing is shown on a guess.
import { ILLUSTRATION_BYTE_LIMIT, isEligibleIllustrationEntry, isPlainSvgText } from './illustrationRules.mjs';

export const ILLUSTRATION_MANIFEST = '/triage-illustrations/index.json';

export type IllustrationCheck = { status: 'VKR_ILLUSTRATION'; bytes: Uint8Array<ArrayBuffer> } | { status: 'BLOCKED' };

const BLOCKED: IllustrationCheck = { status: 'BLOCKED' };

interface ManifestEntry {
  component_id?: unknown;
  path: string;
  sha256: string;
}

function entryFor(manifest: unknown, componentId: string): ManifestEntry | null {
  if (typeof manifest !== 'object' || manifest === null) return null;
  const { schema_version, assets } = manifest as { schema_version?: unknown; assets?: unknown };
  if (schema_version !== 1 || !Array.isArray(assets)) return null;
  const entry = assets.find((a) => typeof a === 'object' && a !== null && (a as ManifestEntry).component_id === componentId);
  return entry && isEligibleIllustrationEntry(entry) ? (entry as ManifestEntry) : null;
}

export async function sha256Hex(bytes: Uint8Array<ArrayBuffer>): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
}

function strictUtf8(bytes: Uint8Array): string | null {
  try {
    return new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch {
    return null;
  }
}

export async function checkIllustration(componentId: string, fetcher: typeof fetch = fetch): Promise<IllustrationCheck> {
  try {
    const manifestReply = await fetcher(ILLUSTRATION_MANIFEST);
    if (!manifestReply.ok) return BLOCKED;
    const entry = entryFor(await manifestReply.json(), componentId);
    if (!entry) return BLOCKED;
    const drawingReply = await fetcher(entry.path);
    if (!drawingReply.ok) return BLOCKED;
    const bytes = new Uint8Array(await drawingReply.arrayBuffer());
    if (bytes.length > ILLUSTRATION_BYTE_LIMIT) return BLOCKED;
    if ((await sha256Hex(bytes)) !== entry.sha256) return BLOCKED;
    const text = strictUtf8(bytes);
    if (text === null || !isPlainSvgText(text)) return BLOCKED;
    return { status: 'VKR_ILLUSTRATION', bytes };
  } catch {
    return BLOCKED;
  }
}

// The checks of one page: a drawing that passed keeps its result for the life of the page
// (the program serves the same files until it restarts, and a restart reloads the page), so
// a figure shown again, as every new analysis shows one, needs no fetch, digest or decode. A
// blocked check is not kept: the next figure asks again.
export interface PassedChecks {
  // The kept result of a drawing that passed, or null.
  known(componentId: string): IllustrationCheck | null;
  check(componentId: string): Promise<IllustrationCheck>;
}

export function keepingPassedChecks(check: (componentId: string) => Promise<IllustrationCheck> = checkIllustration): PassedChecks {
  const passed = new Map<string, IllustrationCheck>();
  return {
    known: (componentId) => passed.get(componentId) ?? null,
    async check(componentId) {
      const kept = passed.get(componentId);
      if (kept) return kept;
      const result = await check(componentId);
      if (result.status === 'VKR_ILLUSTRATION') passed.set(componentId, result);
      return result;
    },
  };
}

export interface IllustrationSlot {
  // Starts the check of a component; the result of any earlier check is dropped.
  show(componentId: string): void;
  // Drops whatever check is still running (the figure went away).
  stop(): void;
}

// One figure's checks: only the newest one's result reaches the figure, so switching the
// component mid-check never shows the earlier component's drawing.
export function illustrationSlot(
  onResult: (componentId: string, result: IllustrationCheck) => void,
  check: (componentId: string) => Promise<IllustrationCheck> = checkIllustration,
): IllustrationSlot {
  let generation = 0;
  return {
    show(componentId) {
      const mine = ++generation;
      void check(componentId).then((result) => {
        if (mine === generation) onResult(componentId, result);
      });
    },
    stop() {
      generation += 1;
    },
  };
}
