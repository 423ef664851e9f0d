import { useEffect, useState } from 'preact/hooks';
import { useTexts } from '../i18n/LanguageContext';
import { illustrationSlot, keepingPassedChecks, type IllustrationCheck } from './illustrationCheck';

export interface TriageIllustrationProps {
  componentId: string;
}

type Shown = { componentId: string; status: 'PENDING' | 'BLOCKED' } | { componentId: string; status: 'VKR_ILLUSTRATION'; url: string };

// The page's checked drawings and their memory addresses, kept while the page lives: a new
// analysis mounts new figures, which then show their drawing in their first paint instead
// of fetching, hashing and decoding it again and growing the page once it arrives.
const checks = keepingPassedChecks();
const addresses = new Map<string, string>();

function shownFor(componentId: string, result: IllustrationCheck): Shown {
  if (result.status !== 'VKR_ILLUSTRATION') return { componentId, status: 'BLOCKED' };
  let url = addresses.get(componentId);
  if (url === undefined) {
    url = URL.createObjectURL(new Blob([result.bytes], { type: 'image/svg+xml' }));
    addresses.set(componentId, url);
  }
  return { componentId, status: 'VKR_ILLUSTRATION', url };
}

function knownOrPending(componentId: string): Shown {
  const known = checks.known(componentId);
  return known ? shownFor(componentId, known) : { componentId, status: 'PENDING' };
}

// A neutral drawing of the part kind, shown only after it passed every check. Each change
// of component starts the check from scratch unless that drawing already passed on this
// page; a check that finishes for a component no longer shown is dropped.
export function TriageIllustration({ componentId }: TriageIllustrationProps) {
  const t = useTexts();
  const [shown, setShown] = useState<Shown>(() => knownOrPending(componentId));
  useEffect(() => {
    const now = knownOrPending(componentId);
    // The first render already shows what is known; only a changed component re-renders.
    setShown((before) => (before.componentId === componentId && before.status === now.status ? before : now));
    if (now.status !== 'PENDING') return;
    const slot = illustrationSlot((checked, result) => setShown(shownFor(checked, result)), checks.check);
    slot.show(componentId);
    return () => slot.stop();
  }, [componentId]);
  // Until the effect has caught up with a new component, the old result is not this one's.
  const state = shown.componentId === componentId ? shown : knownOrPending(componentId);
  return (
    <figure class="triage-photo" data-testid="triage-photo" data-status={state.status} data-component-id={componentId}>
      {state.status === 'VKR_ILLUSTRATION' && (
        <img src={state.url} alt={t.phrase('VKR illustration — not an exact model component', 'Ảnh minh họa VKR — không phải linh kiện đúng model')} />
      )}
      {state.status === 'BLOCKED' && <p class="triage-photo-blocked">{t.phrase('No eligible image available.', 'Chưa có hình đủ điều kiện hiển thị.')}</p>}
      <figcaption>
        {t.phrase(
          'VKR illustration; no model shape, connector, pin or test-point validation.',
          'Ảnh minh họa VKR; không xác minh hình dạng, socket, chân hoặc điểm đo của model.',
        )}
      </figcaption>
    </figure>
  );
}
