#!/bin/sh
# The atlas benchmarks with the comparisons they are read against, in one run:
#   - inventory of 1,000 reviewed points against plain SQL reads of the same rows;
#   - a 60 MiB photo imported through the bridge against `base64 -d | sha256sum` on the
#     same Base64 text (the least any import must do: decode and digest);
#   - the newest row of one entity among 100,000 technician rows (p95).
# Usage: bench/atlas_ratio.sh [BUILD_DIR]   (default build/release)
set -eu
build=${1:-build/release}
text=$(mktemp)
out=$(mktemp)
trap 'rm -f "$text" "$out"' EXIT
VKR_ATLAS_BENCH_BASE64="$text" "$build/bench/vkr_bench" --benchmark_filter='BM_Atlas' \
  --benchmark_format=console | tee "$out"
start=$(date +%s%N)
base64 -d "$text" | sha256sum >/dev/null
end=$(date +%s%N)
shell_ms=$(( (end - start) / 1000000 ))
import_ms=$(awk '/BM_AtlasImport60MiBThroughBridge/ {print $2; exit}' "$out")
inventory_ms=$(awk '/BM_AtlasInventory1000ReviewedPoints/ {print $2; exit}' "$out")
plain_ms=$(awk '/BM_AtlasPlainSqlRows1000/ {print $2; exit}' "$out")
echo "base64 -d | sha256sum on the same text: ${shell_ms} ms"
awk -v a="$import_ms" -v b="$shell_ms" 'BEGIN { printf "import through the bridge / base64+sha256sum: %.2f\n", a / b }'
awk -v a="$inventory_ms" -v b="$plain_ms" 'BEGIN { printf "inventory / plain SQL reads: %.1f\n", a / b }'
