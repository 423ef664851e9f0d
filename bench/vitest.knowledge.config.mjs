// Runs bench/knowledge_matching.bench.ts with the page's own toolchain (web/node_modules);
// a plain object, since this folder has no node_modules to import a helper from.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { bundleDefines } from '../web/src/pageDataFiles.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

const catalog = JSON.parse(readFileSync(path.join(here, '..', 'prototype-core', 'data', 'community-catalog.json'), 'utf8'));

export default {
  root: path.join(here, '..', 'web'),
  // As the page tests have them: the build's constants and the served data files in place.
  define: bundleDefines(catalog),
  test: {
    environment: 'node',
    setupFiles: [path.join(here, '..', 'web', 'src', 'pageData.setup.ts')],
    include: [],
    benchmark: { include: [path.join(here, 'knowledge_matching.bench.ts')] },
  },
};
