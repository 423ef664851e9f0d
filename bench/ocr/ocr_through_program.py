#!/usr/bin/env python3
"""Screenshot OCR as the page meets it: input_action calls through the real program's bridge.

Usage: bench/ocr/ocr_through_program.py [BUILD_DIR]   (default build/release)

For each screenshot (the phone screenshot and the one on which every recovery pass runs):
the call's wall time as the page sees it, the job's own `duration_ms` (worker start to
reply) and the worker's total, median of three. Then: two jobs at once (wall time of the
pair against one job), how long a cancel takes to answer a running job, and the
diagnostics report (it hashes the whole executable). Run it on a quiet machine.
"""
import base64
import http.cookiejar
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

build = sys.argv[1] if len(sys.argv) > 1 else "build/release"
program = os.path.join(build, "app", "velkora-tessaro")
shots = os.path.join(build, "ocr-screenshots")
PHONE, EVERY_RECOVERY = "watchdog_thermal-light.png", "recovery_every_pass-light.png"


class Page:
    def __init__(self, folder):
        env = {"PATH": "/usr/bin:/bin", "HOME": folder, "LOCALAPPDATA": folder,
               "VKR_BRIDGE_PORT": "0", "VKR_DORER_PROTOTYPE_DATA_DIR": os.path.join(folder, "data")}
        self.process = subprocess.Popen([program], env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        url = self.process.stdout.readline().decode().strip().split("listening on ")[1]
        self.base = url.split("/?")[0]
        self.opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()))
        self.opener.open(url).read()

    def call(self, action, data):
        body = json.dumps({"action": action, "data": data}).encode()
        request = urllib.request.Request(self.base + "/__vkr/invoke/input_action", data=body,
                                         headers={"Content-Type": "application/json"})
        started = time.perf_counter()
        reply = json.loads(self.opener.open(request, timeout=120).read())
        return reply, (time.perf_counter() - started) * 1000

    def close(self):
        self.process.terminate()
        self.process.wait()


def picture(name):
    with open(os.path.join(shots, name), "rb") as f:
        return base64.b64encode(f.read()).decode()


with tempfile.TemporaryDirectory() as folder:
    page = Page(folder)
    try:
        for name in (PHONE, EVERY_RECOVERY):
            walls, jobs, workers, passes = [], [], [], 0
            for run in range(3):
                reply, wall = page.call("ocr", {"job_id": f"bench-{run}", "base64": picture(name)})
                assert reply["ok"], reply
                value = reply["value"]
                walls.append(wall)
                jobs.append(value["duration_ms"])
                workers.append(value["worker_timing"]["worker_total_ms"])
                passes = len(value["passes"])
            print(f"{name}: {passes} passes; call {statistics.median(walls):.0f} ms, "
                  f"job {statistics.median(jobs):.0f} ms, worker {statistics.median(workers):.0f} ms")

        data = picture(PHONE)
        outcomes = {}

        def job(job_id):
            outcomes[job_id] = page.call("ocr", {"job_id": job_id, "base64": data})

        started = time.perf_counter()
        pair = [threading.Thread(target=job, args=(f"pair-{i}",)) for i in range(2)]
        for thread in pair:
            thread.start()
        for thread in pair:
            thread.join()
        print(f"two jobs at once: {(time.perf_counter() - started) * 1000:.0f} ms for the pair")

        running = threading.Thread(target=job, args=("cancelled",))
        running.start()
        time.sleep(0.5)
        page.call("cancel", {"job_id": "cancelled"})
        cancel_sent = time.perf_counter()
        running.join()
        reply, _ = outcomes["cancelled"]
        print(f"cancel of a running job: answered {reply.get('error')} "
              f"{(time.perf_counter() - cancel_sent) * 1000:.0f} ms after the cancel's reply")

        times = [page.call("diagnostics", None)[1] for _ in range(3)]
        print(f"diagnostics: {statistics.median(times):.0f} ms, executable of "
              f"{os.path.getsize(program) / 1e6:.0f} MB")
    finally:
        page.close()
