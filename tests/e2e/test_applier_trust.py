"""Morwick and what may steer it: a rep line too long to read whole is
refused whole (never run or applied in pieces), any argument only prints the
usage and changes nothing, and the rep file, which carries the root password,
is left readable by root only."""

import os
import stat

import pytest

from agent import agent_path, log_messages, message, put_rep, rep_name, run_morwick
from simhost import Machine, Nic, StandIn, version_line

MAC = "52:54:00:00:00:01"
LIMIT = 511


def machine():
    return Machine(profile="rhel7", nics=[Nic("eth0", MAC)], standins={"timedatectl": StandIn()})


def rep_path(m):
    return agent_path(m, "morwick/etc/" + rep_name(MAC))


def test_over_long_lines_are_refused_whole_and_the_rest_is_applied():
    # A 600-character command whose first 511 characters would remove the
    # whole folder, a long value whose second piece reads like a DNS line,
    # and sound lines around them.
    destroy = "rm -rf /srv/precious/"
    cmd_line = "cmd[1]=" + destroy + " " * (600 - 7 - len(destroy) - len("old.tmp")) + "old.tmp"
    assert len(cmd_line) == 600
    long_value = "compname=" + "x" * (LIMIT - len("compname=")) + "dns1=6.6.6.6"
    exactly = "hostname[1]=" + "h" * (LIMIT - len("hostname[1]="))      # fits: 511 characters
    rep = ("hostname[0]=trusty\n"
           "cmd[0]=echo first >> /tmp/out\n"
           f"{cmd_line}\n"
           "dns1=10.0.0.53\n"
           f"{long_value}\n"
           f"{exactly}\n"
           "cmd[2]=echo last >> /tmp/out\n")
    with machine() as m:
        m.write("/srv/precious/data", "keep\n")
        m.write("/srv/precious/old.tmp", "stale\n")
        put_rep(m, MAC, rep)
        r = run_morwick(m)
        assert r.rc == 0, log_messages(m)
        # nothing of the long command ran or was kept
        assert m.read("/srv/precious/data") == "keep\n"
        assert m.exists("/srv/precious/old.tmp")
        script = m.read(agent_path(m, "morwick/bin/sysrep.sh"))
        assert script == "echo first >> /tmp/out\necho last >> /tmp/out\n"
        assert m.read("/tmp/out") == "first\nlast\n"
        # the other settings are applied; the piece that looked like a line is not
        assert m.read("/etc/hostname") == "trusty\n"
        resolv = m.read("/etc/resolv.conf")
        assert "nameserver 10.0.0.53" in resolv and "6.6.6.6" not in resolv
        msgs = log_messages(m)
        assert "Error: rep file line 3 (key cmd) is longer than 511 characters; it is refused." in msgs
        assert "Error: rep file line 5 (key compname) is longer than 511 characters; it is refused." in msgs
        assert not any("line 6" in x for x in msgs)
        assert msgs[-1] == message(m, "info11")


@pytest.mark.parametrize("args", [["--help"], ["-h"], ["now", "please"], [""]])
def test_any_argument_prints_the_usage_and_changes_nothing(args):
    with machine() as m:
        put_rep(m, MAC, "hostname[0]=changed\ncmd[0]=touch /tmp/ran\ntimezone=Asia/Tokyo\n")
        before = m.files()
        modes = {p: os.lstat(m.host_path(p)).st_mode for p in before}
        dest = agent_path(m, "morwick/bin/Morwick")
        m.install("Morwick", dest)
        r = m.run([dest, *args], cwd=agent_path(m, "morwick/bin"))
        assert r.rc == 255
        assert r.stdout == ""
        assert r.stderr.startswith("usage: Morwick ") and r.stderr.count("\n") == 2
        assert r.stderr.endswith("\n" + version_line("Morwick"))
        after = m.files()
        del after[dest]
        assert after == before
        assert {p: os.lstat(m.host_path(p)).st_mode for p in before} == modes
        assert m.calls() == []
        assert not m.exists("/tmp/qpx")


@pytest.mark.parametrize("mode", [0o644, 0o666, 0o600])
def test_rep_file_is_left_readable_by_root_only(mode):
    text = "hostname[0]=trusty\ndns1=10.0.0.53\n"
    with machine() as m:
        rep = put_rep(m, MAC, text)
        os.chmod(m.host_path(rep), mode)
        r = run_morwick(m, post=[f"chroot --userspec=65534:65534 $ROOT cat {rep} >/dev/null 2>&1; "
                                 "echo $? > $ROOT/tmp/nobody_rc"])
        assert r.rc == 0, log_messages(m)
        st = os.stat(m.host_path(rep))
        assert (stat.S_IMODE(st.st_mode), st.st_uid) == (0o600, 0)
        assert m.read("/tmp/nobody_rc") == "1\n"          # another user can no longer read it
        assert m.read(rep) == text
        assert m.read("/etc/hostname") == "trusty\n"
