"""Morwick's frame on a simulated host: configuration, log, version script,
OS identification, final path and log archives."""

import re

import pytest

from agent import agent_path, edit_cfg, log_messages, message, put_rep, run_morwick, set_cfg, shield_base
from simhost import BUILD_DIR, Machine, Nic, StandIn

FRAME_MAC = "52:54:00:00:00:01"


def frame_machine(profile: str = "rhel7", **kw) -> Machine:
    """A machine with one NIC and an empty rep file for it: the run goes
    through every step and has nothing to change."""
    m = Machine(profile=profile, nics=[Nic("eth0", FRAME_MAC)], **kw)
    put_rep(m, FRAME_MAC, "")
    if profile == "rhel9" and not m.exists("/etc/sysconfig/network"):
        m.write("/etc/sysconfig/network", "# Created by anaconda\n")  # the host name writer needs it
    return m

PROFILES = {
    # profile: expected OS code
    "rhel6": 0, "sles11": 1, "vmware": 2, "xenserver": 3, "rhel7": 4,
    "sles12": 5, "ubuntu": 6, "rhel8": 7, "rhel9": 8,
}


def probe(m: Machine, detail: bool = False) -> str:
    shield_base(m)
    m.install(str(BUILD_DIR / "tests" / "ostype_probe"), "/usr/local/bin/ostype_probe")
    r = m.run(["/usr/local/bin/ostype_probe"] + (["detail"] if detail else []))
    assert r.rc == 0, r.stderr
    return r.stdout.strip()


def script_in_etc(m: Machine) -> None:
    """Where Morwick leaves the version script after its start."""
    src = agent_path(m, "morwick/bin/getrhelver.sh")
    m.write(agent_path(m, "morwick/etc/getrhelver.sh"), m.read(src), 0o755)


@pytest.mark.parametrize("profile,code", sorted(PROFILES.items(), key=lambda kv: kv[1]))
def test_os_code_of_every_profile(profile, code):
    with Machine(profile=profile) as m:
        script_in_etc(m)
        assert probe(m) == str(code)


LSB_UBUNTU_LOWER = StandIn(stdout="ubuntu\n")
LSB_UBUNTU_LINUX = StandIn(stdout="Ubuntu Linux\n")
LSB_UBUNTU = StandIn(stdout="Ubuntu\n")


@pytest.mark.parametrize("name,profile,standins,files,etc_script,want", [
    # vmware-release wins over an Ubuntu lsb_release
    ("vmware-over-ubuntu", "vmware", {"lsb_release": LSB_UBUNTU}, {}, True, "2"),
    # no lsb_release at all: the SUSE and version probes still decide
    ("no-lsb-suse12", "sles12", {}, {}, True, "5 ubuntu=-1 release=12 suse=12"),
    # without the version script: Red Hat is the old code, SUSE the old SUSE
    ("no-script-rhel8", "rhel8", {}, {}, False, "0 ubuntu=-1 release=0 suse=-4"),
    ("no-script-sles12", "sles12", {}, {}, False, "1 ubuntu=-1 release=0 suse=12"),
    # version 15 on SUSE is the newer SUSE code, without SuSE-release the newest Red Hat
    ("sles15", "sles12", {}, {"/etc/SuSE-release": "SUSE Linux Enterprise Server 15 (x86_64)\nVERSION = 15\nPATCHLEVEL = 2\n"}, True, "5"),
    ("rhel-like-15", "rhel9", {}, {"/etc/redhat-release": "Fedora release 15 (Lovelock)\n", "/etc/os-release": ""}, True, "8"),
    ("ubuntu-lower-case", "rhel7", {"lsb_release": LSB_UBUNTU_LOWER}, {}, True, "6"),
    ("ubuntu-linux-is-not", "rhel7", {"lsb_release": LSB_UBUNTU_LINUX}, {}, True, "4 ubuntu=-3"),
    ("lsb-fails", "rhel7", {"lsb_release": StandIn(stdout="Ubuntu\n", exit=1)}, {}, True, "4 ubuntu=-1"),
])
def test_os_identification_edges(name, profile, standins, files, etc_script, want):
    with Machine(profile=profile, standins=standins, files=files) as m:
        if etc_script:
            script_in_etc(m)
        got = probe(m, detail=" " in want)
        assert got.startswith(want), (name, got)


def test_morwick_runs_on_every_profile_and_ends_through_the_final_path():
    for profile in PROFILES:
        with frame_machine(profile) as m:
            r = run_morwick(m)
            msgs = log_messages(m)
            assert msgs[0] == message(m, "info10")
            assert "move getrhelver.sh to etc folder success" in msgs
            if profile in ("vmware", "xenserver"):
                # refused before the rep file is opened
                assert r.rc == 255, (profile, r.stdout, r.stderr)
                assert msgs[-2:] == ["QPX don't support this OS!!", message(m, "err12")]
                continue
            assert r.rc == 0, (profile, r.stdout, r.stderr, msgs)
            assert r.stdout == ""
            assert msgs[-1] == message(m, "info11")
            assert m.exists(agent_path(m, "morwick/etc/getrhelver.sh"))
            assert not m.exists(agent_path(m, "morwick/bin/getrhelver.sh"))


CFG_MIN = "logdir=$QPXHOSTDIR/morwick/log\nerr12=Stopped.\nerr1=No log.\n"


