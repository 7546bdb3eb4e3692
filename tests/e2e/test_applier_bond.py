"""Morwick's bond writers on simulated Red Hat 6, 7, 8, 9 and SUSE 11, 12
hosts: the settings of a slave's rep entry land on its bond, the slaves'
own files stay as they were, values kept from the old bond file are carried
over as they stand.

Each scenario has a golden directory under golden/bond/<scenario>: the files
below it (etc/...) must equal the machine's files of the same path after the
run, and bond.log holds the bond writer's log lines (without timestamps).
Set QPX_REGEN_GOLDEN=1 to write the golden files from a run (then review
them). On Red Hat 9 the real NetworkManager daemon stores the profiles: the
golden file holds the bond profile's [ipv4] and [ipv6] sections."""

import json
import os
from pathlib import Path

import pytest

from agent import agent_path, log_messages, message, nm_changes, nm_settings, put_rep, run_morwick
from simhost import Machine, Nic, StandIn

GOLDEN = Path(__file__).resolve().parent / "golden" / "bond"
REGEN = bool(os.environ.get("QPX_REGEN_GOLDEN"))
IFDIR = "/etc/sysconfig/network-scripts"
SUSEDIR = "/etc/sysconfig/network"
CONNS = "/etc/NetworkManager/system-connections"
MARK = "/tmp/pwned"


def macs(n):
    return [f"52:54:00:00:00:{i + 1:02x}" for i in range(n)]


def nics(names, kind="tap"):
    return [Nic(n, m, kind=kind) for n, m in zip(names, macs(len(names)))]


def between(msgs, first, last):
    """The log lines from the one after `first` up to and including `last`."""
    start = msgs.index(first) + 1
    return msgs[start:msgs.index(last, start) + 1]


def check_golden(m, scenario, files, lines):
    root = GOLDEN / scenario
    if REGEN:
        for path in files:
            dest = root / path.lstrip("/")
            dest.parent.mkdir(parents=True, exist_ok=True)
            dest.write_text(m.read(path))
        (root / "bond.log").write_text("\n".join(lines) + "\n")
    assert lines == (root / "bond.log").read_text().splitlines()
    for path in files:
        assert m.exists(path), path
        assert m.read(path) == (root / path.lstrip("/")).read_text(), path


def snapshot(m, directory):
    return {f: m.read(f"{directory}/{f}") for f in m.listdir(directory)}


def changed(before, after):
    """Names that are new or whose content differs."""
    return sorted(f for f in after if before.get(f) != after[f])


def shell_values(m, path, names):
    """Sources a file with the machine's shell and reads the variables back."""
    script = ". \"$1\"; shift; for v in \"$@\"; do eval \"printf '%s\\0' \\\"\\${$v}\\\"\"; done"
    r = m.run(["/bin/sh", "-c", script, "sh", path, *names])
    assert r.rc == 0, r.stderr
    return dict(zip(names, r.stdout.split("\0")[:-1]))


# ------------------------------------------------------------------ Red Hat 6

