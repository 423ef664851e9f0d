import { describe, expect, it } from 'vitest';
import { programAbsenceLine, ProgramAway } from '../../bridge';
import { boardChoices, checkImage, formRequest, pickFractions, sceneSize, stageSize } from './atlasPaneLogic';
import {
  addFiles,
  addPaste,
  errorText,
  exportObject,
  failureCode,
  MAX_BATCH_BYTES,
  MAX_INPUT_BYTES,
  pText,
  pTextOrGeneric,
  selectedArtifact,
  type BatchInput,
  type ChosenFile,
} from './knowledgeLogic';

const fileOf = (name: string, bytes: Uint8Array): ChosenFile => ({ name, size: bytes.length, bytes: async () => bytes.slice().buffer });
const ascii = (length: number) => new Uint8Array(length).fill(0x61);
const inputs = (count: number): BatchInput[] => Array.from({ length: count }, (_, i) => ({ filename: `f${i}`, raw_text: 'x' }));

describe('batch limits', () => {
  it.each([
    ['33 files at once', [], Array.from({ length: 33 }, (_, i) => fileOf(`f${i}`, ascii(1)))],
    ['one file onto 32 inputs', inputs(32), [fileOf('a', ascii(1))]],
    ['a file one byte over 2 MiB', [], [fileOf('a', ascii(MAX_INPUT_BYTES + 1))]],
    ['invalid UTF-8', [], [fileOf('ok', ascii(3)), fileOf('bad', new Uint8Array([0x61, 0xc3, 0x28]))]],
    ['a batch over 16 MiB', [{ filename: 'big', raw_text: 'a'.repeat(MAX_BATCH_BYTES - 10) }], [fileOf('a', ascii(11))]],
  ])('refuses %s and adds none', async (_name, current, files) => {
    await expect(addFiles(current, files)).rejects.toMatchObject({ message: 'files' });
  });

  it('accepts a file of exactly 2 MiB and drops a byte-order mark', async () => {
    const withBom = new Uint8Array([0xef, 0xbb, 0xbf, 0x70, 0xc3, 0xa1]);
    const result = await addFiles(inputs(1), [fileOf('max', ascii(MAX_INPUT_BYTES)), fileOf('bom.ips', withBom)]);
    expect(result.map((input) => input.filename)).toEqual(['f0', 'max', 'bom.ips']);
    expect(result[2].raw_text).toBe('pá');
  });

  it.each([
    ['empty name becomes the default', inputs(0), 'log', '', [{ filename: 'pasted-log.txt', raw_text: 'log' }]],
    ['text kept exactly as typed', inputs(0), '  <b>x</b>\r\n', 'r.ips', [{ filename: 'r.ips', raw_text: '  <b>x</b>\r\n' }]],
    ['full batch', inputs(32), 'log', '', null],
    ['paste over 2 MiB in UTF-8', inputs(0), 'á'.repeat(MAX_INPUT_BYTES / 2 + 1), '', null],
  ])('paste: %s', (_name, current, paste, name, expected) => {
    const result = addPaste(current, paste, name);
    expect(result === null ? null : result.slice(current.length)).toEqual(expected);
  });

  it('exports null for a view that analysed nothing', () => {
    expect(exportObject(undefined, { artifacts: [] })).toEqual({ batch: null, inventory: { artifacts: [] }, original_image_bytes_included: false, repair_verified: false });
  });
});

describe('text lookups', () => {
  it.each([
    ['a known key', 'en', 'p.error.files', 'Up to 32 files, 2 MiB per file and 16 MiB per batch are supported. Files must be valid UTF-8.'],
    ['a key found nowhere', 'en', 'p.error.NOPE', 'The operation failed. Review the input and evidence, then retry.'],
    ['Vietnamese generic', 'vi', 'p.error.NOPE', 'Không thực hiện được thao tác. Kiểm tra dữ liệu và bằng chứng rồi thử lại.'],
  ])('%s', (_name, lang, key, expected) => {
    expect(pText(lang, key)).toBe(expected);
    expect(pTextOrGeneric(lang, key)).toBe(expected);
  });

  // The knowledge, research and guided views keep a failure as its code and show its line: a
  // program that did not answer for the page is said by the bridge's line in the page's
  // language, never as the generic failure.
  const absences = (['PROGRAM_STOPPED', 'PROGRAM_RESTARTED'] as const).flatMap((absence) => ['vi', 'en'].map((lang) => [absence, lang] as const));
  it.each(absences)('the error line: %s, %s', (absence, lang) => {
    expect(errorText(lang, failureCode(new ProgramAway(absence, 'prototype_dispatch')))).toBe(programAbsenceLine(lang, absence));
  });

  it('prefers the inventory artifact, then the batch observation', () => {
    const inventory = { artifacts: [{ sha256: 'a', filename: 'inv' }] };
    const batch = { observations: [{ sha256: 'a', filename: 'batch' }, { sha256: 'b', filename: 'batch-b' }] };
    expect(selectedArtifact(inventory, batch, 'a')?.filename).toBe('inv');
    expect(selectedArtifact(inventory, batch, 'b')?.filename).toBe('batch-b');
    expect(selectedArtifact(inventory, batch, '')).toBeNull();
  });
});

