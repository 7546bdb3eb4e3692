"""Hostile input to the boot-environment tools, through the real programs:
NUL bytes, control characters, non-ASCII bytes, path traversal, blanks and
over-long values in every field of a driver list (drvpick), and in the lines
of a policy ini and the bytes of an image (nvkeeper). No crash, no sanitizer
finding, nothing run that the input names, nothing written outside the
programs' own files."""

import re

import pytest

from drvsel_sim import Dev, driver_list, drvpick_machine, log_text, run_drvpick, run_script
from efivars_store import GLOBAL, RECORD, EfiMachine, image, order, policy, var

SANITIZER = re.compile(r"(AddressSanitizer|UndefinedBehaviorSanitizer|runtime error:)")
E1000 = Dev(0x0010, 0x8086, 0x100E, 0x8086, 0x001E, 0x0200, 0x03)
LIST = "/mnt/drv/list.txt"
SCRIPT = "/usr/bin/AddDrv.sh"      # /bin/AddDrv.sh as the host sees the machine's /bin

HOSTILE = [
    b"../../../etc/passwd", b"/etc/shadow", b"x\x00y", b"x\xe9\xff\xfe", b"x" * 700, b"x\ty", b"x y",
    b"x\ry", b"-rf", b"*", b"x\x1b[2Jy", b"$IFS", b"~root",
]


@pytest.mark.parametrize("value", HOSTILE, ids=lambda v: repr(v[:12]))
def test_driver_list_values(value):
    lines = [
        b"a:0:0:0:*:*:*:*::-o:srv:" + value + b".ko::",
        b"b:0:0:0:*:*:*:*::-o:" + value + b":b.ko::",
        b"c:0:0:0:*:*:*:*::" + value + b":srv:c.ko::",
        b"d:0:0:0:*:*:*:*:::srv:d.ko:" + value,
        b"e:0:0:0:*:*:*:*:::srv:good.ko::",
    ]
    text = driver_list("3.0", []).encode() + b"\n".join(lines) + b"\n"
    with drvpick_machine([E1000], None, server_files=["srv/good.ko"]) as m:
        m.write(LIST, text)
        before = m.files()
        r = run_drvpick(m, f"f={LIST}", "a=10.0.0.5", "n=eth0")
        assert r.rc == 0, (r.rc, r.stderr, log_text(m))
        assert not SANITIZER.search(r.stderr), r.stderr
        after = m.files()
        changed = {p for p in set(before) | set(after) if before.get(p) != after.get(p)}
        assert changed <= {SCRIPT, "/var/log/drvpick.log"}, changed
        script = m.read(SCRIPT, binary=True)
        assert b"\0" not in script and b"\r" not in script and b"\x1b" not in script
        assert m.run(["/bin/sh", "-n", "/bin/AddDrv.sh"]).rc == 0
        # The good driver is always there; the others only when their values
        # can be given as they are.
        assert b"srv/good.ko" in script
        # Run, the script changes nothing but its download folder and what
        # the stand-ins record.
        before = m.files()
        s = run_script(m)
        assert s.rc in (0, 1), s.stderr
        after = m.files()
        changed = {p for p in set(before) | set(after) if before.get(p) != after.get(p)}
        assert all(p.startswith("/tmp/") for p in changed), changed
        assert not m.exists("/tmp/pwned")


POLICY_LINES = [
    "BootXXXX=$(touch /tmp/pwned)", "AllBackup=1;touch /tmp/pwned", "Boot\x00XXXX=1", "Other=1\r",
    "BootOrder=" + "1" * 5000, "\xe9\u4e2d=1", "../../etc/passwd=1", "[../../../tmp]", "[" + "s" * 3000,
    "=1", "Lang", "KeyXXXX = 1 ; comment", "%n%s%x=1",
]


@pytest.mark.parametrize("line", POLICY_LINES, ids=lambda v: repr(v[:14]))
def test_policy_lines(line):
    store = [var("Boot0000", GLOBAL, b"\x01\x00\x00\x00" + b"x" * 20), var("BootOrder", GLOBAL, order(0)),
             var("Timeout", GLOBAL, b"\x05\x00")]
    with EfiMachine(store) as em:
        text = policy("BootXXXX=1", line, "Timeout=1")
        em.m.write("/root/policy.ini", text.encode("utf-8", "surrogateescape"))
        before = em.m.files()
        r = em.nvkeeper(["-b", "-f", "/root/nvram.img", "-i", "/root/policy.ini"])
        assert 0 <= r.rc <= 3, (r.rc, r.stdout)
        assert not SANITIZER.search(r.stdout + r.stderr)
        assert em.writes == []
        after = em.m.files()
        changed = {p for p in set(before) | set(after) if before.get(p) != after.get(p)}
        assert changed <= {"/root/nvram.img"}, changed
        assert not em.m.exists("/tmp/pwned")


def corrupt_images():
    good = image([var("Timeout", GLOBAL, b"\x01\x00"), var("BootOrder", GLOBAL, order(0))])
    huge_size = bytearray(good)
    huge_size[20 + 1040:20 + 1048] = (2 ** 63 - 1).to_bytes(8, "little")    # data size of record 1
    return {
        "empty": b"",
        "header only": good[:20],
        "half a record": good[:20 + RECORD // 2],
        "negative length": good[:16] + (-RECORD).to_bytes(4, "little", signed=True) + good[20:],
        "length past the end": good[:16] + (RECORD * 1000).to_bytes(4, "little") + good[20:],
        "huge data size": bytes(huge_size),
        "name without end": good[:20] + b"A\0" * 512 + good[20 + 1024:],
        "garbage": bytes(range(256)) * 40,
    }


@pytest.mark.parametrize("name", sorted(corrupt_images()))
def test_corrupt_images_are_refused_without_a_write(name):
    store = [var("Timeout", GLOBAL, b"\x05\x00"), var("BootOrder", GLOBAL, order(0))]
    with EfiMachine(store) as em:
        em.m.write("/root/nvram.img", corrupt_images()[name])
        r = em.nvkeeper(["-r", "-f", "/root/nvram.img", "-i", "/root/policy.ini"],
                        policy=policy("BootXXXX=1", "BootOrder=1", "Other=1"))
        assert 1 <= r.rc <= 3, (r.rc, r.stdout)
        assert not SANITIZER.search(r.stdout + r.stderr)
        assert em.writes == []
