import { describe, expect, it } from 'vitest';
import { languageFailureLine } from './languageFailure';

// The language menu's line when a chosen language's texts did not come: when no program was
// there for the page, the line of the program's absence as it stands now, in the page's
// language, gone once the program answers; otherwise the file's own failure.
describe('the language menu\u2019s failure line', () => {
  it.each([
    ['vi', 'PROGRAM_AWAY', 'PROGRAM_STOPPED', 'Chương trình đã dừng — hãy mở lại Velkora Tessaro'],
    ['en', 'PROGRAM_AWAY', 'PROGRAM_STOPPED', 'Not running — start Velkora Tessaro again'],
    ['vi', 'PROGRAM_AWAY', 'PROGRAM_RESTARTED', 'Chương trình đã được mở lại — hãy mở địa chỉ mà Velkora Tessaro in ra'],
    ['en', 'PROGRAM_AWAY', 'PROGRAM_RESTARTED', 'Started again — open the address Velkora Tessaro printed'],
    ['en', 'PROGRAM_AWAY', 'PROGRAM_RUNNING', null],
    ['en', 'DATA_HTTP_500', 'PROGRAM_RUNNING', 'The language texts could not be loaded (DATA_HTTP_500)'],
    ['vi', 'DATA_INVALID', 'PROGRAM_RUNNING', 'Không tải được văn bản của ngôn ngữ này (DATA_INVALID)'],
    ['en', null, 'PROGRAM_STOPPED', null],
  ] as const)('%s, %s while %s', (lang, failure, presence, line) => {
    expect(languageFailureLine(lang, failure, presence)).toBe(line);
  });
});
