"""MorwickClean's DHCP resetters for NICs and bonds on every distribution.

golden/cleaner/resetters/<scenario>/before/ holds the configuration files
put into the machine, after/ the files expected after the run ("<name>.gone":
the file must be gone); a file of before/ that after/ does not name must be
left exactly as it was."""

from pathlib import Path

import pytest

from agent import CLEAN_LOG, log_messages, message, run_clean, ship_cleaner
from simhost import Machine, Nic, StandIn

GOLDEN = Path(__file__).resolve().parent / "golden" / "cleaner" / "resetters"


def mac(i):
    return f"52:54:00:c1:00:{i + 1:02x}"


RUNNING = StandIn(script='echo "          UP BROADCAST RUNNING MULTICAST  MTU:1500  Metric:1"\n',
                  path="/usr/sbin/ifconfig")

# scenario: profile, NIC names, bonds, extra stand-ins, log lines that must appear
SCENARIOS = {
    "rhel7_onboot": ("rhel7", ["eth0", "eth1", "eth2"], {}, {}, ["info23", "info29"]),
    "rhel7_bond": ("rhel7", ["eth0", "eth1", "eth2"], {"bond0": ["eth1", "eth2"]}, {}, ["info23", "info24"]),
    "rhel6_bond_slave": ("rhel6", ["eth0", "eth1", "eth2"], {"bond0": ["eth2"]}, {}, ["info23", "info24"]),
    "rhel9_keyfiles": ("rhel9", ["ens3", "ens4"], {}, {}, [
        "NIC0 : ens3.", "Found NIC from networkdevice.lst file.",
        "Read /etc/NetworkManager/system-connections/ens3.nmconnection file.",
        "Write /etc/NetworkManager/system-connections/ens3.nmconnection file.", "NIC1 : ens4.", "info23"]),
    "rhel9_keyfile_and_ifcfg": ("rhel9", ["ens3", "ens4"], {}, {}, [
        "Write /etc/NetworkManager/system-connections/ens3.nmconnection file.",
        "Write /etc/sysconfig/network-scripts/ifcfg-ens3 file.", "autoconnect : false",
        "Set DHCP was not executed.", "info23", "info29"]),
    "rhel9_bond_keyfile": ("rhel9", ["ens3", "ens4"], {"bond0": ["ens4"]}, {}, [
        "Bond NIC0 : bond0.", "Write /etc/NetworkManager/system-connections/bond0.nmconnection file.",
        "info24"]),
    "rhel9_bond_ifcfg": ("rhel9", ["ens3", "ens4"], {"bond0": ["ens4"]}, {}, [
        "Write /etc/sysconfig/network-scripts/ifcfg-bond0 file.", "info24"]),
    "sles12_routes": ("sles12", ["eth0", "eth1"], {}, {}, [
        "Backup /etc/sysconfig/network/routes succeed on SUSE12",
        "Delete /etc/sysconfig/network/routes succeed on SUSE12", "no need chang bonding network to dhcp mode."]),
    "sles12_bonds": ("sles12", ["eth0", "eth1", "eth2", "eth3"], {"bond0": ["eth1"], "bond1": ["eth2", "eth3"]},
                     {}, ["chang bonding network to dhcp mode success."]),
    "sles11_bond_slaves": ("sles11", ["eth0", "eth1", "eth2"], {"bond0": ["eth0", "eth2"]},
                           {"ifconfig": RUNNING}, ["info23", "info24"]),
    "ubuntu_static": ("ubuntu", ["eth0", "eth1", "eth2"], {}, {}, []),
}


def tree(scenario, part):
    base = GOLDEN / scenario / part
    if not base.is_dir():
        return {}
    return {"/" + str(p.relative_to(base)): p.read_text() for p in sorted(base.rglob("*")) if p.is_file()}


def machine(profile, nics, bonds, standins):
    si = {"timedatectl": StandIn()}
    if profile in ("rhel7", "rhel8", "rhel9", "sles12"):
        si["systemctl"] = StandIn()
    si.update(standins)
    m = Machine(profile=profile, nics=[Nic(n, mac(i)) for i, n in enumerate(nics)], bonds=bonds, standins=si)
    ship_cleaner(m)
    return m


def put_master(m, files):
    """Puts a scenario's configuration files in place of the profile's own
    NetworkManager profiles (keyfiles 0600, as NetworkManager keeps them)."""
    for path in m.listdir("/etc/NetworkManager/system-connections"):
        m.remove("/etc/NetworkManager/system-connections/" + path)
    for path, text in files.items():
        m.write(path, text, 0o600 if path.endswith(".nmconnection") else 0o644)


@pytest.mark.parametrize("scenario", sorted(SCENARIOS))
def test_scenario(scenario):
    profile, nics, bonds, standins, logged = SCENARIOS[scenario]
    before, after = tree(scenario, "before"), tree(scenario, "after")
    with machine(profile, nics, bonds, standins) as m:
        put_master(m, before)
        r = run_clean(m)
        log = log_messages(m, CLEAN_LOG)
        assert r.rc == 0, (r.stdout, log)
        for path, text in after.items():
            if path.endswith(".gone"):
                assert not m.exists(path[:-5]), path
            else:
                assert m.read(path) == text, path
        for path, text in before.items():
            if path not in after and path + ".gone" not in after:
                assert m.read(path) == text, f"{path} was changed"
        for path in before:
            if path.endswith(".nmconnection") and m.exists(path):
                assert m.host_path(path).stat().st_mode & 0o777 == 0o600, path
        texts = [message(m, x) if x[:4] in ("info", "err3") and x[4:].isdigit() else x for x in logged]
        pos = 0
        for t in texts:   # in this order
            assert t in log[pos:], (t, log)
            pos = log.index(t, pos) + 1


def test_ubuntu_interfaces_file_expected():
    """The Ubuntu scenario's result, read back by ifupdown's own parser."""
    with machine("ubuntu", ["eth0", "eth1", "eth2"], {}, {}) as m:
        m.write("/etc/network/interfaces", tree("ubuntu_static", "before")["/etc/network/interfaces"])
        assert run_clean(m).rc == 0
        r = m.run(["/bin/sh", "-c", "ifquery --list; for i in eth0 eth1 eth2; do echo @$i; ifquery $i; done"])
        assert r.stdout.split("@")[0].split() == ["lo", "eth0", "eth1"]
        assert "@eth0\n@eth1\n@eth2\naddress: 10.2.0.5" in r.stdout


def test_red_hat_9_bond_without_a_file_aborts():
    with machine("rhel9", ["ens3", "ens4"], {"bond0": ["ens4"]}, {}) as m:
        r = run_clean(m)
        log = log_messages(m, CLEAN_LOG)
        assert r.rc == 255
        assert log[-3:] == ["Find bond bond0 connection file failed.",
                            "Updating of a nmconnection or ifcfg file failed.", "MorwickClean execute failed."]


def test_red_hat_bond_without_a_file_aborts_with_err31():
    with machine("rhel7", ["eth0", "eth1"], {"bond0": ["eth1"]}, {}) as m:
        r = run_clean(m)
        assert r.rc == 255
        assert log_messages(m, CLEAN_LOG)[-2:] == [message(m, "err31"), "MorwickClean execute failed."]


def test_suse12_without_routes_logs_no_route_message():
    with machine("sles12", ["eth0"], {}, {}) as m:
        m.remove("/etc/sysconfig/network/routes")
        assert run_clean(m).rc == 0
        assert not [x for x in log_messages(m, CLEAN_LOG) if "routes" in x]
        assert not m.exists("/etc/sysconfig/network/routes.org")
