import { useEffect, useState } from 'preact/hooks';
import { useTexts } from '../i18n/LanguageContext';
import { chooseOwnerPhoto, illustrationComponentOf, loadOwnerPhotoEntries, ownerPhotoCaption, ownerPhotoSlug, type OwnerPhotoEntry } from './componentPhotos';
import { PhotoLightbox } from './PhotoLightbox';
import { TriageIllustration } from './TriageIllustration';

export interface OwnerPhotoProps {
  label: string;
  model: string | null;
  large?: boolean;
  // A list that already showed the drawing of this part kind above: a drawing is not
  // repeated (a real photo of this model still is).
  drawnAbove?: boolean;
}

interface Choice {
  key: string;
  entry: OwnerPhotoEntry | null;
}

// The inspection card's picture of a part (its texts are Vietnamese, like the card): the
// owner's photo of the exact model, else the checked drawing of the part kind, else a note.
export function OwnerPhoto({ label, model, large = false, drawnAbove = false }: OwnerPhotoProps) {
  const slug = ownerPhotoSlug(label);
  const key = `${model ?? ''}\u0000${slug ?? ''}`;
  const [choice, setChoice] = useState<Choice>({ key, entry: null });
  const [failedKey, setFailedKey] = useState<string | null>(null);
  const [open, setOpen] = useState(false);
  const d = useTexts().data;

  useEffect(() => {
    let current = true;
    setChoice({ key, entry: null });
    setFailedKey(null);
    if (model && slug) {
      void loadOwnerPhotoEntries().then((entries) => {
        if (current) setChoice({ key, entry: chooseOwnerPhoto(entries, model, slug) });
      });
    }
    return () => {
      current = false;
    };
  }, [key]);

  const entry = choice.key === key && failedKey !== key ? choice.entry : null;
  const component = illustrationComponentOf(label);
  if (drawnAbove && (entry ? entry.stand_in === true : component !== null)) {
    return (
      <p class="owner-photo-none" data-testid="sr-drawing-above">
        {d('Hình minh họa như mục trên')}
      </p>
    );
  }
  if (entry) {
    const alt = `${d(label)} — ${entry.model_name || entry.model_identifier}`;
    return (
      <figure
        class={`sr-owner-photo${large ? ' large' : ''}`}
        data-testid="sr-owner-photo"
        data-exact={entry.exact_model ? '1' : '0'}
        data-stand-in={entry.stand_in === true ? '1' : '0'}
      >
        <button type="button" class="owner-photo-button" title={d('Bấm để xem ảnh lớn')} onClick={() => setOpen(true)}>
          <img src={entry.path} alt={alt} loading="lazy" onError={() => setFailedKey(key)} />
        </button>
        <figcaption>{d(ownerPhotoCaption(entry))}</figcaption>
        {open && <PhotoLightbox src={entry.path} alt={alt} close={() => setOpen(false)} />}
      </figure>
    );
  }
  if (component) return <TriageIllustration componentId={component} />;
  return <p class="owner-photo-none">{d('Chưa có ảnh')}</p>;
}
