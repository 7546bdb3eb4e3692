#!/usr/bin/python3
"""Many machines of one rack boot at once: N clients, each in a network
namespace of its own with one veth NIC on one bridge, started together.

  lanthorn  N `Lanthorn -a` against one discovery responder (ours, answering
            every port-67 request with the management state) on the bridge.
  udhcpc    N udhcpc against one dnsmasq on the bridge (udhcpc asks for
            broadcast answers, -B, as Lanthorn's come; dnsmasq hands out
            addresses in order without pinging them first).

Reported: how many clients succeed, the slowest client's time from the
common start, and the requests the server sees: in all and the most within
one second (the burst).

Each Lanthorn runs in a mount namespace of its own as well: an empty tmpfs
over /opt holds its agent tree (/opt/qpxclient), one over /usr/zorvani (when
the host has it) keeps the host's tree away, and a dmidecode stand-in comes
first on PATH. Namespaces are named after this process and removed on exit,
also after a failure or an interrupt; nothing else on the host changes.

Usage: bench_scale.py [--clients N] [--which lanthorn|udhcpc|both] [--timeout S]
       (root; QPX_BUILD_DIR)
"""

import argparse
import json
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("QPX_BUILD_DIR", ROOT / "build")).resolve()
HARNESS = ROOT / "tests" / "harness"
sys.path.insert(0, str(ROOT / "bench"))

from benchkit import run_as_root  # noqa: E402

# The test responder, recording in memory and writing its record once, when
# it is told to stop: rewriting the file at every request would make the
# server, not the clients, the slow part at scale.
RESPONDER = """
import json, os, signal, sys
sys.path.insert(0, sys.argv[1])
import discovery_responder as d
class Quiet(d.Responder):
    def _save(self):
        pass
def stop(*_):
    with open(r.record_path, "w") as f:
        json.dump({"requests": r.records}, f)
    os._exit(0)
signal.signal(signal.SIGTERM, stop)
r = Quiet(json.load(open(sys.argv[2])), sys.argv[3])
r.run(sys.argv[4])
"""
PORTS = [1000 + i for i in range(17)]
UUID = "4C4C4544-0047-3010-8036-B7C04F563132"
PREFIX = f"qpxs{os.getpid()}"
SERVER_NS = PREFIX + "srv"
PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"


