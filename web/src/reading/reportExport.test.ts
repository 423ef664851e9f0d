import { describe, expect, it } from 'vitest';
import { readLocalRepairNotes } from '../shell/ownerRecords';
import { emptyDraft } from './analysis';
import { initialAnalysisState } from './analysisState';
import { buildReportExport } from './reportExport';

const memory = (value: string | null) => ({ getItem: () => value, setItem: () => {}, removeItem: () => {} });

describe('report export', () => {
  const now = new Date(Date.UTC(2026, 0, 2, 3, 4, 5, 6));

  it('writes a page without a result with null parsed and file name, keys in order', () => {
    const file = buildReportExport({ now, lang: 'en', analysis: initialAnalysisState(null), bridge: { signal: 'I2C', note: 'n' }, feedback: [] });
    expect(Object.keys(file)).toEqual([
      'product',
      'schemaVersion',
      'exportedAt',
      'interfaceLanguage',
      'originalFilename',
      'inputProvenance',
      'parsed',
      'bridge',
      'feedback',
      'repairVerification',
    ]);
    expect(file).toMatchObject({
      product: 'Velkora Tessaro',
      schemaVersion: 1,
      exportedAt: '2026-01-02T03:04:05.006Z',
      originalFilename: null,
      parsed: null,
      bridge: { signal: 'I2C', note: 'n', verification: 'UNVERIFIED' },
      repairVerification: 'NOT_VERIFIED',
      inputProvenance: { method: 'PASTE', source_type: 'RAW_DORER_LOG' },
    });
  });

  it('carries the corrected text of a photo draft as a user interpretation', () => {
    const analysis = {
      ...initialAnalysisState(null),
      raw: 'corrected',
      draft: { ...emptyDraft(), method: 'IMAGE' as const, original_text: 'read', ocr: [{ raw_text: 'read' }], reviewed: true },
      result: { dorer_string: 'x' },
    };
    const file = buildReportExport({ now, lang: 'vi', analysis, bridge: { signal: '', note: '' }, feedback: [] });
    expect(file.inputProvenance).toEqual({
      method: 'IMAGE',
      ocr: [{ raw_text: 'read' }],
      original_text: 'read',
      corrected_text: 'corrected',
      reviewed: true,
      source_type: 'USER_INTERPRETATION',
    });
    expect(file.parsed).toEqual({ dorer_string: 'x' });
  });
});

describe('local repair notes', () => {
  it.each([
    ['nothing stored', null, 0],
    ['a stored object', '{"reference":"a","details":"b"}', 0],
    ['broken JSON', '[', 0],
    ['valid and invalid entries', '[{"reference":"a","details":"b"},{"reference":1,"details":"b"},null,{"reference":"c"}]', 1],
  ])('%s gives %i notes', (_, stored, count) => {
    expect(readLocalRepairNotes(memory(stored))).toHaveLength(count);
  });
});
