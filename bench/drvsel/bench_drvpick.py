#!/usr/bin/python3
"""Whole-process time of drvpick in the simulated host, measured by hyperfine
inside the machine: a version 3.0 driver list with byte checks on every line
against a fabricated /proc/bus/pci of up to 512 devices.

Run as root from the repository:
  QPX_BUILD_DIR=build /usr/bin/python3 bench/drvsel/bench_drvpick.py [lines devices ...]
Default cases: 2500/5000/10000 lines against 512 devices, 10000 lines against 128.
"""

import json
import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "harness"))

from drvsel_sim import Dev, drvpick_machine  # noqa: E402

LIST = "/mnt/drv/list.txt"


def devices(n):
    out = []
    for i in range(n):
        d = Dev(i, 0x8086, 0x1000 + i % 64, 0x8086, i & 0xFF, 0x0200, i & 0xFF)
        out.append(d)
    return out


def driver_list(lines):
    out = ["# Format Version : 3.0", "#", "#", "#", "#"]
    for i in range(lines):
        # One line in 16 applies; the others fail their last byte check on
        # every device with their IDs.
        check = f"2e={i % 256:02x}" if i % 16 == 0 else "2e<00"
        out.append(f"l{i}:1:8086:{0x1000 + i % 64:04x}:*:*:0200:*:2c=86,2d=80,{check}"
                   f"::linux/net:drv{i}.ko,common{i % 50}.ko::")
    return "\n".join(out) + "\n"


def measure(lines, ndev):
    with drvpick_machine(devices(ndev), driver_list(lines)) as m:
        cmd = f"/bin/drvpick f={LIST} a=10.0.0.5 n=eth0"
        r = m.run(["/usr/bin/hyperfine", "-N", "--warmup", "3", "--runs", "20",
                   "--export-json", "/tmp/hyperfine.json", cmd], timeout=600)
        if r.rc != 0:
            raise SystemExit(r.stdout + r.stderr)
        res = json.loads(m.read("/tmp/hyperfine.json"))["results"][0]
        script = m.read("/usr/bin/AddDrv.sh")
        return res["mean"], res["stddev"], script.count("# ===== Driver:")


def main(argv):
    cases = [(2500, 512), (5000, 512), (10000, 512), (10000, 128)]
    if len(argv) > 1:
        nums = [int(a) for a in argv[1:]]
        cases = list(zip(nums[0::2], nums[1::2]))
    print(f"{'lines':>6} {'devices':>7} {'mean ms':>9} {'stddev':>7} {'blocks':>6}")
    for lines, ndev in cases:
        mean, sd, blocks = measure(lines, ndev)
        print(f"{lines:>6} {ndev:>7} {mean * 1000:>9.1f} {sd * 1000:>7.1f} {blocks:>6}")


if __name__ == "__main__":
    if os.geteuid() != 0:
        raise SystemExit("needs root (simulated host)")
    main(sys.argv)
