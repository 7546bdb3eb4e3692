"""The product's whole job, end to end: a master machine with static settings
is cleaned by MorwickClean; its file tree is written onto a new machine with
other MAC addresses (the image); the new machine runs the boot hook exactly
as its boot would (the systemd unit's ExecStart, or rc.local as
rc-local.service starts it); the hook starts Morwick, which finds the rep
file placed for the new machine and applies it."""

import crypt
import os
import re

import pytest

from agent import (CLEAN_LOG, agent_path, encode_password, exec_start, log_messages, put_rep,
                   run_clean, ship_cleaner, story_rep)
from simhost import Machine, Nic, StandIn

MASTER_MACS = ["52:54:00:aa:00:01", "52:54:00:aa:00:02"]
NEW_MACS = ["52:54:00:bb:00:01", "52:54:00:bb:00:02"]
PASSWORD = "N3w-machine pass"
HOOK = "cd /opt/qpxclient/morwick/bin\n/opt/qpxclient/morwick/bin/Morwick\n"

# Distributions whose network writer this tree does not have yet.
PENDING = {}

NIC = {"rhel7": "eth", "rhel9": "ens", "sles12": "eth", "ubuntu": "eth"}
IFDIR = "/etc/sysconfig/network-scripts"


def nics(profile, macs):
    # Red Hat 9 runs the real NetworkManager, which manages veth NICs only
    kind = "veth" if profile == "rhel9" else "tap"
    return [Nic(f"{NIC[profile]}{i + (3 if NIC[profile] == 'ens' else 0)}", mac, kind=kind)
            for i, mac in enumerate(macs)]


def machine(profile, macs):
    return Machine(profile=profile, nics=nics(profile, macs), standins=standins(profile),
                   networkmanager=profile == "rhel9")


def standins(profile):
    s = {"timedatectl": StandIn()}
    if profile != "ubuntu":
        s["systemctl"] = StandIn()
    return s


def static_master(m, profile):
    """The master's own static settings, which the image must not carry."""
    n0 = m.nics[0].name
    m.write("/etc/hostname", "master.example.com\n")
    m.write("/etc/hosts", "127.0.0.1 master.example.com master localhost\n192.168.10.21 master\n")
    m.write("/etc/resolv.conf", "nameserver 192.168.10.53\n")
    if profile == "rhel9":
        for f in m.listdir("/etc/NetworkManager/system-connections"):
            m.remove(f"/etc/NetworkManager/system-connections/{f}")
        m.write(f"/etc/NetworkManager/system-connections/{n0}.nmconnection",
                f"[connection]\nid={n0}\ntype=ethernet\ninterface-name={n0}\n\n[ipv4]\n"
                "address1=192.168.10.21/24,192.168.10.1\ndns=192.168.10.53;\nmethod=manual\n", 0o600)
    elif profile == "rhel7":
        m.write(f"{IFDIR}/ifcfg-{n0}", f"DEVICE={n0}\nBOOTPROTO=none\nONBOOT=yes\nIPADDR=192.168.10.21\n"
                                      "PREFIX=24\nGATEWAY=192.168.10.1\nDNS1=192.168.10.53\n")
    elif profile == "sles12":
        m.write(f"/etc/sysconfig/network/ifcfg-{n0}", "BOOTPROTO='static'\nSTARTMODE='auto'\n"
                                                      "IPADDR='192.168.10.21/24'\n")
        m.write("/etc/sysconfig/network/routes", "default 192.168.10.1 - -\n")
    else:
        m.write("/etc/network/interfaces", f"auto lo\niface lo inet loopback\n\nauto {n0}\niface {n0} inet static\n"
                                           "    address 192.168.10.21\n    netmask 255.255.255.0\n"
                                           "    gateway 192.168.10.1\n")


def boot_hook(m, profile):
    """The command the new machine's boot runs for the hook."""
    if profile == "ubuntu":
        return ["/etc/rc.local", "start"]        # rc-local.service's ExecStart
    return exec_start(m)


def network_of(m, profile):
    n0 = m.nics[0].name
    if profile in ("rhel7",):
        return m.read(f"{IFDIR}/ifcfg-{n0}")
    if profile == "rhel9":
        return "".join(m.read(f"/etc/NetworkManager/system-connections/{f}")
                       for f in m.listdir("/etc/NetworkManager/system-connections"))
    if profile == "sles12":
        routes = "/etc/sysconfig/network/routes"
        return m.read(f"/etc/sysconfig/network/ifcfg-{n0}") + (m.read(routes) if m.exists(routes) else "")
    return m.read("/etc/network/interfaces")


def dns_of(m, profile):
    if profile == "rhel9":   # NetworkManager's global DNS drop-in
        return re.findall(r"^servers=(.*)", m.read("/etc/NetworkManager/conf.d/NetworkManager_QPX.conf"),
                          re.M)[0].split(",")
    if profile == "sles12":  # netconfig's static servers
        return re.findall(r'^NETCONFIG_DNS_STATIC_SERVERS="(.*)"', m.read("/etc/sysconfig/network/config"),
                          re.M)[0].split()
    if profile == "ubuntu":
        return re.findall(r"dns-nameservers (.*)", m.read("/etc/network/interfaces"))[0].split()
    return re.findall(r"^nameserver (\S+)", m.read("/etc/resolv.conf"), re.M)


PROFILES = [pytest.param(p, marks=pytest.mark.skip(reason=PENDING[p])) if p in PENDING else p
            for p in ("rhel7", "rhel9", "sles12", "ubuntu")]


