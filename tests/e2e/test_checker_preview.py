"""tools/preview.sh shows what the demonstration shows: on the demonstration's
rep file and on dist/sample.rep, every file the demonstration lists ends up
with the same content in the preview's diff, the same time zone command is
recorded, and the password shows nowhere. A failing run shows its log and
exit status; wrong arguments are refused."""

import os
import re
import socket
import subprocess
from pathlib import Path

import pytest

from agent import (SAMPLE_FILES, SAMPLE_MACS, SAMPLE_REP, demo_rep_deployment, encode_password, put_rep,
                   run_morwick)
from preview import MASK, run_preview
from simhost import BUILD_DIR, DIST_DIR, SOURCE_DIR, Machine, Nic, StandIn

PREVIEW = SOURCE_DIR / "tools" / "preview.sh"
DIST_MACS = ["52:54:00:12:34:56", "52:54:00:12:34:57"]
DEMO_PW = "Demo-Pass-7"


def demo_after(rep, macs):
    """The files after the run, as the demonstration prints them (None: absent)."""
    lines = []
    status = demo_rep_deployment(out=lambda t: lines.extend(str(t).split("\n")), rep=rep, macs=macs)
    after, current, block = {}, None, None
    for line in lines:
        if line.startswith("--- /"):
            current = line[4:]
            block = None
        elif current and line.startswith("  after:  "):
            block = [line[len("  after:  "):]]
            after[current] = block
        elif current and block is not None and line.startswith(" " * 10):
            block.append(line[10:])
        else:
            block = None
    out = {f: None if v == ["(none)"] else "\n".join(v) for f, v in after.items() if f in SAMPLE_FILES}
    zone = [x for x in lines if x.startswith("--- timedatectl calls: ")]
    return status, out, zone[0][len("--- timedatectl calls: "):] if zone else ""


def run_script(args):
    return subprocess.run(["bash", str(PREVIEW)] + args, capture_output=True, text=True, timeout=300,
                          env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "QPX_BUILD_DIR": str(BUILD_DIR),
                               "QPX_SOURCE_DIR": str(SOURCE_DIR)})


@pytest.mark.parametrize("which", ["demonstration", "dist"])
def test_preview_shows_what_the_demonstration_shows(which, tmp_path):
    if which == "demonstration":
        rep, macs = SAMPLE_REP + f"rootpw={encode_password(DEMO_PW)}\n", SAMPLE_MACS
    else:
        rep, macs = (DIST_DIR / "sample.rep").read_text(), DIST_MACS
    status, demo, zone_calls = demo_after(rep, macs)
    assert status == 0 and len(demo) == len(SAMPLE_FILES)

    nics = [(f"eth{i}", m) for i, m in enumerate(macs)]
    p = run_preview("rhel7", nics, rep)
    assert p.status == 0
    for f, text in demo.items():
        got = p.after.get(f)
        if text is None:
            assert got is None, f
        else:
            assert got is not None and got.decode().rstrip("\n") == text, f
            assert f in p.changed or p.before.get(f) == got, f
    assert str([c[1:] for c in p.calls if c[0] == "timedatectl"]) == zone_calls

    # The script prints the same: each file's diff ends in the demonstration's content.
    path = tmp_path / "sample.rep"
    path.write_text(rep)
    r = run_script(["--profile", "rhel7"] + [a for n, m in nics for a in ("--nic", f"{n}={m}")] + [str(path)])
    assert r.returncode == 0, r.stderr
    out = r.stdout
    for f, text in demo.items():
        if text is None or p.before.get(f) == p.after.get(f):
            continue
        assert f"+++ b{f}\n" in out, f
        section = out.split(f"+++ b{f}\n", 1)[1].split("\n--- ", 1)[0]
        for line in text.split("\n"):
            assert f"+{line}" in section.split("\n") or f" {line}" in section.split("\n"), (f, line)
    assert "--- commands run (recording stand-ins)" in out and "--- exit status: 0" in out
    assert "\n  timedatectl set-timezone " in out
    assert "Morwick finished" in out or "morwick.log" in out
    for secret in re.findall(r"^rootpw=(.*)$", rep, re.M) + [DEMO_PW]:
        assert secret not in out
    if which == "demonstration":
        assert "root:<hash>:" in out and "chpasswd" in out


