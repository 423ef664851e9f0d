// Label placement with 300 markers and 20 protected regions on a 4000 x 3000 photo at fit
// zoom (the drawing budget is one frame, 16 ms), and everything the workspace derives
// from an inventory of 5,000 events after a reload.
//   bench/atlas_views_bench.sh
import { bench, describe } from 'vitest';
import { historyRows, imageList, markersOfImage, protectedRegions, readInventory } from '../web/src/owner/atlas/atlasModel';
import { savedRevisions, listsFromRevisions } from '../web/src/owner/atlas/annotations';
import { placeLabels, type MarkerRecord } from '../web/src/owner/atlas/labels';
import { faultEntries, packVersions } from '../web/src/owner/atlas/panels';

// A fixed pseudo-random sequence, so that every run places the same markers.
let seed = 31;
const random = () => {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
};

const markers: MarkerRecord[] = Array.from({ length: 300 }, (_, i) => ({ entity_id: `m${i}`, x: random(), y: random(), label: `TP${i} PP_VDD_MAIN` }));
const regions = Array.from({ length: 20 }, () => {
  const x = random() * 0.9;
  const y = random() * 0.9;
  return { type: 'protected', points: [{ x, y }, { x: x + 0.05, y: y + 0.05 }] };
});

describe('label placement, 300 markers, 20 protected regions', () => {
  bench('fit zoom (1150 x 862 canvas)', () => {
    placeLabels({ points: markers, selected: 'm7', canvasWidth: 1150, canvasHeight: 862.5, pinSize: 14, protectedRegions: regions });
  });
  bench('100 % (4000 x 3000 canvas)', () => {
    placeLabels({ points: markers, selected: 'm7', canvasWidth: 4000, canvasHeight: 3000, pinSize: 14, protectedRegions: regions });
  });
});

const kinds = ['manual_marker_create', 'manual_marker_edit', 'manual_measure', 'manual_annotation_save', 'manual_view', 'manual_import', 'manual_fault_save'];
const events = Array.from({ length: 5000 }, (_, i) => ({
  action: kinds[i % kinds.length],
  case_ref: i % 3 === 0 ? 'other' : 'CASE',
  entity_id: `e${i % 700}`,
  asset_id: `A${i % 4}`,
  label: `TP${i}`,
  x: random(),
  y: random(),
  model: 'iPhone14,3',
  variant: 'UNKNOWN',
  revision: 'UNKNOWN',
  entry_key: `k${i % 50}`,
  objects: i % kinds.length === 3 ? regions : undefined,
  created_at: '2026-12-14T12:00:00Z',
}));
const reply = JSON.parse(JSON.stringify({ events, assets: [{ id: 'A0', width: 4000, height: 3000 }], boards: [] }));

describe('inventory of 5,000 events', () => {
  bench('reload: read the reply and derive what one drawing shows', () => {
    const inv = readInventory(reply);
    const scope = { caseRef: 'CASE', model: 'iPhone14,3', variant: 'UNKNOWN', revision: 'UNKNOWN' };
    const shown = markersOfImage(inv.events, 'CASE', 'A0');
    imageList(inv.events, scope);
    historyRows(inv.events, 'CASE');
    listsFromRevisions(savedRevisions(inv.events, 'CASE', 'A0'));
    faultEntries(inv.events, scope, 'tp1');
    packVersions(inv.events, scope);
    placeLabels({ points: shown, selected: '', canvasWidth: 1150, canvasHeight: 862.5, pinSize: 14, protectedRegions: protectedRegions(inv.events, 'CASE', 'A0') });
  });
});