@pytest.mark.parametrize("profile", PROFILES)
def test_capture_to_deploy(profile):
    with machine(profile, MASTER_MACS) as master, machine(profile, NEW_MACS) as new:
        ship_cleaner(master)
        static_master(master, profile)
        r = run_clean(master)
        assert r.rc == 0, (r.stdout, log_messages(master, CLEAN_LOG))
        image = network_of(master, profile)
        assert "192.168.10.21" not in image
        assert "dhcp" in image or "method=auto" in image
        assert "master" not in master.read("/etc/hosts").splitlines()[0]
        if profile != "ubuntu":
            assert ["enable", "vexagt-rc.service"] in master.calls("systemctl")

        master.image_to(new)
        assert new.read("/etc/hostname") == "master.example.com\n"
        assert new.read("/sys/class/net/" + new.nics[0].name + "/address").strip() == NEW_MACS[0]
        put_rep(new, NEW_MACS[0], story_rep(NEW_MACS[0]) +
                f"rootpw={encode_password(PASSWORD)}\n")
        hook = boot_hook(new, profile)
        rc_file = "/etc/rc.local" if profile == "ubuntu" else "/etc/vexagt-rc"
        assert HOOK in new.read(rc_file)

        boot = new.run(hook, cwd="/")
        log = log_messages(new)
        assert boot.rc == 0, (boot.stdout, boot.stderr, log)
        assert log[-1] == new.read(agent_path(new, "morwick/etc/morwick.cfg")).split("info11=")[1].split("\n")[0]

        assert new.read("/etc/hostname").strip().split(".")[0] == "web21"
        net = network_of(new, profile)
        assert "192.168.20.21" in net and "192.168.20.1" in net and "192.168.10.21" not in net
        assert dns_of(new, profile) == ["192.168.20.53", "192.168.20.54"]
        root = new.read("/etc/shadow").splitlines()[0].split(":")
        assert root[0] == "root" and crypt.crypt(PASSWORD, root[1]) == root[1]


def test_image_of_a_deployed_master_carries_nothing_of_its_run():
    """A master that was itself deployed (machine A) still holds A's run:
    sysrep.sh with A's commands, A's rep file with its encoded password,
    Morwick's log and its archives, the password list. The cleaner removes
    them, one log line each; clone B then runs only its own command."""
    profile = "rhel7"
    with machine(profile, MASTER_MACS) as master, machine(profile, NEW_MACS) as new:
        ship_cleaner(master)
        static_master(master, profile)
        left = {
            agent_path(master, "morwick/bin/sysrep.sh"): "touch /tmp/machine-A-only\n",
            agent_path(master, "morwick/etc/525400aa0001.rep"):
                f"cmd[0]=touch /tmp/machine-A-only\nrootpw={encode_password('machine-A pw')}\n",
            agent_path(master, "morwick/etc/525400AA0002.rep"): "dhcp[0]=0\n",
            agent_path(master, "morwick/log/morwick.log"): "2026/01/01 00:00:00 Morwick started.\n",
            agent_path(master, "morwick/log/result.json"): '{"settings": [{"key": "cmd", "value": "machine-A"}]}\n',
            agent_path(master, "morwick/log/password-list.txt"): "root:machine-A pw\n",
            agent_path(master, "agent/log/morwicklog/morwick.log"): "old\n",
            agent_path(master, "agent/log/morwicklog_bak/morwick.log"): "older\n",
            "/tmp/qpx/morwicklog_202601010000/morwick.log": "old\n",
        }
        for path, text in left.items():
            master.write(path, text, 0o600)
        kept = [agent_path(master, "morwick/etc/morwick.cfg"), agent_path(master, "morwick/bin/Morwick")]
        r = run_clean(master)
        msgs = log_messages(master, CLEAN_LOG)
        assert r.rc == 0, (r.stdout, msgs)
        gone = sorted({p if "/morwicklog" not in p else p.rsplit("/", 1)[0] for p in left})
        for p in gone:
            assert not master.exists(p), p
            assert f"Removed {p}, left by an earlier run of Morwick." in msgs
        assert len([x for x in msgs if x.startswith("Removed ")]) == len(gone)
        for p in kept:
            assert master.exists(p), p

        master.image_to(new)
        put_rep(new, NEW_MACS[0], story_rep(NEW_MACS[0]) +
                "cmd[0]=touch /tmp/machine-B\n")
        boot = new.run(boot_hook(new, profile), cwd="/")
        assert boot.rc == 0, (boot.stdout, log_messages(new))
        assert new.exists("/tmp/machine-B")
        assert not new.exists("/tmp/machine-A-only")
        assert new.read(agent_path(new, "morwick/bin/sysrep.sh")) == "touch /tmp/machine-B\n"
        assert [f for f in new.listdir(agent_path(new, "morwick/etc")) if f.endswith(".rep")] == ["525400bb0001.rep"]


def test_cleaner_leaves_a_planted_archive_folder_alone():
    """/tmp is everyone's: a /tmp/qpx that a local user made (or a link) is
    not searched; the cleaner's run goes on."""
    with machine("rhel7", MASTER_MACS) as master:
        ship_cleaner(master)
        master.mkdir("/tmp/qpx/morwicklog_1")
        os.chown(master.host_path("/tmp/qpx"), 1000, 1000)
        r = run_clean(master)
        assert r.rc == 0, (r.stdout, log_messages(master, CLEAN_LOG))
        assert master.exists("/tmp/qpx/morwicklog_1")
        assert not [x for x in log_messages(master, CLEAN_LOG) if x.startswith("Removed ")]
