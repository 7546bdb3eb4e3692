"""diskprobe in the simulated boot environment: real ps, stand-in disk and upload tools."""

import pytest

from bootenv_sim import parse_timed, timed, unopenable, volsnap, xfercu
from simhost import Machine, Nic, StandIn, version_line

MAC = "52:54:00:12:34:56"
PROBE = "/tmp/probe_525400123456.log"
HEADER = "#VERSION=6200\n#TARGET=52-54-00-12-34-56\n"
LIST = "/tmp/diskdevice.lst"
USAGE = ("usage : ./probe [SEVER_ADDRESS] [NETWORK_DEVNAME] [TIMER] [-p PORT] [-u UPLOADFLG]\n"
         + version_line("diskprobe"))
CONTACT = "Please contact your system administrator or technical support group.\n"


def machine(tool=None, upload_exit=0, devices=("/dev/sda", "/dev/sdb"), nic=True):
    m = Machine(nics=[Nic("eth0", MAC)] if nic else [], proc="real",
                standins={"volsnap": tool or volsnap(stderr="check %s\n"),
                          "xfercu": xfercu(upload_exit)})
    m.install("diskprobe", "/bin/diskprobe")
    for d in devices:
        m.write(d, "disk\n")
    return m


def block(n, dev):
    return f"#DISK={n}\n{dev}\ncheck p=backup f={dev} d=check i={n}\n"


def test_two_disks_probed_and_uploaded():
    with machine() as m:
        m.write(LIST, "/dev/sda\n/dev/sdb\n#EOF\n")
        r = m.run(["/bin/diskprobe", "10.0.0.1", "eth0"])
        assert (r.rc, r.stderr) == (0, ""), r.setup_log
        assert m.read(PROBE) == HEADER + block(1, "/dev/sda") + block(2, "/dev/sdb") + "#EOF"
        assert m.calls("volsnap") == [["p=backup", f"f={d}", "d=check", f"i={n}"]
                                      for n, d in ((1, "/dev/sda"), (2, "/dev/sdb"))]
        assert m.calls("xfercu") == [["10.0.0.1", PROBE, "probe/.", "eth0"]]
        # the watch's scratch listing is left in place
        assert m.exists("/usr/bin/tmp.log")


@pytest.mark.parametrize("args,message", [
    ([], ""),
    (["10.0.0.1"], ""),
    (["10.0.0.1", "eth0", "-p", "0"], "diskprobe: argument PortNo(0) error! \n"),
    (["10.0.0.1", "eth0", "-p", "70000"], "diskprobe: argument PortNo(70000) error! \n"),
    (["10.0.0.1", "eth0", "-p", "12x"], "diskprobe: argument PortNo(12x) error! \n"),
    (["10.0.0.1", "eth0", "-x", "1"], "diskprobe: argument option(-x) error! \n"),
    (["10.0.0.1", "eth0", "5", "-p", "80", "-p", "N"], "diskprobe: argument option(-p) error! \n"),
])
def test_command_line_errors(args, message):
    with machine() as m:
        m.write(LIST, "/dev/sda\n#EOF\n")
        r = m.run(["/bin/diskprobe"] + args)
        assert (r.rc, r.stderr) == (255, message + USAGE)
        assert m.calls() == []
        assert not m.exists(PROBE)


@pytest.mark.parametrize("args,uploads", [
    (["10.0.0.1", "eth0", "-u", "N"], []),
    (["10.0.0.1", "eth0", "30", "-u", "n"], []),
    (["10.0.0.1", "eth0", "-u", "Y"], [["10.0.0.1", PROBE, "probe/.", "eth0"]]),
    (["10.0.0.1", "eth0", "-p", "56001"], [["10.0.0.1", PROBE, "probe/.", "eth0", "56001"]]),
    (["10.0.0.1", "eth0", "9", "-p", "56001", "-u", "x"], [["10.0.0.1", PROBE, "probe/.", "eth0", "56001"]]),
])
def test_upload_forms(args, uploads):
    with machine() as m:
        m.write(LIST, "/dev/sda\n#EOF\n")
        r = m.run(["/bin/diskprobe"] + args)
        assert (r.rc, r.stderr) == (0, "")
        assert m.read(PROBE) == HEADER + block(1, "/dev/sda") + "#EOF"
        assert m.calls("xfercu") == uploads


def test_unopenable_device_is_skipped():
    with machine() as m:
        unopenable(m, "/dev/sda")
        m.write(LIST, "/dev/sda\n/dev/sdb\n#EOF\n")
        r = m.run(["/bin/diskprobe", "10.0.0.1", "eth0"])
        assert r.rc == 0, r.stderr
        assert m.read(PROBE) == HEADER + block(1, "/dev/sdb") + "#EOF"


