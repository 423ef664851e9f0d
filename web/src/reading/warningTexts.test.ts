import { describe, expect, it } from 'vitest';
import { translatorFor } from '../i18n/localization';
import { reply, type ReplyName } from '../knowledge/fixtures/replies';
import { shownWarnings, warningText } from './warningTexts';

// The notes the expert view lists, in the page's language whichever language the back end
// wrote them in. Codes read the same in every language.
describe('the back end\'s notes on a report', () => {
  const VIETNAMESE_ONLY = /[ăâđêôơưĂÂĐÊÔƠƯàèìòùÀÈÌÒÙãĩõũÃĨÕŨýÝ\u1EA0-\u1EF9]/u;
  const CODE = /^[A-Z0-9_]+$/;

  it.each<[string, string, string]>([
    ['Không xác định được model/identifier máy từ file.', 'The device model/identifier could not be determined from the file.', 'Không xác định được model/identifier máy từ file.'],
    [
      'Object 2 (nội dung report Dorer) không parse được -- chỉ khôi phục được metadata ở object 1. Không thể chẩn đoán từ file này.',
      'Object 2 (the Dorer report body) could not be parsed -- only the metadata of object 1 was recovered. This file cannot be diagnosed.',
      'Object 2 (nội dung report Dorer) không parse được -- chỉ khôi phục được metadata ở object 1. Không thể chẩn đoán từ file này.',
    ],
    ['File chứa 1000000 JSON object, chỉ dùng 2 object đầu tiên.', 'The file holds 1000000 JSON objects; only the first 2 are used.', 'File chứa 1000000 JSON object, chỉ dùng 2 object đầu tiên.'],
    [
      'PARTIAL_TEXT_FRAGMENT: Literal fields only; malformed/truncated input remains Unsupported. Not a verified raw Dorer report.',
      'PARTIAL_TEXT_FRAGMENT: Literal fields only; malformed/truncated input remains Unsupported. Not a verified raw Dorer report.',
      'PARTIAL_TEXT_FRAGMENT: Chỉ đọc các trường nguyên văn; đầu vào sai định dạng/bị cắt vẫn là Unsupported. Không phải report Dorer gốc đã xác minh.',
    ],
    ['MULTIPLE_PANICS_NO_FIELD_MERGE', 'MULTIPLE_PANICS_NO_FIELD_MERGE', 'MULTIPLE_PANICS_NO_FIELD_MERGE'],
    // A note this page does not know is shown as it came rather than lost.
    ['Ghi chú mới của bộ đọc.', 'Ghi chú mới của bộ đọc.', 'Ghi chú mới của bộ đọc.'],
  ])('%s', (note, english, vietnamese) => {
    expect(warningText(translatorFor('en'), note)).toBe(english);
    expect(warningText(translatorFor('vi'), note)).toBe(vietnamese);
  });

  const REPORTS: ReplyName[] = [
    'thermal-mic2-excerpt',
    'thermal-mic2-fragment',
    'thermal-mic1-prs0-12-1-quoted-opening',
    'several-files-tg0b-12-1',
    'several-files-tg0b-mic1-12-1.ocr',
    'several-quoted-panics',
    'board-only',
  ];
  it.each(REPORTS)('%s: every note in the language of the page', (name) => {
    const report = reply(name);
    const notes = [...(report.parse_warnings ?? []), ...(report.watchdog?.warnings ?? [])] as string[];
    expect(notes.length).toBeGreaterThan(0);
    for (const note of notes) {
      const en = warningText(translatorFor('en'), note);
      const vi = warningText(translatorFor('vi'), note);
      expect(VIETNAMESE_ONLY.test(en), en).toBe(false);
      expect(CODE.test(vi) || VIETNAMESE_ONLY.test(vi), vi).toBe(true);
    }
  });
});

// The notes as the owner's expert view lists them: two phones' reports say the several-reports
// line once, never the back end's codes; a model the view shows is not said to be unknown.
describe('the notes the expert view lists', () => {
  const notesOf = (name: ReplyName) => {
    const report = reply(name);
    return [...(report.parse_warnings ?? []), ...(report.watchdog?.warnings ?? [])] as string[];
  };

  it.each<[string, string]>([
    ['vi', 'Văn bản này chứa nhiều hơn một Dorer Log — hãy dán từng log một.'],
    ['en', 'This text holds more than one Dorer log — paste one log at a time.'],
  ])('%s: two phones: the line once, no code', (lang, line) => {
    const shown = shownWarnings(translatorFor(lang), notesOf('several-phones'), { several: true, modelShown: false });
    expect(shown.filter((note) => note === line)).toHaveLength(1);
    expect(shown.filter((note) => /MULTIPLE_/.test(note))).toEqual([]);
  });

  it('a fragment whose model the view shows: no note that the model is unknown; without one, the note', () => {
    const en = translatorFor('en');
    const shown = shownWarnings(en, notesOf('fragment-model-7-2'), { several: false, modelShown: true });
    expect(shown.some((note) => /model\/identifier/.test(note))).toBe(false);
    expect(shown).toContain('The iOS version could not be determined from the file.');
    expect(shownWarnings(en, notesOf('fragment-model-7-2'), { several: false, modelShown: false })).toContain('The device model/identifier could not be determined from the file.');
    // One report's two panic headers are no several reports: the watchdog's code stays.
    expect(shownWarnings(en, ['MULTIPLE_PANICS_NO_FIELD_MERGE'], { several: false, modelShown: false })).toEqual(['MULTIPLE_PANICS_NO_FIELD_MERGE']);
  });
});
