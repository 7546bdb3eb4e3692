"""The simulated host itself: isolation, NICs, bonds, stand-ins and snapshots."""

import os
import subprocess

import pytest

from simhost import Machine, Nic, StandIn


def host_links():
    return subprocess.run(["ip", "-o", "link"], capture_output=True, text=True).stdout


def host_mounts():
    with open("/proc/self/mounts") as f:
        return sorted(line for line in f if "simhost-" in line)


def test_nics_bonds_and_stand_ins_inside_isolation():
    before = host_links()
    assert host_mounts() == []
    nics = [Nic("eth0", "52:54:00:12:34:56"), Nic("ens3", "52:54:00:AB:CD:EF"), Nic("eth2", "52:54:00:00:00:03")]
    with Machine(profile="rhel7", nics=nics, bonds={"bond0": ["eth2"]},
                 standins={"dmidecode": StandIn(stdout="UUID: X\n", exit=3)}) as m:
        r = m.run(["/bin/sh", "-c",
                   "ip -o link show | awk -F': ' '{print $2}'; "
                   "cat /sys/class/net/ens3/address; "
                   "grep 'Slave Interface' /proc/net/bonding/bond0; "
                   "dmidecode -s 'system uuid' \"a'b\"; echo rc=$?; "
                   "echo changed > /usr/bin/harness-probe; touch /etc/newfile"])
        assert r.rc == 0, r.stderr + r.setup_log
        lines = r.stdout.splitlines()
        assert lines[:5] == ["lo", "eth0", "ens3", "eth2", "bond0"]
        assert lines[5] == "52:54:00:ab:cd:ef"
        assert lines[6] == "Slave Interface: eth2"
        assert lines[7:] == ["UUID: X", "rc=3"]
        assert m.calls("dmidecode") == [["-s", "system uuid", "a'b"]]
        assert m.exists("/etc/newfile")
        assert m.read("/usr/bin/harness-probe") == "changed\n"
        assert "/etc/newfile" in m.files()
        top = m.top
    # nothing leaks to the host: no interface, no file in /usr, no temporary tree
    assert host_links() == before
    assert host_mounts() == []
    assert not os.path.exists("/usr/bin/harness-probe")
    assert not top.exists()


def test_hidden_host_tools_and_real_tools():
    with Machine(profile="rhel6") as m:
        r = m.run(["/bin/sh", "-c", "lsb_release -is; echo $?; systemctl status >/dev/null 2>&1; echo $?; "
                                     "echo 'root:secret' | chpasswd; echo $?"])
        assert r.stdout.split() == ["127", "127", "0"]
        assert not m.read("/etc/shadow").startswith("root:$6$k3Wq0mZt")


def test_far_side_namespace_reaches_veth_nics():
    with Machine(nics=[Nic("eth0", "52:54:00:00:00:11", kind="veth", addrs=["10.9.0.2/24"])],
                 far_addrs=["10.9.0.1/24"]) as m:
        r = m.run(["/bin/sh", "-c", "cat /tmp/far.txt"],
                  far=["ip -o addr show br0 | awk '{print $4}' | head -n 1 > $ROOT/tmp/far.txt"])
        assert r.stdout.strip() == "10.9.0.1/24"


def test_every_veth_nic_has_carrier():
    # the first pair used to end up with equal indices on both sides and
    # without carrier on one end
    with Machine(nics=[Nic(f"eth{i}", f"52:54:00:00:00:2{i}", kind="veth") for i in range(3)]) as m:
        r = m.run(["/bin/sh", "-c", "ip -o link | grep -c eth; ip -o link | grep -c NO-CARRIER"],
                  post=["nsenter --net=$FARNS ip -o link | grep -c NO-CARRIER > $ROOT/tmp/far.txt"])
        assert r.stdout.split() == ["3", "0"]
        assert m.read("/tmp/far.txt").strip() == "0"


def test_real_proc_shows_only_the_private_pid_namespace():
    with Machine(proc="real") as m:
        r = m.run(["/bin/sh", "-c", "ls /proc | grep -c '^[0-9]'"])
        assert 0 < int(r.stdout) < 10


def test_exit_status_stdin_and_streams():
    with Machine() as m:
        r = m.run(["/bin/sh", "-c", "read x; echo out:$x; echo err >&2; exit 42"], stdin="hello\n")
        assert (r.rc, r.stdout, r.stderr) == (42, "out:hello\n", "err\n")


@pytest.mark.parametrize("profile,version", [
    ("rhel6", 6), ("rhel7", 7), ("rhel8", 8), ("rhel9", 9), ("sles11", 11), ("sles12", 12),
    ("ubuntu", 16), ("xenserver", 7),
])
def test_shipped_version_script(profile, version):
    with Machine(profile=profile) as m:
        r = m.run(["/bin/sh", "-c", "/opt/qpxclient/morwick/bin/getrhelver.sh -versionid >/dev/null 2>&1; echo $?"])
        assert int(r.stdout) == version


def test_version_script_unknown_system_is_zero():
    with Machine() as m:
        r = m.run(["/bin/sh", "-c", "/opt/qpxclient/morwick/bin/getrhelver.sh -versionid >/dev/null 2>&1; echo $?"])
        assert int(r.stdout) == 0
