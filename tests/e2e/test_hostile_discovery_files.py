"""Hostile server.inf and morwick.cfg fed to the real Lanthorn: shell text,
quotes, format directives, CR, NUL, control and non-ASCII bytes, over-long
lines and values, keys cut at a read boundary, and numbers out of every
range for the retry time, log level and log size. Each run ends with a
status of its own (no crash, no sanitizer report), runs nothing the files
name, writes nothing but its file, temporary file and log, and its rewrite
replaces only the lines of its own keys: every other byte stays as it was."""

import re

import pytest

from discovery_bed import (AGENT_LOG, MORWICK_CFG, MORWICK_LOG, PORTS, SERVER_INF, lanthorn_machine, reply,
                           run_lanthorn)

SANITIZER = re.compile(r"(AddressSanitizer|UndefinedBehaviorSanitizer|runtime error:)")
LOG_LINE = re.compile(rb"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \[(ERROR|WARNING|INFO|TRACE|DEBUG)\] pid:\d+ ")
KEY_PIECE = 127       # bytes of a configuration line taken at a time when copying
LOOKUP_PIECE = 126    # bytes of a line looked at when reading a setting

AGENT_KEYS = [("qpxserverip", "10.0.0.1"), ("PortNumber", str(PORTS[0])), ("PortNoPowerControl", str(PORTS[2])),
              ("PortNoSendClientInfo", str(PORTS[3])), ("PortShtdError", str(PORTS[10])),
              ("PortNoForFDS", str(PORTS[13]))]
APPLIER_KEYS = [("qpxserverip", "10.0.0.1"), ("PortNoForxferc", str(PORTS[7]))]


def rewritten(old: bytes, keys) -> bytes:
    """The file as the rewrite must leave it: a line starting with a key (the
    first in table order) becomes key=value, every other line stays byte for
    byte, keys not met are appended."""
    out, seen = [], set()
    for line in re.findall(rb"[^\n]*\n|[^\n]+$", old):
        key = next((k for k, _ in keys if line.startswith(k.encode())), None)
        if key is None:
            out.append(line)
        else:
            out.append(f"{key}={dict(keys)[key]}\n".encode())
            seen.add(key)
    text = b"".join(out)
    if text and not text.endswith(b"\n") and len(seen) < len(keys):
        text += b"\n"
    return text + b"".join(f"{k}={v}\n".encode() for k, v in keys if k not in seen)


RESPONDER_FILES = {"/tmp/scenario.json", "/tmp/responder.json", "/tmp/responder.ready"}


def changed(before, after):
    return {p for p in set(before) | set(after) if before.get(p) != after.get(p)} - RESPONDER_FILES


def check_run(m, run, log):
    assert not SANITIZER.search(run.result.stderr), run.result.stderr
    assert not m.exists("/tmp/pwned")
    text = m.read(log, binary=True)
    for line in text.splitlines():
        assert LOG_LINE.match(line), line
    return text


HOSTILE_LINES = (
    b"# $(touch /tmp/pwned) `touch /tmp/pwned` ;|&<>'\"\\\n"
    b"Comment=%n%s%x%p%99999d%1$s\n"
    b"Bytes=\xe9\xff\x01\x1b[2J\t\r\n"
    b"\xe4\xb8\xad=\xe6\x96\x87\n"
    b"Path=../../../../etc/shadow\n"
    b"Long=" + b"x" * 5000 + b"\n"
    + b"x" * (KEY_PIECE - 1) + b"qpxserverip=6.6.6.6\n"    # a key at a piece boundary is data
    + b"x" * KEY_PIECE + b"qpxserverip=6.6.6.7\n"
    + b"x" * (KEY_PIECE + 1) + b"qpxserverip=6.6.6.8\n"
    + b"y" * LOOKUP_PIECE + b"LogLevel=5\n"                # and no setting either
    + b"LogLevel=3\n"
    b"qpxserverip=$(touch /tmp/pwned)\r\n"
    b"PortNumber=" + b"9" * 3000 + b"\n"                   # replaced whole, no remnant
    b"PortShtdErrorX=`reboot`\n"                           # starts with a key: replaced
    b"RetryTimeoutForBootIP=1\n"
    b"\n\n"
    b"Zero=a\x00b\n"                                       # after the settings: see the expected failure below
    b"Tail=$(reboot)"                                      # no newline at the end
)


