"""Morwick's Red Hat ifcfg writer and host name writers on simulated hosts:
interface and alias files line by line, backups, and the network file."""

import pytest

from agent import log_messages, message, put_rep, run_morwick
from simhost import Machine, Nic, StandIn

IFDIR = "/etc/sysconfig/network-scripts"


def macs(n):
    return [f"52:54:00:00:00:{i + 1:02x}" for i in range(n)]


def machine(profile, names, **kw):
    return Machine(profile=profile, nics=[Nic(n, m) for n, m in zip(names, macs(len(names)))],
                   standins={"timedatectl": StandIn()}, **kw)


REP = """hostname[0]=web00
dhcp[0]=1
ipaddr[0]=192.168.10.5
mask[0]=255.255.255.0
gateway[0]=192.168.10.1
ipaddr_mlt[0]=192.168.10.6,172.16.5.4,
mask_mlt[0]=255.255.255.0,255.255.240.0
gateway_mlt[0]=,172.16.0.1
dhcp[1]=0
hostname[1]=web01
ipaddr_mlt[1]=10.9.9.9
dhcp_ipv6[2]=1
ipaddr_ipv6[2]=2001:db8::5
prefix_ipv6[2]=64
gateway_ipv6[2]=2001:db8::1
ipaddr_mlt_ipv6[2]=2001:db8::6,2001:db8::7
prefix_mlt_ipv6[2]=64,48
dhcp[3]=0
dhcp_ipv6[3]=0
gateway_ipv6[3]=fe80::1
dhcp_ipv6[4]=2
"""


def static_file(device, network, broadcast, ipaddr, gateway, netmask):
    """The file of a static entry or of one of its aliases, line by line."""
    return (f"DEVICE={device}\nONBOOT=yes\nTYPE=Ethernet\nBOOTPROTO=static\nNETWORK={network}\n"
            f"BROADCAST={broadcast}\nIPADDR={ipaddr}\nGATEWAY={gateway}\nNETMASK={netmask}\n")


def dhcp_file(device, hostname):
    """The file of a DHCP entry or of one of its aliases."""
    return f"DEVICE={device}\nONBOOT=yes\nTYPE=Ethernet\nBOOTPROTO=dhcp\nUSERCTL=no\nPEERDNS=no\nDHCP_HOSTNAME={hostname}\n"


def golden(d):
    return {
        # the entry, then its extra addresses: the second one has its gateway, the first none
        f"ifcfg-{d[0]}": static_file(d[0], "192.168.10.0", "192.168.10.255", "192.168.10.5", "192.168.10.1",
                                     "255.255.255.0"),
        f"ifcfg-{d[0]}:0": static_file(f"{d[0]}:0", "192.168.10.0", "192.168.10.255", "192.168.10.6", "",
                                       "255.255.255.0"),
        f"ifcfg-{d[0]}:1": static_file(f"{d[0]}:1", "172.16.0.0", "172.16.15.255", "172.16.5.4", "172.16.0.1",
                                       "255.255.240.0"),
        # DHCP: its extra address gets an alias file of the same kind
        f"ifcfg-{d[1]}": dhcp_file(d[1], "web01"),
        f"ifcfg-{d[1]}:0": dhcp_file(f"{d[1]}:0", "web01"),
        f"ifcfg-{d[2]}": f"""DEVICE={d[2]}
ONBOOT=yes
TYPE=Ethernet
IPV6INIT=yes
IPV6_DEFAULTGW=2001:db8::1
IPV6_AUTOCONF=no
IPV6ADDR=2001:db8::5/64
IPV6ADDR_SECONDARIES="2001:db8::6/64 2001:db8::7/48"
""",
        f"ifcfg-{d[3]}": f"""DEVICE={d[3]}
ONBOOT=yes
TYPE=Ethernet
IPV6INIT=yes
IPV6_DEFAULTGW=fe80::1
IPV6_AUTOCONF=no
DHCPV6C=yes
BOOTPROTO=dhcp
USERCTL=no
PEERDNS=no
DHCP_HOSTNAME=
""",
        f"ifcfg-{d[4]}": f"""DEVICE={d[4]}
ONBOOT=yes
TYPE=Ethernet
IPV6INIT=yes
IPV6_AUTOCONF=yes
IPV6_PEERDNS=no
IPV6_PEERROUTES=yes
""",
    }


@pytest.mark.parametrize("profile,names,backed_up", [
    ("rhel6", ["eth0", "eth1", "eth2", "eth3", "eth4"], ["eth0", "eth1"]),
    ("rhel7", ["eth0", "eth1", "eth2", "eth3", "eth4"], ["eth0", "eth1"]),
    ("rhel8", ["ens3", "ens4", "ens5", "ens6", "ens7"], ["ens3", "ens4"]),
])
def test_ifcfg_files_line_by_line(profile, names, backed_up):
    with machine(profile, names + ["eth9" if profile != "rhel6" else "eth5"]) as m:
        put_rep(m, macs(1)[0], REP)
        old_alias = "DEVICE=old:0\n"
        m.write(f"{IFDIR}/ifcfg-{names[0]}:0", old_alias)
        before = {f: m.read(f"{IFDIR}/{f}") for f in m.listdir(IFDIR)}
        r = run_morwick(m)
        assert r.rc == 0, (r.stdout, r.stderr, log_messages(m))
        for name, text in golden(names).items():
            assert m.read(f"{IFDIR}/{name}") == text, name
        # backups of exactly the files that existed before
        baks = sorted(f for f in m.listdir(IFDIR) if f.startswith("bak."))
        assert baks == sorted([f"bak.ifcfg-{n}" for n in backed_up] + [f"bak.ifcfg-{names[0]}:0"])
        for b in baks:
            assert m.read(f"{IFDIR}/{b}") == before[b[4:]]
        # nothing else appeared: no temporary file left beside the targets
        assert sorted(m.listdir(IFDIR)) == sorted(set(before) | set(golden(names)) | set(baks))
        msgs = log_messages(m, allow_blank=True)
        if profile == "rhel6":
            assert msgs.count(message(m, "info21")) == 3
            assert message(m, "info17") in msgs
        else:
            assert msgs.count("Backup ifcfg-x file succeeded.") == 2
            assert msgs.count("Backup ifcfg-x:y file for rhel7 succeeded.") == 1
            assert "Apply Network for rhel7 done." in msgs


