#!/usr/bin/env bash
# The page's knowledge matching: the Vitest benchmark of matchDorerLocally, then the size of
# the page bundle with and without the knowledge datasets. Not part of `make test`.
#   bench/knowledge_bench.sh
set -euo pipefail
cd "$(dirname "$0")/../web"
npx vitest bench --run --config ../bench/vitest.knowledge.config.mjs
node ../bench/knowledge_bundle_size.mjs
