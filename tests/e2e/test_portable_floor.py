"""The shipped programs start on the oldest machine the product serves
(Linux 2.6.32, glibc 2.11: Red Hat 6, SUSE 11) and in the boot environment,
needing nothing from the machine: each is a static executable that starts in
a root holding nothing but itself, and a whole Morwick run on a Red Hat 6
machine maps no library file."""

import re
import shutil
import subprocess
from pathlib import Path

import pytest

from agent import encode_password, log_messages, message, put_rep, run_morwick
from simhost import PORTABLE, PROGRAM_DIR, SOURCE_DIR, Machine, Nic, StandIn

pytestmark = pytest.mark.skipif(not PORTABLE, reason="the floor is the portable build's (QPX_PROGRAM_BUILD_DIR)")

SHIPPED = ("Morwick", "MorwickClean", "MorwickCheck", "Lanthorn", "Refitter",
           "nvkeeper", "drvpick", "diskprobe", "WideCat")
# The oldest kernel a target runs.
KERNEL_FLOOR = (2, 6, 32)
GLIBC_FLOOR = (2, 11)


def readelf(*args: str) -> str:
    return subprocess.run(["readelf", "-W", *args], capture_output=True, text=True, check=True).stdout


@pytest.mark.parametrize("program", SHIPPED)
def test_elf_needs_nothing_of_the_machine(program):
    path = str(PROGRAM_DIR / program)
    header = readelf("-h", path)
    segments = readelf("-l", path)
    dynamic = readelf("-d", path)
    # Static: no interpreter, no library named...
    if "INTERP" in segments:
        # ...or, were it dynamic, nothing newer than the floor's C library
        # and no C++ runtime of the build machine.
        versions = readelf("-V", path)
        for major, minor in re.findall(r"GLIBC_(\d+)\.(\d+)", versions):
            assert (int(major), int(minor)) <= GLIBC_FLOOR, (program, major, minor)
        assert "libstdc++" not in dynamic and "libgcc_s" not in dynamic, program
    else:
        assert "(NEEDED)" not in dynamic, program
    # An ABI note, where there is one, asks for no newer kernel.
    for kernel in re.findall(r"OS: Linux, ABI: (\d+)\.(\d+)\.(\d+)", readelf("-n", path)):
        assert tuple(int(k) for k in kernel) <= KERNEL_FLOOR, (program, kernel)
    # Hardened as the distributions build theirs: position-independent, with
    # read-only relocations bound at start.
    assert "DYN (Position-Independent Executable file)" in header or "DYN (Shared object file)" in header
    assert "GNU_RELRO" in segments, program
    assert "BIND_NOW" in dynamic and re.search(r"FLAGS_1\).*\bPIE\b", dynamic), program


def empty_root(tmp_path: Path, program: str, files=None) -> Path:
    root = tmp_path / "root"
    root.mkdir()
    shutil.copy2(PROGRAM_DIR / program, root / program)
    for name, data in (files or {}).items():
        (root / name).write_bytes(data)
    return root


# Each program in a root that holds it and the files of its case, and no
# /lib, /usr or /bin: what it prints shows it ran its own code.
CASES = {
    "WideCat": (["/w.bin"], {"w.bin": b"\x01\x00\x00\x00\x10\x00Q\x00P\x00X\x00\x00\x00"}, 0, "stdout", "Q\x00P\x00X\x00"),
    "nvkeeper": (["-v"], {}, 0, "stdout", "version 1.0.0\n"),
    "drvpick": ([], {}, 101, "stderr", "Usage :drvpick f=<file name>"),
    "diskprobe": ([], {}, 255, "stderr", "usage : ./probe [SEVER_ADDRESS]"),
    "Lanthorn": (["-x"], {}, 101, "stderr", "the first argument must be -a|-A or -d|-D"),
    "Morwick": ([], {}, 255, "stdout", "morwick.cfg open error"),
    "MorwickClean": (["now"], {}, 255, "stderr", "usage: MorwickClean (no arguments"),
    "Refitter": ([], {}, 255, "stderr", "must be started as <install root>/tmp/agentupgd/Refitter"),
    "MorwickCheck": (["/host.rep", "--os", "rhel6"], {"host.rep": b"hostname[0]=web01\n"}, 0, "stdout",
                     "hostname[0]"),
}


@pytest.mark.parametrize("program", SHIPPED)
def test_starts_in_a_root_with_nothing_else(program, tmp_path):
    args, files, rc, stream, text = CASES[program]
    root = empty_root(tmp_path, program, files)
    assert sorted(p.name for p in root.iterdir()) == sorted([program, *files])
    r = subprocess.run(["chroot", str(root), "/" + program, *args], capture_output=True, stdin=subprocess.DEVNULL)
    out = {"stdout": r.stdout, "stderr": r.stderr}
    assert r.returncode == rc, (program, r.stdout, r.stderr)
    assert text.encode() in out[stream], (program, r.stdout, r.stderr)


# Finds the Morwick process above the user command that runs this, and keeps
# its memory map.
GRAB_MAPS = r"""#!/bin/sh
p=$$
while [ "$p" -gt 1 ]; do
    case "$(readlink /proc/$p/exe)" in
    */Morwick) cat /proc/$p/maps > /tmp/morwick.maps; exit 0 ;;
    esac
    p=$(sed 's/^.*) . //' /proc/$p/stat | cut -d' ' -f1)
done
exit 1
"""

MAC = "52:54:00:00:06:01"


def test_whole_morwick_run_on_red_hat_6_maps_no_library():
    with Machine(profile="rhel6", nics=[Nic("eth0", MAC)], proc="real",
                 standins={"timedatectl": StandIn()}) as m:
        m.write("/usr/local/sbin/grab-maps", GRAB_MAPS, 0o755)
        put_rep(m, MAC, "hostname[0]=old6\ndhcp[0]=1\nipaddr[0]=192.0.2.60\nmask[0]=255.255.255.0\n"
                        "gateway[0]=192.0.2.1\ndns1=192.0.2.53\n"
                        f"rootpw={encode_password('floor-6')}\ncmd[0]=/usr/local/sbin/grab-maps\n")
        r = run_morwick(m)
        msgs = log_messages(m)
        assert r.rc == 0, msgs
        assert msgs[-1] == message(m, "info11")
        ifcfg = m.read("/etc/sysconfig/network-scripts/ifcfg-eth0")
        assert "IPADDR=192.0.2.60" in ifcfg and "BOOTPROTO=static" in ifcfg
        assert "HOSTNAME=old6" in m.read("/etc/sysconfig/network")
        assert "nameserver 192.0.2.53" in m.read("/etc/resolv.conf")
        maps = m.read("/tmp/morwick.maps")
        files = {line.split(None, 5)[5] for line in maps.splitlines() if len(line.split(None, 5)) == 6}
        files = {f for f in files if f.startswith("/")}
        # The program itself and data (the C library maps the zone file of
        # the local time): no C library, no C++ runtime, no loader.
        assert any(f.endswith("/morwick/bin/Morwick") for f in files), files
        for f in files:
            if not f.endswith("/morwick/bin/Morwick"):
                with open(m.host_path(f), "rb") as data:
                    assert data.read(4) != b"\x7fELF", f
        assert not re.search(r"\.so(\.\d+)*\b|/ld-", maps)
