// The window events of the page, each named once with the type of its detail. Views talk
// to each other through these only where the event is part of the page's contract with
// views that are mounted apart (a component outside the shell's tree, the case-sync
// client's listeners); the shell's own state travels through its reducers and context.
// Sending or handling an event never fails the sender.

import type { ProgramPresence } from './bridge';

// No detail: the event is a plain Event.
type NoDetail = undefined;

export interface WindowEventDetails {
  // The interface language changed (or was applied again); the detail is its id.
  'vkr-language-change': string;
  // The page's admin token was set or cleared.
  'vkr-admin-workspace': NoDetail;
  // Requests to the page shell from views: a new device or log, the input panel unfolded,
  // and three moves of the navigation.
  'vkr-new-input': NoDetail;
  'vkr-expand-input': NoDetail;
  'vkr-open-fix': NoDetail;
  'vkr-go-analyze': NoDetail;
  'vkr-open-settings': NoDetail;
  // The fast diagnosis view opened the atlas for this model.
  'vkr14-atlas-model': string;
  // The diagnostic workflow view's unsaved-work state.
  'vkr-workflow-dirty': boolean;
  // What the report readers did, for diagnostics and the case-sync client.
  'vkr-reader-diagnostics': { command: 'input_action' | 'analyze_dorer_local'; action: string };
  'vkr-reader-stage-timing': { stage: string; duration_ms: number; analysis_total_ms?: number; progressive: false };
  'vkr-sync-error': { kind: string; code: string };
  'vkr-repair-action': { label: string; group: string; result: string };
  // What the page's last call found of the program: running, stopped, or started again
  // without this page's session.
  'vkr-program-presence': ProgramPresence;
}

export type WindowEventName = keyof WindowEventDetails;

type DetailArgument<N extends WindowEventName> = WindowEventDetails[N] extends NoDetail ? [] : [detail: WindowEventDetails[N]];

interface EventTargetLike {
  dispatchEvent(event: Event): boolean;
  addEventListener(name: string, listener: (event: Event) => void): void;
  removeEventListener(name: string, listener: (event: Event) => void): void;
}

// The page's window; outside a browser (tests) whatever global stands in for it.
function windowTarget(): Partial<EventTargetLike> | null {
  const global = globalThis as { window?: Partial<EventTargetLike> } & Partial<EventTargetLike>;
  if (global.window && typeof global.window.dispatchEvent === 'function') return global.window;
  return typeof global.dispatchEvent === 'function' ? global : null;
}

export function sendWindowEvent<N extends WindowEventName>(name: N, ...detail: DetailArgument<N>): void {
  const target = windowTarget();
  if (!target?.dispatchEvent) return;
  try {
    target.dispatchEvent(detail.length === 0 ? new Event(name) : new CustomEvent(name, { detail: detail[0] }));
  } catch {
    // An event that cannot be sent is dropped; the sender goes on.
  }
}

// Listens until the returned function is called; the listener gets the event's detail.
export function listenWindowEvent<N extends WindowEventName>(name: N, listener: (detail: WindowEventDetails[N]) => void): () => void {
  const target = windowTarget();
  if (!target?.addEventListener || !target.removeEventListener) return () => {};
  const onEvent = (event: Event) => listener((event as CustomEvent<WindowEventDetails[N]>).detail);
  target.addEventListener(name, onEvent);
  return () => target.removeEventListener?.(name, onEvent);
}