RH6_SLAVE = "DEVICE=eth{n}\nBOOTPROTO=none\nONBOOT=yes\nMASTER={b}\nSLAVE=yes\nUSERCTL=no\n"
RH6_FILES = {
    f"{IFDIR}/ifcfg-eth1": RH6_SLAVE.format(n=1, b="bond0"),
    f"{IFDIR}/ifcfg-eth2": RH6_SLAVE.format(n=2, b="bond0"),
    f"{IFDIR}/ifcfg-eth3": RH6_SLAVE.format(n=3, b="bond1"),
    f"{IFDIR}/ifcfg-bond0": 'DEVICE=bond0\nonboot=yes\nONBOOT=no\nBOOTPROTO=none\n'
                           'BONDING_OPTS="mode=1 miimon=100"\nUSERCTL=no\n',
    f"{IFDIR}/ifcfg-bond0:0": "DEVICE=bond0:0\nONBOOT=no\nIPADDR=10.9.9.9\n",
    f"{IFDIR}/ifcfg-bond0:2": "DEVICE=bond0:2\nIPADDR=10.9.9.8\n",
    f"{IFDIR}/ifcfg-bond1": "DEVICE=bond1\nONBOOT=yes\nBONDING_OPTS=mode=0\n",
}
# eth1 (slave of bond0) carries static IPv4 with three extra addresses and
# static IPv6 with two secondaries; eth2 (its other slave) DHCP, which loses
# to eth1; eth3 (bond1's only slave) has nothing; eth0 is a plain NIC.
RH6_REP = """hostname[0]=web00
dhcp[0]=1
ipaddr[0]=192.168.10.5
mask[0]=255.255.255.0
gateway[0]=192.168.10.1
dhcp[1]=1
ipaddr[1]=10.1.0.5
mask[1]=255.255.255.0
gateway[1]=10.1.0.1
ipaddr_mlt[1]=10.1.1.5,10.1.2.5,172.16.5.4
mask_mlt[1]=255.255.255.0,255.255.255.0,255.255.240.0
gateway_mlt[1]=,10.1.2.1
dhcp_ipv6[1]=1
ipaddr_ipv6[1]=2001:db8::5
prefix_ipv6[1]=64
ipaddr_mlt_ipv6[1]=2001:db8:1::5,2001:db8:2::5
prefix_mlt_ipv6[1]=64,48
gateway_ipv6[1]=2001:db8::1
dhcp[2]=0
hostname[2]=other
"""


def test_rhel6_slave_settings_on_the_bond_and_its_aliases():
    with Machine(profile="rhel6", nics=nics(["eth0", "eth1", "eth2", "eth3"]),
                 bonds={"bond0": ["eth1", "eth2"], "bond1": ["eth3"]}, files=RH6_FILES) as m:
        put_rep(m, macs(1)[0], RH6_REP)
        before = snapshot(m, IFDIR)
        r = run_morwick(m)
        msgs = log_messages(m, allow_blank=True)
        assert r.rc == 0, msgs
        after = snapshot(m, IFDIR)
        # The slaves' files stay as they were: only eth0, bond0 and its
        # aliases are written, and only files that existed are backed up.
        assert changed(before, after) == [
            "bak.ifcfg-bond0", "bak.ifcfg-bond0:0", "bak.ifcfg-bond0:2", "bak.ifcfg-eth0",
            "ifcfg-bond0", "ifcfg-bond0:0", "ifcfg-bond0:1", "ifcfg-bond0:2", "ifcfg-eth0"]
        for f in ("ifcfg-bond0", "ifcfg-bond0:0", "ifcfg-bond0:2"):
            assert after["bak." + f] == before[f]
        lines = between(msgs, message(m, "info26"), "Apply Virtual Adapter done.")
        lines = [x for x in lines if x != message(m, "info17")]
        check_golden(m, "rhel6", [f"{IFDIR}/ifcfg-bond0", f"{IFDIR}/ifcfg-bond0:0", f"{IFDIR}/ifcfg-bond0:1",
                                  f"{IFDIR}/ifcfg-bond0:2"], lines)
        assert shell_values(m, f"{IFDIR}/ifcfg-bond0", ["BONDING_OPTS", "IPV6ADDR_SECONDARIES"]) == {
            "BONDING_OPTS": "mode=1 miimon=100", "IPV6ADDR_SECONDARIES": "2001:db8:1::5/64 2001:db8:2::5/48"}


# ------------------------------------------------------------------ Red Hat 7 and 8

