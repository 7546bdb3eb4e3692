"""Refitter detached in the simulated host, started from <root>/tmp/agentupgd/Refitter."""

import os

import pytest

from bootenv_sim import parse_timed, refitter_post, timed
from simhost import Machine, version_line

ROOT = "/opt/qpxclient/agent"
PROG = ROOT + "/tmp/agentupgd/Refitter"
LOG = ROOT + "/log/upgrade.log"
SETUP = ROOT + "/tmp/setup.inf"


def machine(setup=None, scripts=None, proc="fake", root=ROOT):
    m = Machine(proc=proc)
    m.install("Refitter", root + "/tmp/agentupgd/Refitter")
    m.mkdir(root + "/log")
    for path, body in (scripts or {}).items():
        m.write(path, "#!/bin/sh\n" + body, 0o644)
    if setup is not None:
        m.write(root + "/tmp/setup.inf", setup)
    return m


def test_commands_run_detached_in_order():
    scripts = {
        ROOT + "/tmp/s1.sh": 'echo "s1 $(pwd) $(umask)" >> /tmp/trace\n',
        ROOT + "/tmp/s2.sh": 'sid=$(ps -o sid= -p $$ | tr -d " "); '
                             'echo "s2 sid=$sid leader=$(ps -o comm= -p $sid)" >> /tmp/trace\n',
    }
    setup = f"{ROOT}/tmp/s1.sh\n\n{ROOT}/tmp/s2.sh\n"
    with machine(setup, scripts, proc="real") as m:
        r = m.run(timed([PROG]), post=refitter_post(LOG, "s2.sh)"), cwd=ROOT + "/tmp/agentupgd")
        rc, _ = parse_timed(r.stdout)
        assert rc == 0
        assert m.read(LOG) == (f"Refitter Shell Start system({ROOT}/tmp/s1.sh)\n"
                               "Refitter Shell Start system()\n"
                               f"Refitter Shell Start system({ROOT}/tmp/s2.sh)\n")
        trace = m.read("/tmp/trace").splitlines()
        # working directory "/", file-creation mask 022
        assert trace[0] == "s1 / 0022"
        # a session of its own: the launcher leads it (asked of the session
        # itself, as the caller's Refitter may still be ending beside it)
        _, sid, leader = trace[1].split()
        assert sid.split("=")[1] not in ("", "0", "1")
        assert leader == "leader=Refitter"
        assert oct(m.host_path(ROOT + "/tmp/s1.sh").stat().st_mode & 0o7777) == "0o755"


def test_caller_gets_zero_at_once_even_when_commands_fail_later():
    with machine("sleep 2; exit 5\n") as m:
        r = m.run(timed([PROG]), post=refitter_post(LOG, "ret="))
        rc, ms = parse_timed(r.stdout)
        assert rc == 0
        assert ms < 1000, ms
        assert m.read(LOG) == ("Refitter Shell Start system(sleep 2; exit 5)\n"
                               "system(sleep 2; exit 5) ret=1280 error=0\n")


@pytest.mark.parametrize("root", [ROOT, "/usr/zorvani/qpx/agent", "/srv/a"])
def test_first_failing_line_stops_the_sequence(root):
    a, b = root + "/tmp/a.sh", root + "/tmp/b.sh"
    scripts = {a: "exit 3\n", b: "touch /tmp/b-ran\n"}
    with machine(f"{a}\n{b}\n", scripts, root=root) as m:
        r = m.run([root + "/tmp/agentupgd/Refitter"], post=refitter_post(root + "/log/upgrade.log", "ret="))
        assert r.rc == 0
        assert m.read(root + "/log/upgrade.log") == (f"Refitter Shell Start system({a})\n"
                                                     f"system({a}) ret=768 error=0\n")
        assert not m.exists("/tmp/b-ran")


@pytest.mark.parametrize("name,setup,log", [
    ("empty setup file", "", "setup.inf read error = 0\n"),
    ("no setup file", None, "setup.inf open error = 2\n"),
])
def test_setup_file_problems(name, setup, log):
    with machine(setup) as m:
        r = m.run([PROG], post=refitter_post(LOG, "error ="))
        assert r.rc == 0
        assert m.read(LOG) == log, name


def test_sigterm_ends_the_sequence_after_the_running_command():
    setup = "sleep 1; touch /tmp/one\ntouch /tmp/two\n"
    with machine(setup) as m:
        post = ([f"for i in $(seq 200); do grep -q Start \"$ROOT\"{LOG} 2>/dev/null && break; sleep 0.05; done",
                 "kill -TERM $(pgrep -x Refitter)"] + refitter_post(LOG, "terminate"))
        r = m.run([PROG], post=post)
        assert r.rc == 0
        assert m.exists("/tmp/one")
        assert not m.exists("/tmp/two")
        assert m.read(LOG) == ("Refitter Shell Start system(sleep 1; touch /tmp/one)\n"
                               "terminate signal = 15\n")


def test_started_outside_the_work_directory_runs_nothing():
    with machine("touch /tmp/ran\n") as m:
        m.install("Refitter", ROOT + "/bin/Refitter")
        r = m.run([ROOT + "/bin/Refitter"])
        assert r.rc == 255
        assert r.stderr == ("Refitter: must be started as <install root>/tmp/agentupgd/Refitter\n"
                            + version_line("Refitter"))
        assert not m.exists("/tmp/ran")
        assert not m.exists(LOG)


