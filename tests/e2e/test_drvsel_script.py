"""drvpick writes /bin/AddDrv.sh; the script then runs in the simulated boot
environment with stand-ins for the download client, insmod and logger."""

import pytest

from drvsel_sim import Dev, driver_list, drvpick_machine, log_text, run_drvpick, run_script

E1000 = Dev(0x0010, 0x8086, 0x100E, 0x8086, 0x001E, 0x0200, 0x03)
TG3 = Dev(0x0018, 0x14E4, 0x1657, 0x103C, 0x22BE, 0x0200, 0x01)
LIST = "/mnt/drv/list.txt"
SCRIPT = "/usr/bin/AddDrv.sh"   # /bin/AddDrv.sh as the host sees the machine's /bin


def ok_line(name):
    return ["-p", "local0.info", "-s", "-t", "AddDrv.sh", "INFO: insmod %-42s[ OK ]" % name]


def test_network_mode_fetches_and_loads_each_driver_once():
    lst = driver_list("3.0", [
        "e1000:1:8086:100e:*:*:*:*:2c=86,2f!80:-f:linux/e1000:e1000.ko,mii.ko:debug=1",
        "tg3:1:14e4:1657:103c:*:0200:01::-f:linux/e1000:mii.ko:debug=1",   # same mii.ko: once
        "none:1:dead:beef:*:*:*:*:::x:none.ko::",
        "all:0:0:0:*:*:*:*:::common:common.ko::",
        "pxe:9:8086:100e:*:*:*:*:::pxe:builtin.ko::",                      # built into the PXE kernel
    ])
    files = ["linux/e1000/e1000.ko", "linux/e1000/mii.ko", "common/common.ko"]
    with drvpick_machine([E1000, TG3], lst, server_files=files) as m:
        r = run_drvpick(m, f"f={LIST}", "a=10.0.0.5", "n=eth0", "p=8080", "b=pxe")
        assert r.rc == 0, r.stderr
        script = m.read(SCRIPT)
        assert script.count("# ===== Driver:") == 3
        assert "none.ko" not in script and "builtin.ko" not in script
        syn = m.run(["/bin/sh", "-n", "/bin/AddDrv.sh"])
        assert syn.rc == 0, syn.stderr

        s = run_script(m)
        assert s.rc == 0, s.stderr
        assert m.calls("xferc") == [
            ["10.0.0.5", "linux/e1000/e1000.ko", "/tmp/drivers", "eth0", "8080"],
            ["10.0.0.5", "linux/e1000/mii.ko", "/tmp/drivers", "eth0", "8080"],
            ["10.0.0.5", "common/common.ko", "/tmp/drivers", "eth0", "8080"],
        ]
        assert m.calls("insmod") == [
            ["-f", "/tmp/drivers/e1000.ko", "debug=1"],
            ["-f", "/tmp/drivers/mii.ko", "debug=1"],
            ["/tmp/drivers/common.ko"],
        ]
        assert m.calls("logger") == [ok_line("e1000.ko"), ok_line("mii.ko"), ok_line("common.ko")]
        assert m.exists("/tmp/drivers/common.ko")
        log = log_text(m)
        assert "start drvpick" in log and "end drvpick" in log
        assert "Use Driver: e1000.ko [ insmod option: -f / Download path: linux/e1000 / Driver option: debug=1 ]" in log


def test_missing_driver_stops_the_script_with_the_error_path():
    lst = driver_list("2.0", ["a:0:0:0:*:*:*:*:::srv:first.ko,missing.ko,never.ko"])
    with drvpick_machine([E1000], lst, server_files=["srv/first.ko"]) as m:
        r = run_drvpick(m, f"f={LIST}", "a=10.0.0.5", "n=eth3")
        assert r.rc == 0, r.stderr
        assert 'PORTNO=""\n' in m.read(SCRIPT)
        s = run_script(m)
        assert s.rc == 1
        # Without p= the empty port leaves no argument at all.
        assert m.calls("xferc") == [
            ["10.0.0.5", "srv/first.ko", "/tmp/drivers", "eth3"],
            ["10.0.0.5", "srv/missing.ko", "/tmp/drivers", "eth3"],
            ["10.0.0.5", "../missing.ko", "/tmp/not-found-dir", "eth3"],
        ]
        assert m.calls("insmod") == [["/tmp/drivers/first.ko"]]
        assert m.calls("logger")[-1] == ["-p", "local0.error", "-s", "-t", "AddDrv.sh",
                                         "ERROR: missing.ko: Cannot get driver file."]


def test_failing_insmod_is_reported():
    lst = driver_list("2.0", ["a:0:0:0:*:*:*:*:::srv:bad.ko"])
    with drvpick_machine([E1000], lst, server_files=["srv/bad.ko"], insmod_exit=1) as m:
        assert run_drvpick(m, f"f={LIST}", "a=10.0.0.5", "n=eth0").rc == 0
        s = run_script(m)
        assert s.rc == 1
        assert m.calls("logger")[-1][-1] == "ERROR: bad.ko: Cannot insmod driver file."


