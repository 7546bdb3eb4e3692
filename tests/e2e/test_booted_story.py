"""Capture to deploy on booted machines: systemd as PID 1, the real network
service, the project's .deb installed by dpkg.

The master boots (DHCP from the far side's dnsmasq on one NIC, its own static
address on the other), MorwickClean runs inside it, its disk is imaged onto a
machine with other MAC addresses, the rep file is placed, and the new machine
boots: the boot hook must run Morwick where its writer can work, and the
result must be the live state of the machine, not only its files. Then the
one-shot: a reboot, package reinstalls and upgrades, and another reboot must
never apply the rep file again."""

import crypt
import json
import re
import subprocess
from pathlib import Path

import pytest

from agent import encode_password, story_rep
from bootbed import Bed, package, until

BASE = "/usr/zorvani/qpx"
MASTER_MACS = ["52:54:00:aa:00:01", "52:54:00:aa:00:02"]
NEW_MACS = ["52:54:00:bb:00:01", "52:54:00:bb:00:02"]
PASSWORD = "N3w-machine pass"
HARNESS = Path(__file__).resolve().parent.parent / "harness"
CMD_LOG = "/root/cmd-runs.txt"

# The far side's dnsmasq (192.168.20.1) answers as the first DNS server.
REP = (story_rep(NEW_MACS[0], dns=("192.168.20.1", "192.168.20.54")) +
       f"cmd[0]=echo ran >> {CMD_LOG}\nrootpw={encode_password(PASSWORD)}\n")

# The master's own static address on its second NIC: the cleaner returns it to DHCP.
MASTER_STATIC = {
    "rhel9": ("/etc/NetworkManager/system-connections/ens4.nmconnection",
              "[connection]\nid=ens4\ntype=ethernet\ninterface-name=ens4\n\n[ipv4]\n"
              "address1=192.168.50.21/24\nmethod=manual\n", 0o600),
    "ubuntu": ("/etc/network/interfaces",
               "auto lo\niface lo inet loopback\n\nauto eth0\niface eth0 inet dhcp\n\n"
               "auto eth1\niface eth1 inet static\n    address 192.168.50.21\n    netmask 255.255.255.0\n",
               0o644),
}
HOOK_UNIT = "vexagt-rc.service"


def hook_in_place(m, profile):
    """The hook's place in the boot suits the writer: the Red Hat 9 writer
    talks to a running NetworkManager; the interfaces-file writer must be done
    before networking.service reads the file."""
    hook_start = monotonic(m, HOOK_UNIT, "ExecMainStartTimestampMonotonic")
    hook_end = monotonic(m, HOOK_UNIT, "ExecMainExitTimestampMonotonic")
    if profile == "rhel9":
        return hook_start >= monotonic(m, "NetworkManager.service", "ActiveEnterTimestampMonotonic") > 0
    return 0 < hook_end <= monotonic(m, "networking.service", "InactiveExitTimestampMonotonic")


def dns_in_place(m, profile):
    """The DNS servers where the family keeps them (NetworkManager's global
    drop-in and, once it has read it, resolv.conf; ifupdown's dns-nameservers)."""
    if profile == "rhel9":
        text = m.sh("cat /etc/NetworkManager/conf.d/NetworkManager_QPX.conf").stdout
        return re.search(r"^servers=192\.168\.20\.1,192\.168\.20\.54$", text, re.M)
    text = m.sh("cat /etc/network/interfaces").stdout
    return re.search(r"^\s*dns-nameservers 192\.168\.20\.1 192\.168\.20\.54$", text, re.M)


def morwick_log(m):
    return m.sh(f"cat {BASE}/morwick/log/morwick.log").stdout


def wait_for(pred, timeout=20.0):
    return bool(until(pred, timeout, 0.2))


def has_addr(m, nic, addr):
    return f"inet {addr}/" in m.sh(f"ip -4 addr show dev {nic}").stdout


def runs_of_cmd(m):
    r = m.sh(f"cat {CMD_LOG}")
    return r.stdout.count("ran") if r.returncode == 0 else 0


def monotonic(m, unit, prop):
    return int(m.sh(f"systemctl show -P {prop} {unit}").stdout.strip() or 0)


@pytest.fixture(scope="module")
def deb(tmp_path_factory):
    return package(out=tmp_path_factory.mktemp("deb"))


@pytest.fixture(scope="module")
def bed():
    with Bed() as b:
        yield b


@pytest.fixture(scope="module", params=["rhel9", "ubuntu"])
def deployed(request, bed, deb):
    """The new machine after its first boot, and the master's lease."""
    profile = request.param
    master = bed.machine(f"{profile}-master", profile, MASTER_MACS)
    master.install_deb(deb)
    master.write(f"{BASE}/morwick/bin/vexuninst.sh", (HARNESS / "vexuninst.sh").read_bytes(), 0o755)
    path, text, mode = MASTER_STATIC[profile]
    master.write(path, text, mode)
    master.boot()
    master.wait_booted()
    lease = wait_for(lambda: "inet 192.168.50.1" in master.sh(f"ip -4 addr show dev {master.nic_names[0]}").stdout)
    assert lease, master.sh("ip addr").stdout + bed.leases()
    clean = master.sh(f"cd {BASE}/morwick/bin && ./MorwickClean")
    assert clean.returncode == 0, master.sh(f"cat {BASE}/morwick/log/morwickclean.log").stdout
    master.poweroff()

    new = bed.machine(f"{profile}-new", profile, NEW_MACS)
    master.image_to(new)
    rep = NEW_MACS[0].replace(":", "") + ".rep"
    new.write(f"{BASE}/morwick/etc/{rep}", REP)
    new.boot()
    state = new.wait_booted()
    wait_for(lambda: has_addr(new, new.nic_names[0], "192.168.20.21"))
    yield profile, new, state
    new.poweroff()