def rh7_files(d):
    """Files of a Red Hat 7/8 machine whose NICs are d[0] .. d[3]; bond0 has
    slaves d[2] and d[1] (in that order), bond1 has d[3]."""
    return {
        f"{IFDIR}/ifcfg-bond0": "DEVICE=bond0\nTYPE=Bond\nBONDING_MASTER=yes\n"
                               "UUID=0d1b6a3c-9f3e-4e5b-8a1c-2b3c4d5e6f70\n"
                               "BONDING_OPTS='mode=active-backup miimon=100'\nBOOTPROTO=dhcp\n",
        f"{IFDIR}/ifcfg-bond1": "DEVICE=bond1\nONBOOT=yes\nBONDING_OPTS=mode=0\n",
        f"{IFDIR}/ifcfg-{d[1]}": f"DEVICE={d[1]}\nMASTER=bond0\nSLAVE=yes\n",
        f"{IFDIR}/ifcfg-{d[2]}": f"DEVICE={d[2]}\nMASTER=bond0\nSLAVE=yes\n",
        f"{IFDIR}/ifcfg-{d[3]}": f"DEVICE={d[3]}\nMASTER=bond1\nSLAVE=yes\n",
    }


# Entry 2 (the bond's first slave) has nothing; entry 1 (its second) is DHCP
# with an extra address and IPv6 by router advertisements. Entry 0 is a plain
# NIC; entry 3 (bond1's slave) has nothing.
RH7_REP = """dhcp[0]=0
hostname[0]=plain
dhcp[1]=0
hostname[1]=web01
ipaddr_mlt[1]=10.1.1.5
dhcp_ipv6[1]=2
"""


@pytest.mark.parametrize("profile,names", [
    ("rhel7", ["eth0", "eth1", "eth2", "eth3"]),
    ("rhel8", ["ens3", "ens4", "ens5", "ens6"]),
])
def test_rhel7_and_8_uuid_and_quoted_options_kept_missing_onboot(profile, names):
    with Machine(profile=profile, nics=nics(names), bonds={"bond0": [names[2], names[1]], "bond1": [names[3]]},
                 files=rh7_files(names), standins={"timedatectl": StandIn()}) as m:
        put_rep(m, macs(1)[0], RH7_REP)
        before = snapshot(m, IFDIR)
        r = run_morwick(m)
        msgs = log_messages(m, allow_blank=True)
        assert r.rc == 0, msgs
        after = snapshot(m, IFDIR)
        # bond1 (no settings) is neither read nor backed up nor changed; the
        # slaves keep their files.
        assert changed(before, after) == sorted([f"bak.ifcfg-{names[0]}", "bak.ifcfg-bond0", f"ifcfg-{names[0]}",
                                                 "ifcfg-bond0", "ifcfg-bond0:0"])
        assert after["bak.ifcfg-bond0"] == before["ifcfg-bond0"]
        check_golden(m, "rhel7", [f"{IFDIR}/ifcfg-bond0", f"{IFDIR}/ifcfg-bond0:0"],
                     between(msgs, "Apply Network for rhel7 done.", "Apply Virtual Adapter for rhel7 done."))


@pytest.mark.parametrize("profile,writer", [("rhel6", ""), ("rhel7", "7x")])
def test_red_hat_bond_without_its_file_stops_the_run(profile, writer):
    files = {f"{IFDIR}/ifcfg-eth1": RH6_SLAVE.format(n=1, b="bond0")}
    with Machine(profile=profile, nics=nics(["eth0", "eth1"]), bonds={"bond0": ["eth1"]}, files=files,
                 standins={"timedatectl": StandIn()}) as m:
        put_rep(m, macs(1)[0], "dhcp[1]=0\nhostname[1]=h1\n")
        r = run_morwick(m)
        msgs = log_messages(m, allow_blank=True)
        assert r.rc == 255
        assert msgs[-3:] == [f"Open redhat{writer} ifcfg-bond failed.", message(m, "err31"), message(m, "err12")]
        assert not m.exists(f"{IFDIR}/ifcfg-bond0")
        assert m.read(f"{IFDIR}/ifcfg-eth1") == files[f"{IFDIR}/ifcfg-eth1"]


# ------------------------------------------------------------------ SUSE 11