def test_local_mode_copies_from_beside_the_list():
    lst = driver_list("2.0", ["a:0:0:0:*:*:*:*::-o:linux/e1000:e1000.ko",
                              "iscsi:0:0:0:*:*:*:*:::x:call_iscsistart,call_iscsistart"])
    with drvpick_machine([E1000], lst, list_path="/mnt/media/drv/list.txt") as m:
        m.write("/mnt/media/drv/e1000/e1000.ko", b"module")
        r = run_drvpick(m, "f=/mnt/media/drv/list.txt")
        assert r.rc == 0, r.stderr
        script = m.read(SCRIPT)
        assert "/bin/cp /mnt/media/drv/e1000/e1000.ko ${DLPATH};\n" in script
        assert "SVRIP" not in script and "xferc" not in script
        assert script.count("\nISCSIStart;\n") == 1
        # iscsistart is absent here: the function finds no table and the script goes on.
        s = run_script(m)
        assert s.rc == 0, s.stderr
        assert m.calls("xferc") == []
        assert m.calls("insmod") == [["-o", "/tmp/drivers/e1000.ko"]]
        assert m.read("/tmp/drivers/e1000.ko") == "module"


@pytest.mark.parametrize("value", [";", "&", "|", "`", "$(id)", "<", ">", "(", ")", "\\", "'", '"'])
def test_unsafe_values_never_reach_the_script(value):
    evil = f"x{value}touch /tmp/pwned"
    lst = driver_list("3.0", [
        f"a:0:0:0:*:*:*:*::-o:srv:{evil}.ko::",
        f"b:0:0:0:*:*:*:*::-o:srv{value}x:b.ko::",
        f"c:0:0:0:*:*:*:*::{evil}:srv:c.ko::",
        f"d:0:0:0:*:*:*:*:::srv:d.ko:{evil}",
        "e:0:0:0:*:*:*:*:::srv:good.ko::",
    ])
    with drvpick_machine([E1000], lst, server_files=["srv/good.ko"]) as m:
        r = run_drvpick(m, f"f={LIST}", "a=10.0.0.5", "n=eth0")
        assert r.rc == 0, r.stderr
        script = m.read(SCRIPT)
        assert "pwned" not in script and f"srv{value}x" not in script
        assert script.count("# ===== Driver:") == 1
        assert script.endswith("\nexit 0;\n")
        assert log_text(m).count("Driver left out") == 4
        s = run_script(m)
        assert s.rc == 0, s.stderr
        assert not m.exists("/tmp/pwned")
        assert m.calls("insmod") == [["/tmp/drivers/good.ko"]]


def test_debug_modes_print_and_leave_no_script():
    lst = driver_list("2.0", ["a:1:8086:100e:*:*:*:*:::p:e1000.ko",
                              "b:1:dead:beef:*:*:*:*:::p:none.ko",
                              "c:0:0:0:*:*:*:*:2c=86:-o:p:all.ko"])
    with drvpick_machine([E1000], lst) as m:
        r = run_drvpick(m, f"f={LIST}", "d=AllDrv")
        assert r.rc == 0, r.stderr
        assert r.stdout == ("1:8086:100e:*:*:*:*::p:e1000.ko:\n"
                            "1:dead:beef:*:*:*:*::p:none.ko:\n"
                            "0:0000:0000:*:*:*:*:2c=86:-o:p:all.ko:\n"
                            "Number of valid driver data line: 3\n")
        r = run_drvpick(m, f"f={LIST}", "d=ChkDrv", "b=cd")
        assert r.rc == 0, r.stderr
        assert r.stdout == ("1:8086:100e:*:*:*:*::p:e1000.ko:\n"
                            "0:0000:0000:*:*:*:*:2c=86:-o:p:all.ko:\n")
        assert not m.exists(SCRIPT)


def test_nothing_applies_gives_header_and_trailer_only():
    lst = driver_list("1.0", ["1:dead:beef:::x:none.ko"])
    with drvpick_machine([E1000], lst) as m:
        assert run_drvpick(m, f"f={LIST}", "a=10.0.0.5", "n=eth0").rc == 0
        script = m.read(SCRIPT)
        assert script.endswith("mkdir -p -m 777 ${DLPATH} 2>/dev/null\n\nexit 0;\n")
        assert run_script(m).rc == 0
        assert m.calls("insmod") == []


@pytest.mark.parametrize("name,text,rc", [
    ("unsupported version", driver_list("2.10", ["a:0:0:0:*:*:*:*:::p:a.ko"]), 51),
    ("version out of range", driver_list("0.5", []), 47),
    ("three header lines", "# Format Version : 2.0\n#\n#\n", 50),
    ("overlong header line", "# " + "x" * 1021 + "\n#\n#\n#\n#\n", 49),
])
def test_list_failures_keep_the_old_script(name, text, rc):
    with drvpick_machine([E1000], text) as m:
        m.write("/bin/AddDrv.sh", "#!/bin/sh\necho old\n", 0o755)
        r = run_drvpick(m, f"f={LIST}", "a=10.0.0.5", "n=eth0")
        assert r.rc == rc, (name, r.stderr)
        assert m.read(SCRIPT) == "#!/bin/sh\necho old\n"
