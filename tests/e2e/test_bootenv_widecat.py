"""WideCat on small load-option files."""

import pytest

from simhost import Machine

HEAD = bytes([0x01, 0x00, 0x00, 0x00, 0x2A, 0x00])


@pytest.mark.parametrize("name,data,expected", [
    ("exactly the head", HEAD, b""),
    ("shorter than the head", b"\x01\x00", b""),
    ("UCS-2 text and a double zero", HEAD + b"P\x00X\x00E\x00\x00\x00junk", b"P\x00X\x00E\x00"),
    ("0xE9 writes nothing", HEAD + b"\xe9\x00A\x00\x00\x00", b"\x00A\x00"),
    ("no double zero", HEAD + b"abc" * 400, (b"abc" * 400)[:1001]),
    ("zero byte at the end", HEAD + b"Z\x00", b"Z\x00"),
])
def test_output(name, data, expected):
    with Machine() as m:
        m.install("WideCat", "/bin/WideCat")
        m.write("/tmp/opt.bin", data)
        r = m.run(["/bin/sh", "-c", "/bin/WideCat /tmp/opt.bin > /tmp/out; echo $?"])
        assert r.stdout == "0\n", name
        assert m.read("/tmp/out", binary=True) == expected, name


def test_shell_substitution_gives_plain_text_and_failures_are_silent():
    with Machine() as m:
        m.install("WideCat", "/bin/WideCat")
        m.write("/tmp/opt.bin", HEAD + "Ubuntu\0".encode("utf-16-le") + b"\x01\x04\x14\x00")
        r = m.run(["/bin/sh", "-c",
                   'echo "[$(/bin/WideCat /tmp/opt.bin 2>/dev/null | tr -d "\\000")]"; '
                   "/bin/WideCat /tmp/missing; echo rc=$?; /bin/WideCat; echo rc=$?"])
        assert r.stdout == "[Ubuntu]\nrc=0\nrc=0\n"
        assert r.stderr == ""
