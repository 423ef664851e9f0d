#!/bin/sh
# The technician atlas benchmarks with the comparisons they are read against:
#   - "manual_inventory" over 5,000 rows against the sqlite3 command line reading the same
#     row texts in one run;
#   - a 64 MiB photo imported through the bridge against `base64 -d | sha256sum` on the same
#     Base64 text;
#   - the pack export runs in a process of its own, so its peak resident size is its own.
# Usage: bench/technician_atlas_ratio.sh [BUILD_DIR]   (default build/release)
set -eu
build=${1:-build/release}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
out="$dir/out"
VKR_TECH_BENCH_DB="$dir/inventory.sqlite" VKR_TECH_BENCH_BASE64="$dir/text" "$build/bench/vkr_bench" \
  --benchmark_filter='BM_Technician(Inventory|PlainSql|Import|PackImport)' --benchmark_format=console | tee "$out"
"$build/bench/vkr_bench" --benchmark_filter='BM_TechnicianPackExport' --benchmark_format=console
start=$(date +%s%N)
sqlite3 "$dir/inventory.sqlite" "SELECT data FROM manual_events ORDER BY seq; SELECT data FROM assets; SELECT data FROM boards;" >/dev/null
end=$(date +%s%N)
cli_ms=$(( (end - start) / 1000000 ))
start=$(date +%s%N)
base64 -d "$dir/text" | sha256sum >/dev/null
end=$(date +%s%N)
shell_ms=$(( (end - start) / 1000000 ))
inventory_ms=$(awk '/BM_TechnicianInventory5000Events/ {print $2; exit}' "$out")
import_ms=$(awk '/BM_TechnicianImport64MiBThroughBridge/ {print $2; exit}' "$out")
echo "sqlite3 command line on the same rows: ${cli_ms} ms; base64 -d | sha256sum: ${shell_ms} ms"
awk -v a="$inventory_ms" -v b="$cli_ms" 'BEGIN { printf "manual_inventory / sqlite3 command line: %.2f\n", a / (b > 0 ? b : 1) }'
awk -v a="$import_ms" -v b="$shell_ms" 'BEGIN { printf "manual_import through the bridge / base64+sha256sum: %.2f\n", a / b }'
