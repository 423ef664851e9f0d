import { describe, expect, it } from 'vitest';
import { emptyDraft, type DorerInputDraft } from './analysis';
import { carriedInput, isSameKeptInput, KEPT_INPUT_BYTE_LIMIT, KEPT_INPUT_LIFETIME_MS, keepStep, keptInputOf, storedInputFor, type KeptFile, type KeptInput } from './keptInput';

const REPORT = '{"bug_type":"210","timestamp":"2024-03-02 10:41:07.00 +0700","os_version":"iPhone OS 17.3 (21D50)","incident_id":"6F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"}\n{\n  "panicString" : "panic(cpu 0 caller 0xfffffff0071b2c3c): thermalmonitord"\n}\n';
const pasted: DorerInputDraft = { ...emptyDraft(), original_text: REPORT, corrected_text: REPORT };
const photo = { name: 'IMG_2041.jpg', mime: 'image/jpeg', base64: '/9j/4AAQ', rotation: 1 };
const photoDraft: DorerInputDraft = { ...emptyDraft(), method: 'IMAGE', artifacts: [photo] };
const bytes = new TextEncoder().encode(REPORT).buffer as ArrayBuffer;
const logFile: KeptFile = { name: 'panic-full-2024-03-02-104107.ips', type: '', lastModified: 1709350867000, bytes };
const NOW = 1_800_000_000_000;
const TAB = 'a9d1c6c2-3f1e-4c59-9d0e-2a7b8f0c4e11';

describe('what of the input is kept while the program is away', () => {
  const text = keptInputOf({ raw: REPORT, sourceFileName: null, draft: pasted }, []);
  const big: KeptInput = { raw: '', sourceFileName: null, draft: emptyDraft(), files: [{ ...logFile, bytes: new ArrayBuffer(KEPT_INPUT_BYTE_LIMIT) }] };
  it.each([
    ['a pasted report while stopped', 'PROGRAM_STOPPED', text, 'KEEP'],
    ['a pasted report after a restart', 'PROGRAM_RESTARTED', text, 'KEEP'],
    ['a file no program read', 'PROGRAM_STOPPED', keptInputOf({ raw: '', sourceFileName: null, draft: emptyDraft() }, [logFile]), 'KEEP'],
    ['photos taken in', 'PROGRAM_RESTARTED', keptInputOf({ raw: '', sourceFileName: 'IMG_2041.jpg', draft: photoDraft }, []), 'KEEP'],
    // The page holds it itself once a program answers, and nothing entered is nothing kept.
    ['the same once the program answers', 'PROGRAM_RUNNING', text, 'DROP'],
    ['blank text only', 'PROGRAM_STOPPED', keptInputOf({ raw: ' \n', sourceFileName: null, draft: emptyDraft() }, []), 'DROP'],
    ['more than the panel could ever read', 'PROGRAM_STOPPED', big, 'DROP'],
  ] as const)('%s: %s', (_, presence, input, step) => {
    const kept = keepStep(presence, input);
    expect(kept === 'DROP' ? 'DROP' : 'KEEP').toBe(step);
    if (kept !== 'DROP') expect(kept.keep).toBe(input);
  });
});

// A stop that became a restart changes nothing of the input: it is not written again. Any
// part given anew is new input.
describe('the same input', () => {
  const kept: KeptInput = { raw: REPORT, sourceFileName: null, draft: pasted, files: [logFile] };
  it.each([
    ['its very parts', { ...kept }, true],
    ['another text', { ...kept, raw: REPORT + ' ' }, false],
    ['another draft of the same text', { ...kept, draft: { ...pasted } }, false],
    ['the same file read anew', { ...kept, files: [{ ...logFile }] }, false],
    ['one file less', { ...kept, files: [] }, false],
  ])('%s', (_, other, same) => {
    expect(isSameKeptInput(kept, other)).toBe(same);
  });
});

describe('the input the page at the new address takes', () => {
  const kept: KeptInput = { raw: REPORT, sourceFileName: null, draft: pasted, files: [logFile] };
  const record = { tab: TAB, savedAt: NOW - 1000, input: kept };
  it.each([
    ['this tab\u2019s record', record, kept],
    ['another tab\u2019s', { ...record, tab: 'b0c2f5e1-0000-4000-8000-000000000000' }, null],
    ['one past its lifetime', { ...record, savedAt: NOW - KEPT_INPUT_LIFETIME_MS - 1 }, null],
    ['one from a clock set ahead', { ...record, savedAt: NOW + 60_000 }, null],
    ['a draft of another shape', { ...record, input: { ...kept, draft: { ...pasted, method: 'SCAN' } } }, null],
    ['a file without its bytes', { ...record, input: { ...kept, files: [{ ...logFile, bytes: 'cGFuaWM=' }] } }, null],
    ['no record', undefined, null],
  ])('%s', (_, stored, taken) => {
    expect(storedInputFor(stored, TAB, NOW)).toEqual(taken);
  });

  // Files come back as the files they were, to be read at once; photos no OCR read are
  // read then too; a text is analysed as any text is.
  it('starts with the text and draft, and holds the unread files and photos to be read at once', async () => {
    const withFile = carriedInput(kept);
    expect(withFile).toMatchObject({ raw: REPORT, filename: null, draft: pasted, held: { why: 'CARRIED' } });
    const [file] = withFile.held?.files ?? [];
    expect([file.name, file.lastModified, await file.text()]).toEqual([logFile.name, logFile.lastModified, REPORT]);
    expect(carriedInput({ raw: '', sourceFileName: 'IMG_2041.jpg', draft: photoDraft, files: [] }).held).toEqual({ files: [], why: 'CARRIED' });
    const read = { ...photoDraft, ocr: [{ raw_text: 'panic' }] };
    expect(carriedInput({ raw: 'panic', sourceFileName: 'IMG_2041.jpg', draft: read, files: [] })).toMatchObject({ raw: 'panic', draft: read, held: null });
  });
});
