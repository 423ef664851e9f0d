import { describe, expect, it } from 'vitest';
import { translatorFor } from '../i18n/localization';
import type { TextStorage } from '../storage';
import {
  catalogRecords,
  feedbackForm,
  fold,
  importLocalCodebook,
  isValidLocalEntry,
  loadLocalCodebook,
  localRecord,
  LOCAL_CODEBOOK_KEY,
  lookupStats,
  recordTexts,
  removeLocalCodebook,
  searchRecords,
  searchTerms,
  supportOf,
  type LocalCodebookEntry,
} from './floatingLookup';

const entry = (id: string, extra: Partial<LocalCodebookEntry> = {}): LocalCodebookEntry => ({
  id,
  code: '0x400000',
  dorer_family: 'SMC',
  confidence: 'LOW',
  models: ['iPhone14,5'],
  suspects: ['Cụm cáp chân sạc'],
  checks: ['Quan sát connector'],
  ...extra,
});

function memoryStorage(initial: Record<string, string> = {}): TextStorage & { data: Record<string, string> } {
  const data = { ...initial };
  return {
    data,
    getItem: (k) => (Object.hasOwn(data, k) ? data[k] : null),
    setItem: (k, v) => {
      data[k] = v;
    },
    removeItem: (k) => {
      delete data[k];
    },
  };
}

const throwing: TextStorage = {
  getItem: () => {
    throw new Error('denied');
  },
  setItem: () => {
    throw new Error('denied');
  },
  removeItem: () => {
    throw new Error('denied');
  },
};

const ids = (query: string, model = '') => searchRecords(catalogRecords(), query, model).map((r) => r.id);

// Every record's parts, steps and support line in the page's language; the record keeps its
// source's words, so a language change needs no new index.
describe('a record in the page language', () => {
  const VIETNAMESE_ONLY = /[ăâđêôơưĂÂĐÊÔƠƯàèìòùÀÈÌÒÙãĩõũÃĨÕŨýÝ\u1EA0-\u1EF9]/u;
  const texts = (lang: string) => catalogRecords().map((record) => ({ id: record.id, ...recordTexts(record, translatorFor(lang)) }));

  it('reads in English on the English page', () => {
    const vietnamese = texts('en').flatMap(({ id, targets, steps, supportReason }) =>
      [...targets, ...steps, supportReason].filter((text) => VIETNAMESE_ONLY.test(text)).map((text) => `${id}: ${text}`),
    );
    expect(vietnamese).toEqual([]);
    const steps = texts('en').find(({ id }) => id === 'VKR-CASE-001')?.steps;
    expect(steps).toEqual([
      'Inspect the model-compatible flex, sockets and contacts for damage or corrosion; confirm repair history.',
      'Compare a compatible known-good assembly when appropriate; keep required connections in place before retesting.',
    ]);
  });

  it('reads as its source on the Vietnamese page, a recipe step in its own Vietnamese', () => {
    const shown = texts('vi');
    const row = shown.find(({ id }) => id === 'VKR-CASE-001');
    expect(row?.targets).toEqual(['Cảm biến/cáp liên quan', 'cụm cáp sạc']);
    expect(row?.supportReason).toMatch(/^(Có đường matching runtime; vẫn cần|Thiếu phạm vi hoặc hợp đồng matching)/);
    const recipe = shown.find(({ id }) => id === 'VKR-CASE-098');
    expect(recipe?.steps.length).toBeGreaterThan(0);
    expect(recipe?.steps.filter((step) => !VIETNAMESE_ONLY.test(step))).toEqual([]);
  });
});

describe('search over the catalog', () => {
  it('finds a mask by decimal and by hex alike, and a board target through a token', () => {
    const hex = ids('0x400000');
    expect(ids('4194304')).toEqual(hex);
    expect(hex).toEqual(expect.arrayContaining(['VKR-R09-007', 'VKR-R09-020', 'OWNER-5a50a39b14b9971f']));
    expect(ids('d28')).toContain('OWNER-5a50a39b14b9971f');
  });

  it('reads a one- or two-digit term as text only beside other terms', () => {
    const two = ids('iphone 14');
    expect(two.length).toBeGreaterThan(0);
    expect(catalogRecords().filter((r) => two.includes(r.id)).every((r) => r.searchText.includes('14'))).toBe(true);
    expect(ids('14').every((id) => catalogRecords().find((r) => r.id === id)!.numericKeys.includes('0xe'))).toBe(true);
  });

  it.each([
    ['  Điện   THOẠI ', ['dien', 'thoai']],
    ['', []],
    ['ｄ２８', ['d28']],
  ])('folds the terms of %j', (query, terms) => expect(searchTerms(query)).toEqual(terms));

  it('folds marks, đ and width', () => expect(fold('Đường ĐIỆN Ｄ２８')).toBe('duong dien d28'));

  it('keeps to the chosen model and counts the catalog', () => {
    const model = catalogRecords()[0].models[0];
    expect(searchRecords(catalogRecords(), '', model).every((r) => r.models.includes(model))).toBe(true);
    const stats = lookupStats();
    expect(stats.records).toBe(catalogRecords().length);
    expect(stats.manualOnly).toBeLessThanOrEqual(stats.records);
  });
});

