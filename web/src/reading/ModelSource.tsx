// Where the model a result names came from, and the picker where it is not established (a
// photo's reading to confirm, no model at all, a disagreement): the same lines on the
// technician's result and the owner's.
import type { Ref } from 'preact';
import { useTexts } from '../i18n/LanguageContext';
import type { ModelResolution } from '../knowledge/models';
import { modelBadge, offersModelPicker, pickerModels } from './modelBadge';

interface ModelSourceProps {
  resolution: ModelResolution;
  modelChoice: string | null;
  onChoice: (model: string | null) => void;
  picker?: Ref<HTMLSelectElement>;
}

export function ModelSource({ resolution, modelChoice, onChoice, picker }: ModelSourceProps) {
  const t = useTexts();
  const badge = modelBadge(resolution, t.lang);
  return (
    <>
      {badge &&
        (badge.tone === 'warning' ? (
          <p class="model-source warning-box" data-testid="model-source" data-note={badge.note}>
            {badge.text}
          </p>
        ) : (
          <p class="model-source" data-testid="model-source">
            {badge.text}
          </p>
        ))}
      {offersModelPicker(resolution) && (
        <label class="model-picker" data-testid="model-picker">
          {t.phrase('Select the model to re-analyse: ', 'Chọn model để phân tích lại: ')}
          <select ref={picker} value={modelChoice ?? ''} onChange={(e) => onChoice((e.currentTarget as HTMLSelectElement).value || null)}>
            <option value="">{t.phrase('— Not selected —', '— Chưa chọn —')}</option>
            {pickerModels().map((model) => (
              <option key={model.identifier} value={model.identifier}>
                {model.label}
              </option>
            ))}
          </select>
        </label>
      )}
    </>
  );
}