def test_without_a_log_directory_the_commands_still_run():
    with machine("touch /tmp/ran\n") as m:
        m.remove(ROOT + "/log")
        r = m.run([PROG], post=["for i in $(seq 200); do [ -e \"$ROOT\"/tmp/ran ] && break; sleep 0.05; done",
                                "for i in $(seq 200); do pgrep -x Refitter >/dev/null || break; sleep 0.05; done"])
        assert r.rc == 0
        assert m.exists("/tmp/ran")


# ---- who may name the commands Refitter runs as root

NOBODY = "chroot --userspec=65534:65534 $ROOT /bin/sh -c "


def sound_tree(m, root=ROOT):
    """Every folder from / down to <root>/tmp owned by root and writable by it alone."""
    path = ""
    for part in [""] + (root + "/tmp").strip("/").split("/"):
        path = path + "/" + part if part else "/"
        p = m.host_path(path)
        os.chown(p, 0, 0)
        os.chmod(p, 0o755)


def test_commands_create_files_without_group_or_world_write():
    """The upgrade commands run with mask 022: a file they rewrite (a
    server.inf here) is not left writable by everybody."""
    with machine(f"{ROOT}/tmp/rewrite.sh\n", {ROOT + "/tmp/rewrite.sh":
                                               f"rm -f {ROOT}/etc/server.inf\n"
                                               f"echo qpxserverip=10.0.0.1 > {ROOT}/etc/server.inf\n"}) as m:
        m.mkdir(ROOT + "/etc")
        sound_tree(m)
        m.run([PROG], post=refitter_post(LOG, "rewrite.sh)"))
        assert m.read(ROOT + "/etc/server.inf") == "qpxserverip=10.0.0.1\n"
        assert os.stat(m.host_path(ROOT + "/etc/server.inf")).st_mode & 0o777 == 0o644


def test_empty_install_root_is_refused():
    """Started as /tmp/agentupgd/Refitter, the setup file would be
    /tmp/setup.inf, which user nobody has planted here."""
    with Machine() as m:
        m.install("Refitter", "/tmp/agentupgd/Refitter")
        r = m.run(["/tmp/agentupgd/Refitter"],
                  pre=[NOBODY + "'echo \"touch /tmp/pwned\" > /tmp/setup.inf'"])
        assert r.rc == 255
        assert r.stderr == "Refitter: the install root is empty (started as /tmp/agentupgd/Refitter); nothing is run\n"
        assert m.read("/tmp/setup.inf") == "touch /tmp/pwned\n"
        assert os.stat(m.host_path("/tmp/setup.inf")).st_uid == 65534
        assert not m.exists("/tmp/pwned")
        assert not m.exists("/log/upgrade.log")


def plant_link(m):
    # a link to a file user nobody wrote
    m.run(["/bin/true"], pre=[NOBODY + "'echo \"touch /tmp/pwned\" > /tmp/evil.inf'"])
    m.remove(SETUP)
    os.symlink("/tmp/evil.inf", m.host_path(SETUP))


def plant_writable_folder(m):
    # a folder that lets a group or everybody put a setup file of their own there
    os.chmod(m.host_path(ROOT + "/tmp"), 0o1777)
    m.remove(SETUP)
    m.run(["/bin/true"], pre=[NOBODY + f"'echo \"touch /tmp/pwned\" > {SETUP}'"])


@pytest.mark.parametrize("name,plant,why", [
    ("link to a file of another user", plant_link, f"{SETUP} is a symbolic link"),
    ("group-writable setup file", lambda m: os.chmod(m.host_path(SETUP), 0o664),
     f"{SETUP} is writable by group or others"),
    ("setup file of another user", lambda m: os.chown(m.host_path(SETUP), 65534, 65534),
     f"{SETUP} is not owned by root"),
    ("folder writable by everybody", plant_writable_folder, f"{ROOT}/tmp is writable by group or others"),
    ("install root writable by its group", lambda m: os.chmod(m.host_path(ROOT), 0o775),
     f"{ROOT} is writable by group or others"),
    ("a folder above it of another user", lambda m: os.chown(m.host_path("/opt"), 65534, 65534),
     "/opt is not owned by root"),
])
def test_untrusted_setup_file_is_refused(name, plant, why):
    with machine("touch /tmp/pwned\n") as m:
        sound_tree(m)
        plant(m)
        r = m.run([PROG], post=refitter_post(LOG, "refused"))
        assert r.rc == 0                       # the caller's part is unchanged
        assert m.read(LOG) == f"setup.inf refused: {why}\n", name
        assert not m.exists("/tmp/pwned"), name


def test_sound_setup_file_runs():
    with machine("touch /tmp/ran\n") as m:
        sound_tree(m)
        os.chmod(m.host_path(SETUP), 0o600)
        r = m.run([PROG], post=refitter_post(LOG, "Start"))
        assert r.rc == 0
        assert m.read(LOG) == "Refitter Shell Start system(touch /tmp/ran)\n"
        assert m.exists("/tmp/ran")
