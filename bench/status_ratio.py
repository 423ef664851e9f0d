#!/usr/bin/env python3
"""A small status call beside 200 analysing clients: this build's program against another
build's (the reference), interleaved in one run.

Usage: bench/status_ratio.py REFERENCE_PROGRAM [ROUNDS] [BUILD_DIR]
       (ROUNDS default 5; BUILD_DIR default build/release, with bench/vkr_bench)

Each round runs BM_StatusBesideAnalyses once with this build's program and once with the
reference (VKR_BENCH_PROGRAM), alternating which goes first, and prints every run's
figures with the machine's load average; then min / median per program and the ratio of
the medians (ours over the reference). The machine may be shared: only runs taken side by
side compare.
"""
import json
import os
import statistics
import subprocess
import sys

if len(sys.argv) < 2:
    sys.exit(__doc__)
reference = sys.argv[1]
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
build = sys.argv[3] if len(sys.argv) > 3 else "build/release"
bench = os.path.join(build, "bench", "vkr_bench")
figures = ["status_loaded_p99_ms", "status_loaded_median_ms", "status_idle_p99_ms", "analysis_p99_ms",
           "analyses_per_s"]


def run(program):
    env = dict(os.environ)
    if program is not None:
        env["VKR_BENCH_PROGRAM"] = program
    out = subprocess.run([bench, "--benchmark_filter=BM_StatusBesideAnalyses", "--benchmark_format=json"],
                         env=env, check=True, capture_output=True, text=True).stdout
    result = json.loads(out)["benchmarks"][0]
    return {name: result.get(name, float("nan")) for name in figures + ["machine_load_before", "analyses"]}


runs = {"ours": [], "reference": []}
for i in range(rounds):
    order = [("ours", None), ("reference", reference)]
    if i % 2 == 1:
        order.reverse()
    for label, program in order:
        r = run(program)
        runs[label].append(r)
        print(f"round {i + 1} {label:9} load {r['machine_load_before']:5.1f} analyses {r['analyses']:.0f} " +
              " ".join(f"{name} {r[name]:.1f}" for name in figures), flush=True)

print("\nmin / median over", rounds, "rounds")
for name in figures:
    line = f"{name:24}"
    medians = {}
    for label in ("ours", "reference"):
        values = [r[name] for r in runs[label]]
        medians[label] = statistics.median(values)
        line += f" {label} {min(values):8.1f} / {medians[label]:8.1f}"
    line += f"   ratio of medians {medians['ours'] / medians['reference']:.2f}"
    print(line)
