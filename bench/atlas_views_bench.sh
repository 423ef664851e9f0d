#!/usr/bin/env bash
# The atlas workspace's work on every drawing: label placement of many markers around
# protected regions, and what an inventory reload derives from 5,000 events. Vitest
# benchmark; not part of `make test`.
#   bench/atlas_views_bench.sh
set -euo pipefail
cd "$(dirname "$0")/../web"
npx vitest bench --run --config ../bench/vitest.atlas_views.config.mjs