def test_network_file_and_second_copy_on_rhel6():
    with machine("rhel6", ["eth0"]) as m:
        second = "/etc/sysconfig/networking/profiles/default/network"
        m.write(second, "OLD\n")
        put_rep(m, macs(1)[0], "compname=alpha\nhostname[0]=beta\ngateway[0]=10.0.0.1\ndhcp_ipv6[3]=0\n")
        old = m.read("/etc/sysconfig/network")
        assert run_morwick(m).rc == 0
        want = "NETWORKING=yes\nNETWORKING_IPV6=yes\nHOSTNAME=alpha\nGATEWAY=10.0.0.1\n"
        assert m.read("/etc/sysconfig/network") == want
        assert m.read(second) == want
        assert m.read("/etc/sysconfig/network.bak") == old
        msgs = log_messages(m)
        assert msgs.index(message(m, "info14")) + 1 == msgs.index("Apply hostname done.")


def test_rhel7_network_and_hostname_files():
    with machine("rhel7", ["eth0"]) as m:
        put_rep(m, macs(1)[0], "hostname[0]=beta\n")
        old_host = m.read("/etc/hostname")
        assert run_morwick(m).rc == 0
        assert m.read("/etc/sysconfig/network") == "NETWORKING=yes\nGATEWAY=\n"
        assert not m.exists("/etc/sysconfig/networking/profiles/default/network")
        assert m.read("/etc/hostname") == "beta\n"
        assert m.read("/etc/hostname.bak") == old_host
        msgs = log_messages(m)
        i = msgs.index("Backup network file succeeded.")
        # No HOSTNAME= line on Red Hat 7: the log does not claim one.
        assert message(m, "info14") not in msgs
        assert msgs[i:i + 6] == ["Backup network file succeeded.",
                                 "The network file has been written (without a host name: it goes to /etc/hostname).",
                                 "Backup /etc/hostname succeeded.", "Edit /etc/hostname for rhel7 succeeded.",
                                 "Apply hostname for rhel7 done.", "Apply Network for rhel7 done."]


def test_rhel7_slave_entry_is_not_written():
    # The slave's settings go to its bond (the bond writer), never to its own file.
    with Machine(profile="rhel7", nics=[Nic("eth0", macs(1)[0]), Nic("eth1", macs(2)[1])],
                 bonds={"bond0": ["eth1"]}, files={f"{IFDIR}/ifcfg-bond0": "DEVICE=bond0\nONBOOT=yes\n"}) as m:
        put_rep(m, macs(1)[0], "dhcp[0]=0\ndhcp[1]=1\nipaddr[1]=10.0.0.9\n")
        eth1 = m.read(f"{IFDIR}/ifcfg-eth1")
        assert run_morwick(m).rc == 0
        assert m.read(f"{IFDIR}/ifcfg-eth1") == eth1
        assert not m.exists(f"{IFDIR}/bak.ifcfg-eth1")
        assert "BOOTPROTO=dhcp" in m.read(f"{IFDIR}/ifcfg-eth0")
        assert "IPADDR=10.0.0.9\n" in m.read(f"{IFDIR}/ifcfg-bond0")


@pytest.mark.parametrize("profile", ["rhel6", "rhel7"])
def test_alias_file_that_cannot_be_written_ends_the_address_slots(profile):
    rep = ("dhcp[0]=1\nipaddr[0]=10.0.0.5\nmask[0]=255.0.0.0\n"
           "ipaddr_mlt[0]=10.0.0.6,10.0.0.7\nmask_mlt[0]=255.0.0.0,255.0.0.0\n")
    alias = f"{IFDIR}/ifcfg-eth0:0"
    with machine(profile, ["eth0"], files={alias: "old\n"}) as m:
        put_rep(m, macs(1)[0], rep)
        r = run_morwick(m, pre=[f"mount --bind $ROOT{alias} $ROOT{alias}"])
        assert r.rc == 0, log_messages(m, allow_blank=True)
        assert "IPv4 multipule IP address set failed." in log_messages(m, allow_blank=True)
        assert "IPADDR=10.0.0.5\n" in m.read(f"{IFDIR}/ifcfg-eth0")
        assert m.read(alias) == "old\n"
        assert m.read(f"{IFDIR}/bak.ifcfg-eth0:0") == "old\n"
        assert not m.exists(f"{IFDIR}/ifcfg-eth0:1")      # the later slot is skipped
        assert [f for f in m.listdir(IFDIR) if f.startswith(".")] == []
