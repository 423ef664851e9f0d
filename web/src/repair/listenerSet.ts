// The page's small stores (the repair session, the live repair context, the sync status)
// tell their views about a change through one of these. Listeners run synchronously, in
// the order they subscribed; one that throws is skipped so that the others still hear of
// the change; a callback subscribed twice is held once (a view that subscribes again on
// a re-render must not be called twice per change).
export type Listener<T> = (value: T) => void;

export interface ListenerSet<T> {
  subscribe(listener: Listener<T>): () => void;
  notify(value: T): void;
}

export function listenerSet<T>(): ListenerSet<T> {
  const listeners = new Set<Listener<T>>();
  return {
    subscribe(listener) {
      if (typeof listener !== 'function') return () => {};
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    notify(value) {
      // A listener may unsubscribe itself or another while the change is told: the ones
      // present when the change happened are called.
      for (const listener of [...listeners]) {
        try {
          listener(value);
        } catch {
          // A failing view must not keep the others stale.
        }
      }
    },
  };
}
