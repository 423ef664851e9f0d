import { describe, expect, it } from 'vitest';
import catalogFile from '../../../prototype-core/data/community-catalog.json';
import signaturesFile from '../../../prototype-core/data/recognition/signatures.json';
import { dictionaryText } from '../i18n/localization';
import { SERVED_LANGUAGES } from '../pageDataFiles.mjs';
import hintsFile from './data/technician-hints.json';
import { familyText } from './familyNames';

// Every family code a shipped dataset names (the back end's signatures, the community
// catalog, the technician hints), wherever the key "family" stands in it.
function familiesIn(value: unknown, found: Set<string>): Set<string> {
  if (Array.isArray(value)) for (const item of value) familiesIn(item, found);
  else if (typeof value === 'object' && value !== null) {
    for (const [key, member] of Object.entries(value)) {
      if (key === 'family' && typeof member === 'string') found.add(member);
      else familiesIn(member, found);
    }
  }
  return found;
}

// The recognition's own words for no signature and for no family at all.
const FAMILIES = [...familiesIn([signaturesFile, catalogFile, hintsFile], new Set(['OTHER_DORER', 'UNKNOWN']))].sort();

describe('family names', () => {
  it('finds the families of the datasets', () => {
    expect(FAMILIES).toEqual(expect.arrayContaining(['DATA_ABORT', 'I2C', 'KERNEL_INSTRUCTION', 'SMC', 'USERSPACE_WATCHDOG', 'WATCHDOG_UNSPECIFIED']));
  });

  it.each(SERVED_LANGUAGES.map((lang) => [lang]))('names every family in %s from its own dictionary', (lang) => {
    const missing = FAMILIES.filter((code) => dictionaryText(lang, `family.${code}`) === undefined);
    expect(missing).toEqual([]);
  });

  it.each([
    ['vi', 'DATA_ABORT', 'Lỗi truy cập bộ nhớ kernel (data abort)'],
    ['en', 'data_abort', 'Kernel data abort'],
    ['de', ' KERNEL_INSTRUCTION ', 'Undefinierte Kernel-Instruktion'],
    ['vi', 'WATCHDOG_UNSPECIFIED', 'Hết thời gian watchdog, không nêu dịch vụ'],
    ['en', '', 'Unknown family'],
    ['vi', null, 'Chưa xác định nhóm'],
    ['en', 'SOME_NEW_FAMILY', 'SOME NEW FAMILY'],
  ] as const)('in %s, %j reads %j', (lang, family, shown) => {
    expect(familyText(lang, family)).toBe(shown);
  });
});
