#!/usr/bin/python3
"""The boot hook beside cloud-init on booted machines.

One Ubuntu master (the project's .deb installed by dpkg, ifupdown's
networking.service) is booted, cleaned by MorwickClean and imaged; each run
boots a fresh copy of that image configured once by the boot hook (the rep
file: host name, static address, gateway, DNS, root password) and once by
cloud-init (Debian's package, a NoCloud seed with the same host name,
address, gateway, DNS and password; the boot hook's unit disabled). The two
kinds alternate within one run of this script.

Figures per boot: the time from the start of the boot (namespaces, NICs,
systemd) to the NIC holding the address; the CPU time the boot used until
it finished (every process of the machine's PID namespace, reaped children
included); and the processes started until then (the namespace's last PID,
less the probes of this script).

Usage: bench_boot_cloudinit.py [--runs N]   (root; QPX_BUILD_DIR as for the tests)
"""

import argparse
import crypt
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
os.environ.setdefault("QPX_SOURCE_DIR", str(ROOT))
os.environ.setdefault("QPX_BUILD_DIR", str(ROOT / "build"))
sys.path.insert(0, str(ROOT / "tests" / "harness"))
sys.path.insert(0, str(ROOT / "bench"))

from agent import encode_password, story_rep  # noqa: E402
from benchkit import LEFT, RIGHT, Table, ms, run_as_root  # noqa: E402
from bootbed import Bed, package  # noqa: E402

BASE = "/usr/zorvani/qpx"
MASTER_MACS = ["52:54:00:aa:00:01", "52:54:00:aa:00:02"]
NEW_MAC = "52:54:00:bb:00:01"
# The image's interfaces file names both NICs (the second stays on DHCP).
NEW_MACS = [NEW_MAC, "52:54:00:bb:00:02"]
ADDR, GATEWAY, DNS = "192.168.20.21", "192.168.20.1", ("192.168.20.1", "192.168.20.54")
PASSWORD = "N3w-machine pass"
CLK_TCK = os.sysconf("SC_CLK_TCK")

REP = story_rep(NEW_MAC, dns=DNS) + f"rootpw={encode_password(PASSWORD)}\n"
TABLE = Table([("configured by", 14, LEFT), ("boot to address med", 19, RIGHT), ("min", 7, RIGHT),
               ("CPU med", 8, RIGHT), ("min", 7, RIGHT), ("processes med", 13, RIGHT), ("states", 8, RIGHT)])
SEED = {
    "meta-data": "instance-id: web21\nlocal-hostname: web21\ndsmode: local\n",
    # The locale the image has (cloud-init's default, en_US.UTF-8, is not generated here).
    "user-data": ("#cloud-config\nhostname: web21\nlocale: C.UTF-8\nchpasswd:\n  expire: false\n  users:\n"
                  f"    - name: root\n      password: \"{PASSWORD}\"\n      type: text\n"),
    "network-config": ("version: 2\nethernets:\n  eth0:\n"
                       f"    match:\n      macaddress: \"{NEW_MAC}\"\n    set-name: eth0\n"
                       f"    addresses: [{ADDR}/24]\n    gateway4: {GATEWAY}\n"
                       f"    nameservers:\n      addresses: [{DNS[0]}, {DNS[1]}]\n"),
}
CLOUD_UNITS = ("cloud-init-local.service", "cloud-init.service", "cloud-config.service", "cloud-final.service")


def master_image(bed, deb):
    m = bed.machine("master", "ubuntu", MASTER_MACS)
    m.install_deb(deb)
    m.write(f"{BASE}/morwick/bin/vexuninst.sh", (ROOT / "tests/harness/vexuninst.sh").read_bytes(), 0o755)
    m.boot()
    m.wait_booted()
    r = m.sh(f"cd {BASE}/morwick/bin && ./MorwickClean")
    assert r.returncode == 0, m.sh(f"cat {BASE}/morwick/log/morwickclean.log").stdout
    m.poweroff()
    return m


