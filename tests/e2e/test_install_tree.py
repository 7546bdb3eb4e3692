"""`cmake --install` lays the agent tree out as the programs expect it at run
time; the tree, installed into a staging directory, runs in the simulated
host."""

import os
import shutil
import stat
import subprocess
from pathlib import Path

import pytest

from agent import log_messages, message, put_rep
from simhost import PORTABLE, PROGRAM_BUILD_DIR, Machine, Nic

BASE = "usr/zorvani/qpx"
MAC = "52:54:00:00:00:21"

# Installed path -> mode, for every program of the build; a program whose
# folder the build left out (QPX_COMPONENTS) is not expected.
PROGRAMS = {
    "Morwick": f"{BASE}/morwick/bin/Morwick",
    "MorwickClean": f"{BASE}/morwick/bin/MorwickClean",
    "MorwickCheck": f"{BASE}/morwick/bin/MorwickCheck",
    "Lanthorn": f"{BASE}/agent/bin/Lanthorn",
    "Refitter": f"{BASE}/agent/tmp/agentupgd/Refitter",
    "nvkeeper": "usr/bin/nvkeeper",
    "drvpick": "usr/bin/drvpick",
    "diskprobe": "usr/bin/diskprobe",
    "WideCat": "usr/bin/WideCat",
}
DATA = {
    f"{BASE}/morwick/bin/getrhelver.sh": 0o755,
    f"{BASE}/morwick/etc/morwick.cfg": 0o644,
    f"{BASE}/morwick/etc/vexagt-rc": 0o755,
    f"{BASE}/morwick/etc/vexagt-rc.service": 0o644,
    f"{BASE}/morwick/etc/vexagt-rc-nm.service": 0o644,
    f"{BASE}/agent/etc/server.inf": 0o644,
    "usr/share/doc/qpx-agent/copyright": 0o644,
    "usr/share/doc/qpx-agent/sample.rep": 0o644,
    "usr/share/doc/qpx-agent/changelog.gz": 0o644,
    "usr/share/doc/qpx-agent/README.md": 0o644,
    **{f"usr/share/doc/qpx-agent/{page}.md": 0o644
       for page in ("Morwick", "MorwickCheck", "MorwickClean", "Lanthorn", "Refitter", "nvkeeper", "drvpick",
                    "diskprobe", "WideCat", "result-file")},
}
MAN_PAGES = ["man8/Morwick.8.gz", "man1/MorwickCheck.1.gz", "man8/MorwickClean.8.gz", "man8/Lanthorn.8.gz", "man8/Refitter.8.gz",
             "man8/nvkeeper.8.gz", "man8/drvpick.8.gz", "man8/diskprobe.8.gz", "man1/WideCat.1.gz"]
EMPTY_DIRS = [f"{BASE}/morwick/log", f"{BASE}/agent/log"]
LIBRARY = ["usr/lib/libl4qpx.so.1.0.0", "usr/lib/libl4qpx.so.1"]
# Never installed: test tools, and the development link outside its component.
NEVER = ["efivarfs_emu", "nicinfo_probe", "ostype_probe", "discovery_fuzz_options", "_test"]


def built(name: str) -> bool:
    return (PROGRAM_BUILD_DIR / "bin" / name).exists()


def shared_library() -> bool:
    """drvpick loads libl4qpx.so.1 (the portable drvpick carries it inside)."""
    return built("drvpick") and not PORTABLE


def install(dest: Path, *extra: str) -> None:
    env = dict(os.environ, DESTDIR=str(dest))
    r = subprocess.run(["cmake", "--install", str(PROGRAM_BUILD_DIR), "--prefix", "/usr", *extra],
                       env=env, capture_output=True, text=True)
    assert r.returncode == 0, r.stdout + r.stderr


def tree(root: Path):
    """Relative path -> stat of everything below root."""
    out = {}
    for dirpath, dirs, files in os.walk(root):
        for n in dirs + files:
            p = Path(dirpath) / n
            out[str(p.relative_to(root))] = p.lstat()
    return out


@pytest.fixture(scope="module")
def staged(tmp_path_factory):
    dest = tmp_path_factory.mktemp("stage")
    install(dest, "--component", "Runtime")
    install(dest, "--component", "Config")
    install(dest, "--component", "FirstRun")
    return dest


def expected_files():
    want = {p: 0o755 for n, p in PROGRAMS.items() if built(n)}
    want.update(DATA)
    want.update({f"usr/share/man/{p}": 0o644 for p in MAN_PAGES})
    if shared_library():
        want[LIBRARY[0]] = 0o644
    return want


def test_runtime_and_config_components_are_exactly_the_agent_tree(staged):
    got = tree(staged)
    files = {p: stat.S_IMODE(s.st_mode) for p, s in got.items() if stat.S_ISREG(s.st_mode)}
    assert files == expected_files()
    links = {p: os.readlink(staged / p) for p, s in got.items() if stat.S_ISLNK(s.st_mode)}
    assert links == ({LIBRARY[1]: "libl4qpx.so.1.0.0"} if shared_library() else {})
    for d in EMPTY_DIRS:
        assert stat.S_ISDIR(got[d].st_mode) and stat.S_IMODE(got[d].st_mode) == 0o755
    for p in got:
        assert not any(bad in Path(p).name for bad in NEVER), p
        assert not p.startswith("usr/include"), p


