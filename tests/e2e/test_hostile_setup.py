"""Hostile setup files and install roots for Refitter, through the real
program. A setup line is run as the command it names, nothing more: shell
text, format directives, control and non-ASCII bytes in it are logged
literally; an over-long line, or one holding a NUL byte, is refused whole
and stops the sequence. An install root (the program's own path) full of
blanks, quotes and shell text is only ever a path: the log and the setup file are found below it, nothing
in it runs, no crash."""

import os
import re

import pytest

from bootenv_sim import refitter_post
from simhost import Machine

ROOT = "/opt/qpxclient/agent"
SANITIZER = re.compile(r"(AddressSanitizer|UndefinedBehaviorSanitizer|runtime error:)")
MAX_LINE = 511        # longest setup line that is run


def prog(root):
    return root + "/tmp/agentupgd/Refitter"


def machine(root=ROOT, setup=None):
    m = Machine()
    m.install("Refitter", prog(root))
    m.mkdir(root + "/log")
    if setup is not None:
        m.write(root + "/tmp/setup.inf", setup)
    return m


def tmp_names(m):
    return set(os.listdir(os.fsencode(m.host_path("/tmp"))))


def start(line):
    return b"Refitter Shell Start system(" + line + b")\n"


def padded(prefix, size):
    """A command of exactly `size` bytes: `prefix` and a shell comment."""
    return prefix + b" #" + b"x" * (size - len(prefix) - 2)


PRINTF = b"printf '%s\\n' \"%n%s%x\" 'q\"x' $(echo c) `echo d` ';|&' > /tmp/out"
AT_LIMIT = padded(b"touch /tmp/limit", MAX_LINE)
OVER_LIMIT = padded(b"touch /tmp/over", MAX_LINE + 1)

# name: (setup file, expected upgrade log, names new in /tmp afterwards, text the log must end with)
SETUPS = {
    "shell text and format directives are the file's own command": (
        PRINTF + b"\n", start(PRINTF), {b"out"}, None),
    "carriage return stays part of the line": (
        b"touch /tmp/cr\r\n", start(b"touch /tmp/cr\r"), {b"cr\r"}, None),
    "non-ASCII and escape bytes are logged literally": (
        b"touch /tmp/\xe9\xff\xfe\x1b[2J\n", start(b"touch /tmp/\xe9\xff\xfe\x1b[2J"), {b"\xe9\xff\xfe\x1b[2J"},
        None),
    "a line of the longest length runs": (
        AT_LIMIT + b"\n", start(AT_LIMIT), {b"limit"}, None),
    "one byte over the limit stops the sequence": (
        b"touch /tmp/one\n" + OVER_LIMIT + b"\ntouch /tmp/three\n",
        start(b"touch /tmp/one") + b"setup.inf line 2 too long\n", {b"one"}, None),
    "a huge line is refused whole, none of its pieces runs": (
        b"touch /tmp/one\n" + (b"touch /tmp/piece;" * 6000) + b"\ntouch /tmp/three\n",
        start(b"touch /tmp/one") + b"setup.inf line 2 too long\n", {b"one"}, None),
    "a huge last line without a newline": (
        b"touch /tmp/one\n" + b"y" * 200000,
        start(b"touch /tmp/one") + b"setup.inf line 2 too long\n", {b"one"}, None),
    "a NUL byte in a line refuses it whole and stops the sequence": (
        b"touch /tmp/one\ntouch /tmp/a\x00; touch /tmp/b\ntouch /tmp/c\n",
        start(b"touch /tmp/one") + b"setup.inf line 2 holds a NUL byte\n", {b"one"}, None),
    "a NUL byte after the last newline is a line of its own": (
        b"touch /tmp/one\n\x00touch /tmp/b",
        start(b"touch /tmp/one") + b"setup.inf line 2 holds a NUL byte\n", {b"one"}, None),
    "a line that looks like options fails and stops the sequence": (
        b"-rf /tmp\ntouch /tmp/two\n", None, set(), b" error=0\n"),
    "a failing command with shell text stops the sequence": (
        b"false; # $(touch /tmp/pwned)\ntouch /tmp/two\n",
        start(b"false; # $(touch /tmp/pwned)") + b"system(false; # $(touch /tmp/pwned)) ret=256 error=0\n", set(),
        None),
}


