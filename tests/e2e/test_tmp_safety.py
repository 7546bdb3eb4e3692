"""Names planted where Morwick and MorwickClean put their work and archive
files: a symbolic link to a precious file or a FIFO stands at each fixed
name beforehand (the work files of the Ubuntu writers in a log folder that
others may write to, as /tmp is, the log archive root /tmp/qpx, and
Lanthorn's servertmp.inf and morwicktmp.cfg). The
link is never followed (the precious file stays as it was), the FIFO is
never opened (the run ends well within its time), and no temporary file is
left. (That every temporary file with a random name is created exclusively
is shown call by call in test_fault_injection.py.)"""

import os
import stat

import pytest

from agent import agent_path, edit_cfg, log_messages, put_rep, run_clean, run_morwick, ship_cleaner
from simhost import Machine, Nic, StandIn

MACS = ["52:54:00:0b:00:01", "52:54:00:0b:00:02"]
SHARED = "/var/tmp/qpxlog"          # a log folder anyone may write to, like /tmp
VICTIM = "/root/precious"
REP = "hostname[0]=web00\ndns1=192.168.1.53\ndhcp[0]=0\nipaddr[0]=192.168.1.5\nmask[0]=255.255.255.0\n"
# A FIFO that is opened blocks the program: the run must end long before this.
RUN_LIMIT = 60

# program: the fixed names it uses
NAMES = {
    "Morwick": [f"{SHARED}/interfaces_tmp", f"{SHARED}/interfaces_bak2", "/tmp/qpx"],
    "MorwickClean": [f"{SHARED}/interfaces_tmp", f"{SHARED}/interfaces_bak1"],
}


def plant(m, path, kind):
    host = m.host_path(path)
    host.parent.mkdir(parents=True, exist_ok=True)
    if kind == "link":
        os.symlink(VICTIM, host)
    else:
        os.mkfifo(host, 0o666)


@pytest.mark.parametrize("kind", ["link", "fifo"])
@pytest.mark.parametrize("program", sorted(NAMES))
def test_planted_names_are_never_followed_or_opened(program, kind):
    with Machine(profile="ubuntu", nics=[Nic(f"eth{i}", mac) for i, mac in enumerate(MACS)],
                 standins={"timedatectl": StandIn(), "systemctl": StandIn()}) as m:
        m.write(VICTIM, "precious\n", 0o600)
        m.mkdir(SHARED, 0o1777)
        edit_cfg(m, logdir=SHARED)
        if program == "Morwick":
            put_rep(m, MACS[0], REP)
        else:
            ship_cleaner(m)
        for name in NAMES[program]:
            plant(m, name, kind)
        run = run_morwick if program == "Morwick" else run_clean
        r = run(m, timeout=RUN_LIMIT)
        assert r.rc in (0, 255, 100), (r.rc, r.stderr)
        assert m.read(VICTIM) == "precious\n"
        assert stat.S_IMODE(os.stat(m.host_path(VICTIM)).st_mode) == 0o600
        msgs = log_messages(m) if program == "Morwick" else []
        for name in NAMES[program]:
            st = os.lstat(m.host_path(name)) if m.exists(name) else None
            # the planted name was replaced by the program's own file, removed, or left alone
            assert st is None or stat.S_ISREG(st.st_mode) or stat.S_ISDIR(st.st_mode) or \
                (kind == "link" and os.readlink(m.host_path(name)) == VICTIM) or \
                (kind == "fifo" and stat.S_ISFIFO(st.st_mode)), (name, msgs)
        assert not [f for f in m.listdir("/tmp") if ".new" in f]
        assert not [f for f in m.listdir(SHARED) if ".new" in f]


@pytest.mark.parametrize("kind", ["link", "fifo"])
@pytest.mark.parametrize("mode", ["-a", "-d"])
def test_lanthorn_temporary_name_planted(mode, kind):
    from discovery_bed import BASE, MORWICK_CFG, PORTS, SERVER_INF, lanthorn_machine, reply, run_lanthorn
    temp = f"{BASE}/agent/etc/servertmp.inf" if mode == "-a" else f"{BASE}/morwick/etc/morwicktmp.cfg"
    target = SERVER_INF if mode == "-a" else MORWICK_CFG
    with lanthorn_machine() as m:
        if mode == "-d":
            m.write(MORWICK_CFG, "RetryTimeoutForBootIP=1\n")
        m.write(VICTIM, "precious\n", 0o600)
        plant(m, temp, kind)
        run = run_lanthorn(m, [mode], p67=[reply("ManageObj", PORTS, server="10.0.0.7")])
        assert run.rc in (0, 1), run.rc
        assert m.read(VICTIM) == "precious\n"
        assert "qpxserverip=10.0.0.7\n" in m.read(target)
        assert not m.exists(temp)
