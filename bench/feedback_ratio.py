#!/usr/bin/env python3
"""List and export of 10,000 feedback events: ours against python3 on the same rows.

Usage: bench/feedback_ratio.py [BUILD_DIR]   (default build/release; needs bench/vkr_bench)

1. Runs BM_FeedbackList10k and BM_FeedbackExport10k, which write their 10,000-event store
   to a temporary file (the same file for both) and time: open, read every payload back
   as an event, build the reply and write its text.
2. In this python process, on the same file: sqlite3 reads the same rows, json.loads each
   payload, and (list) json.dumps the reply items, or (export) writes the digest text
   "[1,[" + payloads re-written + "]]", hashes it with hashlib.sha256 and json.dumps the
   pack. The digest must equal ours.
3. Prints both medians and the ratio ours / python.
"""
import hashlib
import json
import os
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build/release"
bench = os.path.join(build, "bench", "vkr_bench")
compact = {"separators": (",", ":"), "ensure_ascii": False}


def python_list(path):
    db = sqlite3.connect(path)
    rows = db.execute("SELECT payload,note,origin,EXISTS(SELECT 1 FROM rf_exports x WHERE "
                      "x.event_id=rf_events.id) FROM rf_events ORDER BY rowid").fetchall()
    items = []
    for payload, note, origin, exported in rows:
        status = ("RECEIVED_BY_OWNER" if origin == "OWNER_IMPORT"
                  else "EXPORTED_RECEIPT_UNCONFIRMED" if exported else "NOT_EXPORTED")
        items.append({"delivery_status": status, "event": json.loads(payload), "local_note": note})
    db.close()
    return json.dumps(items, sort_keys=True, **compact)


def python_export(path):
    db = sqlite3.connect(path)
    rows = db.execute("SELECT payload FROM rf_events WHERE origin='TECHNICIAN' ORDER BY rowid").fetchall()
    records = [json.loads(payload) for (payload,) in rows]
    db.close()
    digest_text = "[1,[" + ",".join(json.dumps(r, **compact) for r in records) + "]]"
    digest = hashlib.sha256(digest_text.encode()).hexdigest()
    reply = json.dumps({"records": records, "schema_version": 1, "sha256": digest}, sort_keys=True, **compact)
    return digest, reply


def median_ms(work, repeats=7):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        work()
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


with tempfile.TemporaryDirectory() as folder:
    store = os.path.join(folder, "feedback-10k.sqlite")
    env = dict(os.environ, VKR_FEEDBACK_BENCH_STORE=store)
    out = subprocess.run([bench, "--benchmark_filter=BM_Feedback(List|Export)10k$", "--benchmark_repetitions=5",
                          "--benchmark_report_aggregates_only=true", "--benchmark_format=json"],
                         env=env, check=True, capture_output=True, text=True).stdout
    medians = {b["run_name"]: b for b in json.loads(out)["benchmarks"] if b.get("aggregate_name") == "median"}
    ours_list = medians["BM_FeedbackList10k"]["real_time"]
    ours_export = medians["BM_FeedbackExport10k"]["real_time"]
    our_digest = medians["BM_FeedbackExport10k"].get("label", "")

    py_list = median_ms(lambda: python_list(store))
    py_export = median_ms(lambda: python_export(store))
    digest, _ = python_export(store)

print(f"list of 10,000 events:   ours {ours_list:7.1f} ms   python3 {py_list:7.1f} ms   ratio {ours_list / py_list:.2f}")
print(f"export of 10,000 events: ours {ours_export:7.1f} ms   python3 {py_export:7.1f} ms   ratio {ours_export / py_export:.2f}")
print(f"same digest: {digest == our_digest} ({digest})")
