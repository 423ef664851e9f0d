import { describe, expect, it } from 'vitest';
import { ProgramAway } from '../bridge';
import { emptyDraft, type Artifact } from './analysis';
import {
  acceptClassifiedInputs,
  analysedOcrText,
  BASE64_SLICE_BYTES,
  bytesToBase64,
  classificationTone,
  classifyName,
  diagnosticsDocument,
  editedDraft,
  EMPTY_JOURNAL,
  encodingLabel,
  extensionLabel,
  fileErrorCode,
  canRetryInput,
  heldLineCode,
  inputErrorText,
  inputFailureShown,
  isCorrectedPhotoText,
  JOURNAL_LIMIT,
  markOcrSelection,
  originalOcrText,
  previewGeometry,
  previewWidthOf,
  readAgain,
  recordImportStep,
  selectOnlyPhoto,
  type ClassifiedInput,
} from './inputRules';

describe('file error mapping', () => {
  const named = (name: string, message = 'x') => Object.assign(new Error(message), { name });
  it.each([
    ['INPUT_LIMIT', 'INPUT_LIMIT'],
    [new Error('MIXED_INPUT'), 'MIXED_INPUT'],
    ['A'.repeat(80), 'A'.repeat(80)],
    ['A'.repeat(81), 'INPUT_CALLBACK_ERROR'],
    ['lower_case', 'INPUT_CALLBACK_ERROR'],
    ['9LIVES', 'INPUT_CALLBACK_ERROR'],
    [named('NotAllowedError'), 'FILE_ACCESS_DENIED'],
    [named('SecurityError'), 'FILE_ACCESS_DENIED'],
    [named('NotReadableError'), 'FILE_READ_FAILED'],
    [named('AbortError'), 'FILE_READ_ABORTED'],
    [named('TypeError', 'Failed to fetch'), 'INPUT_CALLBACK_ERROR'],
    [undefined, 'INPUT_CALLBACK_ERROR'],
    ['Command input_action not found', 'INPUT_CALLBACK_ERROR'],
    [new ProgramAway('PROGRAM_STOPPED', 'input_action'), 'PROGRAM_STOPPED'],
    [new ProgramAway('PROGRAM_RESTARTED', 'input_action'), 'PROGRAM_RESTARTED'],
  ])('%s → %s', (failure, code) => {
    expect(fileErrorCode(failure)).toBe(code);
  });
});

// Two files at once: the technician's page names only what it shows; the owner's page points
// to its multi-log view. A call that found no program says so, never a picture's step.
describe('the input error line', () => {
  it.each([
    ['technician', 'vi', 'ONE_LOG_ONLY', 'Mỗi lần chỉ mở một file log: hãy kéo thả hoặc chọn một file.'],
    ['technician', 'en', 'ONE_LOG_ONLY', 'Open one log file at a time: drop or choose a single file.'],
    ['owner', 'vi', 'ONE_LOG_ONLY', 'Nhập một log cho mỗi phiên. Dùng phân tích nhiều log cho nhiều file.'],
    ['owner', 'en', 'ONE_LOG_ONLY', 'Import one log per session. Use multi-log analysis for multiple files.'],
    ['technician', 'vi', 'PROGRAM_STOPPED', 'Chương trình đã dừng — hãy mở lại Velkora Tessaro'],
    ['owner', 'en', 'PROGRAM_RESTARTED', 'Started again — open the address Velkora Tessaro printed'],
    ['technician', 'en', 'NOT_A_KNOWN_CODE', 'Input could not be processed. Check the format or try again.'],
  ])('on the %s page in %s, %s reads as its line', (page, lang, code, line) => {
    expect(inputErrorText(lang, code, page === 'owner')).toBe(line);
  });
});

// Files taken in while no program answered wait to be read: a panel drawn again over them
// says again why they wait, and reading again takes them before anything else; files
// carried over from the tab's page before are read at once, with no line.
describe('held input', () => {
  const file = new File(['panic'], 'panic-full.ips');
  const photoDraft = { ...emptyDraft(), method: 'IMAGE' as const, artifacts: [{ name: 'p.png', mime: 'image/png', base64: 'AA==', rotation: 0 }] };
  it.each([
    ['nothing held', null, emptyDraft(), '', 'NOTHING'],
    ['a file held while stopped', { files: [file], why: 'PROGRAM_STOPPED' }, photoDraft, 'PROGRAM_STOPPED', 'FILES'],
    ['a file held after a restart', { files: [file], why: 'PROGRAM_RESTARTED' }, emptyDraft(), 'PROGRAM_RESTARTED', 'FILES'],
    ['a carried file', { files: [file], why: 'CARRIED' }, emptyDraft(), '', 'FILES'],
    ['carried photos no OCR read', { files: [], why: 'CARRIED' }, photoDraft, '', 'OCR'],
    ['photos taken in, nothing held', null, photoDraft, '', 'OCR'],
    ['a pasted text, nothing held', null, { ...emptyDraft(), original_text: 'panic' }, '', 'NOTHING'],
  ] as const)('%s', (_, held, draft, line, again) => {
    expect(heldLineCode(held)).toBe(line);
    expect(readAgain(held, draft)).toBe(again);
  });
});

