// Runs bench/atlas_views.bench.ts with the page's own toolchain (web/node_modules).
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

export default {
  root: path.join(here, '..', 'web'),
  test: {
    environment: 'node',
    include: [],
    benchmark: { include: [path.join(here, 'atlas_views.bench.ts')] },
  },
};