@pytest.mark.parametrize("mode", ["agent", "applier"])
def test_hostile_lines_are_kept_byte_for_byte(mode):
    with lanthorn_machine(server_inf=None) as m:
        if mode == "agent":
            m.write(SERVER_INF, HOSTILE_LINES)
            path, log, keys, args = SERVER_INF, AGENT_LOG, AGENT_KEYS, ["-a"]
        else:
            m.write(MORWICK_CFG, HOSTILE_LINES)
            path, log, keys, args = MORWICK_CFG, MORWICK_LOG, APPLIER_KEYS, ["-d"]
        before = m.files()
        run = run_lanthorn(m, args, p67=[reply("ManageObj", PORTS)])
        assert run.rc == 0, run.result.stderr            # (applier mode: the address changed)
        text = check_run(m, run, log)
        assert m.read(path, binary=True) == rewritten(HOSTILE_LINES, keys)
        assert changed(before, m.files()) <= {path, log}
        # the hostile LogLevel piece was not taken: level 3 writes no TRACE or DEBUG line
        assert b"open log file, LogLevel= 3, LogSize=2097152" in text
        assert b"[TRACE]" not in text and b"[DEBUG]" not in text
        assert b"set_time value =1." in text


def strtol(v: str) -> int:
    mt = re.match(r"[ \t\n\v\f\r]*([+-]?\d+)", v)
    if not mt:
        return 0
    return max(min(int(mt.group(1)), 2 ** 63 - 1), -2 ** 63)


NUMBERS = ["-1", "0", "1801", "99999999999999999999", "-99999999999999999999", "1;touch /tmp/pwned",
           "$(touch /tmp/pwned)", "%n%s", " 4", "0x10", "65540", "-65532", "20481", "1e9", "\xe9", ""]


@pytest.mark.parametrize("value", NUMBERS)
def test_numbers_out_of_range(value):
    """Retry time, log level and log size all given the same value: each
    falls back to its default or takes the number as documented."""
    inf = f"RetryTimeoutForBootIP={value}\nLogLevel={value}\nLogSize={value}\n"
    with lanthorn_machine(server_inf=inf) as m:
        before = m.files()
        run = run_lanthorn(m, ["-a"], p67=[reply("ManageObj", PORTS)])
        assert run.rc == 0, run.result.stderr
        n = strtol(value)
        retry = n if 0 < n <= 1800 else 900
        level = n & 0xFFFF if value else 3
        level = level if 1 <= level <= 5 else 3
        size = n * 1024 if value and 1 <= n <= 20480 else 2097152
        text = check_run(m, run, AGENT_LOG)
        if level >= 3:
            assert f"open log file, LogLevel= {level}, LogSize={size}\n".encode() in text
            assert f"set_time value ={retry}.\n".encode() in text
        assert m.read(SERVER_INF, binary=True) == rewritten(inf.encode(), AGENT_KEYS)
        assert changed(before, m.files()) <= {SERVER_INF, AGENT_LOG}


def test_setting_after_a_line_with_a_nul_byte():
    """A NUL byte inside a line neither ends it nor hides the next line's
    setting: the retry time and level are read, nothing is appended."""
    inf = b"Zero=a\x00b\nRetryTimeoutForBootIP=1\nLogLevel=5\n"
    with lanthorn_machine() as m:
        m.write(SERVER_INF, inf)
        run = run_lanthorn(m, ["-a"], p67=[reply("ManageObj", PORTS)])
        assert run.rc == 0
        text = m.read(AGENT_LOG, binary=True)
        assert m.read(SERVER_INF, binary=True) == rewritten(inf, AGENT_KEYS)
        assert b"set_time value =1." in text and b"LogLevel= 5," in text
