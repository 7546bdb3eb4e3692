#!/usr/bin/python3
"""nvkeeper backup and restore at 50, 300 and 500 Boot#### entries on the
emulated variable interface, with the cost split between the program and
the emulator's round trips.

For each size, a fresh machine per run (the store is loaded anew): the wall
time of the whole process, the program's own CPU time (user + system, from
/usr/bin/time), and the number of calls that go to the emulated
/sys/firmware/efi/vars files (strace -c: openat, read, write, close, getdents64
and newfstatat of one traced run). Wall minus the program's CPU is time spent
waiting on the emulator (and on the scheduler of a loaded machine).

Usage: bench_nvkeeper_split.py [--runs N]   (root; QPX_BUILD_DIR)
"""

import argparse
import statistics
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "harness"))
sys.path.insert(0, str(ROOT / "bench" / "efivars"))
sys.path.insert(0, str(ROOT / "bench"))

from bench_nvkeeper import POLICY, store  # noqa: E402
from benchkit import LEFT, RIGHT, Table, ms, run_as_root  # noqa: E402
from efivars_store import EfiMachine, image  # noqa: E402

TIMED = "/usr/bin/time -f '%e %U %S' -o /tmp/t /usr/sbin/nvkeeper {args} >/dev/null; echo rc=$?; cat /tmp/t"
TRACED = ("strace -f -c -o /tmp/s -e trace=openat,read,write,close,getdents64,newfstatat,unlink,unlinkat "
          "/usr/sbin/nvkeeper {args} >/dev/null; echo rc=$?; cat /tmp/s")


def run(boots, mode, shell):
    with EfiMachine(store(boots, 0, 1)) as em:
        em.m.write("/root/policy.ini", POLICY)
        args = "-b -f /root/nvram.img -i /root/policy.ini"
        if mode == "restore":
            em.m.write("/root/nvram.img", image(store(boots, 0, 2)))
            args = "-r -f /root/nvram.img -i /root/policy.ini"
        pre, post = em.emulator_lines([])
        r = em.m.run(["/bin/sh", "-c", shell.format(args=args)], pre=pre, post=post, timeout=900)
        assert "rc=0" in r.stdout, r.stdout + r.stderr
        return r.stdout.split("rc=0", 1)[1]


def calls(text):
    total = 0
    for line in text.splitlines():
        f = line.split()
        if len(f) >= 5 and f[-1] in ("openat", "read", "write", "close", "getdents64", "newfstatat", "unlink",
                                      "unlinkat"):
            total += int(f[3])
    return total


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    a = ap.parse_args()
    table = Table([("mode", 8, LEFT), ("Boot", 5, RIGHT), ("wall med", 9, RIGHT), ("wall min", 9, RIGHT),
                   ("prog CPU", 9, RIGHT), ("waiting", 9, RIGHT), ("calls", 7, RIGHT)])
    print(table.header())
    for mode in ("backup", "restore"):
        for boots in (50, 300, 500):
            walls, cpus = [], []
            for _ in range(a.runs):
                e, u, s = (float(x) for x in run(boots, mode, TIMED).split()[:3])
                walls.append(e)
                cpus.append(u + s)
            n = calls(run(boots, mode, TRACED))
            wall, cpu = statistics.median(walls), statistics.median(cpus)
            print(table.line([mode, boots, ms(wall), ms(min(walls)), ms(cpu), ms(max(wall - cpu, 0)), n]))


if __name__ == "__main__":
    run_as_root(main)