SUSE_SLAVE = "BOOTPROTO='none'\nSTARTMODE='hotplug'\n"
# bond1 is the only bond: its old file has neither STARTMODE nor
# BONDING_MODULE_OPTS. eth1 (its first slave) has IPv6 settings only, which
# do not count on SUSE up to 11: eth2's settings go onto the bond, with an
# extra address and route lines naming the bond.
SLES11_REP = """dhcp[0]=1
ipaddr[0]=192.168.1.5
mask[0]=255.255.255.0
gateway[0]=192.168.1.1
dhcp_ipv6[1]=1
ipaddr_ipv6[1]=2001:db8::5
prefix_ipv6[1]=64
dhcp[2]=1
ipaddr[2]=10.2.0.5
mask[2]=255.255.255.0
gateway[2]=10.20.0.0 10.2.0.254 255.255.0.0 eth
ipaddr_mlt[2]=10.3.0.5,10.4.0.5
mask_mlt[2]=255.255.0.0,255.255.0.0
gateway_mlt[2]=10.30.0.0 10.3.0.254 255.255.0.0 BOND metric 5,10.4.0.1
"""


def test_sles11_bond_file_routes_and_defaults():
    files = {f"{SUSEDIR}/ifcfg-eth1": SUSE_SLAVE, f"{SUSEDIR}/ifcfg-eth2": SUSE_SLAVE,
             f"{SUSEDIR}/ifcfg-bond1": "BOOTPROTO='static'\nBONDING_MASTER='yes'\nBONDING_SLAVE_0='eth1'\n"}
    with Machine(profile="sles11", nics=nics(["eth0", "eth1", "eth2"], kind="veth"),
                 bonds={"bond1": ["eth1", "eth2"]}, files=files) as m:
        m.remove(f"{SUSEDIR}/routes")
        put_rep(m, macs(1)[0], SLES11_REP)
        before = snapshot(m, SUSEDIR)
        r = run_morwick(m)
        msgs = log_messages(m)
        assert r.rc == 0, msgs
        after = snapshot(m, SUSEDIR)
        # The slaves' files stay as they were (eth1 and eth2 are marked as
        # slaves); bond1's file is backed up and rewritten.
        assert changed(before, after) == ["bak.ifcfg-bond1", "bak.ifcfg-eth0", "ifcfg-bond1", "ifcfg-eth0",
                                          "routes"]
        assert after["bak.ifcfg-bond1"] == before["ifcfg-bond1"]
        check_golden(m, "sles11", [f"{SUSEDIR}/ifcfg-bond1", f"{SUSEDIR}/routes"],
                     between(msgs, message(m, "info17"), message(m, "info25")))
        assert shell_values(m, f"{SUSEDIR}/ifcfg-bond1", ["BONDING_MODULE_OPTS", "IPADDR_1"]) == {
            "BONDING_MODULE_OPTS": "miimon=100 mode=1", "IPADDR_1": "10.3.0.5"}


# ------------------------------------------------------------------ SUSE 12

SLES12_FILES = {
    f"{SUSEDIR}/ifcfg-bond0": "BOOTPROTO='static'\nstartmode='onboot'\nBONDING_MASTER='yes'\n"
                             "BONDING_MODULE_OPTS=\"mode=4 miimon=50\"\nBONDING_MODULE_OPTS=\"mode=802.3ad miimon=100\"\n"
                             "BONDING_SLAVE_0='eth1'\n",
    f"{SUSEDIR}/ifcfg-bond1": "BOOTPROTO='dhcp'\nSTARTMODE='auto'\nBONDING_MASTER='yes'\n",
    f"{SUSEDIR}/ifcfg-bond2": "BOOTPROTO='dhcp'\nBONDING_MASTER='yes'\n",
    f"{SUSEDIR}/ifcfg-eth1": SUSE_SLAVE, f"{SUSEDIR}/ifcfg-eth2": SUSE_SLAVE,
    f"{SUSEDIR}/ifcfg-eth3": SUSE_SLAVE, f"{SUSEDIR}/ifcfg-eth4": SUSE_SLAVE,
}
# bond0 (slaves eth2, eth1): eth1's DHCP settings (eth2 has none); its
# STARTMODE (lower-case key) and its last BONDING_MODULE_OPTS, double-quoted,
# are kept. bond1: its slave eth3 has IPv6 settings only, the bond stays as
# it was. bond2: no STARTMODE and no options in its file, static with an
# extra address.
SLES12_REP = """dhcp[0]=1
ipaddr[0]=192.168.1.5
mask[0]=255.255.255.0
gateway[0]=192.168.1.1
dhcp[1]=0
hostname[1]=web01
dhcp_ipv6[3]=1
ipaddr_ipv6[3]=2001:db8::5
prefix_ipv6[3]=64
dhcp[4]=1
ipaddr[4]=10.4.0.5
mask[4]=255.255.0.0
gateway[4]=10.40.0.0 10.4.0.254 255.255.0.0 eth
ipaddr_mlt[4]=10.5.0.5
mask_mlt[4]=255.255.255.0
"""


