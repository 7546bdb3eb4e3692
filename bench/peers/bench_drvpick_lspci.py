#!/usr/bin/python3
"""drvpick at scale, and beside lspci.

1. The matching pass: a version 3.0 list of 2 500 / 10 000 lines (three byte
   checks a line, every line with candidate devices, one in 16 applying)
   against 128 and 512 fabricated PCI devices: whole-process time
   (hyperfine inside the simulated host) and instruction count (callgrind,
   steady where the machine is loaded). With --baseline DIR (a directory
   holding bin/drvpick and lib/libl4qpx.so.1 of another build) both builds
   run in the same machine, alternately, and must write the same script.
2. `drvpick d=DevID` beside `lspci -n` reading the same /proc/bus/pci
   (lspci with the linux-proc access method, as /sys is not there).

drvpick runs in the PXE/CD boot environment, whose root file system is in
memory: the simulated machine is therefore built in /dev/shm, unless --disk
is given (then the log rotation and the script's fsync wait on the disk).

Usage: bench_drvpick_lspci.py [--runs N] [--baseline DIR] [--disk]   (root; QPX_BUILD_DIR)
"""

import argparse
import json
import re
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "harness"))
sys.path.insert(0, str(ROOT / "bench" / "drvsel"))
sys.path.insert(0, str(ROOT / "bench"))

from bench_drvpick import LIST, devices, driver_list  # noqa: E402
from benchkit import run_as_root  # noqa: E402
from drvsel_sim import drvpick_machine  # noqa: E402

ARGS = f"f={LIST} a=10.0.0.5 n=eth0"
OLD = "/opt/baseline/bin/drvpick"


def instructions(m, exe):
    r = m.run(["/usr/bin/valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", exe, *ARGS.split()],
              timeout=900)
    found = re.search(r"Collected : (\d+)", r.stderr)
    return int(found.group(1)) if found else None


def hyperfine(m, commands, runs):
    cmd = ["/usr/bin/hyperfine", "-N", "--warmup", "3", "--runs", str(runs), "--export-json", "/tmp/h.json"]
    for name, line in commands:
        cmd += ["-n", name, line]
    r = m.run(cmd, timeout=1800)
    if r.rc != 0:
        raise SystemExit(r.stdout + r.stderr)
    return {x["command"]: x for x in json.loads(m.read("/tmp/h.json"))["results"]}


def script_of(m, exe):
    m.run(["/bin/sh", "-c", f"rm -f /usr/bin/AddDrv.sh; {exe} {ARGS} >/dev/null 2>&1"])
    return m.read("/usr/bin/AddDrv.sh")


def matching(lines, ndev, runs, baseline):
    with drvpick_machine(devices(ndev), driver_list(lines)) as m:
        cmds = [("new", f"/bin/drvpick {ARGS}")]
        if baseline:
            m.write(OLD, (baseline / "bin" / "drvpick").read_bytes(), mode=0o755)
            m.write("/opt/baseline/lib/libl4qpx.so.1", (baseline / "lib" / "libl4qpx.so.1").read_bytes(), mode=0o755)
            assert script_of(m, OLD) == script_of(m, "/bin/drvpick"), "the builds write different scripts"
            # alternate: old, new, old, new
            cmds = [("old", f"{OLD} {ARGS}"), ("new", f"/bin/drvpick {ARGS}"),
                    ("old2", f"{OLD} {ARGS}"), ("new2", f"/bin/drvpick {ARGS}")]
        res = hyperfine(m, cmds, runs)
        ir = {"new": instructions(m, "/bin/drvpick")}
        if baseline:
            ir["old"] = instructions(m, OLD)
        return res, ir


def full_devices_file(devs):
    """The kernel's whole line (17 fields and the driver): lspci reads them all,
    drvpick only the first two."""
    return "".join(f"{d.word:04x}\t{d.vendor:04x}{d.device:04x}\t0" + "\t0" * 14 + "\tdriver\n"
                   for d in devs)


def devid_vs_lspci(runs):
    devs = devices(512)
    with drvpick_machine(devs, driver_list(10)) as m:
        m.write("/proc/bus/pci/devices", full_devices_file(devs))
        r = m.run(["/bin/sh", "-c", "/bin/drvpick f=/mnt/drv/list.txt d=DevID | wc -l; "
                   "lspci -n -A linux-proc | wc -l"])
        counts = r.stdout.split()
        res = hyperfine(m, [("drvpick d=DevID", "/bin/drvpick f=/mnt/drv/list.txt d=DevID"),
                            ("lspci -n", "lspci -n -A linux-proc")], runs)
        return res, counts


def ms(x, key="median"):
    return x[key] * 1000


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=20)
    ap.add_argument("--baseline", type=Path)
    ap.add_argument("--disk", action="store_true", help="build the machine on disk, not in memory")
    a = ap.parse_args()
    if not a.disk:
        tempfile.tempdir = "/dev/shm"
    print(f"machine root: {tempfile.gettempdir()}")
    print("matching pass (ms: median / min over the runs; Ir: instructions, callgrind)")
    for lines, ndev in ((2500, 512), (10000, 128), (10000, 512)):
        res, ir = matching(lines, ndev, a.runs, a.baseline)
        row = f"  {lines:5d} lines x {ndev:3d} devices: new {ms(res['new']):6.1f} / {ms(res['new'], 'min'):6.1f} ms"
        row += f"  {ir['new'] / 1e6:6.0f} M Ir"
        if a.baseline:
            old = min(ms(res["old"]), ms(res["old2"]))
            new = min(ms(res["new"]), ms(res["new2"]))
            row += (f" | old {ms(res['old']):6.1f} / {ms(res['old2']):6.1f} ms  {ir['old'] / 1e6:6.0f} M Ir"
                    f" | old/new time {old / new:4.1f}x  Ir {ir['old'] / ir['new']:4.1f}x")
        print(row)
    res, counts = devid_vs_lspci(a.runs)
    d, l = res["drvpick d=DevID"], res["lspci -n"]
    print(f"512 devices: drvpick d=DevID {ms(d):.1f} ms (min {ms(d, 'min'):.1f}), lines {counts[0]}; "
          f"lspci -n {ms(l):.1f} ms (min {ms(l, 'min'):.1f}), lines {counts[1]}; "
          f"lspci/drvpick {l['median'] / d['median']:.2f}x")


if __name__ == "__main__":
    run_as_root(main)
