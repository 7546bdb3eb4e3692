#!/usr/bin/python3
"""Whole-process time of nvkeeper on the emulated variable interface.

    sudo QPX_BUILD_DIR=build /usr/bin/python3 bench/efivars/bench_nvkeeper.py [--runs 9]

Measures, inside the simulated host (process start to exit, emulator
running): a backup and a restore of a store with 300 Boot#### and 300 other
variables, and the restore for 50 to 500 Boot#### entries. Every restore
replaces all Boot#### entries (delete and create) and rewrites the others,
the most writing case. Each run starts from a freshly loaded store. The
machine is shared with builds, so the minimum is the steadiest figure.
"""

import argparse
import statistics
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "harness"))

from efivars_store import GLOBAL, VENDOR, EfiMachine, disk_option, image, order, policy, var  # noqa: E402

POLICY = policy("BootXXXX=1", "BootOrder=1", "Other=1")
# wall time of the whole process, taken by the shell that starts it
TIMED = ("s=$(date +%s%N); /usr/sbin/nvkeeper {args} >/dev/null; rc=$?; "
         "e=$(date +%s%N); echo $rc $(( (e - s) / 1000 ))")


def store(boots: int, others: int, tag: int):
    vs = [var(f"Boot{i:04X}", GLOBAL, disk_option(f"os {tag}-{i}", (i * 7 + tag) & 0xff, f"\\EFI\\os{tag}_{i}.efi"))
          for i in range(boots)]
    vs.append(var("BootOrder", GLOBAL, order(*range(boots))))
    vs.append(var("BootCurrent", GLOBAL, order(0), attrs=6))
    vs += [var(f"Setting{i:03d}", VENDOR, f"value {tag} {i}".encode()) for i in range(others)]
    return vs


def timed(em: EfiMachine, args: str):
    pre, post = em.emulator_lines([])
    r = em.m.run(["/bin/sh", "-c", TIMED.format(args=args)], pre=pre, post=post, timeout=600)
    rc, usec = r.stdout.split()
    assert rc == "0", r.stdout + r.stderr
    return int(usec) / 1000.0


def median_ms(fn, runs: int) -> str:
    walls = [fn() for _ in range(runs)]
    return f"min {min(walls):7.1f} ms   median {statistics.median(walls):7.1f} ms"


def backup_once(boots, others):
    with EfiMachine(store(boots, others, 1)) as em:
        em.m.write("/root/policy.ini", POLICY)
        return timed(em, "-b -f /root/nvram.img -i /root/policy.ini")


def restore_once(boots, others):
    with EfiMachine(store(boots, others, 1)) as em:
        em.m.write("/root/policy.ini", POLICY)
        em.m.write("/root/nvram.img", image(store(boots, others, 2)))
        return timed(em, "-r -f /root/nvram.img -i /root/policy.ini")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=9)
    a = ap.parse_args()
    print(f"backup  300 Boot + 300 other: {median_ms(lambda: backup_once(300, 300), a.runs)}")
    print(f"restore 300 Boot + 300 other: {median_ms(lambda: restore_once(300, 300), a.runs)}")
    for n in (50, 100, 200, 300, 400, 500):
        print(f"restore {n:3d} Boot + 0 other:   {median_ms(lambda: restore_once(n, 0), a.runs)}")


if __name__ == "__main__":
    main()
