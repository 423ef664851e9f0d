// Runs bench/repair_sync.bench.ts with the page's own toolchain and the page's data in place.
import { benchConfig } from './vitest_bench_config.mjs';

export default benchConfig('repair_sync.bench.ts', { pageData: true });
