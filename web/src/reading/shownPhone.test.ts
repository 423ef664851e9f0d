import { describe, expect, it } from 'vitest';
import { asOcrReply, reply, type ReplyName } from '../knowledge/fixtures/replies';
import { matchDorerLocally } from '../knowledge/localMatching';
import { buildTechnicianPlan } from '../repair/technicianPlan';
import type { AnalysisResult } from './analysis';
import { replyView } from './evidence';
import { modelBadge, offersModelPicker } from './modelBadge';
import { shownPhone } from './shownPhone';

// Photos of one phone's report as the photo road reads them: the owner's result names the
// phone the technician's result names, by the same road (its product field, a board code in
// its panic, a photo's reading offered to confirm), and reads the same family.
const PHOTOS: readonly (readonly [shape: string, reply: AnalysisResult, identifier: string, source: string])[] = [
  ['a web intake form, its product read iPhonel5,2', reply('thermal-mic2-14pro-18-0-1-html-intake-form.ocr'), 'iPhone15,2', 'OCR_CANDIDATE'],
  ['a YAML service record, its escaped quote read as a V', reply('thermal-mic1-15pro-17-4-1-yaml-service-record.ocr'), 'iPhone16,1', 'PARSED'],
  ['an SMC panic without its product field', asOcrReply(reply('board-only')), 'iPhone15,2', 'BOARD_CODE'],
];

describe("the owner's result of a photo", () => {
  it.each(PHOTOS)('names the phone and family the technician reads: %s', (_shape, parsed, identifier, source) => {
    const view = replyView(parsed, [], true);
    const owner = shownPhone(view);
    const technician = matchDorerLocally(view.working);
    expect(owner.resolution).toMatchObject({ identifier, source });
    expect(owner.resolution).toEqual(technician.resolution);
    expect(owner.family).toBe(buildTechnicianPlan(technician.effective, technician.matches, true).family);
    expect(owner.family).not.toBe('UNKNOWN');
    // A photo's reading is offered to confirm, never taken as the device's model.
    const candidate = source === 'OCR_CANDIDATE';
    expect(owner.device.model_identifier ?? null).toBe(candidate ? null : identifier);
    expect(offersModelPicker(owner.resolution)).toBe(candidate);
    expect(modelBadge(owner.resolution, 'en')?.text ?? '').toMatch(candidate ? /please confirm/ : source === 'BOARD_CODE' ? /board code d73/ : /^$/);
  });

  it('takes the model the owner chooses over a photo reading', () => {
    const view = replyView(PHOTOS[0][1], [], true);
    expect(shownPhone(view, 'iPhone15,3').resolution).toMatchObject({ identifier: 'iPhone15,3', source: 'TECHNICIAN_SUPPLIED' });
  });
});
