#!/usr/bin/python3
"""Morwick beside cloud-init: the same four-NIC settings (static addresses,
two aliases each, IPv6 with an extra address, DNS servers, host name).

Morwick: a full first-boot run in the simulated host on Red Hat 7 (ifcfg
files), Red Hat 9 (the real NetworkManager daemon, nmcli) and Ubuntu (the
interfaces file); a fresh machine for every run (Morwick is one-shot), only
Morwick's own run timed, and the processes of one run counted (strace -f,
successful execve calls after its own).

cloud-init (Debian's package): `cloud-init devel net-convert` rendering the
equivalent version 2 network configuration for sysconfig (distro rhel),
network-manager (distro rhel) and eni (distro ubuntu), timed with hyperfine
on the same host in the same run. net-convert only renders files; Morwick
also applies them (on Red Hat 9 through NetworkManager), writes the host
name and its log. The renderer cannot set a host name: that part has no
cloud-init counterpart here.

With --pair DIR (a build tree with bin/Morwick, e.g. build-portable) the
Morwick of that build runs beside the one under test, alternately, on fresh
machines of the same kind, and both are set against cloud-init.

Usage: bench_morwick_cloudinit.py [--runs N] [--os OS] [--pair DIR]
       (root; QPX_BUILD_DIR / QPX_PROGRAM_BUILD_DIR as for the tests)
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
os.environ.setdefault("QPX_SOURCE_DIR", str(ROOT))
os.environ.setdefault("QPX_BUILD_DIR", str(ROOT / "build"))
sys.path.insert(0, str(ROOT / "tests" / "harness"))
sys.path.insert(0, str(ROOT / "bench" / "applier"))
sys.path.insert(0, str(ROOT / "bench"))

from agent import agent_path, put_rep, shield_base  # noqa: E402
from bench_morwick_rhel9 import MACS, REP  # noqa: E402  (the same settings)
from benchkit import LEFT, RIGHT, Table, ms, ratio, run_as_root  # noqa: E402
from simhost import PROGRAM_DIR, Machine, Nic, StandIn  # noqa: E402

PROFILES = {
    # name: (profile, NIC names, NIC kind, with NetworkManager)
    "rhel7": ("rhel7", [f"eth{i}" for i in range(4)], "tap", False),
    "rhel9": ("rhel9", ["ens3", "ens4", "ens5", "ens6"], "veth", True),
    "ubuntu": ("ubuntu", [f"eth{i}" for i in range(4)], "tap", False),
}
# Morwick's OS and the cloud-init renderer that writes the same kind of files.
PEERS = {"rhel7": ("rhel", "sysconfig"), "rhel9": ("rhel", "network-manager"), "ubuntu": ("ubuntu", "eni")}


def network_v2(names):
    """The rep file's settings as a cloud-init version 2 network configuration."""
    lines = ["network:", "  version: 2", "  ethernets:"]
    for i, (name, mac) in enumerate(zip(names, MACS)):
        lines += [f"    {name}:",
                  "      match:", f"        macaddress: \"{mac}\"",
                  f"      set-name: {name}",
                  "      addresses:",
                  f"        - 10.0.{i}.5/24", f"        - 10.0.{i}.6/24", f"        - 10.0.{i}.7/24",
                  f"        - 2001:db8:{i}::5/64", f"        - 2001:db8:{i}::6/64",
                  f"      gateway4: 10.0.{i}.1", f"      gateway6: 2001:db8:{i}::1",
                  "      nameservers:",
                  f"        addresses: [10.0.0.53, 10.0.0.54, \"2001:db8:{i}::53\"]"]
    return "\n".join(lines) + "\n"


def machine(kind, binary):
    profile, names, nic_kind, nm = PROFILES[kind]
    m = Machine(profile=profile, nics=[Nic(n, mac, kind=nic_kind) for n, mac in zip(names, MACS)],
                networkmanager=nm, standins={"timedatectl": StandIn()})
    shield_base(m)
    m.install(str(binary), agent_path(m, "morwick/bin/Morwick"))
    put_rep(m, MACS[0], REP)
    return m


def morwick_run(kind, binary, line):
    """Runs Morwick once on a fresh machine, from its bin folder, through the
    shell `line` (which names it ./Morwick and prints the exit status and one
    figure last); returns the figure."""
    with machine(kind, binary) as m:
        r = m.run(["/bin/sh", "-c", f"cd {agent_path(m, 'morwick/bin')} && {line}"])
        rc, figure = r.stdout.split()[-2:]
        assert rc == "0", r.stdout + r.stderr
        return int(figure)


def morwick_processes(kind, binary):
    return morwick_run(kind, binary, "strace -f -qq -e trace=execve -o /tmp/trace ./Morwick; "
                             "echo $? $(grep -c 'execve(.*= 0$' /tmp/trace)") - 1


def morwick_once(kind, binary):
    return morwick_run(kind, binary, "s=$(date +%s%N); ./Morwick; rc=$?; e=$(date +%s%N); "
                             "echo $rc $(( (e - s) / 1000 ))") / 1e6


def cloudinit(kind, runs):
    distro, renderer = PEERS[kind]
    work = Path(tempfile.mkdtemp(prefix="qpx_ci_"))
    try:
        (work / "net.yaml").write_text(network_v2(PROFILES[kind][1]))
        cmd = (f"rm -rf {work}/out && cloud-init devel net-convert -p {work}/net.yaml -k yaml "
               f"-D {distro} -d {work}/out -O {renderer}")
        subprocess.run(["hyperfine", "--warmup", "1", "--runs", str(runs), "--export-json",
                        str(work / "h.json"), cmd], check=True, stdout=subprocess.DEVNULL)
        res = json.loads((work / "h.json").read_text())["results"][0]
        files = sorted(str(p.relative_to(work / "out")) for p in (work / "out").rglob("*") if p.is_file())
        return res["median"], res["min"], files
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--os", action="append", choices=sorted(PROFILES), help="only these (default: all)")
    ap.add_argument("--pair", type=Path, help="a second build tree whose Morwick runs alternately")
    a = ap.parse_args()
    builds = [("tested", PROGRAM_DIR / "Morwick")]
    if a.pair:
        builds.append((a.pair.name, a.pair.resolve() / "bin" / "Morwick"))
    rows = []
    for kind in a.os or PROFILES:
        procs = {name: morwick_processes(kind, b) for name, b in builds}
        times = {name: [] for name, _ in builds}
        for _ in range(a.runs):
            for name, b in builds:          # alternately: A B A B ...
                times[name].append(morwick_once(kind, b))
        ci_median, ci_min, files = cloudinit(kind, a.runs)
        for name, _ in builds:
            t = times[name]
            rows.append((kind, name, PEERS[kind][1], statistics.median(t), min(t), procs[name],
                         ci_median, ci_min, len(files)))
    table = Table([("OS", 7, LEFT), ("Morwick", 15, LEFT), ("renderer", 16, LEFT), ("Morwick med", 11, RIGHT),
                   ("min", 7, RIGHT), ("procs", 5, RIGHT), ("cloud-init med", 14, RIGHT), ("min", 7, RIGHT),
                   ("files", 5, RIGHT), ("ratio med", 9, RIGHT), ("ratio min", 9, RIGHT)])
    print(table.header())
    for kind, build, rend, mm, mn, procs, cm, cn, nf in rows:
        print(table.line([kind, build, rend, ms(mm), ms(mn), procs, ms(cm), ms(cn), nf, ratio(cm / mm),
                          ratio(cn / mn)]))


if __name__ == "__main__":
    run_as_root(main)
