#!/usr/bin/env bash
# Our JSON reader and canonical writer beside RapidJSON on one report-like document, in one
# run: bench/json_compare/driver.cpp times both in one process, interleaved round by round
# (RapidJSON: Debian rapidjson-dev, headers only; `scripts/install-deps bench` installs it).
#   parse:        json_value_from_str       vs Document::Parse
#   parse+write:  parse + compact_json_text vs Parse + members sorted by key + Writer
# Prints every round, min and median per job, the ratios ours/RapidJSON and the load.
# Usage: bench/json_compare.sh [BUILD_DIR] [ROUNDS]   (default build/release, 9 rounds)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
rounds=${2:-9}
driver="$build/bench/json_compare_driver"
[ -x "$driver" ] || { echo "no $driver: build the json_compare_driver target first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
doc=$work/document.json

# A report-like document of mixed kinds, about 2.9 MB, the same on every run.
python3 - "$doc" <<'PY'
import json, sys
records, size = [], 0
i = 0
while size < 2_600_000:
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

echo "load before: $(uptime)"
out=$("$driver" "$doc" "$rounds")
echo "$out"
echo "load after:  $(uptime)"
if grep -q '^rapidjson' <<<"$out"; then
  awk '
    / min / { for (i = 1; i <= NF; ++i) { if ($i == "min") m = $(i + 1); if ($i == "median") d = $(i + 1) }
              key = ($1 == "ours" ? "ours " : "rj ") ($2 ~ /write/ ? "write" : "parse"); min[key] = m; med[key] = d }
    END {
      printf "ratio ours/RapidJSON  parse:       min %.2fx  median %.2fx\n", min["ours parse"] / min["rj parse"], med["ours parse"] / med["rj parse"]
      printf "ratio ours/RapidJSON  parse+write: min %.2fx  median %.2fx\n", min["ours write"] / min["rj write"], med["ours write"] / med["rj write"]
    }' <<<"$out"
fi