describe('support of a record', () => {
  const claim = (fragments: string[], extra: Record<string, unknown> = {}) =>
    ({ case_id: 'c', model: 'm', dorer_claim: { dorer_family: 'SMC', signature_fragments: fragments, smc_target: 'd28', sensor_mask: null, ...extra }, dorer_logs: [], targets: [], outcome_claim: 'UNKNOWN', review_status: 'PENDING_REVIEW' }) as never;
  const row = (kind: string, extra: Record<string, unknown> = {}) => ({ models: ['iPhone14,5'], match: { kind, ...extra }, source_kind: 'X', original_record: {} }) as never;
  it.each([
    ['no models', { models: [], match: { kind: 'LEGACY_CODE' }, source_kind: 'X', original_record: {} }, undefined, 'MANUAL_REFERENCE_ONLY'],
    ['matcher without claim', row('R09_EXISTING_MATCHER'), undefined, 'MANUAL_REFERENCE_ONLY'],
    ['matcher, two fragments', row('R09_EXISTING_MATCHER'), claim(['a', 'b']), 'CONDITIONAL_RUNTIME'],
    ['matcher, port enable', row('R09_EXISTING_MATCHER'), claim(['port enable failed: 0x1F']), 'CONDITIONAL_RUNTIME'],
    ['matcher, one fragment', row('R09_EXISTING_MATCHER'), claim(['a']), 'MANUAL_REFERENCE_ONLY'],
    ['matcher, canonical mask', row('R09_EXISTING_MATCHER'), claim(['a'], { sensor_mask: { array_index: 0, hex: '0x00400000', integer: 4194304 } }), 'CONDITIONAL_RUNTIME'],
    ['matcher, mask disagrees', row('R09_EXISTING_MATCHER'), claim(['a'], { sensor_mask: { array_index: 0, hex: '0x400001', integer: 4194304 } }), 'MANUAL_REFERENCE_ONLY'],
    ['missing sensor', row('MISSING_SENSOR'), undefined, 'CONDITIONAL_RUNTIME'],
    ['owner tokens, one', row('OWNER_TOKENS', { tokens: ['a'] }), undefined, 'MANUAL_REFERENCE_ONLY'],
    ['owner tokens, two', row('OWNER_TOKENS', { tokens: ['a', 'b'] }), undefined, 'CONDITIONAL_RUNTIME'],
    ['reported case', { models: ['m'], match: { kind: '' }, source_kind: 'PRE_R09_REPORTED_CASE', original_record: { record: { dorer_signature: 'SMC PANIC x' } } }, undefined, 'CONDITIONAL_RUNTIME'],
    ['reported thermalmonitord', { models: ['m'], match: { kind: '' }, source_kind: 'PRE_R09_REPORTED_CASE', original_record: { record: { dorer_signature: 'thermalmonitord' } } }, undefined, 'MANUAL_REFERENCE_ONLY'],
  ])('%s', (_name, r, c, support) => expect(supportOf(r as never, c)).toBe(support));
});

