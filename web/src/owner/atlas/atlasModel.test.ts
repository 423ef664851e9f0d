import { describe, expect, it } from 'vitest';
import { SERVED_LANGUAGES } from '../../pageDataFiles.mjs';
import {
  activePack, fitZoom, historyRows, IMAGE_TYPES, imageList, importFailure, markersOfImage, measureRequest, pressCreatesMarker, pressPoint,
  protectedRegions, readInventory, stepZoom, wheelZoom, type AtlasRecord,
} from './atlasModel';
import { atlasReducer, initialAtlasState, pendingScrollReady, type AtlasState } from './atlasState';
import { named } from './ownerUi';
import { PACK_CATEGORIES } from './panels';

const ev = (fields: AtlasRecord): AtlasRecord => fields;

describe('markers of an image', () => {
  const events = [
    ev({ action: 'manual_marker_create', case_ref: 'C', entity_id: 'm1', asset_id: 'A', label: 'first', x: 0.1, y: 0.1 }),
    ev({ action: 'manual_marker_create', case_ref: 'C', entity_id: 'm2', asset_id: 'A', label: 'second', x: 0.2, y: 0.2 }),
    ev({ action: 'manual_marker_create', case_ref: 'C', entity_id: 'm3', asset_id: 'B', label: 'other image' }),
    ev({ action: 'manual_marker_create', case_ref: 'D', entity_id: 'm4', asset_id: 'A', label: 'other case' }),
    ev({ action: 'manual_marker_edit', case_ref: 'C', entity_id: 'm1', asset_id: 'A', label: 'renamed', x: 0.3, y: 0.3 }),
    ev({ action: 'manual_marker_create', case_ref: 'C', entity_id: 'm5', asset_id: 'A', label: 'gone' }),
    ev({ action: 'manual_marker_delete', case_ref: 'C', entity_id: 'm5', asset_id: 'A', deleted: true }),
    ev({ action: 'manual_measure', case_ref: 'C', entity_id: 'm2', asset_id: 'A' }),
  ];

  it('takes the newest row per marker in the order of first rows, without deleted ones', () => {
    expect(markersOfImage(events, 'C', 'A').map((m) => [m.entity_id, m.label])).toEqual([['m1', 'renamed'], ['m2', 'second']]);
    expect(markersOfImage(events, 'D', 'A').map((m) => m.entity_id)).toEqual(['m4']);
    expect(markersOfImage(events, 'C', '')).toEqual([]);
  });
});

describe('active pack and image list', () => {
  const scope = { caseRef: 'C', model: 'iPhone14,3', variant: 'UNKNOWN', revision: 'UNKNOWN' };
  const imports = [
    ev({ action: 'manual_import', case_ref: 'X', asset_id: 'A' }),
    ev({ action: 'manual_import', case_ref: 'C', asset_id: 'B' }),
    ev({ action: 'manual_import', case_ref: 'C', asset_id: 'A' }),
  ];
  const activate = (ids: string[], fields: AtlasRecord = {}) => ev({ action: 'manual_pack_activate', case_ref: 'C', model: 'iPhone14,3', variant: 'UNKNOWN', revision: 'UNKNOWN', asset_ids: ids, ...fields });

  it.each([
    ['no version active: every import, twice for two imports of one asset', [], ['A', 'B', 'A']],
    ['the last matching activation wins', [activate(['B']), activate(['A'])], ['A', 'A']],
    ['an activation of another case or revision does not count', [activate(['B'], { case_ref: 'Z' }), activate(['B'], { revision: 'r2' })], ['A', 'B', 'A']],
  ])('%s', (_name, activations, expected) => {
    const events = [...imports, ...activations];
    expect(imageList(events, scope).map((e) => e.asset_id)).toEqual(expected);
    expect(activePack(events, scope) === null).toBe(activations.length === 0 || expected.length === 3);
  });
});