@pytest.mark.parametrize("name,listing,rc,message,probed", [
    ("no #EOF line", "/dev/sda\n/dev/sdb\n", 250, "probe: ERROR: Internal Error. \n" + CONTACT, 2),
    ("device gone", "/dev/sda\n/dev/sdx\n/dev/sdb\n#EOF\n", 251,
     "probe: ERROR: Configuration of the device have been changed while getting the configuration "
     "information. Please review the connection status of the device. \n" + CONTACT, 1),
    ("no list", None, 250, "probe: ERROR: Internal Error. \n" + CONTACT, 0),
])
def test_list_failures_end_without_upload(name, listing, rc, message, probed):
    with machine() as m:
        if listing is not None:
            m.write(LIST, listing)
        r = m.run(["/bin/diskprobe", "10.0.0.1", "eth0"])
        assert (r.rc, r.stderr) == (rc, message), name
        content = m.read(PROBE)
        assert not content.endswith("#EOF")
        assert content.count("#DISK=") == probed
        assert m.calls("xfercu") == []


def test_device_removed_while_an_earlier_disk_is_probed():
    tool = volsnap(stderr="check %s\n")
    tool.script = "case \"$2\" in f=/dev/sda) rm -f /dev/sdb;; esac\n" + tool.script
    with machine(tool=tool) as m:
        m.write(LIST, "/dev/sda\n/dev/sdb\n#EOF\n")
        r = m.run(["/bin/diskprobe", "10.0.0.1", "eth0"])
        assert r.rc == 251
        assert m.read(PROBE) == HEADER + block(1, "/dev/sda")
        assert m.calls("xfercu") == []


@pytest.mark.parametrize("name,prepare,rc,message", [
    ("upload fails", lambda m: None, 252, "probe: ERROR: file send error! (xfercu) \n"),
    ("disk tool missing", lambda m: m.remove("/usr/bin/volsnap"), 253,
     "probe: ERROR: failed to execute volsnap \n" + CONTACT),
    ("probe file cannot be written", lambda m: m.write(PROBE + "/in-the-way", ""), 254,
     "probe: ERROR: failed to open file \n" + CONTACT),
])
def test_run_failures(name, prepare, rc, message):
    with machine(upload_exit=1) as m:
        m.write(LIST, "/dev/sda\n#EOF\n")
        prepare(m)
        r = m.run(["/bin/diskprobe", "10.0.0.1", "eth0"])
        assert (r.rc, r.stderr) == (rc, message), name


def test_failed_upload_leaves_the_complete_file():
    with machine(upload_exit=7) as m:
        m.write(LIST, "/dev/sda\n#EOF\n")
        r = m.run(["/bin/diskprobe", "10.0.0.1", "eth0"])
        assert r.rc == 252
        assert m.read(PROBE) == HEADER + block(1, "/dev/sda") + "#EOF"


def test_unreadable_mac_gives_zeros():
    with machine(nic=False) as m:
        m.write(LIST, "/dev/sda\n#EOF\n")
        r = m.run(["/bin/diskprobe", "10.0.0.1", "eth9", "-u", "N"])
        assert r.rc == 0
        assert m.read("/tmp/probe_000000000000.log").startswith(
            "#VERSION=6200\n#TARGET=00-00-00-00-00-00\n#DISK=1\n")


def test_existing_probe_file_replaced_and_symlink_not_followed():
    with machine() as m:
        m.write("/etc/precious", "keep me\n")
        m.write(LIST, "/dev/sda\n#EOF\n")
        r = m.run(["/bin/diskprobe", "10.0.0.1", "eth0", "-u", "N"],
                  pre=[f"ln -s /etc/precious $ROOT{PROBE}"])
        assert r.rc == 0
        assert m.read("/etc/precious") == "keep me\n"
        assert not m.host_path(PROBE).is_symlink()
        assert m.read(PROBE) == HEADER + block(1, "/dev/sda") + "#EOF"
        m.write(PROBE, "old content that is longer than the new one\n" * 50)
        r = m.run(["/bin/diskprobe", "10.0.0.1", "eth0", "-u", "N"])
        assert m.read(PROBE) == HEADER + block(1, "/dev/sda") + "#EOF"


def test_limit_stops_a_slow_tool_and_the_next_disk_follows():
    # Disk 1's check would take 30 s and leaves a child of the same name that
    # would too; disk 2's check is quick.
    tool = StandIn(script=(
        'case "$4" in i=1) S=30;; *) S=0;; esac\n'
        "printf 'check %s\\n' \"$*\" >&2\n"
        'exec /bin/bash -c "(exec -a /bin/volsnap sleep $S) & exec -a /bin/volsnap /bin/bash -c \'sleep $S; exit 0\'"\n'))
    with machine(tool=tool) as m:
        m.write(LIST, "/dev/sda\n/dev/sdb\n#EOF\n")
        r = m.run(timed(["/bin/diskprobe", "10.0.0.1", "eth0"]),
                  env={"DiskCheckTimeoutSec": "2"}, post=["pgrep -f /bin/volsnap > $ROOT/tmp/left || true"])
        rc, ms = parse_timed(r.stdout)
        assert rc == 0, r.stderr
        assert 1900 <= ms <= 3500, ms
        assert m.read(PROBE) == HEADER + block(1, "/dev/sda") + block(2, "/dev/sdb") + "#EOF"
        assert len(m.calls("xfercu")) == 1
        # neither the tool nor its child outlived the limit
        assert m.read("/tmp/left") == ""


