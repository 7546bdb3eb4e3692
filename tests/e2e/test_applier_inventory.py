"""The NIC inventories on simulated hosts: interface filters with a bond
stand-in, the RHEL 9 device-list file, the bond inventories of the older
distributions and the SUSE list of interface configuration files."""

import os

import pytest

from agent import agent_path, shield_base
from simhost import BUILD_DIR, Machine, Nic, StandIn

PROBE = "/usr/local/bin/nicinfo_probe"


def probe(m: Machine, *args: str, pre=()) -> list:
    shield_base(m)
    if not m.exists(PROBE):
        m.install(str(BUILD_DIR / "tests" / "nicinfo_probe"), PROBE)
    r = m.run([PROBE, *args], pre=list(pre))
    assert r.rc == 0, r.stderr
    return r.stdout.splitlines()


def script_in_etc(m: Machine) -> None:
    src = agent_path(m, "morwick/bin/getrhelver.sh")
    m.write(agent_path(m, "morwick/etc/getrhelver.sh"), m.read(src), 0o755)


def nics(*names):
    return [Nic(n, f"52:54:00:00:00:{i + 1:02x}") for i, n in enumerate(names)]


# A bond whose status file lists its slaves in reverse order (eth2 before eth1).
BOND = {"bond0": ["eth2", "eth1"]}


@pytest.mark.parametrize("filter_,want", [
    ("0x1000", ["rc=0 err=-7", "bond0 0:eth2 1:eth1"]),
    ("0x0011", ["rc=0 err=-7", "eth0", "eth3"]),
    ("0x0111", ["rc=0 err=-7", "eth0", "eth1", "eth2", "eth3"]),
    ("0x0100", ["rc=0 err=-7", "eth1", "eth2"]),
    ("0x0010", ["rc=0 err=-7", "eth0"]),          # only eth0 has an ifcfg file
    ("0x0001", ["rc=0 err=-7", "eth3"]),
    ("0x2000", ["rc=103 err=5"]),
    ("0", ["rc=0 err=0"]),
])
def test_interface_filters_with_bond(filter_, want):
    with Machine(profile="rhel7", nics=nics("eth0", "eth1", "eth2", "eth3"), bonds=BOND) as m:
        m.remove("/etc/sysconfig/network-scripts/ifcfg-eth1")
        m.write("/etc/sysconfig/network-scripts/ifcfg-eth2", "DEVICE=eth2\n")
        assert probe(m, "inv", filter_) == want


def test_capacity_and_lo():
    names = [f"eth{i}" for i in range(11)]
    with Machine(profile="rhel7", nics=nics(*names)) as m:
        out = probe(m, "inv", "0x0111", "10")
        assert out == ["rc=0 err=-7"] + names[:10]
        assert "lo" not in out
        assert probe(m, "inv", "0x0111", "-1") == ["rc=102 err=5"]


def test_bond_listing_capacity_limits_slaves_per_bond():
    with Machine(profile="rhel7", nics=nics("eth0", "eth1", "eth2"),
                 bonds={"bond0": ["eth0", "eth1", "eth2"], "bond1": []}) as m:
        assert probe(m, "inv", "0x1000", "2") == ["rc=0 err=-7", "bond0 0:eth0 1:eth1", "bond1"]


NM_BY_MAC = """[connection]
id=Wired
type=ethernet

[ethernet]
MAC-Address = 52:54:00:00:00:02
"""


def test_rhel9_device_list_file():
    with Machine(profile="rhel9", nics=nics("ens3", "ens4", "ens5", "ens6"),
                 bonds={"bond0": ["ens6"]}) as m:
        script_in_etc(m)
        d = "/etc/NetworkManager/system-connections"
        m.remove(f"{d}/ens4.nmconnection")
        m.write(f"{d}/wired.nmconnection", NM_BY_MAC, 0o600)   # names ens4 by address only
        m.write("/etc/sysconfig/network-scripts/ifcfg-x", "DEVICE=ENS5\n")
        out = probe(m, "inv", "0x0111")
        assert out == ["rc=0 err=-7", "ens3 mac=52:54:00:00:00:01", "ens4 mac=52:54:00:00:00:02",
                       "ens5 mac=52:54:00:00:00:03", "ens6 mac=52:54:00:00:00:04"]
        assert probe(m, "inv", "0x0010") == ["rc=0 err=-7", "ens3 mac=52:54:00:00:00:01",
                                             "ens4 mac=52:54:00:00:00:02", "ens5 mac=52:54:00:00:00:03"]
        lst = m.read(agent_path(m, "morwick/log/networkdevice.lst"))
        assert lst == (
            "[ens3]\n#nmconnection\n/etc/NetworkManager/system-connections/ens3.nmconnection\n#ifcfg\n"
            "[ens4]\n#nmconnection\n/etc/NetworkManager/system-connections/wired.nmconnection\n#ifcfg\n"
            "[ens5]\n#nmconnection\n#ifcfg\n/etc/sysconfig/network-scripts/ifcfg-x\n")
        assert not [f for f in m.listdir("/tmp") if f.startswith("tmpQpx")]


