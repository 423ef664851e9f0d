#!/usr/bin/env python3
"""The input side's heavy calls against python3 and iconv on the same inputs, in one run.

Usage: bench/input_ratio.py [BUILD_DIR]   (default build/release; needs bench/vkr_bench)

1. Runs the BM_Input benchmarks, which write the maximal draft (draft.json: six
   screenshots, 20 MiB decoded, two 2 MiB texts) and 2 MiB of UTF-16LE (utf16le.txt) to a
   temporary folder.
2. python3: the draft, already loaded, written as sorted compact JSON and hashed with
   SHA-256, timed inside one process (best of five). Our `save` does that twice (the draft's
   digest, then the bundle's) and more: the draft read, six Base64 decodes and digests,
   the classification of the corrected text, and the SQLite row.
3. iconv -f UTF-16LE -t UTF-8 on the same file: whole process, best of five, and the same
   with its start-up (an empty file) taken off.
"""
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build/release"
bench = os.path.join(build, "bench", "vkr_bench")


def best(function, runs=5):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return min(times) * 1000


with tempfile.TemporaryDirectory() as folder:
    env = dict(os.environ, VKR_INPUT_BENCH_INPUTS=folder)
    out = subprocess.run([bench, "--benchmark_filter=BM_Input", "--benchmark_repetitions=3",
                          "--benchmark_report_aggregates_only=true", "--benchmark_format=json"],
                         env=env, check=True, capture_output=True, text=True).stdout
    ours = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            scale = {"ms": 1, "us": 1e-3, "ns": 1e-6}[b["time_unit"]]
            ours[b["run_name"].split("/")[0]] = b["real_time"] * scale

    with open(os.path.join(folder, "draft.json"), encoding="utf-8") as f:
        draft = json.load(f)

    def python_write_and_hash():
        text = json.dumps(draft, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
        hashlib.sha256(text.encode("utf-8")).hexdigest()

    python_ms = best(python_write_and_hash)

    utf16 = os.path.join(folder, "utf16le.txt")
    empty = os.path.join(folder, "empty.txt")
    open(empty, "wb").close()

    def iconv(path):
        return lambda: subprocess.run(["iconv", "-f", "UTF-16LE", "-t", "UTF-8", path], check=True,
                                      stdout=subprocess.DEVNULL)

    iconv_ms = best(iconv(utf16))
    iconv_start_ms = best(iconv(empty))

save, get = ours["BM_InputSaveMaximalDraft"], ours["BM_InputGetMaximalBundle"]
decode, validate = ours["BM_InputDecodeUtf16Le2MiB"], ours["BM_InputValidate2MiBReport"]
print(f"save of the maximal draft:  {save:8.1f} ms (target <= 2000)")
print(f"get of its bundle:          {get:8.1f} ms (target <= 2000)")
print(f"python3 sorted compact JSON + SHA-256 of the same draft: {python_ms:8.1f} ms")
print(f"  ratio save / python3: {save / python_ms:.2f}   get / python3: {get / python_ms:.2f}")
print(f"decode of 2 MiB UTF-16LE:   {decode:8.2f} ms")
print(f"iconv whole process: {iconv_ms:.2f} ms, start-up {iconv_start_ms:.2f} ms, "
      f"conversion {iconv_ms - iconv_start_ms:.2f} ms")
print(f"  ratio decode / iconv conversion: {decode / max(iconv_ms - iconv_start_ms, 1e-3):.2f}   "
      f"decode / iconv process: {decode / iconv_ms:.2f}")
print(f"validate of a 2 MiB report: {validate:8.2f} ms")