def sles12(names, bonds, files):
    return Machine(profile="sles12", nics=nics(names), bonds=bonds, files=files,
                   standins={"timedatectl": StandIn()})


def test_sles12_kept_values_defaults_and_an_ipv6_only_slave():
    bonds = {"bond0": ["eth2", "eth1"], "bond1": ["eth3"], "bond2": ["eth4"]}
    with sles12([f"eth{i}" for i in range(5)], bonds, SLES12_FILES) as m:
        put_rep(m, macs(1)[0], SLES12_REP)
        before = snapshot(m, SUSEDIR)
        r = run_morwick(m)
        msgs = log_messages(m)
        assert r.rc == 0, msgs
        after = snapshot(m, SUSEDIR)
        # No route lines on SUSE 12; bond1 and the slaves' files untouched.
        assert changed(before, after) == ["bak.ifcfg-bond0", "bak.ifcfg-bond2", "bak.ifcfg-eth0", "config",
                                          "config.bak", "ifcfg-bond0", "ifcfg-bond2", "ifcfg-eth0", "routes"]
        assert after["routes"] == before["routes"] + "default 192.168.1.1 - -\n"
        check_golden(m, "sles12", [f"{SUSEDIR}/ifcfg-bond0", f"{SUSEDIR}/ifcfg-bond2"],
                     between(msgs, "Apply network succeed for SUSE12.", "End apply bonding network for SUSE12."))
        assert shell_values(m, f"{SUSEDIR}/ifcfg-bond0", ["BONDING_MODULE_OPTS", "STARTMODE"]) == {
            "BONDING_MODULE_OPTS": "mode=802.3ad miimon=100", "STARTMODE": "onboot"}


HOSTILE = "web'01 $(touch /tmp/pwned)"


@pytest.mark.parametrize("profile", ["sles11", "sles12"])
def test_suse_value_that_would_leave_its_quotes_is_refused(profile):
    """A DHCP host name holding a single quote is no host name: refused
    before the bond writer sees it (logged), so the bond's file gets an
    empty host name, and the run goes on."""
    files = {f"{SUSEDIR}/ifcfg-bond0": "BOOTPROTO='dhcp'\nBONDING_MASTER='yes'\n",
             f"{SUSEDIR}/ifcfg-eth1": SUSE_SLAVE}
    kind = "veth" if profile == "sles11" else "tap"
    with Machine(profile=profile, nics=nics(["eth0", "eth1"], kind=kind), bonds={"bond0": ["eth1"]}, files=files,
                 standins={"timedatectl": StandIn()}) as m:
        put_rep(m, macs(1)[0], f"dhcp[1]=0\nhostname[1]={HOSTILE}\n")
        r = run_morwick(m)
        msgs = log_messages(m)
        assert r.rc == 0, msgs
        assert "Error: rep value hostname[1] is not a host name of RFC 1123 labels; it is refused." in msgs
        assert "DHCP_HOSTNAME=''\n" in m.read(f"{SUSEDIR}/ifcfg-bond0")
        assert "pwned" not in m.read(f"{SUSEDIR}/ifcfg-bond0")
        assert message(m, "info13") in msgs
        assert not m.exists(MARK)


