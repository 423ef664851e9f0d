// Runs bench/lookup.bench.ts with the page's own toolchain (web/node_modules), with the
// build's constants and the served data files in place as the page tests have them.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { bundleDefines } from '../web/src/pageDataFiles.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

const catalog = JSON.parse(readFileSync(path.join(here, '..', 'prototype-core', 'data', 'community-catalog.json'), 'utf8'));

export default {
  root: path.join(here, '..', 'web'),
  define: bundleDefines(catalog),
  test: {
    environment: 'node',
    setupFiles: [path.join(here, '..', 'web', 'src', 'pageData.setup.ts')],
    include: [],
    benchmark: { include: [path.join(here, 'lookup.bench.ts')] },
  },
};
