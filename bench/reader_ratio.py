#!/usr/bin/env python3
"""Times the local report analysis against jq on the same files and reports peak memory.

Usage: bench/reader_ratio.py [BUILD_DIR]   (default build/release; needs bench/vkr_bench)
       bench/reader_ratio.py --cut [BUILD_DIR] [REFERENCE_BUILD_DIR]

--cut: a cut 100 KB report against the same report whole, in one run: five rounds, each
running the whole and the cut benchmark once per build in turn (interleaved), CPU time per
analysis as min / median, their ratio, the whole report's time against the reference build
when one is given, and the memory a 2 MiB cut report adds at its peak against its size.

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
import statistics
import subprocess
import sys
import tempfile
import time

JQ_REPEATS = 100
CUT_ROUNDS = 5


def cpu_ms(binary, number):
    out = subprocess.run([binary, f"--benchmark_filter=BM_ReaderAnalyze/{number}$", "--benchmark_format=json",
                          "--benchmark_min_time=0.5"], check=True, capture_output=True, text=True).stdout
    run = json.loads(out)["benchmarks"][0]
    return run["cpu_time"] if run["time_unit"] == "ms" else run["cpu_time"] / 1e6


def cut_against_whole(build, reference):
    builds = [("branch", os.path.join(build, "bench", "vkr_bench"))]
    if reference:
        builds.append(("reference", os.path.join(reference, "bench", "vkr_bench")))
    times = {(name, kind): [] for name, _ in builds for kind in ("whole", "cut")}
    for _ in range(CUT_ROUNDS):
        for name, binary in builds:
            times[(name, "whole")].append(cpu_ms(binary, 0))   # typical_100k.ips
            times[(name, "cut")].append(cpu_ms(binary, 21))    # typical_cut_100k.ips
    print(f"load average (1 min) after the rounds: {os.getloadavg()[0]:.1f}")
    print(f"{'build':10} {'input':22} {'min ms':>8} {'median ms':>10}")
    for (name, kind), values in times.items():
        print(f"{name:10} {kind + ' 100 KB report':22} {min(values):8.3f} {statistics.median(values):10.3f}")
    for name, _ in builds:
        whole, cut = times[(name, "whole")], times[(name, "cut")]
        print(f"{name}: cut / whole = {min(cut) / min(whole):.2f} (min), "
              f"{statistics.median(cut) / statistics.median(whole):.2f} (median)")
    if reference:
        branch, ref = times[("branch", "whole")], times[("reference", "whole")]
        print(f"whole report, branch / reference = {min(branch) / min(ref):.3f} (min), "
              f"{statistics.median(branch) / statistics.median(ref):.3f} (median)")
    once = subprocess.run([builds[0][1], "--benchmark_filter=BM_ReaderAnalyzeOnce/22/", "--benchmark_format=json"],
                          check=True, capture_output=True, text=True).stdout
    single = json.loads(once)["benchmarks"][0]
    print(f"2 MiB cut report: peak added {single['peak_added_KiB']:.0f} KiB, "
          f"{single['peak_added_per_input_byte']:.2f}x its size")


if len(sys.argv) > 1 and sys.argv[1] == "--cut":
    cut_against_whole(sys.argv[2] if len(sys.argv) > 2 else "build/release", sys.argv[3] if len(sys.argv) > 3 else None)
    sys.exit(0)

build = sys.argv[1] if len(sys.argv) > 1 else "build/release"
bench = os.path.join(build, "bench", "vkr_bench")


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
