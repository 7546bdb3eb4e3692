"""Hostile values in morwick.cfg: message texts full of format directives,
shell text and non-ASCII bytes are logged literally by Morwick and
MorwickClean (never interpreted, never run, no crash); boot-hook values that
the shell would read as more than one plain word are refused before
anything changes."""

import re

import pytest

from agent import (CLEAN_LOG, agent_path, cfg_text, edit_cfg, log_messages, put_rep, run_clean, run_morwick,
                   set_cfg, ship_cleaner)
from simhost import Machine, Nic, StandIn

MACS = ["52:54:00:00:00:01", "52:54:00:00:00:02"]
HOSTILE_TEXT = "%n%s%x%p%1$s%99999d $(touch /tmp/pwned) `touch /tmp/pwned`;|& '\" \\ \xe9\u4e2d {key}"
SANITIZER = re.compile(r"(AddressSanitizer|UndefinedBehaviorSanitizer|runtime error:)")


def hostile_messages(m):
    """Every message text of the shipped configuration replaced by the hostile text carrying its key."""
    lines = []
    for line in cfg_text(m).splitlines():
        key = line.split("=", 1)[0]
        if re.fullmatch(r"(info|err)\d+", key):
            line = f"{key}=" + HOSTILE_TEXT.format(key=key)
        lines.append(line)
    set_cfg(m, "\n".join(lines) + "\n")


@pytest.mark.parametrize("program", ["Morwick", "MorwickClean"])
def test_message_texts_are_logged_literally(program):
    with Machine(profile="rhel7", nics=[Nic("eth0", MACS[0]), Nic("eth1", MACS[1])],
                 standins={"timedatectl": StandIn(), "systemctl": StandIn()}) as m:
        hostile_messages(m)
        if program == "Morwick":
            put_rep(m, MACS[0], "hostname[0]=web00\ndns1=10.0.0.53\ncmd[0]=true\n")
            r = run_morwick(m)
            msgs = log_messages(m, allow_blank=True)
        else:
            ship_cleaner(m)
            r = run_clean(m)
            msgs = log_messages(m, CLEAN_LOG, allow_blank=True)
        assert r.rc in (0, 255), (r.rc, msgs)
        assert not SANITIZER.search(r.stderr), r.stderr
        assert not m.exists("/tmp/pwned")
        logged = [x for x in msgs if "%n" in x]
        assert logged, msgs
        for x in logged:
            key = x.rsplit(" ", 1)[-1]
            assert re.fullmatch(r"(info|err)\d+", key) and HOSTILE_TEXT.format(key=key) in x, x


@pytest.mark.parametrize("value", ["Mor;wick", "M$(reboot)", "M`reboot`", "Mor wick",
                                   "Mor\twick", "M|x", "M>x", "M&", "M*", "M~", "M'x", 'M"x', "M\\x"])
def test_hook_program_names_the_shell_would_split_are_refused(value):
    with Machine(profile="rhel7", nics=[Nic("eth0", MACS[0])], standins={"systemctl": StandIn()}) as m:
        ship_cleaner(m)
        edit_cfg(m, dlmod=value)
        before = m.files()
        r = run_clean(m)
        assert (r.rc, r.stdout) == (100, "morwick.cfg dlmod value error\n")
        after = m.files()
        after.pop(agent_path(m, "morwick/bin/MorwickClean"), None)
        assert after == before
        assert m.calls() == []


def test_server_inf_lines_are_copied_as_data():
    """The agent's server.inf goes to /etc/server.inf.bak without its address
    lines; whatever the other lines hold stays data, byte for byte."""
    kept = (b"PortNoForxferc=26001\n"
            b"Comment=$(touch /tmp/pwned);`touch /tmp/pwned`|&<>'\"\\\n"
            b"Bytes=\xe9\xff\x01\t\r\n"
            b"Long=" + b"x" * 5000 + b"\n"
            b"Path=../../../../etc/shadow\n"
            b"%n%s%x\n")
    text = b"qpxserverip=192.168.1.250\n" + kept + b"qpxserverip=$(touch /tmp/pwned)\n"
    with Machine(profile="rhel7", nics=[Nic("eth0", MACS[0])], standins={"systemctl": StandIn()}) as m:
        ship_cleaner(m)
        m.write(agent_path(m, "agent/etc/server.inf"), text)
        r = run_clean(m)
        assert r.rc == 0, log_messages(m, CLEAN_LOG, allow_blank=True)
        assert m.read("/etc/server.inf.bak", binary=True) == kept
        assert m.read(agent_path(m, "agent/etc/server.inf"), binary=True) == text
        assert not m.exists("/tmp/pwned")
