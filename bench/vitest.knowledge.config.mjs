// Runs bench/knowledge_matching.bench.ts with the page's own toolchain and the page's data in place.
import { benchConfig } from './vitest_bench_config.mjs';

export default benchConfig('knowledge_matching.bench.ts', { pageData: true });