// The line beside input that no program read follows the program as the footer does: a stop
// that became a restart says started again at once, and once the program answers the page
// the absence is no longer told while Retry still reads what waits. The input's own
// failures stay as they were.
describe('the input\u2019s failure as the program stands now', () => {
  it.each([
    ['stopped, still stopped', 'PROGRAM_STOPPED', 'PROGRAM_STOPPED', true, { code: 'PROGRAM_STOPPED', retry: true }],
    ['stopped, then started again', 'PROGRAM_STOPPED', 'PROGRAM_RESTARTED', true, { code: 'PROGRAM_RESTARTED', retry: true }],
    ['stopped, then answering the page', 'PROGRAM_STOPPED', 'PROGRAM_RUNNING', true, { code: null, retry: true }],
    ['started again, then stopped', 'PROGRAM_RESTARTED', 'PROGRAM_STOPPED', true, { code: 'PROGRAM_STOPPED', retry: true }],
    ['stopped on a page without Retry, then answering', 'PROGRAM_STOPPED', 'PROGRAM_RUNNING', false, null],
    ['stopped on a page without Retry, then started again', 'PROGRAM_STOPPED', 'PROGRAM_RESTARTED', false, { code: 'PROGRAM_RESTARTED', retry: false }],
    ['the input\u2019s own failure while away', 'INPUT_LIMIT', 'PROGRAM_STOPPED', true, { code: 'INPUT_LIMIT', retry: false }],
    ['a failure worth a retry', 'OCR_TIMEOUT', 'PROGRAM_RESTARTED', true, { code: 'OCR_TIMEOUT', retry: true }],
    ['no failure', '', 'PROGRAM_STOPPED', true, null],
  ] as const)('%s', (_, code, presence, automatic, shown) => {
    expect(inputFailureShown(code, presence, automatic)).toEqual(shown);
  });

  it('says the line of the program as it stands, in the page\u2019s language', () => {
    const shown = inputFailureShown('PROGRAM_STOPPED', 'PROGRAM_RESTARTED', true);
    expect(inputErrorText('vi', shown?.code ?? '', false)).toBe('Chương trình đã được mở lại — hãy mở địa chỉ mà Velkora Tessaro in ra');
  });
});

describe('names and bytes', () => {
  it.each([
    ['panic-full.ips', 'IPS'],
    ['shot.JPEG', 'JPEG'],
    ['a.tar.log', 'LOG'],
    ['notes.md', 'OTHER'],
    ['no-dot', 'OTHER'],
  ])('%s has the extension label %s', (name, label) => {
    expect(extensionLabel(name)).toBe(label);
  });

  it('cuts the classified name at 256 characters, not bytes', () => {
    const long = 'ạ'.repeat(300);
    expect(Array.from(classifyName(long))).toHaveLength(256);
    expect(classifyName('short.ips')).toBe('short.ips');
  });

  // Compared byte by byte in a plain loop: a deep equality over 100,000 elements took
  // seconds on a loaded machine, and it is the encoding that is under test, not the speed.
  it.each([BASE64_SLICE_BYTES - 1, BASE64_SLICE_BYTES, BASE64_SLICE_BYTES + 1, 3 * BASE64_SLICE_BYTES + 2])(
    'encodes %i bytes across slice boundaries like one pass would',
    (size) => {
      const bytes = new Uint8Array(size).map((_, i) => (i * 7 + (i >> 8)) % 256);
      const binary = atob(bytesToBase64(bytes));
      expect(binary.length).toBe(size);
      let firstDifference = -1;
      for (let i = 0; i < size && firstDifference < 0; i += 1) {
        if (binary.charCodeAt(i) !== bytes[i]) firstDifference = i;
      }
      expect(firstDifference).toBe(-1);
    },
  );

  it('encodes a short text as Base64', () => {
    expect(bytesToBase64(new TextEncoder().encode('panic'))).toBe('cGFuaWM=');
  });

  it.each([
    [[0xff, 0xfe, 0x41], 'UTF-16LE'],
    [[0xfe, 0xff, 0x00], 'UTF-16BE'],
    [[0xef, 0xbb, 0xbf, 0x70], 'UTF-8-BOM'],
    [[0x70, 0x61], 'UTF-8'],
    [[], 'UTF-8'],
  ])('%j is labelled %s', (bytes, label) => {
    expect(encodingLabel(bytesToBase64(new Uint8Array(bytes)))).toBe(label);
  });
});