def test_settings_files_are_their_own_component_with_pristine_copies(tmp_path):
    config, templates = tmp_path / "config", tmp_path / "templates"
    install(config, "--component", "Config")
    install(templates, "--component", "Templates")
    files = lambda root: sorted(p for p, s in tree(root).items() if stat.S_ISREG(s.st_mode))  # noqa: E731
    assert files(config) == [f"{BASE}/agent/etc/server.inf", f"{BASE}/morwick/etc/morwick.cfg"]
    assert files(templates) == ["usr/share/qpx-agent/getrhelver.sh", "usr/share/qpx-agent/morwick.cfg",
                                "usr/share/qpx-agent/server.inf"]
    for name, placed in (("morwick.cfg", f"{BASE}/morwick/etc/morwick.cfg"),
                         ("server.inf", f"{BASE}/agent/etc/server.inf")):
        assert (templates / "usr/share/qpx-agent" / name).read_bytes() == (config / placed).read_bytes()
    # A plain install lays the settings files in place, without the copies.
    everything = tmp_path / "all"
    install(everything)
    assert (everything / BASE / "agent/etc/server.inf").is_file()
    assert not (everything / "usr/share/qpx-agent").exists()


@pytest.mark.skipif(not shared_library(), reason="no shared logging library in this build")
def test_development_component_holds_the_link_and_header(tmp_path):
    install(tmp_path, "--component", "Development")
    got = tree(tmp_path)
    leaves = sorted(p for p, s in got.items() if not stat.S_ISDIR(s.st_mode))
    assert leaves == ["usr/include/l4qpx.h", "usr/lib/libl4qpx.so"]
    assert os.readlink(tmp_path / "usr/lib/libl4qpx.so") == "libl4qpx.so.1"


def readelf(*args: str) -> str:
    return subprocess.run(["readelf", *args], capture_output=True, text=True, check=True).stdout


def test_strip_strips_programs_and_library(tmp_path, staged):
    install(tmp_path, "--component", "Runtime", "--strip")
    elves = [p for n, p in PROGRAMS.items() if built(n)] + ([LIBRARY[0]] if shared_library() else [])
    assert elves
    for p in elves:
        assert ".symtab" not in readelf("-S", "-W", str(tmp_path / p)), p
        assert (tmp_path / p).stat().st_size < (staged / p).stat().st_size or \
            ".symtab" not in readelf("-S", "-W", str(staged / p)), p


def test_no_build_paths_and_drvpick_finds_its_library(staged):
    for n, p in PROGRAMS.items():
        if built(n):
            dyn = readelf("-d", "-W", str(staged / p))
            assert str(PROGRAM_BUILD_DIR) not in dyn, p
    if shared_library():
        dyn = readelf("-d", "-W", str(staged / PROGRAMS["drvpick"]))
        assert "[$ORIGIN/../lib]" in dyn
        ldd = subprocess.run(["ldd", str(staged / PROGRAMS["drvpick"])], capture_output=True, text=True).stdout
        assert f"libl4qpx.so.1 => {staged}/usr/bin/../lib/libl4qpx.so.1" in ldd


def copy_into(m: Machine, staged: Path, rel: str) -> None:
    """The staged tree below rel, with its modes, into the machine."""
    top = staged / rel
    for dirpath, dirs, files in os.walk(top):
        for d in dirs:
            p = Path(dirpath) / d
            m.mkdir("/" + str(p.relative_to(staged)), stat.S_IMODE(p.stat().st_mode))
        for f in files:
            p = Path(dirpath) / f
            m.write("/" + str(p.relative_to(staged)), p.read_bytes(), stat.S_IMODE(p.stat().st_mode))


@pytest.mark.skipif(not built("Morwick"), reason="Morwick not built")
def test_morwick_runs_from_the_installed_tree(staged):
    with Machine(profile="rhel7", nics=[Nic("eth0", MAC)], base="/" + BASE, agent=False) as m:
        copy_into(m, staged, BASE)
        put_rep(m, MAC, "hostname[0]=web21\ndhcp[0]=1\nipaddr[0]=192.0.2.21\nmask[0]=255.255.255.0\n"
                        "gateway[0]=192.0.2.1\n")
        bindir = f"/{BASE}/morwick/bin"
        r = m.run([f"{bindir}/Morwick"], cwd=bindir)
        msgs = log_messages(m)
        assert r.rc == 0, msgs
        assert msgs[-1] == message(m, "info11")
        assert m.exists(f"/{BASE}/morwick/etc/getrhelver.sh")
        assert not m.exists(f"{bindir}/getrhelver.sh")
        ifcfg = m.read("/etc/sysconfig/network-scripts/ifcfg-eth0")
        assert "IPADDR=192.0.2.21" in ifcfg and "BOOTPROTO=static" in ifcfg
        assert "web21" in m.read("/etc/hostname")
        assert "morwick.log" in m.listdir(f"/{BASE}/agent/log/morwicklog")


@pytest.mark.skipif(not built("Refitter"), reason="Refitter not built")
def test_refitter_finds_its_root_in_the_installed_tree(staged):
    with Machine(profile="rhel7", base="/" + BASE, agent=False) as m:
        copy_into(m, staged, BASE)
        agent = f"/{BASE}/agent"
        m.write(f"{agent}/tmp/setup.inf", f"/bin/touch {agent}/tmp/upgraded\n")
        r = m.run(["/bin/sh", "-c", f"{agent}/tmp/agentupgd/Refitter; rc=$?; "
                   f"i=0; while [ ! -e {agent}/tmp/upgraded ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done; "
                   "exit $rc"])
        assert r.rc == 0, r.stderr
        assert m.exists(f"{agent}/tmp/upgraded")
        assert "Refitter Shell Start system(" in m.read(f"{agent}/log/upgrade.log")
