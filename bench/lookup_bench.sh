#!/usr/bin/env bash
# The panic-code lookups' pure work: a code over every model, and one keystroke of the
# floating lookup over the catalog with a full local codebook. Vitest benchmark; not part
# of `make test`. The same keystroke through the page is in bench/repair_views_bench.mjs.
#   bench/lookup_bench.sh
set -euo pipefail
cd "$(dirname "$0")/../web"
npx vitest bench --run --config ../bench/vitest.lookup.config.mjs
