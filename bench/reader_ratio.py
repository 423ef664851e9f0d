#!/usr/bin/env python3
"""Times the local report analysis against jq on the same files and reports peak memory.

Usage: bench/reader_ratio.py [BUILD_DIR]   (default build/release; needs bench/vkr_bench)

1. Runs the BM_ReaderAnalyze benchmarks, which write their inputs to a temporary folder.
2. Times `jq -c . FILE` on the typical 100 KB two-object report: one process with the
   file given N times, minus one process with it given once, is jq's cost per parse
   without its start-up; the start-up is reported too.
3. Runs each single-analysis benchmark in a process of its own and reads the memory the
   analysis added at its peak, and the process's maximum resident size from time -v.
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build/release"
bench = os.path.join(build, "bench", "vkr_bench")
JQ_REPEATS = 100


def run_bench(args, env=None):
    out = subprocess.run([bench, *args, "--benchmark_format=json"], env=env, check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out)["benchmarks"]


def wall(cmd):
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


with tempfile.TemporaryDirectory() as folder:
    env = dict(os.environ, VKR_READER_BENCH_INPUTS=folder)
    timings = run_bench(["--benchmark_filter=BM_ReaderAnalyze/", "--benchmark_repetitions=3",
                         "--benchmark_report_aggregates_only=true"], env)
    medians = {b["label"]: b for b in timings if b.get("aggregate_name") == "median"}

    typical = os.path.join(folder, "typical_100k.ips")
    once = min(wall(["jq", "-c", ".", typical]) for _ in range(5))
    many = min(wall(["jq", "-c", ".", *([typical] * JQ_REPEATS)]) for _ in range(3))
    jq_parse_ms = (many - once) / (JQ_REPEATS - 1) * 1000
    jq_process_ms = once * 1000

    ours = medians["typical_100k.ips"]
    ours_ms = ours["real_time"] if ours["time_unit"] == "ms" else ours["real_time"] / 1e6
    print(f"typical 100 KB two-object report: reader_analyze {ours_ms:.2f} ms; "
          f"jq parse+write {jq_parse_ms:.2f} ms (ratio {ours_ms / jq_parse_ms:.2f}), "
          f"jq whole process {jq_process_ms:.1f} ms (ratio {ours_ms / jq_process_ms:.3f})")

    print(f"{'input':28} {'bytes':>9} {'analyse ms':>10} {'peak added':>11} {'x input':>8} {'max RSS KiB':>12}")
    for index, (label, bench_run) in enumerate(sorted(medians.items(), key=lambda kv: kv[1]["name"])):
        number = re.search(r"/(\d+)", bench_run["name"]).group(1)
        size = os.path.getsize(os.path.join(folder, label))
        timed = subprocess.run(["/usr/bin/time", "-v", bench, f"--benchmark_filter=BM_ReaderAnalyzeOnce/{number}/",
                                "--benchmark_format=json"], capture_output=True, text=True, check=True)
        single = json.loads(timed.stdout)["benchmarks"][0]
        max_rss = re.search(r"Maximum resident set size \(kbytes\): (\d+)", timed.stderr).group(1)
        ms = bench_run["real_time"] if bench_run["time_unit"] == "ms" else bench_run["real_time"] / 1e6
        added = single["peak_added_KiB"]
        print(f"{label:28} {size:9d} {ms:10.1f} {added:9.0f}K {single['peak_added_per_input_byte']:8.2f} {max_rss:>12}")