describe('history rows', () => {
  it('lists the case without imports and picks the first non-empty value', () => {
    const rows = historyRows(
      [
        ev({ action: 'manual_import', case_ref: 'C', title: 'x' }),
        ev({ action: 'manual_annotation_save', case_ref: 'C', objects: [], created_at: 't1' }),
        ev({ action: 'manual_annotation_save', case_ref: 'C', objects: [{}, {}] }),
        ev({ action: 'manual_measure', case_ref: 'C', note: '', meter_state: 'OL' }),
        ev({ action: 'manual_marker_create', case_ref: 'C', label: 'PP_VBAT' }),
        ev({ action: 'manual_view', case_ref: 'C' }),
        ev({ action: 'manual_view', case_ref: 'other' }),
      ],
      'C',
    );
    expect(rows.map((r) => [r.event, r.value])).toEqual([
      ['annotationEvent', '—'],
      ['annotationEvent', '2'],
      ['measurement', 'OL'],
      ['marker', 'PP_VBAT'],
      ['image', '—'],
    ]);
    expect(rows[0].time).toBe('t1');
  });

  it('lists events stored with an empty case reference when the case is empty', () => {
    expect(historyRows([ev({ action: 'manual_view', case_ref: '' })], '')).toHaveLength(1);
  });
});

describe('zoom', () => {
  it.each([
    ['fit of a wide photo', fitZoom(600, 6000), 0.1],
    ['fit never above 100 %', fitZoom(600, 300), 1],
    ['fit with nothing known', fitZoom(undefined, undefined), 1],
    ['minus from a fit of 0.1', stepZoom(0.1, -1), 0.25],
    ['plus stops at 5', stepZoom(4.9, 1), 5],
    ['wheel up', wheelZoom(1, -3), 1.1],
    ['wheel down stops at 0.25', wheelZoom(0.3, 3), 0.25],
  ])('%s', (_name, actual, expected) => expect(actual).toBeCloseTo(expected));
});

describe('presses', () => {
  const ok = { primary: true, onSurface: true, rotation: 0, label: 'PP', caseRef: 'C' };
  it.each([
    ['all conditions hold', ok, true],
    ['rotated', { ...ok, rotation: 90 }, false],
    ['blank label', { ...ok, label: '  ' }, false],
    ['empty case', { ...ok, caseRef: '' }, false],
    ['a case of blanks is sent as it is', { ...ok, caseRef: '  ' }, true],
    ['off the tiles', { ...ok, onSurface: false }, false],
    ['other button', { ...ok, primary: false }, false],
  ])('%s', (_name, conditions, creates) => expect(pressCreatesMarker(conditions)).toBe(creates));

  it('turns a press into fractions of the whole box, clamped', () => {
    expect(pressPoint(150, 50, { left: 100, top: 0, width: 200, height: 100 })).toEqual({ x: 0.25, y: 0.5 });
    expect(pressPoint(50, 500, { left: 100, top: 0, width: 200, height: 100 })).toEqual({ x: 0, y: 1 });
  });
});

// The stored type is whichever choice was pressed: two choices under one label would store
// one kind of picture under two types.
describe('type choices', () => {
  const lists = [
    ['the workspace import', 'm15.', IMAGE_TYPES],
    ['the pack manager', 'pack.', PACK_CATEGORIES],
  ] as const;
  it.each(SERVED_LANGUAGES.flatMap((lang) => lists.map(([where, prefix, types]) => [lang, where, prefix, types] as const)))(
    'gives every type its own label in %s (%s)',
    (lang, _where, prefix, types) => {
      const labels = types.map((type) => named(lang, prefix, type));
      const shared = labels.filter((label, index) => labels.indexOf(label) !== index);
      expect(shared, labels.join(' | ')).toEqual([]);
      // A type missing from the dictionary would show as its stored name.
      expect(labels.filter((label, index) => label === types[index])).toEqual([]);
    },
  );
});

describe('import checks', () => {
  it.each([
    ['a blank case', '  ', 'image/png', 10, 'CASE_REQUIRED'],
    ['a GIF', 'C', 'image/gif', 10, 'PNG_JPEG_64MB'],
    ['exactly 64 MiB', 'C', 'image/png', 67_108_864, null],
    ['one byte more', 'C', 'image/jpeg', 67_108_865, 'PNG_JPEG_64MB'],
  ])('%s', (_name, caseRef, type, size, code) => expect(importFailure(caseRef, { type, size })).toBe(code));
});

