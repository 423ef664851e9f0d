import { describe, expect, it } from 'vitest';
import { translatorFor } from '../../i18n/localization';
import { failureLineText } from './failureLines';
import { ownFailure } from './ownerUi';

// What a panel's failure line says, in each of the two languages: what went wrong and what
// is taken, then the code in the details; never the word "Error" of a code the page raised.
describe('the failure line of an atlas panel', () => {
  it.each<[string, string, string, string]>([
    [ownFailure('PNG_JPEG_ONLY'), 'PNG_JPEG_ONLY', 'only PNG or JPEG pictures', 'chỉ nhận ảnh PNG hoặc JPEG'],
    [ownFailure('PNG_JPEG_64MB'), 'PNG_JPEG_64MB', 'only PNG or JPEG pictures of up to 64 MB', 'chỉ nhận ảnh PNG hoặc JPEG tối đa 64 MB'],
    ['INVALID_IMAGE', 'INVALID_IMAGE', 'This picture cannot be read', 'Không đọc được ảnh này'],
    [ownFailure('INVALID_IMAGE', 'InvalidStateError: The source image could not be decoded.'), 'INVALID_IMAGE: InvalidStateError: The source image could not be decoded.', 'This picture cannot be read', 'Không đọc được ảnh này'],
    ['DUPLICATE_IMAGE', 'DUPLICATE_IMAGE', 'This photo is already in the atlas', 'Ảnh này đã có trong atlas'],
    [ownFailure('DUPLICATE_IMAGE'), 'DUPLICATE_IMAGE', 'The same photo is chosen twice', 'Một ảnh được chọn hai lần'],
    [ownFailure('CASE_REQUIRED'), 'CASE_REQUIRED', 'Enter the case reference first', 'Nhập mã hồ sơ trước'],
    [ownFailure('PACK_LIMIT'), 'PACK_LIMIT', 'pack files of up to 96 MB', 'tệp gói tối đa 96 MB'],
  ])('%s', (failure, details, english, vietnamese) => {
    const en = failureLineText(translatorFor('en'), failure);
    const vi = failureLineText(translatorFor('vi'), failure);
    expect(en).toMatchObject({ details, coded: true });
    expect(vi).toMatchObject({ details, coded: true });
    expect(en.sentence).toContain(english);
    expect(vi.sentence).toContain(vietnamese);
    for (const said of [en, vi]) expect(`${said.sentence} ${said.details}`).not.toMatch(/(?<![A-Za-z])Error:/);
  });

  it('keeps a code it cannot say as the details alone, a sentence the page raised as the sentence, and a message as it came', () => {
    const en = translatorFor('en');
    expect(failureLineText(en, 'REQUIRED_FIELD')).toEqual({ sentence: null, details: 'REQUIRED_FIELD', coded: true });
    expect(failureLineText(en, ownFailure('REGION_OUT_OF_IMAGE'))).toEqual({ sentence: null, details: 'REGION_OUT_OF_IMAGE', coded: true });
    expect(failureLineText(translatorFor('vi'), ownFailure('Chọn marker đang hiện trong ảnh trước khi ghi mẫu.'))).toEqual({
      sentence: 'Chọn marker đang hiện trong ảnh trước khi ghi mẫu.',
      details: '',
      coded: false,
    });
    expect(failureLineText(en, 'Unexpected token x in JSON at position 0')).toEqual({ sentence: null, details: 'Unexpected token x in JSON at position 0', coded: false });
  });
});