describe('atlas stage', () => {
  const scene = sceneSize({ width: 1280, height: 960 });
  it('draws at most 640 px wide and grows the stage with the turn and zoom', () => {
    expect(scene).toEqual({ width: 640, height: 480 });
    expect(stageSize(scene, 0, 1, 300)).toEqual({ width: 696, height: 536 });
    const turned = stageSize(scene, 90, 2, 300);
    expect(turned.width).toBeCloseTo(480 * 2 + 56);
    expect(turned.height).toBeCloseTo(640 * 2 + 56);
    expect(stageSize({ width: 100, height: 50 }, 0, 0.5, 800)).toEqual({ width: 800, height: 220 });
  });

  it.each([
    ['the centre', { x: 0, y: 0 }, 0, 1, { x: 0.5, y: 0.5 }],
    ['the top-left corner', { x: -320, y: -240 }, 0, 1, { x: 0, y: 0 }],
    ['the bottom-right corner zoomed', { x: 640, y: 480 }, 0, 2, { x: 1, y: 1 }],
    ['outside the photo', { x: 321, y: 0 }, 0, 1, null],
    // Turned a quarter clockwise and zoomed twice, the photo's top-left corner is on screen at
    // the top right of the drawn scene.
    ['the top-left corner turned and zoomed', { x: 480, y: -640 }, 90, 2, { x: 0, y: 0 }],
  ])('a click on %s', (_name, offset, rotation, zoom, expected) => {
    const centre = { x: 500, y: 400 };
    const picked = pickFractions({ x: centre.x + offset.x, y: centre.y + offset.y }, centre, scene, rotation, zoom);
    expect(picked).toEqual(expected);
  });

  it('filters boards by source and by the atlas model', () => {
    const inventory = {
      boards: [
        { id: 'b1', source_id: 's1', model: 'iPhone11,6' },
        { id: 'b2', source_id: 's1', model: 'iPhone12,1' },
        { id: 'b3', source_id: 's2', model: 'iPhone11,6' },
      ],
    };
    const ids = (list: ReadonlyArray<Record<string, unknown>>) => list.map((b) => b.id);
    expect(ids(boardChoices(inventory, 's1', 'iPhone11,6'))).toEqual(['b1']);
    expect(ids(boardChoices(inventory, '', 'iPhone11,6'))).toEqual(['b1', 'b3']);
    expect(ids(boardChoices(inventory, 's2', 'iPhone12,1'))).toEqual([]);
    expect(ids(boardChoices(inventory, '', ''))).toEqual(['b1', 'b2', 'b3']);
  });
});

describe('atlas form rule', () => {
  const entries = [
    { name: 'net', value: ' PP_VDD ' },
    { name: 'expected_low', value: '0.5' },
    { name: 'guide_json', value: '' },
    { name: 'evidence_ref', value: 'ref' },
    { name: 'rights_checked', value: '', checkbox: true, checked: false },
  ];
  it('trims text, turns numbers, sends unticked boxes as false and skips a blank recipe', () => {
    expect(formRequest({ asset_id: 'a1', x: 0.1 }, entries, null)).toEqual({
      asset_id: 'a1',
      x: 0.1,
      net: 'PP_VDD',
      expected_low: 0.5,
      evidence_ref: 'ref',
      rights_checked: false,
    });
  });
  it.each([
    ['a blank evidence reference', [{ name: 'evidence_ref', value: '  ' }], 'REQUIRED_FIELD'],
    ['recipe text that is not JSON', [{ name: 'guide_json', value: '{no' }], 'GUIDE_INCOMPLETE'],
  ])('refuses %s', (_name, bad, code) => {
    expect(() => formRequest({}, bad, null)).toThrow(code);
  });
  it('takes approval from the pressed button and parses the recipe', () => {
    expect(formRequest({}, [{ name: 'guide_json', value: '{"title":{"en":"t"}}' }], 'false')).toEqual({ guide: { title: { en: 't' } }, approved: false });
    expect(formRequest({}, [], 'true')).toEqual({ approved: true });
  });
  it.each([
    [{ size: 4 * 1024 * 1024, type: 'image/png' }, true],
    [{ size: 4 * 1024 * 1024 + 1, type: 'image/png' }, false],
    [{ size: 10, type: 'image/gif' }, false],
    [{ size: 10, type: 'image/jpeg' }, true],
  ])('image %o accepted: %s', (file, ok) => {
    if (ok) expect(() => checkImage(file)).not.toThrow();
    else expect(() => checkImage(file)).toThrow('image');
  });
});
