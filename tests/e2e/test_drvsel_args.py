"""drvpick's command line as an operator meets it: exit statuses, messages
on standard error, the usage text, and no script after a refusal."""

import os
import subprocess

import pytest

from drvsel_sim import Dev, driver_list, drvpick_machine, log_text, run_drvpick
from simhost import PORTABLE, PROGRAM_BUILD_DIR, version_line

LIST = "/mnt/drv/list.txt"


@pytest.fixture(scope="module")
def machine():
    with drvpick_machine([Dev(0x0010, 0x8086, 0x100E)], driver_list("2.0", [])) as m:
        yield m


@pytest.mark.parametrize("args,rc,message", [
    ([], 101, "Error: Miss match argument count.(0)"),
    ([f"f={LIST}"] * 7, 101, "Error: Miss match argument count.(7)"),
    ([f"f={LIST}", "a=1=2"], 102, "Error: Illegal format argument. (a=1=2)"),
    ([f"f={LIST}", "z=1"], 103, "Error: Unknown argument flag. (z)"),
    ([f"f={LIST}", "a=10.0.0.5x", "n=eth0"], 104, "Error: Illegal IP address format. (10.0.0.5x)"),
    ([f"f={LIST}", "a=10.0.0.256", "n=eth0"], 107, "Error: IP address value out of range. (10.0.0.256)"),
    ([f"f={LIST}", "a=10.0.0.5", "n=wlan0"], 105, "Error: Illegal NIC device format. (wlan0)"),
    ([f"f={LIST}", "p=65536"], 109, "Error: port number value out of range. (65536)"),
    ([f"f={LIST}", "b=PXE"], 110, "Error: Illegal boot mode. (PXE)"),
    ([f"f={LIST}", "d=all"], 111, "Error: Illegal debug mode. (all)"),
    ([f"f={LIST}", "a=10.0.0.5"], 112, "Error: Not specified NIC device."),
    (["f=/mnt/drv/absent.txt"], 45, "Error: Cannot open driver list file. (/mnt/drv/absent.txt)"),
    (["f=/mnt/" + "d" * 60 + ".txt"], 45, "Error: Driver list file name is too long"),
])
def test_refusals(machine, args, rc, message):
    r = run_drvpick(machine, *args)
    assert r.rc == rc, r.stderr
    assert f"\n{message}" in r.stderr
    assert ("Usage :drvpick f=<file name>" in r.stderr) == (rc == 101)
    assert r.stderr.endswith(version_line("drvpick")) == (rc == 101)
    assert message in log_text(machine)
    assert not machine.exists("/usr/bin/AddDrv.sh")


def test_accepted_forms(machine):
    for args in ([f"f={LIST}"],
                 [f"f={LIST}", "a=10.0.0.5", "n=eth01", "p=", "b=cd"],
                 [f"f={LIST}", "a=10.0.0.5", "n=eth0", "p=8080", "b=pxe", "d=ChkDrv"]):
        r = run_drvpick(machine, *args)
        assert r.rc == 0, (args, r.stderr)
    assert 'NICDEV="eth01"' in machine.read("/usr/bin/AddDrv.sh")


def test_library_is_linked_at_load_time_or_carried_inside():
    out = subprocess.run(["readelf", "-d", "-s", "-W", str(PROGRAM_BUILD_DIR / "bin" / "drvpick")],
                         capture_output=True, text=True, check=True).stdout
    if PORTABLE:
        # The static program carries the library: it loads nothing.
        assert "Shared library:" not in out and "RUNPATH" not in out
        assert " L4qpx_Initialize" in out
        return
    assert "Shared library: [libl4qpx.so.1]" in out
    assert "$ORIGIN/../lib" in out
    so = subprocess.run(["readelf", "-d", str(PROGRAM_BUILD_DIR / "lib" / "libl4qpx.so.1")],
                        capture_output=True, text=True, check=True).stdout
    assert "Library soname: [libl4qpx.so.1]" in so


def test_log_falls_back_to_tmp_and_never_fails_the_run():
    with drvpick_machine([Dev(0x0010, 0x8086, 0x100E)], driver_list("2.0", [])) as m:
        m.remove("/var/log")
        m.write("/var/log", "not a directory\n")
        r = run_drvpick(m, f"f={LIST}", "b=bad")
        assert r.rc == 110
        log = m.read("/tmp/drvpick.log")
        assert "start drvpick" in log
        assert "ERROR [ERR] Error: Illegal boot mode. (bad)" in log
        # No log anywhere: the run still works.
        m.remove("/tmp/drvpick.log")
        os.mkdir(m.host_path("/tmp/drvpick.log"))
        r = run_drvpick(m, f"f={LIST}")
        assert r.rc == 0, r.stderr


def test_hard_linked_tmp_log_is_refused():
    """Where /var/log cannot be written the log falls back to /tmp, where
    anyone may plant names. A /tmp/drvpick.log hard-linked onto a file of root
    (possible for any user where hard links are not protected) is not written
    through; with the link gone the log is written there again."""
    with drvpick_machine([Dev(0x0010, 0x8086, 0x100E)], driver_list("2.0", [])) as m:
        m.remove("/var/log")
        m.write("/var/log", "not a directory\n")
        m.write("/etc/shadow", "root:$6$hash:19000:0:99999:7:::\n", mode=0o600)
        os.link(m.host_path("/etc/shadow"), m.host_path("/tmp/drvpick.log"))
        r = run_drvpick(m, f"f={LIST}", "b=bad")
        assert r.rc == 110
        assert "Error: Illegal boot mode. (bad)" in r.stderr    # the run itself is unchanged
        assert m.read("/etc/shadow") == "root:$6$hash:19000:0:99999:7:::\n"
        assert os.stat(m.host_path("/etc/shadow")).st_nlink == 2

        m.remove("/tmp/drvpick.log")
        r = run_drvpick(m, f"f={LIST}", "b=bad")
        assert r.rc == 110
        assert "ERROR [ERR] Error: Illegal boot mode. (bad)" in m.read("/tmp/drvpick.log")
        assert os.stat(m.host_path("/tmp/drvpick.log")).st_nlink == 1
        assert m.read("/etc/shadow") == "root:$6$hash:19000:0:99999:7:::\n"