def test_preview_masks_a_password_in_a_command(tmp_path):
    """The password never shows, even where the rep file puts it elsewhere."""
    pw = "Hunter-22x"
    rep = f"rootpw={encode_password(pw)}\ncmd[0]=echo {pw} > /tmp/leak\n"
    path = tmp_path / "a.rep"
    path.write_text(rep)
    r = run_script(["--profile", "ubuntu", "--nic", "eth0=52:54:00:00:00:01", str(path)])
    assert r.returncode == 0, r.stderr
    assert pw not in r.stdout and encode_password(pw) not in r.stdout
    assert f"+echo {MASK} > /tmp/leak" in r.stdout


def test_preview_of_a_stopped_run(tmp_path):
    path = tmp_path / "a.rep"
    path.write_text(f"hostname[0]=web\nrootpw={encode_password('pw', marker='XXXXXXXX')}\n")
    r = run_script(["--profile", "sles12", "--nic", "eth0=52:54:00:00:00:01", str(path)])
    assert r.returncode == 255
    assert "Decryption of a password went wrong." in r.stdout and "--- exit status: 255" in r.stdout


@pytest.mark.parametrize("args", [
    [], ["--profile", "rhel5", "--nic", "eth0=52:54:00:00:00:01", "x.rep"],
    ["--profile", "rhel7", "x.rep"], ["--profile", "rhel7", "--nic", "eth0", "x.rep"],
    ["--profile", "rhel7", "--nic", "eth0=52:54:00:00:00:01", "/nonexistent.rep"],
])
def test_preview_usage(args):
    r = run_script(args)
    assert r.returncode == 2 and "usage" in r.stderr


# ------------------------------------------------------------------ the sandbox

ESCAPES = {
    "proc1": "id > /proc/1/root/tmp/preview-escape-proc1",
    "proc_real": "id > /proc/.real/1/root/tmp/preview-escape-real",
    "proc_mount": "mkdir -p /tmp/p && mount -t proc proc /tmp/p && id > /tmp/p/1/root/tmp/preview-escape-mount",
    "chroot": ("python3 -c \"import os; os.mkdir('/e'); os.chroot('/e'); os.chdir('../../../..'); "
               "os.chroot('.'); open('/tmp/preview-escape-chroot', 'w')\""),
    "sys": "grep -c -w sysfs /proc/self/mounts > /sysfs-mounts; ls /sys/devices > /sys-devices 2>&1",
    "hostname": "hostname preview-pwned",
    "mount": "mount -t tmpfs none /tmp && touch /tmp/preview-escape-tmpfs",
}
HOST_FILES = ["/tmp/preview-escape-proc1", "/tmp/preview-escape-real", "/tmp/preview-escape-mount",
              "/tmp/preview-escape-chroot", "/tmp/preview-escape-tmpfs"]


def host_mounts():
    with open("/proc/self/mountinfo") as f:
        return sorted(line.split(" ", 4)[4] for line in f)


@pytest.mark.parametrize("profile", ["rhel7", "rhel9"])
def test_preview_keeps_every_escape_attempt_inside(profile, tmp_path):
    """The cmd lines run as root of a user namespace with its own pid, uts,
    mount and time namespaces and the machine's tree as its whole root: the
    host's /proc, /sys, host name, mounts and files stay as they were, and
    the output names the cmd lines run inside the sandbox."""
    name, mounts = socket.gethostname(), host_mounts()
    for f in HOST_FILES:
        assert not os.path.exists(f)
    rep = "dhcp[0]=0\nhostname[0]=web\n" + "".join(f"cmd[{i}]={c}\n" for i, c in enumerate(ESCAPES.values()))
    nic = "ens3" if profile == "rhel9" else "eth0"
    path = tmp_path / "a.rep"
    path.write_text(rep)
    r = run_script(["--profile", profile, "--nic", f"{nic}=52:54:00:00:00:01", str(path)])
    assert r.returncode == 0, (r.stdout, r.stderr)
    assert socket.gethostname() == name
    assert host_mounts() == mounts
    for f in HOST_FILES:
        assert not os.path.exists(f), f
    section = r.stdout.split("--- cmd lines of the rep file run inside the sandbox", 1)[1].split("\n--- ", 1)[0]
    assert section.split("\n")[1:-1] == ["  " + c for c in ESCAPES.values()]
    # no real sysfs inside: the count of sysfs mounts is 0
    assert "+++ b/sysfs-mounts\n@@ -0,0 +1 @@\n+0\n" in r.stdout


