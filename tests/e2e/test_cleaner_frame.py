"""MorwickClean's frame: the boot hook in the rc file (golden/cleaner/rc/<scenario>/:
the rc file before, after and its backup), the systemd unit it installs and
enables, /etc/hosts (golden/cleaner/hosts), the agent's files saved, the
machine traces removed, the uninstaller, and the exit statuses 0, 255, 100."""

import os
from pathlib import Path

import pytest

from agent import (CLEAN_LOG, GETINFO_SH, agent_path, edit_cfg, log_messages, message, run_clean,
                   ship_cleaner)
from simhost import Machine, Nic, StandIn, version_line

GOLDEN = Path(__file__).resolve().parent / "golden" / "cleaner"
MACS = ["52:54:00:c1:00:01", "52:54:00:c1:00:02"]
HOOK = "cd /opt/qpxclient/morwick/bin\n/opt/qpxclient/morwick/bin/Morwick\n"
SYSTEMD = ("rhel7", "rhel8", "rhel9", "sles12")
IFCFG = "/etc/sysconfig/network-scripts/ifcfg-"


def machine(profile, base="/opt/qpxclient", nics=2, **kw):
    standins = {"timedatectl": StandIn()}
    if profile in SYSTEMD:
        standins["systemctl"] = StandIn()
    m = Machine(profile=profile, nics=[Nic(f"eth{i}", MACS[i]) for i in range(nics)], base=base,
                standins=standins, **kw)
    ship_cleaner(m)
    return m


def golden(*parts):
    return (GOLDEN.joinpath(*parts)).read_text()


def clean_log(m):
    return log_messages(m, CLEAN_LOG)


# ------------------------------------------------------------------ rc file

RC_SCENARIOS = sorted(p.name for p in (GOLDEN / "rc").iterdir())


@pytest.mark.parametrize("scenario", RC_SCENARIOS)
def test_rc_hook(scenario):
    """The hook before the first exit 0 line or at the end; the backup is the
    file without any hook; a second run gives the same two files."""
    with machine("ubuntu") as m:
        m.write("/etc/rc.local", golden("rc", scenario, "before"), 0o755)
        for run in (1, 2):
            r = run_clean(m)
            assert r.rc == 0, (run, r.stdout, clean_log(m))
            assert m.read("/etc/rc.local") == golden("rc", scenario, "after"), run
            assert m.read("/etc/rc.local.org") == golden("rc", scenario, "backup"), run
            assert m.host_path("/etc/rc.local").stat().st_mode & 0o777 == 0o755
        assert clean_log(m).count(message(m, "info7")) == 2


def test_rc_file_of_red_hat_6():
    with machine("rhel6") as m:
        m.write("/etc/rc.d/rc", golden("rc", "no_final_newline", "before"), 0o755)
        r = run_clean(m)
        assert r.rc == 0, clean_log(m)
        assert m.read("/etc/rc.d/rc") == golden("rc", "no_final_newline", "after")
        assert m.read("/etc/rc.d/rc.org") == golden("rc", "no_final_newline", "backup")
        assert not m.exists("/etc/vexagt-rc")


def test_missing_rc_file_aborts_with_err8():
    with machine("ubuntu") as m:
        m.remove("/etc/rc.local")
        r = run_clean(m)
        assert r.rc == 255
        assert clean_log(m)[-2:] == [message(m, "err8"), "MorwickClean execute failed."]


# ------------------------------------------------------------------ systemd hook

