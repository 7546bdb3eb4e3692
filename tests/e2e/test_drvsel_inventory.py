"""drvpick's PCI inventory: the real /proc/bus/pci against lspci, and
fabricated trees in the simulated host."""

import os
import re
import subprocess

import pytest

from drvsel_sim import Dev, driver_list, drvpick_machine, log_text, run_drvpick

LIST = driver_list("2.0", [])
HEADER = "Bus:Dev.Fnc\tVendor:Device\tSubsystem\tClass\tRev.\n"


def table(stdout: str):
    assert stdout.startswith(HEADER), stdout
    rows = []
    for line in stdout[len(HEADER):].splitlines():
        m = re.fullmatch(r"([0-9a-f]{2}:[0-9a-f]{2}\.[0-7])\t\t([0-9a-f]{4}):([0-9a-f]{4})\t"
                         r"([0-9a-f]{4}):([0-9a-f]{4})\t([0-9a-f]{4})\t([0-9a-f]{2})", line)
        assert m, line
        rows.append(m.groups())
    return rows


@pytest.mark.skipif(not os.path.exists("/proc/bus/pci/devices"), reason="no /proc/bus/pci here")
def test_real_pci_devices_match_lspci():
    out = subprocess.run(["lspci", "-n", "-mm"], capture_output=True, text=True, check=True).stdout
    want = []
    for line in out.splitlines():
        # 00:01.0 "ffff" "1af4" "1045" -r01 -p00 "1af4" "1045"
        slot, rest = line.split(" ", 1)
        quoted = re.findall(r'"([0-9a-f]*)"', rest)
        rev = re.search(r"-r([0-9a-f]{2})", rest)
        cls, ven, dev = quoted[0], quoted[1], quoted[2]
        sv = quoted[3] or "0000" if len(quoted) > 3 else "0000"
        sd = quoted[4] or "0000" if len(quoted) > 4 else "0000"
        want.append((slot, ven, dev, sv, sd, cls, rev.group(1) if rev else "00"))
    with drvpick_machine(list_text=LIST, proc="real") as m:
        r = run_drvpick(m, "f=/mnt/drv/list.txt", "d=DevID")
        assert r.rc == 0, r.stderr
        got = table(r.stdout)
        assert sorted(got) == sorted(want)
        assert not m.exists("/usr/bin/AddDrv.sh")


def test_fabricated_tree_decoding_and_skips():
    devs = [
        Dev(0x0010, 0x8086, 0x100E, 0x8086, 0x001E, 0x0200, 0x03),
        Dev(0x0018, 0x1111, 0x2222, config_size=48),          # short: skipped
        Dev(0x0020, 0x3333, 0x4444, config_size=0),           # no file: skipped
        Dev(0xFF09, 0x14E4, 0x1657, 0x103C, 0x22BE, 0x0C03, 0x11),
    ]
    with drvpick_machine(devs, LIST) as m:
        r = run_drvpick(m, "f=/mnt/drv/list.txt", "d=DevID")
        assert r.rc == 0, r.stderr
        assert r.stdout == (HEADER +
                            "00:02.0\t\t8086:100e\t8086:001e\t0200\t03\n"
                            "ff:01.1\t\t14e4:1657\t103c:22be\t0c03\t11\n")
        log = log_text(m)
        assert "Warning: The size of read configration data doesn't suffice. (/proc/bus/pci/00/03.0)" in log
        assert "Warning: Cannot open configration file.(/proc/bus/pci/00/04.0)" in log
        assert "PCI device( 1): ff:01.1 14e4:1657 103c:22be 0c03 11" in log


@pytest.mark.parametrize("name,count,extra,rc", [
    ("512 devices", 512, "", 0),
    ("513 devices", 513, "", 205),
    ("short line after a device", 1, "0100\n", 203),
    ("short line alone", 0, "0100\n", 206),
    ("empty list", 0, "", 206),
])
def test_device_count_and_line_failures(name, count, extra, rc):
    devs = [Dev(i, 0x8086, i) for i in range(count)]
    with drvpick_machine(devs, LIST, extra_devices_lines=extra) as m:
        r = run_drvpick(m, "f=/mnt/drv/list.txt")
        assert r.rc == rc, (name, r.stderr)
        assert m.exists("/usr/bin/AddDrv.sh") == (rc == 0)


def test_missing_proc_interface_gives_201():
    with drvpick_machine(list_text=LIST, pci=False) as m:
        r = run_drvpick(m, "f=/mnt/drv/list.txt")
        assert r.rc == 201
        assert "Error: Cannot open devices file.(/proc/bus/pci/devices)" in r.stderr