def sh(cmd, check=True):
    return subprocess.run(cmd, shell=True, check=check, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


class Rack:
    """The server namespace with br0 and N client namespaces, each with eth0."""

    def __init__(self, n):
        self.n = n
        self.names = [f"{PREFIX}c{i}" for i in range(n)]
        self.procs = []

    def __enter__(self):
        try:
            sh(f"ip netns add {SERVER_NS}")
            batch = ["link set lo up", "link add br0 type bridge", "addr add 10.0.0.1/16 dev br0",
                     "link set br0 up"]
            for i, ns in enumerate(self.names):
                sh(f"ip netns add {ns}")
                batch += [f"link add h{i} type veth peer name eth0 netns {ns}", f"link set h{i} master br0",
                          f"link set h{i} up"]
            self._batch(SERVER_NS, batch)
            for i, ns in enumerate(self.names):
                self._batch(ns, ["link set lo up", f"link set eth0 address 52:54:00:aa:{i >> 8:02x}:{i & 0xff:02x}",
                                 f"addr add 10.0.{1 + i // 200}.{1 + i % 200}/16 dev eth0", "link set eth0 up"])
            return self
        except BaseException:
            self.__exit__(None, None, None)
            raise

    @staticmethod
    def _batch(ns, lines):
        subprocess.run(["ip", "-n", ns, "-batch", "-"], input="\n".join(lines) + "\n", text=True, check=True,
                       stdout=subprocess.DEVNULL)

    def start(self, argv, **kw):
        p = subprocess.Popen(argv, start_new_session=True, **kw)
        self.procs.append(p)
        return p

    def __exit__(self, *exc):
        for p in self.procs:
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        for p in self.procs:
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        for ns in self.names + [SERVER_NS]:
            sh(f"ip netns del {ns}", check=False)


def wait_all(rack, clients, t0, timeout):
    ends = {}
    deadline = t0 + timeout
    while len(ends) < len(clients) and time.monotonic() < deadline:
        for i, p in enumerate(clients):
            if i not in ends and p.poll() is not None:
                ends[i] = (p.returncode, time.monotonic() - t0)
        time.sleep(0.01)
    return ends


def burst(times):
    """Most requests within any one second, and all of them."""
    times = sorted(times)
    best, j = 0, 0
    for i, t in enumerate(times):
        while t - times[j] > 1.0:
            j += 1
        best = max(best, i - j + 1)
    return best, len(times)


def report(name, n, ends, times, extra=""):
    ok = [t for rc, t in ends.values() if rc == 0]
    slowest = max(ok) if ok else float("nan")
    most, total = burst(times)
    print(f"{name:9} {len(ok):3d}/{n} succeeded, slowest {slowest:6.2f} s, median "
          f"{sorted(ok)[len(ok) // 2] if ok else float('nan'):6.2f} s; server saw {total} requests, "
          f"at most {most} within one second{extra}")


def run_lanthorn(n, timeout, work):
    lanthorn = BUILD / "bin" / "Lanthorn"
    stub = work / "stub"
    stub.mkdir()
    (stub / "dmidecode").write_text(
        "#!/bin/sh\nprintf '# dmidecode 3.3\\nSMBIOS 3.0 present.\\n\\nSystem Information\\n"
        f"\\tUUID: {UUID}\\n'\n")
    (stub / "dmidecode").chmod(0o755)
    scenario = work / "scenario.json"
    scenario.write_text(json.dumps({"iface": "br0", "p4011": [],
                                    "p67": [{"state": "ManageObj", "ports": PORTS, "every": True}]}))
    record, ready = work / "responder.json", work / "responder.ready"
    hide = "[ -d /usr/zorvani ] && mount -t tmpfs none /usr/zorvani; "
    inner = ("mount --make-rprivate / && mount -t tmpfs none /opt && " + hide +
             "mkdir -p /opt/qpxclient/agent/etc /opt/qpxclient/agent/log && "
             "printf 'RetryTimeoutForBootIP=1\\n' > /opt/qpxclient/agent/etc/server.inf && "
             f"exec env -i PATH={stub}:{PATH} {shlex.quote(str(lanthorn))} -a")
    with Rack(n) as rack:
        responder = rack.start(["ip", "netns", "exec", SERVER_NS, "/usr/bin/python3", "-c", RESPONDER,
                                str(HARNESS), str(scenario), str(record), str(ready)])
        for _ in range(400):
            if ready.exists():
                break
            time.sleep(0.025)
        t0 = time.monotonic()
        clients = [rack.start(["ip", "netns", "exec", ns, "unshare", "--mount", "sh", "-c", inner],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for ns in rack.names]
        started = time.monotonic() - t0
        ends = wait_all(rack, clients, t0, timeout)
        time.sleep(0.5)
        os.kill(responder.pid, signal.SIGTERM)  # ip netns exec has become the responder
        try:
            responder.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass
        recs = json.loads(record.read_text()).get("requests", []) if record.exists() else []
        times = [r["t"] for r in recs if r.get("port") == 67]
        report("Lanthorn", n, ends, times, f"; all {n} started within {started:.2f} s")


def run_udhcpc(n, timeout, work):
    log = work / "dnsmasq.log"
    with Rack(n) as rack:
        rack.start(["ip", "netns", "exec", SERVER_NS, "/usr/sbin/dnsmasq", "--keep-in-foreground", "--port=0",
                    "--interface=br0", "--bind-interfaces", "--dhcp-range=10.0.100.1,10.0.103.250,255.255.0.0,1h",
                    f"--dhcp-leasefile={work}/leases", f"--pid-file={work}/dnsmasq.pid", "--dhcp-authoritative",
                    "--log-dhcp", f"--log-facility={log}", "--dhcp-lease-max=2000", "--dhcp-sequential-ip",
                    "--no-ping"])
        time.sleep(1.0)
        t0 = time.monotonic()
        wall0 = time.time()
        clients = [rack.start(["ip", "netns", "exec", ns, "/usr/sbin/udhcpc", "-i", "eth0", "-f", "-q", "-n", "-B",
                               "-t", "5", "-T", "1", "-A", "1", "-s", "/bin/true"],
                              stdout=subprocess.DEVNULL, stderr=open(work / f"udhcpc{i}.err", "w"))
                   for i, ns in enumerate(rack.names)]
        started = time.monotonic() - t0
        ends = wait_all(rack, clients, t0, timeout)
        time.sleep(0.5)
        times = []
        if log.exists():
            # "Dec 14 21:10:01 dnsmasq-dhcp[12]: DHCPDISCOVER(br0) 52:54:..." - one-second stamps
            for line in log.read_text(errors="replace").splitlines():
                if "DHCPDISCOVER(" in line or "DHCPREQUEST(" in line:
                    stamp = " ".join(line.split()[:3])
                    try:
                        t = time.mktime(time.strptime(f"{time.localtime(wall0).tm_year} {stamp}",
                                                      "%Y %b %d %H:%M:%S"))
                    except ValueError:
                        continue
                    times.append(t - wall0)
        if not any(rc == 0 for rc, _ in ends.values()):
            print("no udhcpc got a lease; the first one said:", (work / "udhcpc0.err").read_text()[-800:])
        report("udhcpc", n, ends, times, f"; all {n} started within {started:.2f} s (burst counted in whole "
                                         "seconds of dnsmasq's log)")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--clients", type=int, default=100)
    ap.add_argument("--which", default="both", choices=("lanthorn", "udhcpc", "both"))
    ap.add_argument("--timeout", type=float, default=150)
    a = ap.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    work = Path(tempfile.mkdtemp(prefix="qpx_scale_"))
    try:
        if a.which in ("lanthorn", "both"):
            run_lanthorn(a.clients, a.timeout, work)
        if a.which in ("udhcpc", "both"):
            run_udhcpc(a.clients, a.timeout, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    run_as_root(main, "network namespaces")