def test_red_hat_7_complete_run():
    """Every step in its order; the unit installed, enabled and valid for systemd."""
    with machine("rhel7") as m:
        m.write("/etc/dhcpc/dhcpcd-eth0.info", "IPADDR=10.0.0.5\n")
        m.write("/etc/udev/rules.d/70-persistent-net.rules", "# eth0 52:54:00:c1:00:01\n")
        r = run_clean(m)
        assert r.rc == 0, (r.stdout, clean_log(m))
        msg = lambda k: message(m, k)  # noqa: E731
        assert clean_log(m) == [
            "MorwickClean Start.",
            "Copy vexagt-rc file from module dir to /etc/ succeeded.",
            "Chmod /etc/vexagt-rc succeeded.",
            "Copy vexagt-rc.service file from module dir to /etc/ succeeded.",
            "Perform disable vexagt-rc.service succeeded.",
            "Perform daemon-reload succeeded.",
            "Perform stop vexagt-rc.service succeeded.",
            "Perform enable vexagt-rc.service succeeded.",
            "Perform daemon-reload succeeded.",
            msg("info6"), msg("info32"), msg("info33"), msg("info22"), msg("info23"),
            "Changing of dhcp ended.", msg("info29"), "Changing of dhcp(bond) ended.",
            "delete getrhelver.sh succeeded.", msg("info34"), msg("info7"),
            "MorwickClean execute successfully.",
        ]
        assert m.calls("systemctl") == [["disable", "vexagt-rc.service"], ["daemon-reload"],
                                         ["stop", "vexagt-rc.service"], ["enable", "vexagt-rc.service"],
                                         ["daemon-reload"]]
        rc = m.read(agent_path(m, "morwick/etc/vexagt-rc"))
        assert m.read("/etc/vexagt-rc.org") == rc
        assert m.read("/etc/vexagt-rc") == rc.replace("\nexit 0\n", "\n\n" + HOOK + "exit 0\n")
        assert m.host_path("/etc/vexagt-rc").stat().st_mode & 0o777 == 0o755
        assert m.read("/etc/systemd/system/vexagt-rc.service") == \
            m.read(agent_path(m, "morwick/etc/vexagt-rc.service"))
        v = m.run(["systemd-analyze", "verify", "/etc/systemd/system/vexagt-rc.service"])
        assert (v.rc, v.stdout, v.stderr) == (0, "", "")
        # Agent files saved, traces removed, the uninstaller run once with -s.
        assert m.read("/etc/server.inf.bak") == "PortNoForxferc=26001\nPortNoForAgent=26002\n"
        assert m.read("/etc/getinfo.sh.bak") == GETINFO_SH
        assert m.listdir("/etc/dhcpc") == []
        assert not m.exists("/etc/udev/rules.d/70-persistent-net.rules")
        assert not m.exists(agent_path(m, "morwick/etc/getrhelver.sh"))
        assert m.exists(agent_path(m, "morwick/bin/getrhelver.sh"))
        assert m.read("/var/log/vexuninst.calls") == "vexuninst.sh -s\n"
        assert m.read(IFCFG + "eth0") == "DEVICE=eth0\nTYPE=Ethernet\nBOOTPROTO=dhcp\nONBOOT=yes\nPEERDNS=no\n"
        assert m.listdir("/etc/sysconfig/network-scripts") == ["ifcfg-eth0", "ifcfg-eth1", "ifcfg-lo"]


@pytest.mark.parametrize("profile,systemd_runs,unit,rc_file", [
    ("rhel7", False, "vexagt-rc.service", "/etc/vexagt-rc"),
    ("rhel9", False, "vexagt-rc-nm.service", "/etc/vexagt-rc"),       # after NetworkManager
    ("ubuntu", True, "vexagt-rc.service", "/etc/vexagt-rc"),          # not rc-local.service
    ("ubuntu", False, None, "/etc/rc.local"),
])
def test_the_hook_and_its_unit_per_system(profile, systemd_runs, unit, rc_file):
    """Where the hook goes and which unit runs it: the early unit for the
    writers of files, the one after NetworkManager for Red Hat 9's nmcli, and
    on an Ubuntu that systemd boots the unit rather than rc.local."""
    with machine(profile) as m:
        m.standin("systemctl", StandIn())
        if systemd_runs:
            m.mkdir("/run/systemd/system")
            m.mkdir("/etc/systemd/system")
        before_rc_local = m.read("/etc/rc.local") if m.exists("/etc/rc.local") else None
        run_clean(m)   # Red Hat 9 without its daemon stops later on; the hook's unit is in place by then
        if unit:
            assert m.read("/etc/systemd/system/vexagt-rc.service") == m.read(agent_path(m, f"morwick/etc/{unit}"))
            assert ["enable", "vexagt-rc.service"] in m.calls("systemctl")
        else:
            assert not m.exists("/etc/systemd/system/vexagt-rc.service") and m.calls("systemctl") == []
        if profile != "rhel9":
            assert HOOK in m.read(rc_file)
        if profile == "ubuntu" and systemd_runs:
            assert m.read("/etc/rc.local") == before_rc_local