@pytest.mark.parametrize("name,cfg,stdout", [
    ("missing", None, "morwick.cfg open error\n\n"),
    ("data-length", CFG_MIN + "someunknownkey=" + "x" * 200 + "\n", "morwick.cfg data length error\n"),
    ("logdir-length", "err12=Stopped.\nlogdir=$QPXHOSTDIR/" + "l" * 115 + "\n", "morwick.cfg logdir length error\n"),
    ("etcdir-length", "err12=Stopped.\netcdir=$QPXHOSTDIR/" + "e" * 115 + "\n", "morwick.cfg etcdir length error\n"),
    ("bindir-length", "err12=Stopped.\nbindir=$QPXHOSTDIR/" + "b" * 115 + "\n", "morwick.cfg bindir length error\n"),
    ("logdir-missing", "logdir=/no/such/dir\nerr1=No log.\nerr12=Stopped.\n", "No log.\nStopped.\n"),
])
def test_configuration_errors(name, cfg, stdout):
    with Machine(profile="rhel7") as m:
        if cfg is None:
            m.remove(agent_path(m, "morwick/etc/morwick.cfg"))
        else:
            set_cfg(m, cfg)
        r = run_morwick(m)
        assert r.rc == 255
        if name.endswith("length"):
            # the end line follows with the err12 text read so far (or empty)
            assert r.stdout.startswith(stdout), r.stdout
        else:
            assert r.stdout == stdout
        assert log_messages(m) == []


def test_logdir_key_with_blank_sets_nothing():
    # "logdir " is not "logdir": the log directory stays empty and the log
    # lands in /morwick.log; no archive copy is made.
    with frame_machine() as m:
        edit_cfg(m, logdir="x")
        set_cfg(m, m.read(agent_path(m, "morwick/etc/morwick.cfg")).replace("logdir=x", "logdir = /var/log"))
        r = run_morwick(m)
        assert r.rc == 0
        assert m.read("/morwick.log").count(message(m, "info10")) == 1
        assert not m.exists("/tmp/qpx")


def test_empty_etcdir_value_is_skipped():
    # The configuration is read without complaint; the run then finds no rep
    # file in an etc directory without a name.
    with frame_machine() as m:
        edit_cfg(m, etcdir="")
        assert run_morwick(m).rc == 255
        assert log_messages(m)[-2:] == [message(m, "err27") + " (the folder  cannot be read)", message(m, "err12")]


def test_200_character_value_under_unknown_key_and_message_percent():
    with frame_machine() as m:
        edit_cfg(m, info10="Start 100% %s %n %d done", info11="End %%")
        r = run_morwick(m)
        assert r.rc == 0, r.stdout
        msgs = log_messages(m)
        assert msgs[0] == "Start 100% %s %n %d done"
        assert msgs[-1] == "End %%"


def test_base_directory_choice():
    with frame_machine(base="/usr/zorvani/qpx") as m:
        assert run_morwick(m).rc == 0
        assert m.exists("/usr/zorvani/qpx/morwick/log/morwick.log")
    with frame_machine() as m:
        assert run_morwick(m).rc == 0
        assert m.exists("/opt/qpxclient/morwick/log/morwick.log")


def test_second_run_removes_etc_copy_then_aborts_with_move_message():
    with frame_machine() as m:
        assert run_morwick(m).rc == 0
        r = run_morwick(m)
        assert r.rc == 255
        msgs = log_messages(m)
        etc_script = agent_path(m, "morwick/etc/getrhelver.sh")
        second = msgs[msgs.index(message(m, "info11")) + 1:]
        assert second == [
            message(m, "info10"),
            f"delete {etc_script} success",
            "move getrhelver.sh to etc folder failed, retType=0, retNo=1",
            message(m, "err12"),
        ]
        assert not m.exists(etc_script)


def test_log_archives_keep_exactly_one_previous_generation():
    with frame_machine() as m:
        bin_script = agent_path(m, "morwick/bin/getrhelver.sh")
        body = m.read(bin_script)
        for run in range(3):
            m.write(bin_script, body, 0o755)
            m.write(agent_path(m, "morwick/log/marker.txt"), f"run {run}\n")
            assert run_morwick(m).rc == 0
        arch = m.listdir("/tmp/qpx")
        assert len(arch) in (1, 2)  # all three runs within one or two minutes
        assert all(re.fullmatch(r"morwicklog_\d{12}", a) for a in arch)
        latest = sorted(arch)[-1]
        assert m.read(f"/tmp/qpx/{latest}/marker.txt") == "run 2\n"
        assert m.read(f"/tmp/qpx/{latest}/morwick.log").count(message(m, "info10")) >= 2
        agent_log = agent_path(m, "agent/log")
        assert m.listdir(agent_log) == ["morwicklog", "morwicklog_bak"]
        assert m.read(f"{agent_log}/morwicklog/marker.txt") == "run 2\n"
        assert m.read(f"{agent_log}/morwicklog_bak/marker.txt") == "run 1\n"


def test_no_agent_tree_means_no_agent_archive_and_planted_tmp_link_is_not_followed():
    with frame_machine() as m:
        m.remove(agent_path(m, "agent"))
        m.write("/root/precious/keep.txt", "keep\n")
        import os
        os.symlink("/root/precious", m.host_path("/tmp/qpx"))
        assert run_morwick(m).rc == 0
        assert m.listdir("/root/precious") == ["keep.txt"]
        assert not m.exists(agent_path(m, "agent"))


def test_log_directory_with_shell_characters_is_taken_literally():
    with frame_machine() as m:
        odd = "/var/log/a b;$(touch /tmp/pwned)"
        m.write(odd + "/keep", "x")
        edit_cfg(m, logdir=odd)
        assert run_morwick(m).rc == 0
        assert m.exists(odd + "/morwick.log")
        assert not m.exists("/tmp/pwned")
        arch = m.listdir("/tmp/qpx")
        assert m.exists(f"/tmp/qpx/{arch[0]}/morwick.log")
