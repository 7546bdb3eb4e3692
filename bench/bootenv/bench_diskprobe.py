#!/usr/bin/python3
"""Benchmark: diskprobe over 20 quick disks.

Each disk's check (the disk-tool stand-in) takes 50 ms. The run is timed with
hyperfine inside the simulated boot environment (real ps, private PID
namespace), next to a baseline that just runs the same stand-in 20 times in a
row. The difference, divided by 20, is what the probe adds per disk: the
process listing that watches the tool, the probe file and the device list.

Run as root after building:
  QPX_BUILD_DIR=/work/main/build /usr/bin/python3 bench/bootenv/bench_diskprobe.py [--runs N]
"""

import argparse
import json
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "tests" / "harness"))
sys.path.insert(0, str(HERE.parent))

from benchkit import run_as_root  # noqa: E402
from bootenv_sim import volsnap  # noqa: E402
from simhost import Machine, Nic  # noqa: E402

DISKS = 20
CHECK_S = 0.05


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    opts = ap.parse_args()
    devs = [f"/dev/bench{i:02d}" for i in range(DISKS)]
    with Machine(nics=[Nic("eth0", "52:54:00:00:be:01")], proc="real",
                 standins={"volsnap": volsnap(stderr="checked %s\n", sleep=CHECK_S)}) as m:
        m.install("diskprobe", "/bin/diskprobe")
        for d in devs:
            m.write(d, "disk\n")
        m.write("/tmp/diskdevice.lst", "".join(d + "\n" for d in devs) + "#EOF\n")
        # The baseline lives in a script: a command line that names the disk
        # tool (hyperfine's own) would look like a disk tool to the probe's watch.
        m.write("/opt/alone.sh", "".join(f"/bin/volsnap p=backup f={d} d=check i={i + 1} 2>/dev/null\n"
                                         for i, d in enumerate(devs)), mode=0o755)
        baseline = "/bin/sh /opt/alone.sh"
        cmd = ["hyperfine", "--runs", str(opts.runs), "--warmup", "1", "--export-json", "/tmp/bench.json",
               "-n", "diskprobe (20 disks)", "/bin/diskprobe 10.0.0.1 eth0 -u N",
               "-n", "tool alone (20 runs)", baseline]
        r = m.run(cmd, timeout=600)
        if r.rc != 0:
            print(r.stdout, r.stderr, r.setup_log, sep="\n")
            return 1
        print(r.stdout)
        res = {x["command"]: x for x in json.loads(m.read("/tmp/bench.json"))["results"]}
        probe = res["diskprobe (20 disks)"]["mean"]
        alone = res["tool alone (20 runs)"]["mean"]
        print(f"diskprobe, {DISKS} disks of {CHECK_S * 1000:.0f} ms: {probe * 1000:.0f} ms in all, "
              f"{probe / DISKS * 1000:.1f} ms per disk")
        print(f"the tool alone: {alone / DISKS * 1000:.1f} ms per disk; "
              f"the probe adds {(probe - alone) / DISKS * 1000:.1f} ms per disk")
        print(f"probe file blocks: {m.read('/tmp/probe_52540000be01.log').count('#DISK=')}")
    return 0


if __name__ == "__main__":
    run_as_root(main)
