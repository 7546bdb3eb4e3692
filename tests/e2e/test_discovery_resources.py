"""Lanthorn's resources: nothing outlives a discovery run (descriptors, sockets,
threads, heap records, temporary files), and both threads log concurrently
without races (ThreadSanitizer build)."""

import os
import re
import subprocess
from pathlib import Path

import pytest

from discovery_bed import (AGENT_LOG, LANTHORN, MAC0, PORTS, SERVER_INF, build_option, dmidecode,
                           lanthorn_machine, reply, run_lanthorn, veth)
from simhost import BUILD_DIR, SOURCE_DIR

HARNESS = Path(__file__).resolve().parent.parent / "harness"
LINE = re.compile(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \[(ERROR|WARNING|INFO|TRACE|DEBUG)\] pid:\d+ \S.*$")


def sanitizer_build() -> bool:
    """A build whose programs valgrind cannot run: ASan+UBSan or ThreadSanitizer."""
    return build_option("QPX_SANITIZE") or build_option("QPX_TSAN")


# Port 68 is held by another socket until Lanthorn has failed to bind it (at
# most 60 s; under valgrind the start alone can take seconds): the first
# attempts fail at once, a later one succeeds through both phases. Every
# attempt must give back what it took.
HOLD_68 = [
    "/usr/bin/python3 -c \"import socket,time,os; s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM); "
    "s.bind(('0.0.0.0',68)); r=os.environ['ROOT']; open(r+'/tmp/held','w').close(); "
    "log=r+'" + AGENT_LOG + "'; t=time.monotonic()\n"
    "while time.monotonic()-t < 60 and not (os.path.exists(log) and "
    "open(log).read().count('recv socket bind failed') >= 2): time.sleep(0.05)\n"
    "time.sleep(0.2)\" &",
    "i=0; while [ ! -e $ROOT/tmp/held ] && [ $i -lt 200 ]; do sleep 0.02; i=$((i+1)); done",
]


def test_repeated_attempts_leave_nothing_behind():
    with lanthorn_machine(server_inf="RetryTimeoutForBootIP=60\n") as m:
        if sanitizer_build():
            argv = [LANTHORN, "-a"]       # LeakSanitizer checks the heap at exit
        else:
            argv = ["valgrind", "--leak-check=full", "--show-leak-kinds=definite,indirect,possible",
                    "--errors-for-leak-kinds=definite,indirect,possible", "--error-exitcode=99",
                    "--track-fds=yes", LANTHORN, "-a"]
        run = run_lanthorn(m, [], argv=argv, pre=HOLD_68, p67=[reply("PXEClient", every=True)],
                           p4011=[reply("ManageObj", PORTS)])
        err = run.result.stderr
        assert run.rc == 0, err
        log = m.read(AGENT_LOG)
        assert "recvMessage():recv socket bind failed!" in log
        assert log.count("GetDeviceInfo success") >= 2          # more than one attempt
        assert "post signal sem_GetServerIP4011,successfully get Server IP and Port Info." in log
        assert "LeakSanitizer" not in err and "definitely lost" not in err and "possibly lost" not in err
        if not sanitizer_build():
            # At exit only the three standard descriptors are open, and the
            # heap is empty: every attempt gave back its sockets, pipes,
            # files, threads and records.
            assert "FILE DESCRIPTORS: 3 open" in err, err
            assert "All heap blocks were freed -- no leaks are possible" in err, err
        assert [f for f in m.listdir("/tmp") if f.startswith("qpxgetUUIDinfo")] == []


def test_dmidecode_temporary_files_are_private_and_removed():
    seen = ("for f in /tmp/qpxgetUUIDinfo*.ini; do [ -e \"$f\" ] && "
            "stat -c '%a %F %h' \"$f\" >> /tmp/seen.txt; done\n")
    with lanthorn_machine(dmi=dmidecode(script_extra=seen)) as m:
        run = run_lanthorn(m, ["-a"], p67=[reply("ManageObj", PORTS)])
        assert run.rc == 0
        seen_lines = m.read("/tmp/seen.txt").splitlines()
        assert len(seen_lines) == 3                      # the UUID and both versions
        assert all(l.startswith("600 regular") and l.endswith(" 1") for l in seen_lines), seen_lines
        assert [f for f in m.listdir("/tmp") if f.startswith("qpxgetUUIDinfo")] == []
        assert len(m.calls("dmidecode")) == 3


def test_threads_log_concurrently_without_races():
    """ThreadSanitizer build; both threads log at DEBUG level with the log
    rotating every few kilobytes while replies pour in."""
    if build_option("QPX_TSAN"):
        tsan_bin = BUILD_DIR / "bin" / "Lanthorn"
    else:
        subprocess.run(["/bin/sh", str(HARNESS / "discovery_tsan_build.sh"), str(SOURCE_DIR), str(BUILD_DIR)],
                       check=True)
        tsan_bin = BUILD_DIR / "discovery-tsan" / "Lanthorn"
    addrs = [f"10.0.0.{i}/24" for i in range(2, 18)]               # sixteen sockets in the port-4011 phase
    with lanthorn_machine(nics=[veth("eth0", MAC0, addrs)], binary=str(tsan_bin),
                          server_inf="RetryTimeoutForBootIP=60\nLogLevel=5\nLogSize=8\n") as m:
        run = run_lanthorn(
            m, ["-a"],
            env={"TSAN_OPTIONS": "halt_on_error=1 exitcode=66 report_signal_unsafe=0"},
            p67=[reply(None, None, chaddr=MAC0, repeat=150, interval=0.01),   # offers flood the receiver
                 reply("PXEClient", delay=2.5)],
            p4011=[reply("ManageObj", PORTS, type=2, every=True),             # logged, then ignored
                   reply("ManageObj", PORTS, after=20)])
        err = run.result.stderr
        assert "ThreadSanitizer" not in err, err
        assert run.rc == 0, err
        text = m.read(AGENT_LOG)
        if m.exists(AGENT_LOG + ".bak"):
            text = m.read(AGENT_LOG + ".bak") + text
        lines = text.splitlines()
        assert m.exists(AGENT_LOG + ".bak") and len(lines) > 50      # it rotated under load
        bad = [l for l in lines if not LINE.match(l)]
        assert bad == []
        assert "sendMessage4011 success. ucNetDevName = eth0" in text
        assert "recvMessage4011():recvfrom server sucess,the length is 548." in text


def test_attempts_that_fail_at_once_are_paced():
    """Port 68 stays taken: every attempt fails at once. The attempts are
    repeated until the retry time is spent, but at most about one a second,
    not in a tight loop of inventory and dmidecode runs."""
    if build_option("QPX_TSAN"):
        pytest.skip("a timing test: the ThreadSanitizer build starts too slowly to fit two attempts in 2 s")
    hold = ["/usr/bin/python3 -c \"import socket,time,os; s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM); "
            "s.bind(('0.0.0.0',68)); open(os.environ['ROOT']+'/tmp/held','w').close(); time.sleep(60)\" &",
            HOLD_68[1]]
    with lanthorn_machine(server_inf="RetryTimeoutForBootIP=2\n") as m:
        run = run_lanthorn(m, ["-a"], pre=hold, responder=False, timeout=60)
        assert run.rc == 102
        failures = m.read(AGENT_LOG).count("recvMessage():recv socket bind failed!")
        assert 2 <= failures <= 5, failures
        assert len(m.calls("dmidecode")) <= 3 * 5
        assert m.read(SERVER_INF) == "RetryTimeoutForBootIP=2\n"