const text = (name: string): ClassifiedInput => ({ image: false, artifact: { name, mime: 'text/plain', base64: 'cGFuaWM=' }, text: 'panic', encoding: 'UTF-8' });
const photo = (name: string, base64 = name, size = 0): ClassifiedInput => ({
  image: true,
  artifact: { name, mime: 'image/png', base64: size > 0 ? 'A'.repeat(size) : base64 },
});
const MiB = 1024 * 1024;
// Base64 length of n decoded bytes as the panel counts them.
const b64 = (bytes: number) => Math.ceil((bytes * 4) / 3);

describe('the classification line', () => {
  it.each([
    ['FULL_LOG', 'found'],
    ['EXCERPT', 'found'],
    ['NO_DORER', 'warning'],
    ['OCR_REQUIRES_REVIEW', 'warning'],
    ['A_NEWER_WORD', 'warning'],
  ])('%s is drawn as %s', (classification, tone) => {
    expect(classificationTone(classification)).toBe(tone);
  });
});

describe('accepting classified inputs', () => {
  it.each([
    ['a report beside a photo', [text('a.ips'), photo('p')], [], 'MIXED_INPUT'],
    ['two reports', [text('a.ips'), text('b.ips')], [], 'ONE_LOG_ONLY'],
    ['seven photos', Array.from({ length: 7 }, (_, i) => photo(`p${i}`)), [], 'INPUT_LIMIT'],
    ['one photo twice', [photo('p', 'SAME'), photo('q', 'SAME')], [], 'DUPLICATE_INPUT'],
    ['a photo already in the draft', [photo('q', 'SAME')], [{ name: 'p', mime: 'image/png', base64: 'SAME', rotation: 0 }], 'DUPLICATE_INPUT'],
    ['a set above 20 MiB', [photo('a', '', b64(10 * MiB)), photo('b', '', b64(10 * MiB) + 8)], [], 'INPUT_LIMIT'],
  ])('%s fails with %s', (_, inputs, base, code) => {
    expect(acceptClassifiedInputs(inputs, base as Artifact[])).toEqual({ kind: 'failed', code });
  });

  it('takes six photos of 3 MiB each', () => {
    const six = Array.from({ length: 6 }, (_, i) => photo(`p${i}`, '', b64(3 * MiB) + i * 4));
    const accepted = acceptClassifiedInputs(six, []);
    expect(accepted.kind).toBe('photos');
    if (accepted.kind === 'photos') expect(accepted.photos.every((p) => p.rotation === 0)).toBe(true);
  });

  it('takes one report as text, and nothing as nothing', () => {
    expect(acceptClassifiedInputs([text('a.ips')], [])).toMatchObject({ kind: 'text', input: { text: 'panic' } });
    expect(acceptClassifiedInputs([], [])).toEqual({ kind: 'none' });
  });
});

describe('OCR texts of a draft', () => {
  const items = [{ raw_text: 'r1', layout_text: 'l1' }, { raw_text: 'r2' }, { raw_text: 'r3', layout_text: '' }];

  it('analyses the selected layout texts and keeps every raw text as the original', () => {
    expect(analysedOcrText(markOcrSelection(items, true, null))).toBe('l1\nr2\nr3');
    expect(analysedOcrText(markOcrSelection(items, false, { merge_allowed: false }))).toBe('l1');
    expect(originalOcrText(items)).toBe('r1\nr2\nr3');
    expect(analysedOcrText(selectOnlyPhoto(items, 1))).toBe('r2');
  });

  it('calls a photo text corrected only when it differs from both readings, line ends aside', () => {
    const draft = { ...emptyDraft(), method: 'IMAGE' as const, ocr: items, original_text: 'r1\nr2\nr3' };
    expect(isCorrectedPhotoText(draft, 'r1\r\nr2\r\nr3')).toBe(false);
    expect(isCorrectedPhotoText(draft, 'r1\nr2\nr3 edited')).toBe(true);
    expect(isCorrectedPhotoText({ ...draft, method: 'PASTE' }, 'edited')).toBe(false);
  });

  it('does not call the text put in the field unedited corrected: the layout text, or the one photo chosen', () => {
    const draft = { ...emptyDraft(), method: 'IMAGE' as const, ocr: markOcrSelection(items, true, null), original_text: 'r1\nr2\nr3' };
    expect(isCorrectedPhotoText(draft, 'l1\nr2\nr3')).toBe(false);
    expect(isCorrectedPhotoText({ ...draft, ocr: selectOnlyPhoto(items, 0) }, 'l1')).toBe(false);
    expect(isCorrectedPhotoText(draft, 'l1\nr2\nr3 and more')).toBe(true);
  });

  it.each([
    ['INPUT_LIMIT', false],
    ['FILE_TYPE', false],
    ['IMAGE_DIMENSION_LIMIT', false],
    ['OCR_TIMEOUT', true],
    ['FILE_READ_FAILED', true],
    ['', false],
  ])('offers a retry for %s: %s', (code, retry) => {
    expect(canRetryInput(code)).toBe(retry);
  });
});

