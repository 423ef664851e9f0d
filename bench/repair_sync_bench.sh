#!/usr/bin/env bash
# The page's repair and sync logic that runs on every render of a result (technician plan,
# inspection headline, quick-fix planner), and the redaction of shared texts. Vitest
# benchmark; not part of `make test`.
#   bench/repair_sync_bench.sh
set -euo pipefail
cd "$(dirname "$0")/../web"
npx vitest bench --run --config ../bench/vitest.repair_sync.config.mjs
