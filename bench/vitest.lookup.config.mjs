// Runs bench/lookup.bench.ts with the page's own toolchain and the page's data in place.
import { benchConfig } from './vitest_bench_config.mjs';

export default benchConfig('lookup.bench.ts', { pageData: true });
