import { createPortal } from 'preact/compat';
import { useEffect } from 'preact/hooks';

export interface PhotoLightboxProps {
  src: string;
  alt: string;
  close: () => void;
}

// The photo over the whole window; a click anywhere or Escape closes it. It lives in the
// document body so that no card's frame clips it.
export function PhotoLightbox({ src, alt, close }: PhotoLightboxProps) {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') close();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [close]);
  return createPortal(
    <div class="photo-lightbox" role="dialog" aria-modal="true" aria-label={alt} data-testid="photo-lightbox" onClick={close}>
      <img src={src} alt={alt} />
      <p>{alt} — bấm để đóng</p>
    </div>,
    document.body,
  );
}
