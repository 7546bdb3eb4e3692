"""Whole-process timing of a full Morwick run on a simulated Red Hat 7 host
with four NICs, IP aliases and IPv6 (hyperfine inside the machine), and the
number of processes one run starts (strace -f, execve calls).

Run as root after building:  /usr/bin/python3 bench/applier/bench_morwick.py [build-dir]
"""

import os
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
os.environ.setdefault("QPX_SOURCE_DIR", str(ROOT))
if len(sys.argv) > 1:
    os.environ["QPX_BUILD_DIR"] = str(Path(sys.argv[1]).resolve())
else:
    os.environ.setdefault("QPX_BUILD_DIR", str(ROOT / "build"))
sys.path.insert(0, str(ROOT / "tests" / "harness"))

from agent import agent_path, encode_password, put_rep, shield_base  # noqa: E402
from simhost import Machine, Nic, StandIn  # noqa: E402

MACS = [f"52:54:00:be:00:{i:02x}" for i in range(1, 5)]

REP = f"""compname=bench01
timezone=Asia/Tokyo
rootpw={encode_password("Bench-pass-1")}
dns1=10.0.0.53
dns2=10.0.0.54
""" + "".join(f"""hostname[{i}]=bench{i}
macaddr_nic[{i}]={MACS[3 - i].replace(':', '').upper()}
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
""" for i in range(4)) + "cmd[0]=true\n"


def main() -> int:
    nics = [Nic(f"eth{i}", MACS[i]) for i in range(4)]
    with Machine(profile="rhel7", nics=nics, standins={"timedatectl": StandIn()}) as m:
        shield_base(m)
        m.install("Morwick", agent_path(m, "morwick/bin/Morwick"))
        put_rep(m, MACS[0], REP)
        script = agent_path(m, "morwick/bin/getrhelver.sh")
        m.write("/root/getrhelver.sh", m.read(script), 0o755)
        binp = agent_path(m, "morwick/bin")
        prepare = (f"cp /root/getrhelver.sh {binp}/getrhelver.sh; rm -f {binp}/sysrep.sh "
                   f"{agent_path(m, 'morwick/etc/getrhelver.sh')}")
        r = m.run(["/bin/sh", "-c",
                   f"{prepare}; cd {binp} && strace -f -qq -e trace=execve -o /tmp/trace ./Morwick; "
                   "echo rc=$?; grep -c 'execve(.*= 0$' /tmp/trace; "
                   "grep 'execve(.*= 0$' /tmp/trace | grep -o 'execve(\"[^\"]*\"' | sort | uniq -c | sort -rn"])
        print("one traced run:", r.stdout.splitlines()[0])
        lines = r.stdout.splitlines()
        print(f"processes started by one run (successful execve calls after Morwick's own): "
              f"{int(lines[1]) - 1}")
        print("\n".join("   " + l for l in lines[2:]))
        m.write("/root/prepare.sh", "#!/bin/sh\n" + prepare + "\n", 0o755)
        r = m.run(["/bin/sh", "-c",
                   f"cd {binp} && hyperfine -N --style basic --warmup 3 --runs 30 "
                   f"--prepare /root/prepare.sh ./Morwick"], timeout=600)
        print(r.stdout, r.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
