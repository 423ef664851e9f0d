import { describe, expect, it } from 'vitest';
import { readInventory } from './atlasModel';
import {
  assetTitle, faultEntries, faultSaveRequest, formFromEntry, emptyFaultForm, imageLinkRequest, linkFrame, linkRegions, linkTargets,
  packBatchTooLarge, packFileFailure, packImportDisabled, packImportRequest, packRestoreRequest, packVersions, splitNets, thumbnailSize,
} from './panels';

const inv = readInventory({
  events: [
    { action: 'manual_import', asset_id: 'B', title: 'detail.png', case_ref: 'other' },
    { action: 'manual_annotation_save', case_ref: 'C', asset_id: 'A', objects: [{ id: 'old', type: 'detail', points: [] }] },
    { action: 'manual_annotation_save', case_ref: 'C', asset_id: 'A', objects: [{ id: 'p', type: 'pen' }, { id: 'r', type: 'rectangle', points: [{ x: 0.4, y: 0.6 }, { x: 0.5, y: 0.5 }, { x: 0.1, y: 0.2 }] }, { id: 'd', type: 'detail' }] },
  ],
  assets: [
    { id: 'A', board_id: 'b1', sha256: 'a'.repeat(64) },
    { id: 'B', board_id: 'b1', sha256: 'b'.repeat(64) },
    { id: 'C', board_id: 'b2', sha256: 'c'.repeat(64) },
    { id: 'D', board_id: 'b3', sha256: '0123456789abcdef'.repeat(4) },
  ],
  boards: [
    { id: 'b1', model: 'iPhone14,3', board_code: 'UNKNOWN', revision: 'UNKNOWN' },
    { id: 'b2', model: 'iPhone14,3', board_code: 'UNKNOWN', revision: 'r2' },
    { id: 'b3', model: 'iPhone14,3', board_code: 'UNKNOWN', revision: 'UNKNOWN' },
  ],
});

describe('region links', () => {
  it('offer the rectangle, protected and detail shapes of the newest revision and the same board as targets', () => {
    expect(linkRegions(inv.events, 'C', 'A').map((r) => r.id)).toEqual(['r', 'd']);
    expect(linkRegions(inv.events, 'C', 'B')).toEqual([]);
    expect(linkTargets(inv, 'A').map((a) => a.id)).toEqual(['B', 'D']);
    expect(assetTitle(inv.events, inv.assets[1])).toBe('detail.png');
    expect(assetTitle(inv.events, inv.assets[3])).toBe('0123456789abcdef');
  });

  it('send the first and last point, and draw the frame from the smaller corner', () => {
    const [region] = linkRegions(inv.events, 'C', 'A');
    expect(imageLinkRequest('C', 'A', 'B', 'PMIC', region).region).toEqual([{ x: 0.4, y: 0.6 }, { x: 0.1, y: 0.2 }]);
    expect(linkFrame([{ x: 0.4, y: 0.6 }, { x: 0.1, y: 0.2 }], 1000, 500)).toEqual({ x: 100, y: 100, w: 300, h: 200 });
    expect(linkFrame('nonsense', 10, 10)).toBeNull();
  });
});

describe('pack selection', () => {
  const file = (size: number) => ({ size });
  it.each([
    ['32 files of 64 MiB together', Array.from({ length: 32 }, () => file(2 * 1024 * 1024)), false],
    ['33 files', Array.from({ length: 33 }, () => file(1)), true],
    ['one byte over 64 MiB', [file(64 * 1024 * 1024), file(1)], true],
  ])('%s', (_name, files, tooLarge) => expect(packBatchTooLarge(files)).toBe(tooLarge));

  it.each([
    ['text/plain', 'x', [], 'PNG_JPEG_ONLY'],
    ['image/png', 'x', ['x'], 'DUPLICATE_IMAGE'],
    ['image/jpeg', 'y', ['x'], null],
  ])('a %s file with digest %s after %j fails with %s', (type, digest, earlier, code) => expect(packFileFailure(type, digest, new Set(earlier))).toBe(code));

  it('makes thumbnails 160 wide in proportion', () => {
    expect(thumbnailSize(4000, 3000)).toEqual({ width: 160, height: 120 });
    expect(thumbnailSize(100, 1)).toEqual({ width: 160, height: 2 });
  });
});

