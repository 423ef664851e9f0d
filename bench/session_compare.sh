#!/usr/bin/env bash
# One stored session revision of the size the program allows (a 2 MiB source text, 50
# graded results): our payload reader and writer against `jq -c .` on the same file, in one
# run, and the definitions snapshot digest of 128 definitions.
#   ours: BM_SessionFromJsonStr, BM_WriteSessionJson and BM_SessionReadAndWrite of
#         vkr_bench (in process, best of the repetitions)
#   jq:   `jq -c . FILE` (whole process: start-up, parse, compact write; jq has no
#         in-process timer), best of five
# Usage: bench/session_compare.sh [BUILD_DIR]   (a build with benchmarks; default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
bench="$build/bench/vkr_bench"
[ -x "$bench" ] || { echo "no $bench: build vkr_bench first" >&2; exit 1; }
command -v jq >/dev/null || { echo "jq is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
payload=$work/session.json

# The benchmark writes the payload on its first run, then every figure reads that file.
csv=$(VKR_SESSION_BENCH_FILE="$payload" "$bench" \
        --benchmark_filter='^BM_(SessionFromJsonStr|WriteSessionJson|SessionReadAndWrite|DefinitionsSnapshotDigest128)$' \
        --benchmark_repetitions=10 --benchmark_format=csv 2>/dev/null)
best() {
  awk -F, -v name="\"$1\"" '$1 == name { t = $3 + 0; if (best == "" || t < best) best = t }
                            END { printf "%.3f", best }' <<<"$csv"
}
read_ms=$(best BM_SessionFromJsonStr)
write_ms=$(best BM_WriteSessionJson)
both_ms=$(best BM_SessionReadAndWrite)
digest_us=$(best BM_DefinitionsSnapshotDigest128)

# The same bytes, read and written compact by jq; check it reads them as one value.
jq -c . "$payload" >/dev/null
jq_us=
for _ in 1 2 3 4 5; do
  start=$(date +%s%N)
  jq -c . "$payload" >/dev/null
  end=$(date +%s%N)
  us=$(( (end - start) / 1000 ))
  if [ -z "$jq_us" ] || [ "$us" -lt "$jq_us" ]; then jq_us=$us; fi
done
jq_ms=$(awk -v us="$jq_us" 'BEGIN { printf "%.3f", us / 1000 }')

echo "payload: $(stat -c %s "$payload") bytes"
printf '%-44s %10s ms\n' "session_from_json_str" "$read_ms"
printf '%-44s %10s ms\n' "write_session_json" "$write_ms"
printf '%-44s %10s ms\n' "read + write (ours, in process)" "$both_ms"
printf '%-44s %10s ms   ratio %s\n' "jq -c . (whole process)" "$jq_ms" \
  "$(awk -v a="$jq_ms" -v b="$both_ms" 'BEGIN { printf "%.1fx", a / b }')"
printf '%-44s %10s us\n' "definitions snapshot digest, 128 definitions" "$digest_us"