def test_verify_refuses_a_broken_unit():
    """The unit check is real: systemd-analyze rejects a unit whose command is missing."""
    with machine("rhel7") as m:
        m.write("/etc/systemd/system/vexagt-rc.service",
                m.read(agent_path(m, "morwick/etc/vexagt-rc.service")).replace("/etc/vexagt-rc", "/etc/none-rc"))
        v = m.run(["systemd-analyze", "verify", "/etc/systemd/system/vexagt-rc.service"])
        assert v.rc != 0 and "/etc/none-rc" in v.stderr


@pytest.mark.parametrize("missing,text", [
    ("vexagt-rc", "vexagt-rc file does not exist in module dir."),
    ("vexagt-rc.service", "vexagt-rc.service file does not exist in module dir."),
])
def test_missing_hook_file_aborts(missing, text):
    with machine("rhel7") as m:
        m.remove(agent_path(m, "morwick/etc/" + missing))
        r = run_clean(m)
        assert r.rc == 255
        assert clean_log(m)[-2:] == [text, "MorwickClean execute failed."]
        assert not m.exists("/etc/vexagt-rc.org")


def test_systemctl_failures():
    """disable, stop and daemon-reload may fail; enable may not."""
    with machine("sles12") as m:
        m.standin("systemctl", StandIn(script='[ "$1" = enable ] && exit 0; exit 1\n'))
        r = run_clean(m)
        assert r.rc == 0, clean_log(m)
        log = clean_log(m)
        for t in ("Perform disable vexagt-rc.service failed.", "Perform daemon-reload failed.",
                  "Perform stop vexagt-rc.service failed.", "Perform enable vexagt-rc.service succeeded."):
            assert t in log
    with machine("rhel8") as m:
        m.standin("systemctl", StandIn(script='[ "$1" = enable ] && exit 1; exit 0\n'))
        rc_before = m.exists("/etc/vexagt-rc")
        r = run_clean(m)
        assert r.rc == 255
        assert clean_log(m)[-2:] == ["Perform enable vexagt-rc.service failed.", "MorwickClean execute failed."]
        assert not rc_before and not m.exists("/etc/vexagt-rc.org")


# ------------------------------------------------------------------ /etc/hosts

def test_hosts_normalised():
    with machine("rhel7") as m:
        m.write("/etc/hosts", golden("hosts", "before"), 0o644)
        assert run_clean(m).rc == 0, clean_log(m)
        assert m.read("/etc/hosts") == golden("hosts", "after")
        assert m.read("/etc/hosts.bak") == golden("hosts", "before")


def test_oem_root_leaves_hosts_alone():
    with machine("rhel7", base="/usr/zorvani/qpx") as m:
        m.write("/etc/hosts", golden("hosts", "before"), 0o644)
        r = run_clean(m)
        assert r.rc == 0, clean_log(m)
        assert m.read("/etc/hosts") == golden("hosts", "before")
        assert not m.exists("/etc/hosts.bak")
        assert m.read("/etc/vexagt-rc").endswith(
            "cd /usr/zorvani/qpx/morwick/bin\n/usr/zorvani/qpx/morwick/bin/Morwick\nexit 0\n")


# ------------------------------------------------------------------ steps and aborts

def test_ubuntu_has_no_bond_resetter():
    with machine("ubuntu") as m:
        r = run_clean(m)
        assert r.rc == 0, clean_log(m)
        log = clean_log(m)
        assert "Changing of dhcp ended." in log
        assert "Changing of dhcp(bond) ended." not in log
        assert message(m, "info24") not in log and message(m, "info29") not in log


def test_nothing_to_reset_aborts_with_both_flags():
    with machine("rhel7") as m:
        for n in ("eth0", "eth1"):
            m.write(IFCFG + n, f"DEVICE={n}\nBOOTPROTO=none\nONBOOT=no\n")
        rc = m.read(agent_path(m, "morwick/etc/vexagt-rc"))
        r = run_clean(m)
        assert r.rc == 255
        assert clean_log(m)[-2:] == [message(m, "err33") + ",gnEthX_dhcp_flg=0,gnVadpt_dhcp_flg=0.",
                                     "MorwickClean execute failed."]
        assert message(m, "info28") in clean_log(m)
        assert m.read("/etc/vexagt-rc") == rc          # the hook is planted last
        assert not m.exists("/var/log/vexuninst.calls")


