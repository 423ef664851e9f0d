#!/usr/bin/env bash
# Parse + compact write of one 2 MiB JSON document: our reader and writer against python3's
# json module and jq, all on the same file in one run.
#   ours:    BM_JsonParseAndWriteCompact of vkr_bench (in process, best of the repetitions)
#   python3: the command `python3 -c 'import json,sys; json.dumps(json.load(sys.stdin))'`
#            (whole process) and the same work timed inside one python process
#   jq:      `jq -c . FILE` (whole process; jq has no in-process timer)
# Whole-process times include start-up, so the in-process python figure is the fairer
# comparison for the parser and writer themselves.
# Usage: bench/json_compare.sh [BUILD_DIR]   (a build with benchmarks; default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
bench="$build/bench/vkr_bench"
[ -x "$bench" ] || { echo "no $bench: build vkr_bench first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
doc=$work/document.json

# A report-like document of mixed kinds, a little over 2 MiB, the same on every run.
python3 - "$doc" <<'PY'
import json, sys
records, size = [], 0
i = 0
while size < 2 * 1024 * 1024:
    record = {
        "id": f"rec-{i}", "sequence": i * 7919, "offset": -i * 31, "ratio": i + 0.0625,
        "tiny": 1.5 * 10 ** -(i % 12 + 3), "ok": i % 3 != 0, "note": None,
        "text": f"panic(cpu {i % 6} caller 0xfffffff0): userspace watchdog timeout: no successful "
                f"checkins from thermalmonitord \"vérifié\"\n\tmissing sensor(s): TG0B",
        "kexts": ["com.apple.driver.AppleA7IOP", "com.apple.iokit.IOSurface", "Phần"],
        "nested": {"b": [1, 2.5, -3], "a": {"deep": [[], {}]}},
    }
    records.append(record)
    size += len(json.dumps(record, ensure_ascii=False, indent=1).encode()) + 2
    i += 1
with open(sys.argv[1], "w", encoding="utf-8") as f:
    json.dump({"schema": "bench", "records": records}, f, ensure_ascii=False, indent=1)
PY
bytes=$(stat -c %s "$doc")

# Best wall time in milliseconds of five runs of a command.
best_ms() {
  local best=
  for _ in 1 2 3 4 5; do
    local start end ms
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    ms=$(( (end - start) / 1000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  awk -v us="$best" 'BEGIN { printf "%.2f", us / 1000 }'
}

ours=$(VKR_JSON_BENCH_FILE="$doc" "$bench" --benchmark_filter='^BM_JsonParseAndWriteCompact$' \
         --benchmark_repetitions=10 --benchmark_format=csv 2>/dev/null |
       awk -F, '/^"BM_JsonParseAndWriteCompact"/ { t = $3 + 0; if (best == "" || t < best) best = t }
                END { printf "%.2f", best }')
python_process=$(best_ms sh -c "python3 -c 'import json,sys; json.dumps(json.load(sys.stdin))' < '$doc'")
python_inner=$(python3 - "$doc" <<'PY'
import json, sys, time
text = open(sys.argv[1], encoding="utf-8").read()
best = min(
    (lambda t0: (json.dumps(json.loads(text)), time.perf_counter() - t0)[1])(time.perf_counter())
    for _ in range(10)
)
print(f"{best * 1000:.2f}")
PY
)
jq_process=$(best_ms jq -c . "$doc")

echo "document: $bytes bytes"
printf '%-34s %9s ms\n' "ours (in process)" "$ours"
printf '%-34s %9s ms   ratio %s\n' "python3 json (in process)" "$python_inner" \
  "$(awk -v a="$python_inner" -v b="$ours" 'BEGIN { printf "%.1fx", a / b }')"
printf '%-34s %9s ms   ratio %s\n' "python3 command (whole process)" "$python_process" \
  "$(awk -v a="$python_process" -v b="$ours" 'BEGIN { printf "%.1fx", a / b }')"
printf '%-34s %9s ms   ratio %s\n' "jq -c . (whole process)" "$jq_process" \
  "$(awk -v a="$jq_process" -v b="$ours" 'BEGIN { printf "%.1fx", a / b }')"