@pytest.mark.parametrize("value", ["0", "-5", "60s", ""])
def test_limit_values_that_mean_no_limit(value):
    # A tool taking 2.5 s survives: only a valid limit would stop it earlier.
    tool = volsnap(stderr="check %s\n", sleep=2.5, exit=3)
    with machine(tool=tool, devices=("/dev/sda",)) as m:
        m.write(LIST, "/dev/sda\n#EOF\n")
        r = m.run(timed(["/bin/diskprobe", "10.0.0.1", "eth0", "-u", "N"]),
                  env={"DiskCheckTimeoutSec": value})
        rc, ms = parse_timed(r.stdout)
        assert rc == 0
        assert ms >= 2400, ms


def test_limit_of_one_second_cuts_the_same_tool_short():
    tool = volsnap(stderr="check %s\n", sleep=2.5)
    with machine(tool=tool, devices=("/dev/sda",)) as m:
        m.write(LIST, "/dev/sda\n#EOF\n")
        r = m.run(timed(["/bin/diskprobe", "10.0.0.1", "eth0", "-u", "N"]),
                  env={"DiskCheckTimeoutSec": "1"})
        rc, ms = parse_timed(r.stdout)
        assert rc == 0
        assert ms < 2300, ms


def test_quick_disks_do_not_wait_for_whole_seconds():
    tool = volsnap(stderr="check %s\n", sleep=0.05)
    devs = [f"/dev/sd{c}" for c in "abcde"]
    with machine(tool=tool, devices=devs) as m:
        m.write(LIST, "".join(d + "\n" for d in devs) + "#EOF\n")
        r = m.run(timed(["/bin/diskprobe", "10.0.0.1", "eth0", "-u", "N"]))
        rc, ms = parse_timed(r.stdout)
        assert rc == 0
        assert m.read(PROBE).count("#DISK=") == 5
        # watched once a second literally, five disks would take five seconds
        assert ms < 3000, ms


# Processes that only look like the disk tool, started in the machine before
# the probe: one of user nobody under the tool's exact name, one of root under
# a longer name that begins with it.
FOREIGN = ["setpriv --reuid=65534 --regid=65534 --clear-groups /bin/bash -c 'exec -a /bin/volsnap sleep 60' &",
           "echo $! > $ROOT/tmp/pid_other_user",
           "/bin/bash -c 'exec -a /bin/volsnapd sleep 60' &",
           "echo $! > $ROOT/tmp/pid_other_name",
           "sleep 0.2"]
ALIVE = ["for f in pid_other_user pid_other_name; do kill -0 $(cat $ROOT/tmp/$f) 2>/dev/null && "
         "echo $f >> $ROOT/tmp/alive; done; true"]


def test_limit_stops_only_our_own_disk_tool():
    """At the limit our own tool is stopped; the other user's process of the
    same name and root's process of a longer name are left alone."""
    tool = volsnap(stderr="check %s\n", sleep=30)
    with machine(tool=tool, devices=("/dev/sda",)) as m:
        m.write(LIST, "/dev/sda\n#EOF\n")
        r = m.run(timed(["/bin/diskprobe", "10.0.0.1", "eth0", "-u", "N"]),
                  env={"DiskCheckTimeoutSec": "2"}, pre=FOREIGN, post=ALIVE)
        rc, ms = parse_timed(r.stdout)
        assert rc == 0, r.stderr
        assert 1900 <= ms <= 3500, ms
        assert m.read(PROBE) == HEADER + block(1, "/dev/sda") + "#EOF"
        assert m.read("/tmp/alive").split() == ["pid_other_user", "pid_other_name"]


def test_other_users_process_does_not_hold_the_probe():
    """Without a limit, a lingering process of another user under the tool's
    name is not taken for our tool: the probe ends when its own tool does."""
    tool = volsnap(stderr="check %s\n", sleep=0.05)
    with machine(tool=tool, devices=("/dev/sda",)) as m:
        m.write(LIST, "/dev/sda\n#EOF\n")
        r = m.run(timed(["/bin/diskprobe", "10.0.0.1", "eth0", "-u", "N"]), pre=FOREIGN, post=ALIVE,
                  timeout=60)
        rc, ms = parse_timed(r.stdout)
        assert rc == 0, r.stderr
        assert ms < 1500, ms
        assert m.read("/tmp/alive").split() == ["pid_other_user", "pid_other_name"]
