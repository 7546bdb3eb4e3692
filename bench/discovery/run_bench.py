#!/usr/bin/python3
"""Whole-process measurements of Lanthorn in the simulated host (needs root).

  1. No server answers: CPU time Lanthorn spends over its broadcast phase
     (its own utime+stime from /proc/<pid>/stat, sampled 3 s and 60 s after
     the start, i.e. inside the 62 s of sender pauses), and the whole run's
     CPU including the children it waits for (ip, dmidecode pipelines).
  2. The server answers the first broadcast at once: time from start to
     exit 0, measured by hyperfine over repeated runs inside the machine.

Usage: run_bench.py [build dir]   (default: $QPX_BUILD_DIR or <repo>/build)
"""

import json
import os
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "harness"))
if len(sys.argv) > 1:
    os.environ["QPX_BUILD_DIR"] = str(Path(sys.argv[1]).resolve())

from discovery_bed import LANTHORN, PORTS, lanthorn_machine, reply, run_lanthorn  # noqa: E402

# Runs inside the machine: starts Lanthorn, samples its CPU ticks, reports.
SAMPLER = r'''
import os, resource, subprocess, sys, time, json
hz = os.sysconf("SC_CLK_TCK")
def ticks(pid):
    f = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return int(f[11]) + int(f[12])
t0 = time.monotonic()
p = subprocess.Popen(["/usr/bin/Lanthorn", "-a"])
time.sleep(3); a = ticks(p.pid); ta = time.monotonic()
time.sleep(57); b = ticks(p.pid); tb = time.monotonic()
rc = p.wait(); t1 = time.monotonic()
ru = resource.getrusage(resource.RUSAGE_CHILDREN)
print(json.dumps({"rc": rc, "phase_cpu_s": (b - a) / hz, "phase_wall_s": tb - ta,
                  "total_cpu_s": ru.ru_utime + ru.ru_stime, "total_wall_s": t1 - t0}))
'''


def no_server():
    with lanthorn_machine() as m:
        m.write("/tmp/sampler.py", SAMPLER)
        run = run_lanthorn(m, [], argv=["/usr/bin/python3", "/tmp/sampler.py"], timeout=200)
        r = json.loads(run.result.stdout.strip().splitlines()[-1])
        r["phase_cpu_percent"] = 100.0 * r["phase_cpu_s"] / r["phase_wall_s"]
        r["total_cpu_percent"] = 100.0 * r["total_cpu_s"] / r["total_wall_s"]
        return r


def answered_at_once(runs=20):
    with lanthorn_machine() as m:
        run = run_lanthorn(m, [], argv=["/usr/bin/hyperfine", "-N", "--warmup", "2", "--runs", str(runs),
                                        "--export-json", "/tmp/hyperfine.json", f"{LANTHORN} -a"],
                           p67=[reply("ManageObj", PORTS, every=True)], timeout=300)
        assert run.rc == 0, run.result.stderr
        res = json.loads(m.read("/tmp/hyperfine.json"))["results"][0]
        return {k: res[k] for k in ("mean", "stddev", "median", "min", "max")}


if __name__ == "__main__":
    print("no server:", json.dumps(no_server(), indent=1))
    print("answer at once (s):", json.dumps(answered_at_once(), indent=1))