def test_rhel9_without_profiles_or_ifcfg_files():
    with Machine(profile="rhel9", nics=nics("ens3", "ens4")) as m:
        script_in_etc(m)
        m.remove("/etc/NetworkManager/system-connections")
        m.remove("/etc/sysconfig/network-scripts")
        assert probe(m, "inv", "0x0001") == ["rc=0 err=-7", "ens3 mac=52:54:00:00:00:01",
                                             "ens4 mac=52:54:00:00:00:02"]
        assert m.read(agent_path(m, "morwick/log/networkdevice.lst")) == (
            "[ens3]\n#nmconnection\n#ifcfg\n[ens4]\n#nmconnection\n#ifcfg\n")


def test_rhel9_listings_never_follow_a_planted_link():
    with Machine(profile="rhel9", nics=nics("ens3")) as m:
        script_in_etc(m)
        m.write("/root/victim", "keep\n")
        for name in ("/tmp/tmpQpxNMConnectionName", "/tmp/tmpQpxIfcfgName"):
            os.symlink("/root/victim", m.host_path(name))
        assert probe(m, "inv", "0x0111")[0] == "rc=0 err=-7"
        assert m.read("/root/victim") == "keep\n"
        assert sorted(m.listdir("/tmp")) == ["tmpQpxIfcfgName", "tmpQpxNMConnectionName"]


SLAVE = "DEVICE=eth{n}\nBOOTPROTO=none\nSLAVE=yes\nMASTER={m}\n"


def test_red_hat_bond_inventory():
    files = {
        "/etc/sysconfig/network-scripts/ifcfg-eth3": SLAVE.format(n=3, m="bond1"),
        "/etc/sysconfig/network-scripts/ifcfg-eth2": SLAVE.format(n=2, m="bond1"),
        "/etc/sysconfig/network-scripts/ifcfg-eth4": SLAVE.format(n=4, m='"bond1"'),  # quoted: no match
        "/etc/sysconfig/network-scripts/ifcfg-eth5": "SLAVE=no\nMASTER=bond1\n",
        "/etc/sysconfig/network-scripts/ifcfg-eth6": SLAVE.format(n=6, m="bond2"),
    }
    with Machine(profile="rhel6", nics=nics("eth0", "eth1", "eth2", "eth3"),
                 bonds={"bond1": ["eth2", "eth3"], "bond2": []}, files=files) as m:
        assert probe(m, "team") == ["rc=0 err=0", "bond1 2 3 -1 -1 -1 -1 -1 -1 -1 -1",
                                    "bond2 6 -1 -1 -1 -1 -1 -1 -1 -1 -1"]
        assert probe(m, "team", "1") == ["rc=0 err=0", "bond1 2 3 -1 -1 -1 -1 -1 -1 -1 -1"]
        m.remove("/etc/sysconfig/network-scripts/ifcfg-eth6")
        # a bond without slaves is not returned
        assert probe(m, "team") == ["rc=0 err=0", "bond1 2 3 -1 -1 -1 -1 -1 -1 -1 -1"]


def test_suse_bond_inventory():
    with Machine(profile="sles11", nics=nics("eth0", "eth1", "eth2", "eth3"),
                 bonds={"bond1": ["eth3", "eth1"], "bond2": []}) as m:
        script_in_etc(m)
        assert probe(m, "team") == ["rc=0 err=0", "bond1 3 1 -1 -1 -1 -1 -1 -1 -1 -1"]
        assert not [f for f in m.listdir("/tmp") if f.startswith("bondslave")]


IFCONFIG_OLD = """case "$1" in
  eth1) printf 'eth1      Link encap:Ethernet\\n          BROADCAST MULTICAST  MTU:1500\\n';;
  *) printf '%s      Link encap:Ethernet\\n          UP BROADCAST RUNNING MULTICAST  MTU:1500\\n' "$1";;
esac
"""


def test_suse11_file_list_skips_interfaces_that_are_down():
    with Machine(profile="sles11", nics=nics("eth0", "eth1", "eth2", "veth0x", "eth12"),
                 standins={"ifconfig": StandIn(script=IFCONFIG_OLD, path="/usr/sbin/ifconfig")}) as m:
        out = probe(m, "suse")
        assert out == ["rc=0", "0 ifcfg-eth0", "1 untouched", "2 ifcfg-eth2"]
        assert not [f for f in m.listdir("/tmp") if f.startswith("ifc")]


def test_suse11_file_list_ignores_numbers_beyond_an_int():
    # 4294967295 reads as -1 when squeezed into an int: it must be skipped as
    # a number above 9, never used as a slot.
    with Machine(profile="sles11", nics=nics("eth0", "eth4294967295", "eth4294967296"),
                 standins={"ifconfig": StandIn(script=IFCONFIG_OLD, path="/usr/sbin/ifconfig")}) as m:
        assert probe(m, "suse") == ["rc=0", "0 ifcfg-eth0", "1 untouched"]
        assert m.calls("ifconfig") == [["eth0"]]


def test_suse10_file_list_names_hardware_configurations():
    getcfg = """case "$1" in
  eth0) printf 'HWD_CONFIG_0="bus-pci-0000:00:03.0"\\n';;
esac
"""
    with Machine(profile="sles11", nics=nics("eth0", "eth1"),
                 files={"/etc/SuSE-release": "SUSE Linux Enterprise Server 10 (x86_64)\nVERSION = 10\n"},
                 standins={"getcfg": StandIn(script=getcfg, path="/usr/sbin/getcfg")}) as m:
        assert probe(m, "suse") == ["rc=0", "0 ifcfg-bus-pci-0000:00:03.0", "1 untouched"]