@pytest.mark.parametrize("line,text", [
    ("somekey=" + "x" * 128, "morwick.cfg data length error"),
    ("dlmod=" + "M" * 16, "morwick.cfg dlmod length error"),
    ("bindir=$QPXHOSTDIR/bin;reboot", "morwick.cfg bindir value error"),
    ("agentdir=" + "a" * 116 + "$QPXHOSTDIR", "morwick.cfg agentdir replacestr length error"),
])
def test_configuration_errors_exit_100(line, text):
    with machine("ubuntu") as m:
        key = line.split("=", 1)[0]
        edit_cfg(m, **{key: line.split("=", 1)[1]})
        r = run_clean(m)
        assert (r.rc, r.stdout) == (100, text + "\n")
        assert not m.exists(agent_path(m, "morwick/log/" + CLEAN_LOG))
        assert not m.exists("/etc/rc.local.org")


def test_value_of_127_characters_is_accepted():
    with machine("ubuntu") as m:
        edit_cfg(m, somekey="x" * 127)
        assert run_clean(m).rc == 0, clean_log(m)


def test_missing_configuration_exits_100():
    with machine("ubuntu") as m:
        m.remove(agent_path(m, "morwick/etc/morwick.cfg"))
        r = run_clean(m)
        assert (r.rc, r.stdout) == (100, "morwick.cfg open error\n")


def test_unsupported_os_exits_255_on_stdout():
    with machine("vmware") as m:
        r = run_clean(m)
        assert (r.rc, r.stdout) == (255, "QPX don't support this OS!!\nMorwickClean execute failed.\n")


def test_log_that_cannot_be_opened_aborts_with_err1():
    with machine("ubuntu") as m:
        edit_cfg(m, logdir="/nonexistent")
        r = run_clean(m)
        assert (r.rc, r.stdout) == (255, message(m, "err1") + "\nMorwickClean execute failed.\n")


def test_failing_uninstaller_aborts_before_the_hook():
    with machine("ubuntu") as m:
        m.write(agent_path(m, "morwick/bin/vexuninst.exit"), "3\n")
        before = m.read("/etc/rc.local")
        r = run_clean(m)
        assert r.rc == 255
        assert clean_log(m)[-2:] == [message(m, "err30"), "MorwickClean execute failed."]
        assert m.read("/etc/rc.local") == before
        assert m.read("/etc/rc.local.org") == before


def test_missing_agent_files_are_logged_and_the_run_goes_on():
    with machine("ubuntu") as m:
        m.remove(agent_path(m, "agent/etc/server.inf"))
        m.remove(agent_path(m, "agent/etc/getinfo.sh"))
        r = run_clean(m)
        assert r.rc == 0, clean_log(m)
        log = clean_log(m)
        assert log.count(message(m, "err7")) == 2
        assert message(m, "info32") not in log and message(m, "info33") not in log
        assert not m.exists("/etc/server.inf.bak")


def test_absent_udev_rules_are_no_message():
    with machine("ubuntu") as m:
        assert run_clean(m).rc == 0
        assert message(m, "info34") not in clean_log(m)
        assert message(m, "err47") not in clean_log(m)


def test_agent_directory_with_blanks_is_quoted():
    """A configured directory reaches the shell as one word."""
    with machine("ubuntu") as m:
        m.mkdir("/opt/agent dir;touch /pwned/etc")
        m.write("/opt/agent dir;touch /pwned/etc/server.inf", "qpxserverip=1.2.3.4\nx=1\n")
        edit_cfg(m, agentdir="/opt/agent dir;touch /pwned")
        assert run_clean(m).rc == 0, clean_log(m)
        assert m.read("/etc/server.inf.bak") == "x=1\n"
        assert not m.exists("/pwned")


@pytest.mark.parametrize("args", [["--help"], ["-h"], [""]])
def test_any_argument_prints_the_usage_and_cleans_nothing(args):
    with machine("rhel7") as m:
        dest = agent_path(m, "morwick/bin/MorwickClean")
        m.install("MorwickClean", dest)
        before = m.files()
        r = run_clean(m, args)
        assert (r.rc, r.stdout) == (255, "")
        assert r.stderr == ("usage: MorwickClean (no arguments; run it on the master system just before its "
                            "image is captured)\n" + version_line("MorwickClean"))
        assert m.files() == before
        assert m.calls("systemctl") == []
