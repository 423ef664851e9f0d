// The vitest config every page benchmark here runs under, with the page's own toolchain
// (web/node_modules); a plain object, since this folder has no node_modules to import
// vitest's helper from. `pageData` puts the build's constants and the served data files in
// place, as the page tests have them.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { bundleDefines } from '../web/src/pageDataFiles.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const web = path.join(here, '..', 'web');

function pageDataSettings() {
  const catalog = JSON.parse(readFileSync(path.join(here, '..', 'prototype-core', 'data', 'community-catalog.json'), 'utf8'));
  return { define: bundleDefines(catalog), setupFiles: [path.join(web, 'src', 'pageData.setup.ts')] };
}

export function benchConfig(benchFile, { pageData = false } = {}) {
  const data = pageData ? pageDataSettings() : null;
  return {
    root: web,
    ...(data && { define: data.define }),
    test: {
      environment: 'node',
      ...(data && { setupFiles: data.setupFiles }),
      include: [],
      benchmark: { include: [path.join(here, benchFile)] },
    },
  };
}
