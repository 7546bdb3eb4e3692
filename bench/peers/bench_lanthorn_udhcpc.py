#!/usr/bin/python3
"""Lanthorn beside udhcpc.

1. Lanthorn -a from start to exit 0 against our discovery responder that
   answers the first broadcast at once (hyperfine inside the machine).
2. udhcpc (Debian's package) getting a lease from dnsmasq (Debian's package)
   on the same kind of bridge (hyperfine inside the machine; udhcpc quits
   once it has the lease, its script is /bin/true so no address changes).
3. Lanthorn while no server answers: its own CPU time over a window of its
   broadcast phase (bench/discovery/run_bench.py, 57 s window).

Both clients are measured in the same run on the same host, one machine
each (dnsmasq would also answer Lanthorn's DHCP-shaped requests).

Usage: bench_lanthorn_udhcpc.py [--runs N] [--no-idle]   (root; QPX_BUILD_DIR)
"""

import argparse
import json
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "harness"))
sys.path.insert(0, str(ROOT / "bench" / "discovery"))
sys.path.insert(0, str(ROOT / "bench"))

from benchkit import run_as_root  # noqa: E402
from discovery_bed import lanthorn_machine  # noqa: E402
from run_bench import answered_at_once, no_server  # noqa: E402

DNSMASQ = ("/usr/sbin/dnsmasq --keep-in-foreground --port=0 --interface=br0 --bind-interfaces "
           "--dhcp-range=10.0.0.50,10.0.0.250,1h --dhcp-leasefile=$ROOT/tmp/leases "
           "--pid-file=$ROOT/tmp/dnsmasq.pid --dhcp-authoritative --no-ping --log-facility=$ROOT/tmp/dnsmasq.log &")
UDHCPC = "/usr/sbin/udhcpc -i eth0 -f -q -n -B -t 5 -T 1 -A 1 -s /bin/true"


def udhcpc(runs):
    with lanthorn_machine() as m:
        far = [DNSMASQ, "sleep 0.5"]
        r = m.run(["/usr/bin/hyperfine", "-N", "--warmup", "2", "--runs", str(runs),
                   "--export-json", "/tmp/hyperfine.json", UDHCPC], far=far, timeout=600)
        if r.rc != 0:
            raise SystemExit(r.stdout + r.stderr + m.read("/tmp/dnsmasq.log"))
        res = json.loads(m.read("/tmp/hyperfine.json"))["results"][0]
        return {k: res[k] for k in ("mean", "stddev", "median", "min", "max")}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=20)
    ap.add_argument("--no-idle", action="store_true")
    a = ap.parse_args()
    lan = answered_at_once(a.runs)
    udh = udhcpc(a.runs)
    print(f"Lanthorn -a, answered at once: median {lan['median'] * 1000:.1f} ms (min {lan['min'] * 1000:.1f})")
    print(f"udhcpc lease from dnsmasq:     median {udh['median'] * 1000:.1f} ms (min {udh['min'] * 1000:.1f})")
    print(f"udhcpc/Lanthorn: median {udh['median'] / lan['median']:.2f}x, min {udh['min'] / lan['min']:.2f}x")
    if not a.no_idle:
        idle = no_server()
        print(f"no server: {idle['phase_cpu_percent']:.3f}% of a core over {idle['phase_wall_s']:.0f} s "
              f"of the broadcast phase; whole run {idle['total_cpu_percent']:.3f}% "
              f"over {idle['total_wall_s']:.0f} s, rc {idle['rc']}")


if __name__ == "__main__":
    run_as_root(main)
