// Rules of the atlas authoring pane: the stage that holds a turned and zoomed photo, the
// click that picks a spot in photo fractions (the same spot whatever the zoom or turn),
// the cascade of choices and the rule by which a form becomes a request.
import { textOf, type Fields } from '../../reading/replyFields';
import { PageFailure, recordsOf } from './knowledgeLogic';

export const MAX_DISPLAY_WIDTH = 640;
export const STAGE_MARGIN = 56;
export const MIN_STAGE_HEIGHT = 220;
export const MAX_IMAGE_BYTES = 4 * 1024 * 1024;
export const IMAGE_TYPES = ['image/png', 'image/jpeg'];
export const NUMERIC_FIELDS = new Set(['expected_low', 'expected_high', 'reference_measurement', 'actual_value']);
export const POINT_METHODS = ['DMM_VOLTAGE', 'DMM_RESISTANCE', 'DIODE', 'OSCILLOSCOPE', 'CONTINUITY'] as const;
export const RIGHTS = ['OWN_PHOTO', 'COMMERCIAL_PERMISSION', 'REFERENCE_ONLY'] as const;

export interface SceneSize {
  width: number;
  height: number;
}

export function sceneSize(photo: { width: number; height: number }): SceneSize {
  const width = Math.min(photo.width, MAX_DISPLAY_WIDTH);
  return { width, height: photo.width > 0 ? (width * photo.height) / photo.width : 0 };
}

export function stageSize(scene: SceneSize, rotationDeg: number, zoom: number, frameWidth: number): SceneSize {
  const theta = (rotationDeg * Math.PI) / 180;
  const cos = Math.abs(Math.cos(theta));
  const sin = Math.abs(Math.sin(theta));
  return {
    width: Math.max((scene.width * cos + scene.height * sin) * zoom + STAGE_MARGIN, frameWidth),
    height: Math.max((scene.width * sin + scene.height * cos) * zoom + STAGE_MARGIN, MIN_STAGE_HEIGHT),
  };
}

// The photo fractions under a click, given the centre of the drawn scene on screen; null
// when the click falls outside the photo.
export function pickFractions(
  click: { x: number; y: number },
  centre: { x: number; y: number },
  scene: SceneSize,
  rotationDeg: number,
  zoom: number,
): { x: number; y: number } | null {
  const theta = (rotationDeg * Math.PI) / 180;
  const dx = (click.x - centre.x) / zoom;
  const dy = (click.y - centre.y) / zoom;
  const u = (Math.cos(theta) * dx + Math.sin(theta) * dy) / scene.width + 0.5;
  const v = (-Math.sin(theta) * dx + Math.cos(theta) * dy) / scene.height + 0.5;
  // Rounding of the turn's sine and cosine must not push an exact corner out of the photo.
  const clean = (value: number) => Math.round(value * 1e9) / 1e9 + 0;
  const x = clean(u);
  const y = clean(v);
  return x >= 0 && x <= 1 && y >= 0 && y <= 1 ? { x, y } : null;
}

export function boardChoices(inventory: Fields, sourceId: string, atlasModel: string): Fields[] {
  return recordsOf(inventory, 'boards').filter(
    (board) => (sourceId === '' || textOf(board.source_id) === sourceId) && (atlasModel === '' || textOf(board.model) === atlasModel),
  );
}

export interface PaneEntry {
  name: string;
  value: string;
  checkbox?: boolean;
  checked?: boolean;
}

// The request data of an atlas form: fixed fields first, then each named value (blank ones
// refused, except the optional recipe), then every checkbox, then the approve button.
export function formRequest(fixed: Record<string, unknown>, entries: readonly PaneEntry[], approved: string | null): Record<string, unknown> {
  const data: Record<string, unknown> = { ...fixed };
  for (const entry of entries) {
    if (entry.checkbox) continue;
    const value = entry.value.trim();
    if (value === '') {
      if (entry.name === 'guide_json') continue;
      throw new PageFailure('REQUIRED_FIELD');
    }
    if (entry.name === 'guide_json') {
      try {
        data.guide = JSON.parse(value);
      } catch {
        throw new PageFailure('GUIDE_INCOMPLETE');
      }
    } else if (NUMERIC_FIELDS.has(entry.name)) {
      data[entry.name] = Number(value);
    } else {
      data[entry.name] = value;
    }
  }
  for (const entry of entries) if (entry.checkbox) data[entry.name] = entry.checked === true;
  if (approved !== null) data.approved = approved === 'true';
  return data;
}

export function checkImage(file: { size: number; type: string }): void {
  if (file.size > MAX_IMAGE_BYTES || !IMAGE_TYPES.includes(file.type)) throw new PageFailure('image');
}
