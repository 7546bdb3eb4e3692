"""Demonstration: Morwick deploys a sample rep file onto an Ubuntu machine
(ifupdown's interfaces file) and shows the file before and after the run,
with what ifupdown's parser (ifquery) makes of the result."""

from __future__ import annotations

from agent import log_messages, put_rep, rep_name, run_morwick
from simhost import Machine, Nic, StandIn

UBUNTU_MACS = ["52:54:00:0b:00:01", "52:54:00:0b:00:02"]
NET = "/etc/network/interfaces"

UBUNTU_REP = """compname=db03
dns1=10.20.0.53
dns2=10.20.0.54
dhcp[0]=1
ipaddr[0]=10.20.0.3
mask[0]=255.255.255.0
gateway[0]=10.20.0.1
ipaddr_mlt[0]=10.20.0.33
mask_mlt[0]=255.255.255.0
dhcp[1]=0
hostname[1]=db03-backup
"""

UBUNTU_BEFORE = """# interfaces(5) file used by ifup(8) and ifdown(8)
auto lo
iface lo inet loopback
    dns-nameservers 192.168.0.1

auto eth0 eth1
iface eth0 inet static
    address 192.168.0.77
    netmask 255.255.255.0
    gateway 192.168.0.1

iface eth1 inet dhcp
"""


def demo_ubuntu_deployment(out=print) -> int:
    """Returns Morwick's exit status."""
    nics = [Nic(f"eth{i}", mac) for i, mac in enumerate(UBUNTU_MACS)]
    with Machine(profile="ubuntu", nics=nics, standins={"timedatectl": StandIn()}) as m:
        m.write(NET, UBUNTU_BEFORE)
        put_rep(m, UBUNTU_MACS[0], UBUNTU_REP)
        out(f"=== Ubuntu 16.04 sample machine, NICs eth0 {UBUNTU_MACS[0]}, eth1 {UBUNTU_MACS[1]}")
        out(f"rep file {rep_name(UBUNTU_MACS[0])}:\n  " + UBUNTU_REP.rstrip().replace("\n", "\n  "))
        out(f"--- {NET} before:\n  " + UBUNTU_BEFORE.rstrip("\n").replace("\n", "\n  "))
        r = run_morwick(m)
        out(f"Morwick exit status: {r.rc}")
        out(f"--- {NET} after:\n  " + m.read(NET).rstrip("\n").replace("\n", "\n  "))
        q = m.run(["/bin/sh", "-c", f"for i in $(ifquery --interfaces={NET} --list); do "
                   f"echo \"$i:\"; ifquery --interfaces={NET} \"$i\" | sed 's/^/    /'; done"])
        out("--- ifquery (ifupdown's parser) on the result:\n  " + q.stdout.rstrip().replace("\n", "\n  "))
        out("--- morwick.log:\n  " + "\n  ".join(log_messages(m)))
        return r.rc