# ------------------------------------------------------------------ Red Hat 9

BOND_PROFILE = """[connection]
id=bond0
uuid=5fb06bd0-0bb0-7ffb-45f1-d6edd65f3eb0
type=bond
interface-name=bond0

[bond]
miimon=100
mode=active-backup

[ipv4]
method=auto

[ipv6]
addr-gen-mode=eui64
method=auto
"""
PORT_PROFILE = """[connection]
id=bond0-port-{n}
uuid=5fb06bd0-0bb0-7ffb-45f1-d6edd65f3e{i}1
type=ethernet
interface-name={n}
master=bond0
slave-type=bond

[ethernet]
"""
NM_MACS = {"ens3": "52:54:00:00:00:01", "ens4": "52:54:00:00:00:02"}


def ip_sections(text):
    """The [ipv4] and [ipv6] sections of a keyfile."""
    out, keep = [], False
    for line in text.splitlines():
        if line.startswith("["):
            keep = line in ("[ipv4]", "[ipv6]")
        if keep and line:
            out.append(line)
    return out


def test_rhel9_bond_profile_in_the_real_daemon():
    """The bond's slaves ens3 and ens4 have port profiles; the bond profile is
    saved but cannot be active (this kernel has no bonds): the writer takes
    the saved bond profile. Entry 0 (ens3) is static with three extra
    addresses, gateways on two of them, and three IPv6 addresses: the
    daemon's keyfile holds every address, and the last gateway."""
    with Machine(profile="rhel9", nics=[Nic(n, mac, kind="veth") for n, mac in NM_MACS.items()],
                 bonds={"bond0": ["ens3", "ens4"]}, networkmanager=True,
                 standins={"timedatectl": StandIn()}) as m:
        for n in NM_MACS:
            m.remove(f"{CONNS}/{n}.nmconnection")
        m.write(f"{CONNS}/bond0.nmconnection", BOND_PROFILE, 0o600)
        for i, n in enumerate(NM_MACS):
            m.write(f"{CONNS}/bond0-port-{n}.nmconnection", PORT_PROFILE.format(n=n, i=i), 0o600)
        ports = {n: m.read(f"{CONNS}/bond0-port-{n}.nmconnection") for n in NM_MACS}
        put_rep(m, NM_MACS["ens3"], """dhcp[0]=1
ipaddr[0]=10.0.0.5
mask[0]=255.255.255.0
gateway[0]=10.0.0.1
ipaddr_mlt[0]=10.0.1.5,10.0.2.5,10.0.3.5
mask_mlt[0]=255.255.255.0,,255.255.0.0
gateway_mlt[0]=10.0.1.1,,
dhcp_ipv6[0]=1
ipaddr_ipv6[0]=2001:db8::5
prefix_ipv6[0]=64
ipaddr_mlt_ipv6[0]=2001:db8:1::5,2001:db8:2::5
prefix_mlt_ipv6[0]=64,48
gateway_ipv6[0]=2001:db8::1
""")
        r = run_morwick(m)
        msgs = log_messages(m)
        assert r.rc == 0, msgs
        lines = between(msgs, "Apply Network for rhel9 done.", "Apply Virtual Adapter for rhel9 done.")
        # Activating a bond cannot succeed here: only that it was asked for.
        assert lines[-3].startswith("Active bond0 failed for bond(")
        # ... and the settings that are not in effect are named on a line of their own.
        assert lines[-2] == ("Error: the settings of rep entry 0 are stored in connection bond0, but it could not "
                             "be brought up; they are not in effect.")
        del lines[-3:-1]
        profile = m.read(f"{CONNS}/bond0.nmconnection")
        check_golden_text("rhel9", lines + ["# bond0.nmconnection"] + ip_sections(profile))
        # The rest of the bond profile and the port profiles stay.
        assert "type=bond\ninterface-name=bond0\n" in profile and "mode=active-backup" in profile
        for n in NM_MACS:
            assert m.read(f"{CONNS}/bond0-port-{n}.nmconnection") == ports[n]
        assert sorted(m.listdir(CONNS)) == ["bond0-port-ens3.nmconnection", "bond0-port-ens4.nmconnection",
                                            "bond0.nmconnection"]


