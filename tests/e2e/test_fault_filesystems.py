"""Morwick and MorwickClean on real failing file systems: a full (small
tmpfs) folder, a file that is read-only (a read-only bind mount), a missing
folder. The file a program could not write keeps its old content, nothing
half-written or temporary is left in the folder, the log names the file and
the reason, and the program ends normally (Morwick: 0, or 255 where a writer
must stop the run; MorwickClean: 255 with its failure line)."""

import pytest

from agent import CLEAN_LOG, log_messages, put_rep, run_clean, run_morwick
from simhost import Machine, Nic, StandIn

import test_cleaner_resetters as resetters

MACS = ["52:54:00:00:00:01", "52:54:00:00:00:02"]
IFDIR = "/etc/sysconfig/network-scripts"
KEEP = "/.simhost/after"          # what the folder held when the run ended
REP = """hostname[0]=web00
dns1=192.168.10.53
dhcp[0]=0
ipaddr[0]=192.168.10.5
mask[0]=255.255.255.0
gateway[0]=192.168.10.1
"""

# name: (set-up lines run before the program, the folder to look at, the
# file that cannot change, the reason the log gives, exit statuses)
FULL_IFDIR = [f"cp -a $ROOT{IFDIR} /tmp/ifsave.$$",
              f"mount -t tmpfs -o size=64k,mode=755 tmpfs $ROOT{IFDIR}",
              f"cp -a /tmp/ifsave.$$/. $ROOT{IFDIR}/ && rm -rf /tmp/ifsave.$$",
              f"dd if=/dev/zero of=$ROOT{IFDIR}/.filler bs=4k 2>/dev/null || true"]


def read_only(path):
    return [f"mount --bind $ROOT{path} $ROOT{path}", f"mount -o remount,bind,ro $ROOT{path}"]


CASES = {
    "full tmpfs": (FULL_IFDIR, IFDIR, f"{IFDIR}/ifcfg-eth0", "No space left on device", (0, 255)),
    "read-only file": (read_only("/etc/resolv.conf"), "/etc", "/etc/resolv.conf", "/etc/resolv.conf cannot be written", (255,)),
    "missing folder": ([f"rm -rf $ROOT{IFDIR}"], "/etc/sysconfig", f"{IFDIR}/ifcfg-eth0",
                       "No such file or directory", (0,)),
}


def keep(folder):
    """The set-up line that keeps what the folder holds when the run ends."""
    return f"mkdir -p $ROOT{KEEP} && cp -a $ROOT{folder}/. $ROOT{KEEP}/"


def check_kept(m, r, msgs, folder, target, before, reason):
    """The target kept its content, no temporary file is left in the folder,
    the log gives the reason, nothing crashed."""
    assert "Sanitizer" not in r.stderr and "runtime error" not in r.stderr
    after = m.host_path(KEEP + target[len(folder):])
    assert (after.read_text() if after.exists() else None) == before
    left = [n for n in m.listdir(KEEP) if ".new" in n]
    assert left == [], f"temporary files left: {left}"
    assert any(reason in x for x in msgs), msgs


@pytest.mark.parametrize("case", sorted(CASES))
def test_a_file_that_cannot_be_written_keeps_its_content(case):
    pre, folder, target, reason, statuses = CASES[case]
    with Machine(profile="rhel7", nics=[Nic("eth0", MACS[0]), Nic("eth1", MACS[1])],
                 standins={"timedatectl": StandIn()}) as m:
        put_rep(m, MACS[0], REP)
        before = m.read(target) if m.exists(target) and case != "missing folder" else None
        before_names = set(m.listdir(folder))
        r = run_morwick(m, pre=pre, post=[keep(folder)])
        msgs = log_messages(m)
        assert r.rc in statuses, (r.rc, msgs)
        check_kept(m, r, msgs, folder, target, before, reason)
        if case == "missing folder":
            assert not m.exists(IFDIR)
        assert set(m.listdir(KEEP)) >= (before_names - {"network-scripts"} if folder == "/etc/sysconfig"
                                         else before_names)


# MorwickClean on a Red Hat 7 master (eth0 static, bond0 over eth1 and eth2):
# name: (set-up lines, the folder to look at, the file that cannot change,
# the reason the log gives)
CLEAN_CASES = {
    "full tmpfs": (FULL_IFDIR, IFDIR, f"{IFDIR}/ifcfg-eth0", f"{IFDIR}/ifcfg-eth0 cannot be written (write: "
                   "No space left on device)"),
    # a file bound over itself cannot be renamed over: EBUSY
    "read-only file": (read_only("/etc/hosts"), "/etc", "/etc/hosts", "/etc/hosts cannot be written (rename: "),
    "missing folder": (["rm -rf $ROOT/etc/systemd/system"], "/etc", "/etc/systemd/system/vexagt-rc.service",
                       "vexagt-rc.service cannot be written (new file: No such file or directory)"),
}
MASTER_HOSTS = "127.0.0.1 master7.example.com master7 localhost\n"


@pytest.mark.parametrize("case", sorted(CLEAN_CASES))
def test_morwickclean_file_that_cannot_be_written_keeps_its_content(case):
    pre, folder, target, reason = CLEAN_CASES[case]
    _, nics, bonds, standins, _ = resetters.SCENARIOS["rhel7_bond"]
    with resetters.machine("rhel7", nics, bonds, standins) as m:
        resetters.put_master(m, resetters.tree("rhel7_bond", "before"))
        m.write("/etc/hosts", MASTER_HOSTS)
        before = m.read(target) if m.exists(target) else None
        r = run_clean(m, pre=pre, post=[keep(folder)])
        msgs = log_messages(m, CLEAN_LOG)
        assert r.rc == 255, (r.rc, msgs)
        check_kept(m, r, msgs, folder, target, before, reason)
        assert msgs[-1] == "MorwickClean execute failed.", msgs
