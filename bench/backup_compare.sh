#!/usr/bin/env bash
# Full-data backup of about 200 MB (three stores whose rows are all still in their
# write-ahead logs, about a thousand small files) by this build and by another build of the
# program (for example main's), each beside `tar cf - | sha256sum` on the same folder.
# The two programs run in turns, ROUNDS runs each; every run is BackupBesideTar of
# bench/backup_bench.cpp (seven backups interleaved with seven tars, on a data folder of its
# own made the same way). Prints every run, then min and median over all backups of each
# program and over all tars, the ratios (backup over tar, this build over the other) and
# the load before and after.
# Usage: bench/backup_compare.sh OTHER_BENCH [BUILD_DIR] [ROUNDS]
#   OTHER_BENCH  the vkr_bench of the other build (for example /work/main/build/release/bench/vkr_bench)
#   BUILD_DIR    this build (default build/release); ROUNDS: runs of each program (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
other=${1:?usage: bench/backup_compare.sh OTHER_BENCH [BUILD_DIR] [ROUNDS]}
build=${2:-build/release}
rounds=${3:-5}
ours="$build/bench/vkr_bench"
[ -x "$ours" ] || { echo "no $ours: build the vkr_bench target first" >&2; exit 1; }
[ -x "$other" ] || { echo "no $other" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "load before: $(cat /proc/loadavg)"
for round in $(seq 1 "$rounds"); do
    for who in ours other; do
        program=$ours
        [ "$who" = other ] && program=$other
        "$program" --benchmark_filter='^BackupBesideTar' --benchmark_format=json \
            --benchmark_out="$work/$who-$round.json" --benchmark_out_format=json >/dev/null 2>"$work/$who-$round.err" ||
            { cat "$work/$who-$round.err" >&2; exit 1; }
        echo "round $round $who done (load $(cut -d' ' -f1-3 /proc/loadavg))"
    done
done
echo "load after: $(cat /proc/loadavg)"

python3 - "$work" "$rounds" <<'PY'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
figures = {"ours": {"backup": [], "tar": []}, "other": {"backup": [], "tar": []}}
for who in ("ours", "other"):
    for r in range(1, rounds + 1):
        run = json.load(open(f"{work}/{who}-{r}.json"))["benchmarks"][0]
        if run.get("error_occurred"):
            sys.exit(f"{who} run {r} failed: {run.get('error_message')}")
        figures[who]["backup"].append((run["backup_min_ms"], run["backup_median_ms"]))
        figures[who]["tar"].append((run["tar_min_ms"], run["tar_median_ms"]))
        print(f"{who:5} run {r}: backup {run['backup_min_ms']:.0f} / {run['backup_median_ms']:.0f} ms, "
              f"tar {run['tar_min_ms']:.0f} / {run['tar_median_ms']:.0f} ms (min / median of 7), "
              f"data {run['data_MB']:.0f} MB")

def summary(pairs):
    return min(p[0] for p in pairs), statistics.median(p[1] for p in pairs)

tar = summary(figures["ours"]["tar"] + figures["other"]["tar"])
ours = summary(figures["ours"]["backup"])
other = summary(figures["other"]["backup"])
print(f"\n{'':22}{'min':>10}{'median':>10}")
print(f"{'backup, this build':22}{ours[0]:10.0f}{ours[1]:10.0f}  ms")
print(f"{'backup, other build':22}{other[0]:10.0f}{other[1]:10.0f}  ms")
print(f"{'tar | sha256sum':22}{tar[0]:10.0f}{tar[1]:10.0f}  ms")
print(f"{'this build / tar':22}{ours[0] / tar[0]:10.2f}{ours[1] / tar[1]:10.2f}")
print(f"{'other build / tar':22}{other[0] / tar[0]:10.2f}{other[1] / tar[1]:10.2f}")
print(f"{'this / other build':22}{ours[0] / other[0]:10.2f}{ours[1] / other[1]:10.2f}")
PY
