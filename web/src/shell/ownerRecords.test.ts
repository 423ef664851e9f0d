import { describe, expect, it } from 'vitest';
import type { TextStorage } from '../storage';
import { filterCases, newRepairNote, outcomeKey, readRepairNotes, sourceLabelKey, type CaseLibraryRecord } from './ownerRecords';
import { buildReportExport } from './reportExport';

function storageWith(value: string | null): TextStorage {
  return { getItem: () => value, setItem: () => {}, removeItem: () => {} };
}

describe('repair notes', () => {
  it.each([
    ['only spaces as the reference', { reference: '   ', details: 'x', outcome: 'pending' }, null],
    ['no details', { reference: 'A1', details: ' \n', outcome: 'pending' }, null],
  ])('refuses %s', (_label, form, expected) => {
    expect(newRepairNote(form, 'id', new Date(0))).toBe(expected);
  });

  it('keeps a note trimmed, unverified and stamped with the time', () => {
    expect(newRepairNote({ reference: '  case 7 ', details: ' swapped U2 \n', outcome: 'improved' }, 'u-1', new Date(Date.UTC(2024, 0, 2, 3, 4, 5, 6)))).toEqual({
      id: 'u-1',
      reference: 'case 7',
      details: 'swapped U2',
      outcome: 'improved',
      recordedAt: '2024-01-02T03:04:05.006Z',
      verification: 'UNVERIFIED',
    });
  });

  it.each([
    ['not JSON', 'x', 0],
    ['not an array', '{"reference":"a","details":"b"}', 0],
    ['entries without text reference or details', '[{"reference":"a","details":"b"},{"reference":1,"details":"b"},null,"x",{"reference":"c"}]', 1],
  ])('reads a stored list that is %s as only its valid entries', (_label, stored, count) => {
    expect(readRepairNotes(storageWith(stored))).toHaveLength(count);
  });

  it('shows an outcome outside the three as pending', () => {
    expect(outcomeKey('improved')).toBe('improved');
    expect(outcomeKey('fixed')).toBe('pending');
  });
});

describe('the case library', () => {
  const records: CaseLibraryRecord[] = [
    { case_id: 'a', sha256: 'x', source_class: 'PUBLIC_LOG' },
    { case_id: 'b', sha256: 'y', source_class: 'SYNTHETIC_TEST' },
    { case_id: 'c', sha256: 'z', source_class: 'SOMETHING_ELSE' },
  ];
  it('shows a class only under its filter and an unknown class only under all', () => {
    expect(filterCases(records, 'SYNTHETIC_TEST').map((r) => r.case_id)).toEqual(['b']);
    expect(filterCases(records, 'all').map((r) => r.case_id)).toEqual(['a', 'b', 'c']);
    expect(filterCases(records, 'LOCAL_EXCERPT_ORIGIN_UNVERIFIED')).toEqual([]);
    expect(records.map((r) => sourceLabelKey(r.source_class))).toEqual(['public', 'synthetic', 'excerpt']);
  });
});

describe('the report export', () => {
  const draft = { method: 'PASTE' as const, original_text: 'o', corrected_text: '', artifacts: [], ocr: [], same_case_confirmed: false, reviewed: true };
  it('carries its members in the fixed order with nothing marked verified', () => {
    const report = buildReportExport(
      { lang: 'en', raw: 'panic', sourceFileName: null, draft, result: null, bridge: { signal: 'I2C', note: '' }, notes: [] },
      new Date(Date.UTC(2024, 4, 6)),
    );
    expect(Object.keys(report)).toEqual([
      'product', 'schemaVersion', 'exportedAt', 'interfaceLanguage', 'originalFilename', 'inputProvenance', 'parsed', 'bridge', 'feedback', 'repairVerification',
    ]);
    expect(report).toMatchObject({
      product: 'Velkora Tessaro',
      schemaVersion: 1,
      exportedAt: '2024-05-06T00:00:00.000Z',
      originalFilename: null,
      parsed: null,
      bridge: { signal: 'I2C', note: '', verification: 'UNVERIFIED' },
      repairVerification: 'NOT_VERIFIED',
    });
    expect(Object.keys(report.inputProvenance)).toEqual(['method', 'ocr', 'original_text', 'corrected_text', 'reviewed', 'source_type']);
    expect(report.inputProvenance).toMatchObject({ corrected_text: 'panic', reviewed: true, source_type: 'RAW_DORER_LOG' });
  });

  it('marks text read from a photo as the user\'s interpretation', () => {
    const report = buildReportExport(
      { lang: 'vi', raw: 't', sourceFileName: 'a.png', draft: { ...draft, method: 'IMAGE' }, result: { x: 1 }, bridge: { signal: '', note: '' }, notes: [] },
      new Date(0),
    );
    expect(report.inputProvenance.source_type).toBe('USER_INTERPRETATION');
    expect(report.originalFilename).toBe('a.png');
  });
});