def check_golden_text(scenario, lines):
    path = GOLDEN / scenario / "bond.log"
    if REGEN:
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text("\n".join(lines) + "\n")
    assert lines == path.read_text().splitlines()


NMCLI_SCRIPT = r"""case "$*" in
"--escape no -f DEVICE,CONNECTION -t device") printf 'ens3:\nens4:\nens5:\nbond0:Bond connection 1\nbond1:\nbond2:\n';;
"-t --escape no -f NAME,UUID,TYPE connection show") printf 'Bond connection 1:uuid-1:bond\nens9:uuid-9:802-3-ethernet\n';;
"-t --escape no -g connection.interface-name connection show uuid uuid-1") printf 'bond0\n';;
esac
exit 0
"""
HOSTILE_NAME = 'web "01" $(touch /tmp/pwned); `touch /tmp/pwned`'


def test_rhel9_nmcli_calls_for_bonds():
    """bond0's connection is active ("Bond connection 1"): IPv6 dhcp with a
    gateway that is never applied, DHCP with a host name full of shell text
    that is refused before the writer (an empty host name goes to nmcli). bond1's slave has no settings: no call for it. bond2
    has neither an active nor a saved connection: logged and skipped."""
    with Machine(profile="rhel9", nics=nics(["ens3", "ens4", "ens5"]),
                 bonds={"bond0": ["ens3"], "bond1": ["ens4"], "bond2": ["ens5"]},
                 standins={"timedatectl": StandIn(), "nmcli": StandIn(script=NMCLI_SCRIPT)}) as m:
        put_rep(m, macs(1)[0], f"""dhcp[0]=0
hostname[0]={HOSTILE_NAME}
dhcp_ipv6[0]=0
gateway_ipv6[0]=2001:db8::1
dhcp[2]=1
ipaddr[2]=10.2.0.5
""")
        r = run_morwick(m)
        msgs = log_messages(m)
        assert r.rc == 0, msgs
        con = "Bond connection 1"
        assert between(msgs, "Apply Network for rhel9 done.", "Apply Virtual Adapter for rhel9 done.") == [
            "Modify ipv6.method dhcp succeed at first for bond.",
            'Modify ipv6.gateway "" succeed for bond.',
            "Modify ipv6.method dhcp succeed for bond.",
            'Modify ipv6.addresses "" succeed for bond.',
            "Do not Modify ipv6.gateway when dhcp specified for bond.",
            'Modify ipv4.gateway "" succeed for bond.',
            "Modify ipv4.method auto succeed for bond.",
            'Modify ipv4.addresses "" succeed for bond.',
            'Modify ipv4.dhcp-hostname "" succeed for bond.',
            f"Active {con} succeed for bond.",
            "Cannot find connection Name.",
            "Failed to get nmconnection name at RHEL9_applyVadapt.",
            "Apply Virtual Adapter for rhel9 done.",
        ]
        assert nm_changes(m.calls("nmcli")) == nm_settings(con, [
            ("ipv6.method", "dhcp"), ("ipv6.gateway", ""), ("ipv6.method", "dhcp"), ("ipv6.addresses", ""),
            ("ipv4.gateway", ""), ("ipv4.method", "auto"), ("ipv4.addresses", ""), ("ipv4.dhcp-hostname", ""),
        ])
        assert "Error: rep value hostname[0] is not a host name of RFC 1123 labels; it is refused." in msgs
        assert not m.exists(MARK)


# ------------------------------------------------------------------ failures and hostile values

