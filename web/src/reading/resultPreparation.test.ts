import { describe, expect, it, vi } from 'vitest';
import { reply } from '../knowledge/fixtures/replies';
import { matchDorerLocally } from '../knowledge/localMatching';
import { buildTechnicianPlan } from '../repair/technicianPlan';
import type { OcrItem } from './analysis';
import { prepareResultView } from './DorerResultView';
import { evidenceSpans, replyView } from './evidence';

// What the head start makes is what the result's first render then asks for: the same
// objects, answered from what the head start kept. Each wrapped function records what it
// handed out, so a head start that asks with other arguments (another language, the reply
// instead of its matched form) shows as a different object.
vi.mock('../repair/technicianPlan', async (original) => {
  const module = await original<typeof import('../repair/technicianPlan')>();
  return { ...module, buildTechnicianPlan: vi.fn(module.buildTechnicianPlan) };
});
vi.mock('./evidence', async (original) => {
  const module = await original<typeof import('./evidence')>();
  return { ...module, evidenceSpans: vi.fn(module.evidenceSpans) };
});

const made = (spy: unknown) => (spy as { mock: { results: Array<{ value: unknown }> } }).mock.results.map((result) => result.value);

describe('prepareResultView', () => {
  it.each([
    ['technician, Vietnamese', { ownerMode: false, lang: 'vi' }],
    ['technician, English', { ownerMode: false, lang: 'en' }],
    ['owner', { ownerMode: true, lang: 'vi' }],
  ])('leaves ready what the first render of the %s result reads', (_name, mode) => {
    vi.mocked(buildTechnicianPlan).mockClear();
    vi.mocked(evidenceSpans).mockClear();
    const parsed = reply('smc-d73');
    // The draft's OCR list, the same array for the head start and the render.
    const ocr: OcrItem[] = [];
    prepareResultView(parsed, ocr, false, mode);
    const view = replyView(parsed, ocr, false);
    if (mode.ownerMode) {
      expect(made(buildTechnicianPlan)).toEqual([]);
      expect(made(evidenceSpans)).toHaveLength(1);
      expect(made(evidenceSpans)[0]).toBe(evidenceSpans(view));
      expect(evidenceSpans(view).length).toBeGreaterThan(0);
    } else {
      const local = matchDorerLocally(view.working);
      const [prepared] = made(buildTechnicianPlan);
      expect(prepared).toBe(buildTechnicianPlan(local.effective, local.matches, mode.lang === 'vi'));
      expect(made(evidenceSpans)).toEqual([]);
    }
  });
});
