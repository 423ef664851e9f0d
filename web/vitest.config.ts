import { readFileSync } from 'node:fs';
import { defineConfig } from 'vitest/config';
import { bundleDefines } from './src/pageDataFiles.mjs';

const catalog = JSON.parse(readFileSync(new URL('../prototype-core/data/community-catalog.json', import.meta.url), 'utf8'));

export default defineConfig({
  define: bundleDefines(catalog),
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    environment: 'node',
    // The data files the program serves are put in place from their parts before any test.
    setupFiles: ['src/pageData.setup.ts'],
  },
});
