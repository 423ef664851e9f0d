// Runs bench/atlas_views.bench.ts with the page's own toolchain.
import { benchConfig } from './vitest_bench_config.mjs';

export default benchConfig('atlas_views.bench.ts');