def deployed(bed, master, name, kind):
    m = bed.machine(name, "ubuntu", NEW_MACS)
    master.image_to(m)
    if kind == "hook":
        m.write(f"{BASE}/morwick/etc/{NEW_MAC.replace(':', '')}.rep", REP)
    else:
        (m.path("/etc/systemd/system/multi-user.target.wants/vexagt-rc.service")).unlink()
        wants = m.path("/etc/systemd/system/cloud-init.target.wants")
        wants.mkdir(parents=True, exist_ok=True)
        for u in CLOUD_UNITS:
            os.symlink(f"/lib/systemd/system/{u}", wants / u)
        # As a cloud image has it: ifupdown reads what cloud-init renders.
        m.write("/etc/network/interfaces", "auto lo\niface lo inet loopback\n\nsource /etc/network/interfaces.d/*\n")
        for f, text in SEED.items():
            m.write(f"/var/lib/cloud/seed/nocloud/{f}", text)
    return m


def ns_processes(pid1):
    """PIDs of the host that live in pid1's PID namespace."""
    ns = os.readlink(f"/proc/{pid1}/ns/pid")
    out = []
    for p in os.listdir("/proc"):
        if p.isdigit():
            try:
                if os.readlink(f"/proc/{p}/ns/pid") == ns:
                    out.append(int(p))
            except OSError:
                pass
    return out


def cpu_seconds(pids):
    total = 0
    for p in pids:
        try:
            f = Path(f"/proc/{p}/stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        total += sum(int(x) for x in f[11:15])   # utime stime cutime cstime
    return total / CLK_TCK


def measure(m):
    t0 = time.monotonic()
    m.boot()
    net = f"--net=/proc/{m.proc.pid}/ns/net"
    while True:
        r = subprocess.run(["nsenter", net, "ip", "-4", "-o", "addr", "show", "dev", "eth0"],
                           capture_output=True, text=True)
        if f"inet {ADDR}/" in r.stdout:
            to_addr = time.monotonic() - t0
            break
        if time.monotonic() - t0 > 120:
            raise TimeoutError(m.sh("journalctl -b --no-pager | grep -v NetworkManager | tail -60").stdout)
        time.sleep(0.005)
    probes = 0
    while True:
        probes += 1
        state = m.sh("systemctl is-system-running").stdout.strip()
        if state in ("running", "degraded"):
            break
        time.sleep(0.05)
    cpu = cpu_seconds(ns_processes(m.pid1))
    last = int(m.sh("cat /proc/sys/kernel/ns_last_pid").stdout)
    procs = last - probes - 1
    if state != "running":
        print(m.sh("systemctl --failed --no-pager; journalctl -b --no-pager | tail -30").stdout)
    check(m)
    m.poweroff()
    return to_addr, cpu, procs, state


def check(m):
    """The machine took the settings (both kinds alike)."""
    shadow = m.sh("getent shadow root").stdout.split(":")

    assert crypt.crypt(PASSWORD, shadow[1]) == shadow[1], "password"
    assert "web21" in m.sh("cat /etc/hostname").stdout, "host name"
    assert f"default via {GATEWAY}" in m.sh("ip -4 route").stdout, "gateway"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=3)
    a = ap.parse_args()
    rows = {"hook": [], "cloud-init": []}
    with tempfile.TemporaryDirectory(prefix="bootbed-deb-") as out, Bed() as bed:
        deb = package(out=Path(out))
        master = master_image(bed, deb)
        for i in range(a.runs):
            for kind in rows:
                m = deployed(bed, master, f"{kind}{i}", kind)
                rows[kind].append(measure(m))
    print(TABLE.header())
    for kind, res in rows.items():
        ta = [r[0] for r in res]
        cpu = [r[1] for r in res]
        pr = [r[2] for r in res]
        print(TABLE.line([kind, ms(statistics.median(ta)), ms(min(ta)), ms(statistics.median(cpu)), ms(min(cpu)),
                          f"{statistics.median(pr):.0f}", ",".join(sorted(set(r[3] for r in res)))]))


if __name__ == "__main__":
    run_as_root(main, "booted machines")