describe('the local codebook', () => {
  it.each([
    ['valid', entry('a'), true],
    ['with sources and note', entry('a', { note: 'n', sources: [{ title: 't', url: 'HTTPS://x.invalid/' }] }), true],
    ['13 models', entry('a', { models: Array.from({ length: 13 }, (_, i) => `m${i}`) }), false],
    ['no models', entry('a', { models: [] }), false],
    ['blank id', entry(' '), false],
    ['id of 500', entry('x'.repeat(500)), false],
    ['note of 2000', entry('a', { note: 'x'.repeat(2000) }), false],
    ['javascript source', entry('a', { sources: [{ title: 't', url: 'javascript:alert(1)' }] }), false],
    ['http source', entry('a', { sources: [{ title: 't', url: 'http://x.invalid/' }] }), false],
    ['nine sources', entry('a', { sources: Array.from({ length: 9 }, () => ({ title: 't', url: 'https://x.invalid/' })) }), false],
    ['not an object', 'a', false],
  ])('entry %s', (_name, value, valid) => expect(isValidLocalEntry(value)).toBe(valid));

  it('imports 1,500 entries, refuses 1,501, an empty list and one bad entry, and keeps what was stored', () => {
    const storage = memoryStorage();
    const full = Array.from({ length: 1500 }, (_, i) => entry(`e${i}`));
    const ok = importLocalCodebook(JSON.stringify(full), 10, [], storage);
    expect(ok).toMatchObject({ ok: true, imported: 1500, message: { vi: 'Đã nhập 1500 dòng. Lưu cục bộ trên máy này; không gửi lên mạng.', en: 'Imported 1500 entries. Kept locally on this computer; not sent over the network.' } });
    const stored = storage.data[LOCAL_CODEBOOK_KEY];
    for (const bad of [[...full, entry('x')], [], [entry('a', { models: Array.from({ length: 13 }, () => 'm') })]]) {
      expect(importLocalCodebook(JSON.stringify(bad), 10, [], storage)).toEqual({ ok: false, message: { vi: 'Không thể nhập: JSON không đúng định dạng bảng mã', en: 'Could not import: JSON is not in the codebook format' } });
    }
    expect(importLocalCodebook('{', 10, [], storage)).toMatchObject({ ok: false, message: { vi: expect.stringMatching(/^Không thể nhập: .+/), en: expect.stringMatching(/^Could not import: .+/) } });
    expect(importLocalCodebook('[]', 1_000_001, [], storage)).toMatchObject({ ok: false, message: { vi: 'Không thể nhập: File vượt quá 1 MB' } });
    expect(storage.data[LOCAL_CODEBOOK_KEY]).toBe(stored);
    expect(loadLocalCodebook(storage)).toHaveLength(1500);
  });

  it('refuses an import whose merged list would pass the stored limits, keeping the stored list', () => {
    const storage = memoryStorage();
    const current = Array.from({ length: 1000 }, (_, i) => entry(`a${i}`));
    importLocalCodebook(JSON.stringify(current), 10, [], storage);
    const more = Array.from({ length: 501 }, (_, i) => entry(`b${i}`));
    expect(importLocalCodebook(JSON.stringify({ entries: more }), 10, current, storage)).toMatchObject({ ok: false, message: { vi: 'Không thể nhập: bảng mã sau khi gộp vượt quá 1500 dòng' } });
    const long = Array.from({ length: 460 }, (_, i) => entry(`c${i}`, { note: 'x'.repeat(1999) }));
    const refused = importLocalCodebook(JSON.stringify(long), 10, current, storage);
    expect(refused).toMatchObject({ ok: false, message: { vi: 'Không thể nhập: bảng mã sau khi gộp vượt quá 1.000.000 ký tự' } });
    expect(loadLocalCodebook(storage)).toHaveLength(1000);
  });

  it('merges by id in place and appends new ids in file order', () => {
    const storage = memoryStorage();
    const current = [entry('a'), entry('b')];
    const result = importLocalCodebook(JSON.stringify([entry('c'), entry('a', { code: 'new' })]), 10, current, storage);
    expect(result.ok && result.entries.map((e) => [e.id, e.code])).toEqual([
      ['a', 'new'],
      ['b', '0x400000'],
      ['c', '0x400000'],
    ]);
  });

  it.each([
    ['nothing stored', {}],
    ['a value of 1,000,001 characters', { [LOCAL_CODEBOOK_KEY]: JSON.stringify([entry('a', { note: 'x'.repeat(1_000_001 - JSON.stringify([entry('a', { note: '' })]).length) })]) }],
    ['text that is not JSON', { [LOCAL_CODEBOOK_KEY]: '[{' }],
    ['an object', { [LOCAL_CODEBOOK_KEY]: '{"entries":[]}' }],
    ['an invalid entry', { [LOCAL_CODEBOOK_KEY]: JSON.stringify([entry('a'), { id: 'b' }]) }],
  ])('loads an empty codebook from %s', (_name, data) => {
    const storage = memoryStorage(data as Record<string, string>);
    const stored = storage.data[LOCAL_CODEBOOK_KEY];
    if (stored) expect(stored.length === 1_000_001 || stored.length < 1000).toBe(true);
    expect(loadLocalCodebook(storage)).toEqual([]);
  });

  it('survives a storage that throws', () => {
    expect(loadLocalCodebook(throwing)).toEqual([]);
    expect(importLocalCodebook(JSON.stringify([entry('a')]), 10, [], throwing)).toMatchObject({ ok: false });
    expect(removeLocalCodebook(throwing).vi).toBe('Đã trở về bảng mã đi kèm ứng dụng.');
  });

  it('turns an entry into a manual record with its own id, models by identifier or name, and the code as a key', () => {
    const record = localRecord(entry('mine', { models: ['iPhone14,5', 'iPhone 14 Pro', 'Nokia'], sources: [{ title: 't', url: 'https://x.invalid/' }] }));
    expect(record).toMatchObject({ id: 'LOCAL:mine', sourceId: 'mine', kind: 'LOCAL_IMPORTED_UNVERIFIED_REFERENCE', family: 'SMC', support: 'MANUAL_REFERENCE_ONLY' });
    expect(record.keys).toEqual(['0x400000']);
    expect(record.numericKeys).toEqual(['0x400000']);
    expect(record.source).toMatchObject({ path: 'localStorage:vkr18_dorer_codebook_local_v1', pointer: 'mine', status: 'UNREVIEWED_LOCAL', rights: 'UNCONFIRMED', urls: ['https://x.invalid/'] });
    expect(record.searchText).toContain('nokia');
    expect(feedbackForm(record).split('\n')).toEqual([
      'VELKORA - GÓP Ý TRA CỨU',
      'CASE/ID: mine',
      `Model tham khảo: ${record.models.join(', ')}`,
      'Gợi ý nguồn: Cụm cáp chân sạc',
      'Đúng/Sai/Chưa rõ: ____',
      'Linh kiện đã kiểm tra / kết quả: ____',
      'Bằng chứng: ____',
      'Phiếu sao chép, chưa lưu SQLite hoặc gắn phiên chẩn đoán.',
    ]);
  });
});