@pytest.mark.parametrize("name", list(SETUPS))
def test_setup_lines(name):
    setup, log, created, tail = SETUPS[name]
    with machine(setup=setup) as m:
        before = tmp_names(m)
        r = m.run([prog(ROOT)], post=refitter_post(ROOT + "/log/upgrade.log", "system("))
        # (a refusal logs no "system(": the wait then ends on its bound)
        assert r.rc == 0, r.stderr
        assert not SANITIZER.search(r.stderr), r.stderr
        got = m.read(ROOT + "/log/upgrade.log", binary=True)
        if log is not None:
            assert got == log, name
        else:
            assert got.startswith(start(setup.split(b"\n")[0])) and got.endswith(tail), got
        assert tmp_names(m) - before == created, name
        if created == {b"out"}:
            assert m.read("/tmp/out") == "%n%s%x\nq\"x\nc\nd\n;|&\n"


def test_traversal_in_a_line_names_the_file_it_reaches():
    """Commands run from "/": a relative line reaches the file it names
    through its "..", which gets mode 0755 and runs; nothing else does."""
    with machine(setup=b"../../../../tmp/t.sh\n") as m:
        m.write("/tmp/t.sh", "#!/bin/sh\ntouch /tmp/t-ran\n", 0o644)
        m.write("/etc/t.sh", "#!/bin/sh\ntouch /tmp/wrong\n", 0o644)
        r = m.run([prog(ROOT)], post=refitter_post(ROOT + "/log/upgrade.log", "system("))
        assert r.rc == 0
        assert m.read(ROOT + "/log/upgrade.log") == "Refitter Shell Start system(../../../../tmp/t.sh)\n"
        assert m.exists("/tmp/t-ran") and not m.exists("/tmp/wrong")
        assert os.stat(m.host_path("/tmp/t.sh")).st_mode & 0o777 == 0o755
        assert os.stat(m.host_path("/etc/t.sh")).st_mode & 0o777 == 0o644


# Install roots: the program's own path decides where the log and the setup
# file are; what the path holds never reaches a shell.
ROOTS = [
    "/srv/a b", "/srv/it's", '/srv/q"x', "/srv/$(touch /tmp/pwned)", "/srv/;touch /tmp/pwned;",
    "/srv/`touch /tmp/pwned`", "/srv/x|touch /tmp/pwned", "/srv/%n%s%x", "/srv/\xe9\u4e2d", "/srv/-rf",
    "/srv/a\tb", "/srv/*", "/srv/" + "d" * 200 + "/" + "e" * 200,
]


@pytest.mark.parametrize("root", ROOTS, ids=lambda r: repr(r[:20]))
def test_hostile_install_roots(root):
    with machine(root, setup="touch /tmp/ran\n") as m:
        before = tmp_names(m)
        r = m.run([prog(root)], post=refitter_post(root + "/log/upgrade.log", "Start"))
        assert (r.rc, r.stderr) == (0, "")
        assert not SANITIZER.search(r.stderr)
        assert m.read(root + "/log/upgrade.log") == "Refitter Shell Start system(touch /tmp/ran)\n"
        assert tmp_names(m) - before == {b"ran"}


def test_started_relative_from_a_hostile_root():
    root = "/srv/a b;$(touch /tmp/pwned)"
    with machine(root, setup="touch /tmp/ran\n") as m:
        r = m.run(["./tmp/agentupgd/Refitter"], cwd=root, post=refitter_post(root + "/log/upgrade.log", "Start"))
        assert r.rc == 0, r.stderr
        assert m.read(root + "/log/upgrade.log") == "Refitter Shell Start system(touch /tmp/ran)\n"
        assert m.exists("/tmp/ran") and not m.exists("/tmp/pwned")


def test_the_first_work_directory_in_the_path_decides_the_root():
    """<a>/tmp/agentupgd/<b>/tmp/agentupgd/Refitter: the root is <a>; the
    setup file and log below <b> are not used."""
    outer, inner = "/srv/x", "/srv/x/tmp/agentupgd/y"
    with machine(inner, setup="touch /tmp/inner\n") as m:
        m.mkdir(outer + "/log")
        m.write(outer + "/tmp/setup.inf", "touch /tmp/outer\n")
        r = m.run([prog(inner)], post=refitter_post(outer + "/log/upgrade.log", "Start"))
        assert r.rc == 0, r.stderr
        assert m.read(outer + "/log/upgrade.log") == "Refitter Shell Start system(touch /tmp/outer)\n"
        assert m.exists("/tmp/outer") and not m.exists("/tmp/inner")
        assert not m.exists(inner + "/log/upgrade.log")


def test_own_path_over_its_limit_runs_nothing():
    root = "/srv/" + "/".join(["d" * 250] * 4)      # the own path passes 1023 characters
    assert len(prog(root)) > 1023
    with machine(root, setup="touch /tmp/ran\n") as m:
        r = m.run([prog(root)])
        assert r.rc == 255
        assert r.stderr.startswith("Refitter: must be started as <install root>/tmp/agentupgd/Refitter\n")
        assert not m.exists("/tmp/ran") and not m.exists(root + "/log/upgrade.log")