def test_first_boot_applies_the_rep_file_to_the_live_machine(bed, deployed):
    profile, m, state = deployed
    nic = m.nic_names[0]
    log = morwick_log(m)
    assert "Morwick finished." in log.splitlines()[-1], log
    assert "failed" not in log, log
    # The run's own account: it ended well and nothing it tried failed.
    result = json.loads(m.sh(f"cat {BASE}/morwick/log/result.json").stdout)
    assert result["exit_status"] == 0, result
    assert not [s for s in result["settings"] if s["outcome"] == "failed"], result
    assert hook_in_place(m, profile)
    assert has_addr(m, nic, "192.168.20.21"), m.sh("ip addr").stdout
    assert bed.ping("192.168.20.21")
    assert re.search(rf"^default via 192\.168\.20\.1 dev {nic}\b", m.sh("ip -4 route").stdout, re.M)
    assert dns_in_place(m, profile)
    shadow = m.sh("getent shadow root").stdout.split(":")
    assert crypt.crypt(PASSWORD, shadow[1]) == shadow[1]
    assert m.sh("cat /etc/hostname").stdout.strip().split(".")[0] == "web21"
    assert runs_of_cmd(m) == 1
    journal = m.journal("-b", "-u", HOOK_UNIT)
    assert "Finished vexagt-rc.service" in journal, journal
    assert state == "running" and m.failed_units() == []


def test_reboot_does_not_run_morwick_again(bed, deployed):
    profile, m, _ = deployed
    runs = morwick_log(m).count("Morwick started.")
    m.reboot()
    wait_for(lambda: has_addr(m, m.nic_names[0], "192.168.20.21"))
    log = morwick_log(m)
    # The hook starts it at every boot; it stops at once, changing nothing.
    assert log.count("Morwick started.") == runs + 1
    assert log.rstrip().splitlines()[-2].endswith("move getrhelver.sh to etc folder failed, retType=0, retNo=1")
    assert m.sh("hostname").stdout.strip() == "web21"
    assert has_addr(m, m.nic_names[0], "192.168.20.21") and bed.ping("192.168.20.21")
    assert dns_in_place(m, profile)
    if profile == "rhel9":
        # NetworkManager has read the drop-in: names resolve through the rep's server.
        assert "nameserver 192.168.20.1" in m.sh("cat /etc/resolv.conf").stdout
        assert m.sh("getent hosts deploy.test").stdout.split()[:1] == ["192.168.20.1"]
    assert runs_of_cmd(m) == 1
    assert m.failed_units() == []


def newer(deb: Path, version: str) -> Path:
    """The same package under a higher version, as an upgrade brings it."""
    out = deb.parent / f"qpx-agent_{version}_amd64.deb"
    if out.exists():
        return out
    work = deb.parent / f"v{version}"
    subprocess.run(["dpkg-deb", "-R", str(deb), str(work)], check=True)
    control = work / "DEBIAN/control"
    control.write_text(re.sub(r"^Version: .*$", f"Version: {version}", control.read_text(), flags=re.M))
    subprocess.run(["dpkg-deb", "--root-owner-group", "-b", str(work), str(out)], check=True,
                   capture_output=True)
    return out


def test_package_reinstall_and_upgrade_never_rearm_morwick(bed, deb, deployed):
    profile, m, _ = deployed
    armed = f"test -e {BASE}/morwick/bin/getrhelver.sh"
    m.install_deb(deb)                      # the same version again, on the running machine
    assert m.sh(armed).returncode != 0
    m.install_deb(newer(deb, "99.0.0"))     # an upgrade
    assert m.sh(armed).returncode != 0
    assert "99.0.0" in m.sh("dpkg-query -W qpx-agent").stdout
    # Change what the rep file set: a re-armed run would put it back.
    runs = morwick_log(m).count("Morwick started.")
    m.sh("hostnamectl set-hostname changed.bed.test; echo changed.bed.test > /etc/hostname", check=True)
    m.reboot()
    log = morwick_log(m)
    assert log.count("Morwick started.") == runs + 1
    assert "Morwick finished" not in log.split("Morwick started.")[-1]
    assert m.sh("hostname").stdout.strip() == "changed.bed.test"
    assert runs_of_cmd(m) == 1
    assert m.failed_units() == []
    # The operator's way to run it again stays.
    assert m.sh(f"test -x {BASE}/morwick/etc/getrhelver.sh || test -x /usr/share/qpx-agent/getrhelver.sh").returncode == 0
