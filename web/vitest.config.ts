import { readFileSync } from 'node:fs';
import { defineConfig } from 'vitest/config';
import { bundleDefines } from './src/pageDataFiles.mjs';

const catalog = JSON.parse(readFileSync(new URL('../prototype-core/data/community-catalog.json', import.meta.url), 'utf8'));

export default defineConfig({
  define: bundleDefines(catalog),
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    environment: 'node',
    // A time limit only stops a test that hangs: tests that read megabytes take a fraction of
    // a second on a quiet machine and many seconds on a loaded one, and must not fail there.
    testTimeout: 120_000,
    // The data files the program serves are put in place from their parts before any test.
    setupFiles: ['src/pageData.setup.ts'],
  },
});
