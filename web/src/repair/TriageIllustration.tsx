import { useEffect, useState } from 'preact/hooks';
import { useTexts } from '../i18n/LanguageContext';
import { illustrationSlot } from './illustrationCheck';

export interface TriageIllustrationProps {
  componentId: string;
}

type Shown = { componentId: string; status: 'PENDING' | 'BLOCKED' } | { componentId: string; status: 'VKR_ILLUSTRATION'; url: string };

// A neutral drawing of the part kind, shown only after it passed every check. Each change
// of component starts the check from scratch; a check that finishes for a component no
// longer shown is dropped, and the drawing's memory address goes with the figure.
export function TriageIllustration({ componentId }: TriageIllustrationProps) {
  const t = useTexts();
  const [shown, setShown] = useState<Shown>({ componentId, status: 'PENDING' });
  useEffect(() => {
    let url: string | null = null;
    setShown({ componentId, status: 'PENDING' });
    const slot = illustrationSlot((checked, result) => {
      if (result.status === 'VKR_ILLUSTRATION') {
        url = URL.createObjectURL(new Blob([result.bytes], { type: 'image/svg+xml' }));
        setShown({ componentId: checked, status: 'VKR_ILLUSTRATION', url });
      } else {
        setShown({ componentId: checked, status: 'BLOCKED' });
      }
    });
    slot.show(componentId);
    return () => {
      slot.stop();
      if (url !== null) URL.revokeObjectURL(url);
    };
  }, [componentId]);
  // Until the effect has caught up with a new component, the old result is not this one's.
  const state = shown.componentId === componentId ? shown : ({ componentId, status: 'PENDING' } as const);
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
