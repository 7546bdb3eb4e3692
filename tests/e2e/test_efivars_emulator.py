"""The emulated variable interface answers the way the kernel's legacy
sysfs interface does (the other nvkeeper tests rely on it)."""

from efivars_store import GLOBAL, MOUNT, RECORD, EfiMachine, order, parse_records, var

DIR = MOUNT + "/Timeout-8be4df61-93ca-11d2-aa0d-00e098032b8c"

SCRIPT = f"""
try() {{ label=$1; shift; if out=$("$@" 2>/tmp/err); then echo "$label ok" $out; else echo "$label $(sed 's/.*: //' /tmp/err | tail -1)"; fi; }}
try list ls {MOUNT}
try files ls {DIR}
try size cat {DIR}/size
try guid cat {DIR}/guid
try raw sh -c 'cat {DIR}/raw_var | wc -c'
try read-new cat {MOUNT}/new_var
try write-data sh -c 'echo x > {DIR}/data'
try short-raw dd if=/root/short.rec of={DIR}/raw_var bs={RECORD} status=none
try other-name dd if=/root/lang.rec of={DIR}/raw_var bs={RECORD} status=none
try edit dd if=/root/timeout9.rec of={DIR}/raw_var bs={RECORD} status=none
try create dd if=/root/lang.rec of={MOUNT}/new_var bs={RECORD} status=none
try create-again dd if=/root/lang.rec of={MOUNT}/new_var bs={RECORD} status=none
try empty-value dd if=/root/empty.rec of={MOUNT}/new_var bs={RECORD} status=none
try delete dd if=/root/timeout9.rec of={MOUNT}/del_var bs={RECORD} status=none
try delete-again dd if=/root/timeout9.rec of={MOUNT}/del_var bs={RECORD} status=none
try mkdir mkdir {MOUNT}/x
try touch touch {MOUNT}/y
try rm rm -f {MOUNT}/new_var
"""


def test_interface_answers_like_the_kernel():
    with EfiMachine([var("Timeout", GLOBAL, b"\x05\x00"), var("BootOrder", GLOBAL, order(1))]) as em:
        em.m.write("/root/lang.rec", var("Lang", GLOBAL, b"eng\0").record())
        em.m.write("/root/timeout9.rec", var("Timeout", GLOBAL, b"\x09\x00").record())
        em.m.write("/root/empty.rec", var("Empty", GLOBAL, b"").record())
        em.m.write("/root/short.rec", b"abc")
        pre, post = em.emulator_lines([])
        r = em.m.run(["/bin/sh", "-c", SCRIPT], pre=pre, post=post)
        lines = dict(line.split(" ", 1) for line in r.stdout.splitlines() if not line.startswith(("list", "files")))
        assert lines == {
            "size": "ok 0x2", "guid": "ok 8be4df61-93ca-11d2-aa0d-00e098032b8c", "raw": f"ok {RECORD}",
            "read-new": "Permission denied", "write-data": "Permission denied",
            "short-raw": "Invalid argument", "other-name": "Invalid argument",
            "edit": "ok", "create": "ok", "create-again": "Invalid argument", "empty-value": "Invalid argument",
            "delete": "ok", "delete-again": "Invalid argument",
            "mkdir": "Operation not permitted", "touch": "Permission denied", "rm": "Operation not permitted",
        }, r.stdout
        assert "list ok BootOrder-8be4df61-93ca-11d2-aa0d-00e098032b8c Timeout-8be4df61" in r.stdout
        assert "files ok attributes data guid raw_var size\n" in r.stdout
        final = {v.name: v.data for v in parse_records(em._dump.read_bytes())}
        assert final == {"BootOrder": order(1), "Lang": b"eng\0"}
