import { describe, expect, it } from 'vitest';
import { eligiblePoints, photoUrl, reportChoices, stepData } from './guidedLogic';

describe('eligible points', () => {
  const guide = { title: { en: 't', vi: 't' } };
  const inventory = {
    points: [
      { id: 'p1', guide },
      { id: 'p2', guide },
      { id: 'p3', guide },
      { id: 'p4' },
    ],
    readiness: [
      { point_id: 'p1', ready: true, latest_point_review: { guide_checked: true } },
      { point_id: 'p2', ready: true, latest_point_review: { guide_checked: false } },
      { point_id: 'p3', ready: false, latest_point_review: { guide_checked: true } },
      { point_id: 'p4', ready: true, latest_point_review: { guide_checked: true } },
    ],
    artifacts: [{ kind: 'dorer_full', sha256: 'a' }, { kind: 'reset_counter', sha256: 'b' }],
  };
  it('offers only ready points with a card whose newest review checked it', () => {
    expect(eligiblePoints(inventory).map((p) => p.id)).toEqual(['p1']);
    expect(eligiblePoints({ points: 'odd' })).toEqual([]);
  });
  it('offers only full reports', () => {
    expect(reportChoices(inventory).map((a) => a.sha256)).toEqual(['a']);
  });
});

describe('step data', () => {
  it('sends the reading as a number, boxes as booleans and the selection last', () => {
    const data = stepData(
      [
        { name: 'actual_value', value: '0.5' },
        { name: 'unit', value: 'V' },
        { name: 'point_id', value: 'forged' },
        { name: 'condition_confirmed', value: '', checkbox: true, checked: false },
      ],
      { pointId: 'p1', report: 'sha', sessionId: 's1' },
    );
    expect(data).toEqual({ actual_value: 0.5, unit: 'V', point_id: 'p1', artifact_sha256: 'sha', session_id: 's1', condition_confirmed: false });
  });
  it('leaves the session out at the start', () => {
    expect(stepData([{ name: 'session_id', value: 'x' }], { pointId: 'p', report: 'r', sessionId: null })).toEqual({ point_id: 'p', artifact_sha256: 'r' });
  });
  it('builds the photo address and refuses a reply without bytes', () => {
    expect(photoUrl({ asset: { mime: 'image/png' }, base64: 'AAAA' })).toBe('data:image/png;base64,AAAA');
    expect(() => photoUrl({ asset: {} })).toThrow('NOT_FOUND');
  });
});
