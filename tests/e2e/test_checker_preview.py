"""tools/preview.sh shows what the demonstration shows: on the demonstration's
rep file and on dist/sample.rep, every file the demonstration lists ends up
with the same content in the preview's diff, the same time zone command is
recorded, and the password shows nowhere. A failing run shows its log and
exit status; wrong arguments are refused."""

import re
import subprocess
from pathlib import Path

import pytest

from agent import SAMPLE_FILES, SAMPLE_MACS, SAMPLE_REP, demo_rep_deployment, encode_password
from preview import MASK, run_preview
from simhost import BUILD_DIR, DIST_DIR, SOURCE_DIR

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
