// Runs bench/knowledge_matching.bench.ts with the page's own toolchain (web/node_modules);
// a plain object, since this folder has no node_modules to import a helper from.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

export default {
  root: path.join(here, '..', 'web'),
  test: {
    environment: 'node',
    include: [],
    benchmark: { include: [path.join(here, 'knowledge_matching.bench.ts')] },
  },
};