describe('an edit of the text field', () => {
  const pasted = { ...emptyDraft(), original_text: 'panic one', corrected_text: 'panic one', reviewed: true };
  it.each([
    ['a changed text', 'panic one', 'panic two', { ...pasted, corrected_text: 'panic two', reviewed: false }],
    ['the text emptied', 'panic one', '', { ...pasted, corrected_text: '', reviewed: false }],
    // All selected and the same report pasted again: nothing to read anew, nothing dropped.
    ['the same text put over itself', 'panic one', 'panic one', null],
    ['an empty field left empty', '', '', null],
  ])('%s', (_, raw, value, expected) => {
    expect(editedDraft(pasted, raw, value)).toEqual(expected);
  });
});

describe('preview geometry', () => {
  it.each([
    [0, { canvasWidth: 400, canvasHeight: 160, angle: 0, translateX: 0, translateY: 0 }],
    [1, { canvasWidth: 400, canvasHeight: 1000, angle: 90, translateX: 400, translateY: 0 }],
    [2, { canvasWidth: 400, canvasHeight: 160, angle: 180, translateX: 400, translateY: 160 }],
    [3, { canvasWidth: 400, canvasHeight: 1000, angle: 270, translateX: 0, translateY: 1000 }],
    [4, { canvasWidth: 400, canvasHeight: 160, angle: 0, translateX: 0, translateY: 0 }],
  ])('rotation %i of a 1500 × 600 photo in 400 px', (rotation, expected) => {
    expect(previewGeometry({ width: 1500, height: 600 }, rotation, 400, 1)).toMatchObject(expected);
  });

  it('scales with the zoom and never measures the area below 120 px', () => {
    expect(previewGeometry({ width: 1000, height: 500 }, 0, 400, 2)).toMatchObject({ drawWidth: 800, drawHeight: 400 });
    expect(previewWidthOf(100)).toBe(120);
    expect(previewWidthOf(500)).toBe(480);
  });
});

describe('import journal', () => {
  it('keeps only safe values of the known fields and moves the phase with reading stages', () => {
    let journal = recordImportStep(EMPTY_JOURNAL, 12.7, 'FILE_OBJECT_RECEIVED', {
      bytes: 10,
      extension: 'IPS',
      source: 'C:\\Users\\me\\panic.ips',
      mime: 'image png',
      name: 'panic.ips',
      image: false,
      width: Number.NaN,
    });
    expect(journal).toEqual({ phase: 'FILE_OBJECT_RECEIVED', records: [{ elapsed_ms: 12, stage: 'FILE_OBJECT_RECEIVED', bytes: 10, extension: 'IPS', image: false }] });
    journal = recordImportStep(journal, 13, 'INPUT_FAILED', { phase: journal.phase, error_code: 'INPUT_LIMIT' });
    expect(journal.phase).toBe('FILE_OBJECT_RECEIVED');
    expect(journal.records[1]).toEqual({ elapsed_ms: 13, stage: 'INPUT_FAILED', phase: 'FILE_OBJECT_RECEIVED', error_code: 'INPUT_LIMIT' });
  });

  it('keeps the newest 200 records', () => {
    let journal = EMPTY_JOURNAL;
    for (let i = 0; i < 250; i += 1) journal = recordImportStep(journal, i, 'OCR_IPC_STARTED', { rotation: i });
    expect(journal.records).toHaveLength(JOURNAL_LIMIT);
    expect(journal.records[0].rotation).toBe(50);
  });

  it('writes the diagnostics document with the runtime reply or its code', () => {
    expect(diagnosticsDocument({ error_code: 'SERVICE_UNAVAILABLE' }, EMPTY_JOURNAL)).toMatchObject({
      schema: 1,
      purpose: 'IMAGE_IMPORT_DIAGNOSTICS_006_1',
      runtime: { error_code: 'SERVICE_UNAVAILABLE' },
      events: [],
    });
  });
});
