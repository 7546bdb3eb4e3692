"""Whole-process timing of a full Morwick run on a simulated Red Hat 9 host
that runs the real NetworkManager daemon, with four NICs (static addresses
with two aliases each, IPv6 with an extra address, DNS servers), two of them
with a connection of their own and two without; and the number of nmcli
processes one run starts (strace -f, execve calls).

Each run gets a fresh machine (the run changes the connections), and only
Morwick's own run is timed, not the machine's set-up.

Run as root after building:  /usr/bin/python3 bench/applier/bench_morwick_rhel9.py [build-dir] [runs]
"""

import os
import statistics
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
os.environ.setdefault("QPX_SOURCE_DIR", str(ROOT))
if len(sys.argv) > 1:
    os.environ["QPX_BUILD_DIR"] = str(Path(sys.argv[1]).resolve())
else:
    os.environ.setdefault("QPX_BUILD_DIR", str(ROOT / "build"))
sys.path.insert(0, str(ROOT / "tests" / "harness"))

from agent import agent_path, put_rep, shield_base  # noqa: E402
from simhost import Machine, Nic, StandIn  # noqa: E402

NAMES = ["ens3", "ens4", "ens5", "ens6"]   # the profile has connections for ens3 and ens4
MACS = [f"52:54:00:be:00:{i:02x}" for i in range(1, 5)]

REP = """compname=bench01
dns1=10.0.0.53
dns2=10.0.0.54
""" + "".join(f"""hostname[{i}]=bench{i}
dhcp[{i}]=1
ipaddr[{i}]=10.0.{i}.5
mask[{i}]=255.255.255.0
gateway[{i}]=10.0.{i}.1
ipaddr_mlt[{i}]=10.0.{i}.6,10.0.{i}.7
mask_mlt[{i}]=255.255.255.0,255.255.255.0
dhcp_ipv6[{i}]=1
ipaddr_ipv6[{i}]=2001:db8:{i}::5
prefix_ipv6[{i}]=64
gateway_ipv6[{i}]=2001:db8:{i}::1
ipaddr_mlt_ipv6[{i}]=2001:db8:{i}::6
prefix_mlt_ipv6[{i}]=64
dns_ipv6[{i}]=2001:db8:{i}::53
""" for i in range(4))


def machine() -> Machine:
    m = Machine(profile="rhel9", nics=[Nic(n, mac, kind="veth") for n, mac in zip(NAMES, MACS)],
                networkmanager=True, standins={"timedatectl": StandIn()})
    shield_base(m)
    m.install("Morwick", agent_path(m, "morwick/bin/Morwick"))
    put_rep(m, MACS[0], REP)
    return m


def main() -> int:
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    binp = None
    with machine() as m:
        binp = agent_path(m, "morwick/bin")
        r = m.run(["/bin/sh", "-c",
                   f"cd {binp} && strace -f -qq -e trace=execve -o /tmp/trace ./Morwick; echo rc=$?; "
                   "grep -c 'execve(.*= 0$' /tmp/trace; "
                   "grep 'execve(.*= 0$' /tmp/trace | grep -c 'execve(\"[^\"]*/nmcli\"'; "
                   "grep 'execve(.*= 0$' /tmp/trace | grep -o 'execve(\"[^\"]*\"' | sort | uniq -c | sort -rn"])
        lines = r.stdout.splitlines()
        print("one traced run:", lines[0])
        print(f"processes started by one run (successful execve calls after Morwick's own): {int(lines[1]) - 1}")
        print(f"nmcli processes: {lines[2]}")
        print("\n".join("   " + line for line in lines[3:]))
    times = []
    for _ in range(runs):
        with machine() as m:
            r = m.run(["/bin/sh", "-c",
                       f"cd {binp} && s=$(date +%s%N); ./Morwick; rc=$?; e=$(date +%s%N); "
                       "echo $rc $(( (e - s) / 1000000 ))"])
            rc, ms = r.stdout.split()
            if rc != "0":
                print("run failed:", r.stdout, r.stderr)
                return 1
            times.append(int(ms))
    print(f"wall time of one run over {runs} fresh machines (ms): mean {statistics.mean(times):.0f}, "
          f"min {min(times)}, max {max(times)}, all {times}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