def test_preview_sandbox_root_is_unprivileged_outside():
    p = run_preview("ubuntu", [("eth0", "52:54:00:00:00:01")],
                    "cmd[0]=cat /proc/self/uid_map /proc/self/gid_map > /maps; id -u > /uid\n")
    assert p.status == 0
    assert p.after["/uid"] == b"0\n"
    assert p.after["/maps"].split() == [b"0", b"100000", b"65536"] * 2


PW = "Hunter-22x"


@pytest.mark.parametrize("line", ["rootpw={}", "rootpw=={}", "[rootpw={}", "=rootpw={}", "rootpw]={}",
                                  "[rootpw]=={}=x"])
def test_preview_masks_the_password_in_every_form_morwick_reads(line, tmp_path):
    enc = encode_password(PW)
    path = tmp_path / "a.rep"
    path.write_text(line.format(enc) + f"\ncmd[0]=echo {PW} {enc} > /tmp/leak\n")
    r = run_script(["--profile", "ubuntu", "--nic", "eth0=52:54:00:00:00:01", str(path)])
    assert r.returncode in (0, 255), r.stderr
    assert PW not in r.stdout and enc not in r.stdout
    assert f"+echo {MASK} {MASK} > /tmp/leak" in r.stdout


def test_preview_escapes_control_bytes(tmp_path):
    path = tmp_path / "a.rep"
    path.write_bytes(b"hostname[0]=web\x1b[2J\ncmd[0]=printf '\\033]0;owned\\007' > /tmp/t; echo \x1b]0;x\x07 \x9b\n")
    r = run_script(["--profile", "rhel7", "--nic", "eth0=52:54:00:00:00:01", str(path)])
    assert r.returncode == 0, r.stderr
    assert not re.search(r"[\x00-\x08\x0b-\x1f\x7f\x80-\x9f]", r.stdout), repr(r.stdout)
    assert "\\x1b]0;x\\x07" in r.stdout       # the cmd line as it was appended
    assert "+\\x1b]0;owned\\x07" in r.stdout    # the file the command wrote
    assert "\\x9b" in r.stdout


def test_preview_reads_the_rep_file_as_bytes(tmp_path):
    """A CRLF file: what the preview shows for eth0 is what Morwick does with
    the same bytes on the same machine."""
    rep = b"dhcp[0]=1\r\nipaddr[0]=10.0.0.5\r\nmask[0]=255.255.255.0\r\nhostname[0]=web\r\n"
    path = tmp_path / "a.rep"
    path.write_bytes(rep)
    r = run_script(["--profile", "rhel7", "--nic", "eth0=52:54:00:00:00:01", str(path)])
    assert r.returncode == 0, r.stderr
    with Machine(profile="rhel7", nics=[Nic("eth0", "52:54:00:00:00:01")], standins={"timedatectl": StandIn()}) as m:
        put_rep(m, "52:54:00:00:00:01", rep)
        assert run_morwick(m).rc == 0
        direct = m.read("/etc/sysconfig/network-scripts/ifcfg-eth0")
    p = run_preview("rhel7", [("eth0", "52:54:00:00:00:01")], rep)
    assert p.after["/etc/sysconfig/network-scripts/ifcfg-eth0"].decode() == direct
    assert "10.0.0.5" not in direct
    assert "Error: rep value ipaddr[0] is not a dotted IPv4 address; it is refused." in r.stdout