it('sends value null for a meter state other than NUMERIC', () => {
  const common = { case_ref: 'C', actor: 'LOCAL_TECHNICIAN' };
  const base = { selected: 'm1', markerB: '', mode: 'DIODE', unit: 'V', meterState: 'OL', value: '0.4', note: 'n' };
  expect(measureRequest(common, base, { id: 'b', model: 'iPhone14,3', revision: 'r' })).toMatchObject({ value: null, marker_b: '', model: 'iPhone14,3', power_condition: 'UNKNOWN' });
  expect(measureRequest(common, { ...base, meterState: 'NUMERIC' }, undefined).value).toBe(0.4);
  expect(measureRequest(common, base, undefined)).not.toHaveProperty('asset_id');
});

it('reads the protected shapes of the newest revision only', () => {
  const events = [
    ev({ action: 'manual_annotation_save', case_ref: 'C', asset_id: 'A', objects: [{ type: 'protected', points: [] }] }),
    ev({ action: 'manual_annotation_save', case_ref: 'C', asset_id: 'A', objects: [{ type: 'rectangle' }, { type: 'protected', points: [1] }] }),
  ];
  expect(protectedRegions(events, 'C', 'A')).toEqual([{ type: 'protected', points: [1] }]);
});

describe('workspace state', () => {
  const inventory = readInventory({ events: [], assets: [{ id: 'A', width: 1200, height: 800 }, { id: 'B', width: 300, height: 300 }], boards: [] });
  const start = (): AtlasState => atlasReducer(initialAtlasState('C'), { type: 'inventory', inventory });

  it('fits a first visit to the width and restores a left view on return', () => {
    let s = atlasReducer(start(), { type: 'open', assetId: 'A', backStep: false, scroll: null, innerWidth: 600 });
    expect([s.zoom, s.tileMode, s.pendingScroll?.assetId]).toEqual([0.5, 'TILED', 'A']);
    s = atlasReducer(s, { type: 'zoomTo', zoom: 2 });
    s = atlasReducer(s, { type: 'rotate' });
    s = atlasReducer(s, { type: 'input', changes: { crop: 10 } });
    s = atlasReducer(s, { type: 'open', assetId: 'B', backStep: true, scroll: { left: 300, top: 120 }, innerWidth: 600 });
    expect([s.zoom, s.rotation, s.crop, s.backStack]).toEqual([1, 0, 0, ['A']]);
    s = atlasReducer(s, { type: 'back', scroll: { left: 0, top: 0 }, innerWidth: 600 });
    expect(s.current).toBe('A');
    expect(s.backStack).toEqual([]);
    expect(s.pendingScroll).toEqual({ assetId: 'A', zoom: 2, rotation: 90, crop: 10, scrollLeft: 300, scrollTop: 120 });
    expect(pendingScrollReady(s)).not.toBeNull();
    expect(atlasReducer(s, { type: 'scrollApplied' }).pendingScroll).toBeNull();
  });

  it('empties the tile mode for no image and changes nothing else for an unknown id', () => {
    let s = atlasReducer(start(), { type: 'open', assetId: 'A', backStep: false, scroll: null, innerWidth: 600 });
    s = atlasReducer(s, { type: 'open', assetId: 'nope', backStep: false, scroll: null, innerWidth: 600 });
    expect([s.current, s.tileMode, s.zoom]).toEqual(['nope', 'TILED', 0.5]);
    s = atlasReducer(s, { type: 'open', assetId: '', backStep: false, scroll: null, innerWidth: 600 });
    expect([s.current, s.tileMode]).toEqual(['', '']);
  });

  it('sets the unit and meter state of a chosen mode', () => {
    const s = atlasReducer(start(), { type: 'mode', mode: 'CONTINUITY' });
    expect([s.unit, s.meterState]).toEqual(['NONE', 'BEEP']);
  });

  it('copies the label of a selected marker and keeps the note', () => {
    const s = atlasReducer({ ...start(), note: 'kept' }, { type: 'select', marker: { entity_id: 'm1', label: 'PP_VBAT' } });
    expect([s.selected, s.label, s.note]).toEqual(['m1', 'PP_VBAT', 'kept']);
  });
});