describe('pack requests', () => {
  const scope = { model: 'iPhone14,3', variant: 'UNKNOWN', revision: 'UNKNOWN' };
  const form = { packId: 'P', version: '2', category: 'SCHEMATIC', viewLevel: 'Detail', layer: 'UPPER', side: 'TOP', source: 'S', rightsNote: 'R', rightsDeclared: true };

  it('import every selected image in selection order under the pack', () => {
    const request = packImportRequest('C', scope, form, [{ sha256: 'h1', title: 'dir/a.png', base64: 'QQ==' }, { sha256: 'h2', title: 'b.png', base64: 'Qg==' }]);
    expect(request).toMatchObject({ schema_version: 1, version: '2', rights_declared: true, pack: { pack_id: 'P', image_type: 'SCHEMATIC', layer: 'UPPER', side: 'TOP', model: 'iPhone14,3' } });
    expect(request.images).toEqual([
      { asset: { sha256: 'h1', title: 'dir/a.png', image_type: 'SCHEMATIC', view_level: 'Detail' }, base64: 'QQ==' },
      { asset: { sha256: 'h2', title: 'b.png', image_type: 'SCHEMATIC', view_level: 'Detail' }, base64: 'Qg==' },
    ]);
  });

  it.each([
    ['everything filled', {}, 'C', 'M', 1, false],
    ['no pack id', { packId: '' }, 'C', 'M', 1, true],
    ['no case', {}, '', 'M', 1, true],
    ['no model', {}, 'C', '', 1, true],
    ['no source', { source: '' }, 'C', 'M', 1, true],
    ['no rights note', { rightsNote: '' }, 'C', 'M', 1, true],
    ['not declared', { rightsDeclared: false }, 'C', 'M', 1, true],
    ['nothing selected', {}, 'C', 'M', 0, true],
  ])('the import button with %s is disabled: %s', (_name, change, caseRef, model, selected, disabled) =>
    expect(packImportDisabled(false, selected, caseRef, model, { ...form, ...change })).toBe(disabled));

  it('restore the file with the four form fields laid over its own, and refuse text that is not JSON', () => {
    const file = JSON.stringify({ schema_version: 1, version: '1', case_ref: 'old', actor: 'someone', images: [] });
    expect(packRestoreRequest(file, 'C', '1-restored', true)).toEqual({ schema_version: 1, version: '1-restored', case_ref: 'C', actor: 'LOCAL_TECHNICIAN', images: [], rights_declared: true });
    expect(() => packRestoreRequest('not json', 'C', '1', true)).toThrow(SyntaxError);
  });

  it('list the versions of the scope from any case', () => {
    const events = [
      { action: 'manual_pack_save', case_ref: 'X', ...scope, version: '1' },
      { action: 'manual_pack_save', case_ref: 'C', ...scope, revision: 'r2', version: '2' },
    ];
    expect(packVersions(events, scope).map((e) => e.version)).toEqual(['1']);
  });
});

describe('fault library', () => {
  const scope = { model: 'iPhone14,3', variant: 'UNKNOWN', revision: 'UNKNOWN' };
  const save = (key: string, fields = {}) => ({ action: 'manual_fault_save', ...scope, entry_key: key, entity_id: `e-${key}`, title: key, category: 'Charging', symptom: 'No boot', nets: [], ...fields });
  const events = [
    save('k1', { title: 'old title' }),
    save('k2', { nets: ['PP_VDD_MAIN'] }),
    save('k1', { title: 'New Title', entity_id: 'e-k1b' }),
    save('k3', { revision: 'r2' }),
    { action: 'manual_fault_dorer_link', fault_entity: 'e-k2', dorer_signature: 'AOP PANIC watchdog' },
  ];

  it('shows each key once with its newest content in the place of its first save', () => {
    expect(faultEntries(events, scope, '').map((e) => e.title)).toEqual(['New Title', 'k2']);
  });

  it('hides another revision unless the revision field is empty', () => {
    expect(faultEntries(events, { ...scope, revision: '' }, '').map((e) => e.entry_key)).toEqual(['k1', 'k2', 'k3']);
  });

  it.each([
    ['aop panic', ['k2']],
    ['pp_vdd', ['k2']],
    ['new TITLE', ['k1']],
    ['charging', ['k1', 'k2']],
    ['no boot', ['k1', 'k2']],
    ['absent', []],
  ])('finds %s', (search, keys) => expect(faultEntries(events, scope, search).map((e) => e.entry_key)).toEqual(keys));

  it('splits nets at semicolons, commas and line breaks, trimmed, empty pieces dropped', () => {
    expect(splitNets(' PP_VBAT ;PP3V0 ,\n I2C0_SCL ,, ')).toEqual(['PP_VBAT', 'PP3V0', 'I2C0_SCL']);
  });

  it('saves the form with the scope, images and split nets, and loads a revision back', () => {
    const request = faultSaveRequest({ ...emptyFaultForm(), entry_key: 'k', nets: 'A; B' }, 'C', scope, ['A']);
    expect(request).toMatchObject({ entry_key: 'k', usage_scope: 'PERSONAL_USE', case_ref: 'C', actor: 'LOCAL_TECHNICIAN', asset_ids: ['A'], nets: ['A', 'B'], ...scope });
    const loaded = formFromEntry({ ...save('k', { nets: ['A', 'B'], asset_ids: ['X'], source_level: 'kept' }) });
    expect(loaded.form).toMatchObject({ nets: 'A; B', entry_key: 'k', source_level: 'kept' });
    expect(loaded.assetIds).toEqual(['X']);
  });
});
