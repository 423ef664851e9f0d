// The panic-code lookups: lookupDorerCode for a code over every model (the page's own
// search, no model chosen), a sensor token and a keyword; and the floating lookup's search
// over the catalog with a full local codebook (1,500 entries), the work of one keystroke.
//   bench/lookup_bench.sh
import { bench, describe } from 'vitest';
import { lookupDorerCode } from '../web/src/lookup/dorerLookup';
import { catalogRecords, localRecord, searchRecords, type LocalCodebookEntry } from '../web/src/lookup/floatingLookup';

const fullCodebook: LocalCodebookEntry[] = Array.from({ length: 1500 }, (_, i) => ({
  id: `bench-${i}`,
  code: `0x${(i * 4099).toString(16)}`,
  dorer_family: i % 2 ? 'SMC' : 'AOP',
  confidence: 'LOW',
  models: ['iPhone14,5', 'iPhone 14 Pro', 'iPhone15,2'],
  suspects: ['Cụm cáp chân sạc', 'Pin / đường dữ liệu pin'],
  checks: ['Quan sát connector', 'Thử linh kiện tốt', 'So sánh Dorer mới'],
  note: 'Ghi chú kỹ thuật viên '.repeat(10),
}));
const records = [...catalogRecords(), ...fullCodebook.map(localRecord)];

describe('lookupDorerCode', () => {
  bench('code over all models (0x300000)', () => {
    lookupDorerCode('0x300000');
  });
  bench('code over all models (6144)', () => {
    lookupDorerCode('6144');
  });
  bench('sensor token (Prs0)', () => {
    lookupDorerCode('Prs0');
  });
  bench('keyword (SCMto)', () => {
    lookupDorerCode('SCMto');
  });
});

describe('floating lookup search, catalog + 1,500 local entries', () => {
  bench('one keystroke: "0x4000"', () => {
    searchRecords(records, '0x4000', '');
  });
  bench('one keystroke: "iphone 14 cap"', () => {
    searchRecords(records, 'iphone 14 cap', '');
  });
});