def test_red_hat_bond_values_stay_inert():
    """A DHCP host name full of shell text is refused before the bond
    writer: the bond file, sourced, holds no host name and runs nothing."""
    files = {f"{IFDIR}/ifcfg-bond0": "DEVICE=bond0\nONBOOT=yes\n"}
    with Machine(profile="rhel7", nics=nics(["eth0", "eth1"]), bonds={"bond0": ["eth1"]}, files=files,
                 standins={"timedatectl": StandIn()}) as m:
        put_rep(m, macs(1)[0], f"dhcp[1]=0\nhostname[1]={HOSTILE_NAME}\n")
        assert run_morwick(m).rc == 0, log_messages(m)
        assert shell_values(m, f"{IFDIR}/ifcfg-bond0", ["DHCP_HOSTNAME", "ONBOOT"]) == {
            "DHCP_HOSTNAME": "", "ONBOOT": "yes"}
        assert "Error: rep value hostname[1] is not a host name of RFC 1123 labels; it is refused." in log_messages(m)
        assert not m.exists(MARK)


@pytest.mark.parametrize("profile,path,writer", [
    ("rhel7", f"{IFDIR}/ifcfg-bond0", "RHEL7_applyVadapt"),
    ("sles12", f"{SUSEDIR}/ifcfg-bond0", "SUSE12_applyVadapt"),
])
def test_kept_line_longer_than_the_limit_leaves_the_bond(profile, path, writer):
    """A kept value is never carried over cut: the bond stays as it was."""
    key = "BONDING_OPTS" if profile == "rhel7" else "BONDING_MODULE_OPTS"
    old = f"DEVICE=bond0\n{key}='{'x' * 600}'\n"
    with Machine(profile=profile, nics=nics(["eth0", "eth1"]), bonds={"bond0": ["eth1"]}, files={path: old},
                 standins={"timedatectl": StandIn()}) as m:
        put_rep(m, macs(1)[0], "dhcp[1]=0\nhostname[1]=h1\n")
        r = run_morwick(m)
        msgs = log_messages(m)
        assert r.rc == 0, msgs
        assert f"{writer}:{path} holds a line longer than 511 characters; the bond is left as it was." in msgs
        assert m.read(path) == old
        step = f"writing {path}: it holds a line longer than 511 characters"
        result = json.loads(m.read(agent_path(m, "morwick/log/result.json")))
        assert [(s["key"], s["outcome"], s.get("step")) for s in result["settings"]] == [
            ("dhcp", "failed", step), ("hostname", "failed", step)]
        assert not m.exists(path.replace("ifcfg-", "bak.ifcfg-"))


@pytest.mark.parametrize("profile,text", [
    ("sles11", "err45"),
    ("sles12", "Open to read /etc/sysconfig/network/ifcfg-bondx failed on SUSE12."),
])
def test_suse_bond_without_its_file_stops_the_run(profile, text):
    kind = "veth" if profile == "sles11" else "tap"
    with Machine(profile=profile, nics=nics(["eth0", "eth1"], kind=kind), bonds={"bond0": ["eth1"]},
                 standins={"timedatectl": StandIn()}) as m:
        put_rep(m, macs(1)[0], "dhcp[1]=0\nhostname[1]=h1\n")
        r = run_morwick(m)
        msgs = log_messages(m)
        assert r.rc == 255
        assert msgs[-2:] == [message(m, text) if text.startswith("err") else text, message(m, "err12")]
        assert not m.exists(f"{SUSEDIR}/ifcfg-bond0")


def test_bond_list_failure_stops_the_run():
    """SUSE up to 11: the slaves of a bond come from a pipeline ending in awk;
    when it fails, the bond list fails: err35 with the code, then err12."""
    with Machine(profile="sles11", nics=nics(["eth0", "eth1"], kind="veth"), bonds={"bond0": ["eth1"]}) as m:
        m.hide("/usr/bin/awk")
        put_rep(m, macs(1)[0], "dhcp[1]=0\nhostname[1]=h1\n")
        r = run_morwick(m)
        msgs = log_messages(m)
        assert r.rc == 255
        assert msgs[-2:] == [message(m, "err35") + "(ErrCode=-2)", message(m, "err12")]
