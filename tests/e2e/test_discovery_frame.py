"""Lanthorn's frame: command line, the files of each mode, exit statuses, log."""

import os
import re

import pytest

from discovery_bed import (AGENT_LOG, BASE, MORWICK_CFG, MORWICK_LOG, OTHER_PORTS, PORTS, SERVER_INF,
                           lanthorn_machine, reply, run_lanthorn)
from simhost import version_line

XFERC_DEFAULT = [0] * 7 + [56023] + [0] * 9
USAGE = "usage: Lanthorn -a|-A|-d|-D [-c|-C COUNT]\n" + version_line("Lanthorn")
LINE = re.compile(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \[(ERROR|WARNING|INFO|TRACE|DEBUG)\] pid:\d+ ")


@pytest.mark.parametrize("args,message", [
    ([], "argument count error(1).\n"),
    (["-a", "-c", "4", "-x"], "argument count error(5).\n"),
    (["-x"], "argument error:the first argument must be -a|-A or -d|-D.(-x)\n"),
    (["-d", "-c", "1"], "argument NetDeviceCnt error.(1)\n"),
    (["-d", "-q", "3"], "argument error:the second argument must be [-c|-C] and follow with a thrid "
                        "argument format as an Integer.(-q)\n"),
    (["-a", "4", "-c"], ""),      # a third option word: no message of its own
])
def test_argument_errors(args, message):
    with lanthorn_machine() as m:
        run = run_lanthorn(m, args, responder=False)
        assert (run.rc, run.result.stderr) == (101, message + USAGE)
        assert not m.exists(AGENT_LOG) and not m.exists(MORWICK_LOG)
        assert m.read(SERVER_INF) == "RetryTimeoutForBootIP=1\n"


@pytest.mark.parametrize("args,log,flag,count", [
    (["-A"], AGENT_LOG, "a", 10),
    (["-d", "-c", "4"], MORWICK_LOG, "d", 4),
])
def test_mode_and_count(args, log, flag, count):
    with lanthorn_machine(server_inf="RetryTimeoutForBootIP=1\nLogLevel=4\n") as m:
        m.write(MORWICK_CFG, "LogLevel=4\nRetryTimeoutForBootIP=1\n")
        run = run_lanthorn(m, args, p67=[reply("ManageObj", PORTS)])
        assert run.rc == 0
        assert f"getBootIP begin. g_OutputFlag={flag}, g_i_arg_NetDeviceCnt={count}." in m.read(log)


def test_agent_mode_rewrites_server_inf_in_place():
    old = ("# written by the installer\n"
           "qpxserverip=10.0.0.9\n"
           "RetryTimeoutForBootIP=1\n"
           "PortNoPowerControlOld=4\n"     # merely starts with a key: replaced as well
           "LogLevel=3\n"
           "PortNoForxferc=4711\n"         # not written in agent mode
           "PortNumber=1\n")
    with lanthorn_machine(server_inf=old) as m:
        run = run_lanthorn(m, ["-a"], p67=[reply("ManageObj", PORTS, server="10.0.0.7")])
        assert run.rc == 0
        assert m.read(SERVER_INF) == ("# written by the installer\n"
                                      "qpxserverip=10.0.0.7\n"
                                      "RetryTimeoutForBootIP=1\n"
                                      "PortNoPowerControl=1002\n"
                                      "LogLevel=3\n"
                                      "PortNoForxferc=4711\n"
                                      "PortNumber=1000\n"
                                      "PortNoSendClientInfo=1003\n"
                                      "PortShtdError=1010\n"
                                      "PortNoForFDS=1013\n")
        assert not m.exists(f"{BASE}/agent/etc/servertmp.inf")


@pytest.mark.parametrize("word7,rc", [(56023, 1), (56024, 0)])
def test_applier_mode_status_by_address_and_transfer_port(word7, rc):
    with lanthorn_machine() as m:
        shipped = m.read(MORWICK_CFG)
        assert "PortNoForxferc" not in shipped
        m.write(MORWICK_CFG, shipped.replace("RetryTimeoutForBootIP=900", "RetryTimeoutForBootIP=1")
                + "qpxserverip=10.0.0.1\n")
        before = m.read(MORWICK_CFG)
        ports = list(XFERC_DEFAULT)
        ports[7] = word7
        run = run_lanthorn(m, ["-d"], p67=[reply("ManageObj", ports)])
        assert run.rc == rc
        assert m.read(MORWICK_CFG) == before + f"PortNoForxferc={word7}\n"
        assert m.read(SERVER_INF) == "RetryTimeoutForBootIP=1\n"    # the agent's file is not touched


def test_applier_mode_changed_address_gives_0():
    with lanthorn_machine() as m:
        m.write(MORWICK_CFG, "qpxserverip=10.0.0.8\nPortNoForxferc=56023\nRetryTimeoutForBootIP=1\n")
        run = run_lanthorn(m, ["-d"], p67=[reply("ManageObj", XFERC_DEFAULT)])
        assert run.rc == 0
        assert m.read(MORWICK_CFG) == "qpxserverip=10.0.0.1\nPortNoForxferc=56023\nRetryTimeoutForBootIP=1\n"


def test_write_failure_gives_104_and_keeps_the_file():
    with lanthorn_machine() as m:
        # something that is not a file stands where the temporary file goes
        m.write(f"{BASE}/agent/etc/servertmp.inf/keep", "x")
        run = run_lanthorn(m, ["-a"], p67=[reply("ManageObj", PORTS)])
        assert run.rc == 104
        assert m.read(SERVER_INF) == "RetryTimeoutForBootIP=1\n"
        assert "Write the Server Info into the file failed." in m.read(AGENT_LOG)


@pytest.mark.parametrize("line,after", [
    ("RetryTimeoutForBootIP=0\n", "RetryTimeoutForBootIP=0\n"),
    ("RetryTimeoutForBootIP=5000\n", "RetryTimeoutForBootIP=5000\n"),
    ("LogLevel=4\n", "LogLevel=4\nRetryTimeoutForBootIP=900\n"),
])
def test_retry_time_out_of_range_or_missing_gives_900(line, after):
    with lanthorn_machine(server_inf=line) as m:
        run = run_lanthorn(m, ["-a"], p67=[reply("ManageObj", PORTS)])
        assert run.rc == 0
        assert m.read(SERVER_INF).startswith(after + "qpxserverip=10.0.0.1\n")
        log = m.read(AGENT_LOG)
        if "RetryTimeoutForBootIP" in line:
            assert "set_time value =900." in log
        else:
            assert "RetryTimeoutForBootIP can not find." in log


def test_missing_configuration_file_is_created():
    with lanthorn_machine(server_inf=None) as m:
        run = run_lanthorn(m, ["-a"], p67=[reply("ManageObj", OTHER_PORTS, server="10.0.0.1")])
        assert run.rc == 0
        assert m.read(SERVER_INF) == ("RetryTimeoutForBootIP=900\nqpxserverip=10.0.0.1\nPortNumber=2000\n"
                                      "PortNoPowerControl=2002\nPortNoSendClientInfo=2003\n"
                                      "PortShtdError=2010\nPortNoForFDS=2013\n")
        assert f"[ERROR] pid:" in m.read(AGENT_LOG)
        assert f"{SERVER_INF} can not be found." in m.read(AGENT_LOG)


def test_preferred_install_root():
    with lanthorn_machine() as m:
        # (written through the machine: its /usr is an overlay, the host's stays untouched)
        m.remove("/usr/zorvani")
        m.write("/usr/zorvani/qpx/agent/etc/server.inf", "RetryTimeoutForBootIP=1\n")
        m.write("/usr/zorvani/qpx/agent/log/Lanthorn.log", "")
        run = run_lanthorn(m, ["-a"], p67=[reply("ManageObj", PORTS)])
        assert run.rc == 0
        assert "qpxserverip=10.0.0.1" in m.read("/usr/zorvani/qpx/agent/etc/server.inf")
        assert m.read(SERVER_INF) == "RetryTimeoutForBootIP=1\n"


@pytest.mark.parametrize("target,found", [
    ("/srv/qpx", True),     # a link to the agent tree: the tree is used through it
    ("/nowhere", False),    # a link that leads nowhere still counts: the legacy tree is left alone
])
def test_linked_preferred_install_root(target, found):
    """The agent's rule: anything named /usr/zorvani/qpx, a link included, is the install root."""
    with lanthorn_machine() as m:
        m.remove("/usr/zorvani")
        m.mkdir("/usr/zorvani")
        os.symlink(target, m.upper / "zorvani" / "qpx")
        m.write("/srv/qpx/agent/etc/server.inf", "RetryTimeoutForBootIP=1\n")
        m.write("/srv/qpx/agent/log/Lanthorn.log", "")
        run = run_lanthorn(m, ["-a"], p67=[reply("ManageObj", PORTS)])
        assert m.read(SERVER_INF) == "RetryTimeoutForBootIP=1\n"
        assert not m.exists(AGENT_LOG)
        if found:
            assert run.rc == 0
            assert "qpxserverip=10.0.0.1" in m.read("/srv/qpx/agent/etc/server.inf")
        else:
            assert run.rc == 104    # the server was found, but its file cannot be written there
            assert m.read("/srv/qpx/agent/etc/server.inf") == "RetryTimeoutForBootIP=1\n"


@pytest.mark.parametrize("level,present,absent", [
    (3, {"INFO"}, {"TRACE", "DEBUG"}),
    (5, {"INFO", "TRACE", "DEBUG"}, set()),
    (1, set(), {"INFO", "TRACE", "DEBUG", "WARNING"}),
])
def test_log_level(level, present, absent):
    with lanthorn_machine(server_inf=f"RetryTimeoutForBootIP=1\nLogLevel={level}\n") as m:
        run = run_lanthorn(m, ["-a"], p67=[reply("ManageObj", PORTS)])
        assert run.rc == 0
        lines = m.read(AGENT_LOG).splitlines() if m.exists(AGENT_LOG) else []
        levels = set()
        for l in lines:
            mt = LINE.match(l)
            assert mt, l
            levels.add(mt.group(1))
        assert present <= levels and not (absent & levels)


def test_log_over_its_limit_moves_to_bak():
    with lanthorn_machine(server_inf="RetryTimeoutForBootIP=1\nLogSize=1\n") as m:
        old = "x" * 2000 + "\n"
        m.write(AGENT_LOG, old)
        run = run_lanthorn(m, ["-a"], p67=[reply("ManageObj", PORTS)])
        assert run.rc == 0
        assert m.read(AGENT_LOG + ".bak").startswith(old)
        assert "x" * 100 not in m.read(AGENT_LOG)
        assert "WriteSrvInfoToFile Begin. Server IP = 10.0.0.1" in m.read(AGENT_LOG) + m.read(AGENT_LOG + ".bak")


def test_rewritten_server_inf_keeps_mode_owner_and_attributes():
    import os
    with lanthorn_machine() as m:
        p = m.host_path(SERVER_INF)
        os.chmod(p, 0o640)
        os.chown(p, 0, 4)
        os.setxattr(p, "user.origin", b"installer")
        os.setxattr(p, "security.selinux", b"system_u:object_r:usr_t:s0")
        run = run_lanthorn(m, ["-a"], p67=[reply("ManageObj", PORTS)])
        assert run.rc == 0
        assert "qpxserverip=10.0.0.1\n" in m.read(SERVER_INF)
        st = os.stat(p)
        assert (st.st_mode & 0o7777, st.st_gid) == (0o640, 4)
        assert os.getxattr(p, "user.origin") == b"installer"
        assert os.getxattr(p, "security.selinux") == b"system_u:object_r:usr_t:s0"
        assert not m.exists(f"{BASE}/agent/etc/servertmp.inf")
