import { describe, expect, it } from 'vitest';
import type { ModelResolution } from '../knowledge/models';
import { modelBadge, offersModelPicker, pickerModels } from './modelBadge';

const resolution = (over: Partial<ModelResolution>): ModelResolution => ({
  identifier: null,
  name: null,
  source: null,
  note: null,
  candidates: [],
  board_code: null,
  board_raw: null,
  candidate_raw: null,
  ...over,
});

describe('model source badge and picker', () => {
  it.each([
    ['a parsed product field', resolution({ identifier: 'iPhone13,2', source: 'PARSED' }), 'en', null, false],
    ['a board code', resolution({ identifier: 'iPhone13,2', source: 'BOARD_CODE', board_code: 'D52g' }), 'vi', 'Model suy từ mã board D52g trong Dorer', false],
    [
      'an OCR candidate',
      resolution({ identifier: 'iPhone13,2', source: 'OCR_CANDIDATE', candidate_raw: 'iPhonel3,2' }),
      'en',
      'Model read from the image ("iPhonel3,2"), please confirm — change below if different',
      true,
    ],
    [
      'a candidate of a pasted text',
      resolution({ identifier: 'iPhone14,7', source: 'TEXT_CANDIDATE', candidate_raw: 'iPhone14,7' }),
      'vi',
      'Model đọc từ văn bản ("iPhone14,7"), cần xác nhận — chọn lại bên dưới nếu khác',
      true,
    ],
    ['the technician', resolution({ identifier: 'iPhone13,2', source: 'TECHNICIAN_SUPPLIED' }), 'vi', 'Model do kỹ thuật viên chọn', true],
    [
      'disagreeing evidence',
      resolution({
        note: 'BOARD_CODES_DISAGREE',
        candidates: [
          { identifier: 'iPhone13,2', name: 'iPhone 12', source: 'BOARD_CODE', board_code: 'D52g' },
          { identifier: 'iPhone13,3', name: null, source: 'PARSED' },
        ],
      }),
      'en',
      'Model evidence disagrees: iPhone 12 (board D52g in this panic) / iPhone13,3 (product field in this panic) — select the correct model to confirm before diagnosis.',
      true,
    ],
    ['nothing known', resolution({}), 'en', null, true],
  ])('%s', (_, given, lang, text, picker) => {
    expect(modelBadge(given, lang)?.text ?? null).toBe(text);
    expect(offersModelPicker(given)).toBe(picker);
  });

  it('lists the models newest first as name and identifier', () => {
    const models = pickerModels();
    expect(models.length).toBeGreaterThan(60);
    expect(models.at(-1)?.label).toMatch(/\(iPhone\d+,\d+\)$/);
  });
});
