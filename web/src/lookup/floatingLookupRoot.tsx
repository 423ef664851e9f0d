// The floating lookup's own root, outside the shell. The lookup itself is a chunk fetched
// the first time the owner state lets it show; until then its button says it is coming,
// and a chunk that cannot come says why, and turns the button into a way to ask again where
// asking can bring it.
import { render } from 'preact';
import { useEffect, useReducer } from 'preact/hooks';
import { hasAdminToken } from '../bridge';
import { pageLanguage, translatePhrase } from '../i18n/localization';
import { chunkFailure, chunkLoader, useChunk } from '../shell/lazyView';
import { listenWindowEvent } from '../windowEvents';

export const FLOATING_LOOKUP_ROOT_ID = 'vkr18-r09-lookup-root';

const lookupChunk = chunkLoader(() => import('./FloatingDorerLookup'), (m) => m.FloatingDorerLookup);

function LoadedLookup() {
  const chunk = useChunk(lookupChunk);
  if (chunk.state === 'ready') {
    const Lookup = chunk.value;
    return <Lookup />;
  }
  if (chunk.state === 'loading') {
    return (
      <button type="button" class="fl-open" data-testid="chunk-loading" disabled>
        {translatePhrase('🔎 Tra mã Dorer')} …
      </button>
    );
  }
  const { line, askAgain } = chunkFailure(pageLanguage(), chunk.absence);
  if (!askAgain) {
    return (
      <p class="fl-open" role="alert" data-testid="chunk-failed">
        {line}
      </p>
    );
  }
  return (
    <button type="button" class="fl-open" role="alert" data-testid="chunk-failed" onClick={chunk.retry}>
      {line} · {translatePhrase('Try again', 'Thử lại')}
    </button>
  );
}

function FloatingLookupRoot() {
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    const stops = [listenWindowEvent('vkr-admin-workspace', () => redraw(undefined)), listenWindowEvent('vkr-language-change', () => redraw(undefined))];
    return () => stops.forEach((stop) => stop());
  }, []);
  return hasAdminToken() ? <LoadedLookup /> : null;
}

// Mounts the lookup's root once, when the document is ready.
export function mountFloatingLookup(): void {
  const mount = () => {
    if (document.getElementById(FLOATING_LOOKUP_ROOT_ID)) return;
    const root = document.createElement('div');
    root.id = FLOATING_LOOKUP_ROOT_ID;
    document.body.appendChild(root);
    render(<FloatingLookupRoot />, root);
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', mount, { once: true });
  else mount();
}
