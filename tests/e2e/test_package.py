"""The .deb and .rpm that cpack makes: dependencies, file modes, maintainer
scripts, lintian, and the .deb installed into a chroot (the simulated host,
with the host's package database) where its programs run."""

import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

from agent import log_messages, message, put_rep
from simhost import BUILD_DIR, Machine, Nic

BASE = "/usr/zorvani/qpx"
MAC = "52:54:00:00:00:31"
# The copy of getrhelver.sh that arms Morwick's one run, and the one the
# system-type check reads.
ARMED = f"{BASE}/morwick/bin/getrhelver.sh"
ETC_COPY = f"{BASE}/morwick/etc/getrhelver.sh"
ALL_PROGRAMS = ("Morwick", "MorwickClean", "Lanthorn", "Refitter", "nvkeeper", "drvpick", "diskprobe", "WideCat")


def sanitizer_build() -> bool:
    cache = BUILD_DIR / "CMakeCache.txt"
    return cache.exists() and "QPX_SANITIZE:BOOL=ON" in cache.read_text()


pytestmark = [
    pytest.mark.skipif(not all((BUILD_DIR / "bin" / p).exists() for p in ALL_PROGRAMS),
                       reason="the packages need every program (QPX_COMPONENTS left some out)"),
    # Packages are made from the normal build; the sanitizer build's programs
    # need the sanitizer runtimes and are never shipped.
    pytest.mark.skipif(sanitizer_build(), reason="no packages from the sanitizer build"),
]


def cpack(generator: str, out: Path) -> Path:
    r = subprocess.run(["cpack", "-G", generator, "-B", str(out), "--config",
                        str(BUILD_DIR / "CPackConfig.cmake")], capture_output=True, text=True, cwd=out)
    assert r.returncode == 0, r.stdout + r.stderr
    found = [p for p in out.iterdir() if p.suffix == "." + generator.lower()]
    assert len(found) == 1, r.stdout
    return found[0]


@pytest.fixture(scope="module")
def deb(tmp_path_factory):
    return cpack("DEB", tmp_path_factory.mktemp("deb"))


def deb_field(deb: Path, field: str) -> str:
    return subprocess.run(["dpkg-deb", "-f", str(deb), field], capture_output=True, text=True,
                          check=True).stdout.strip()


def version() -> str:
    text = (Path(__file__).resolve().parents[2] / "CMakeLists.txt").read_text()
    return re.search(r"project\(qpxagent VERSION (\S+)", text).group(1)


def test_deb_control_and_dependencies(deb):
    assert deb_field(deb, "Package") == "qpx-agent"
    assert deb_field(deb, "Version") == version()
    depends = deb_field(deb, "Depends")
    for lib in ("libc6", "libstdc++6", "libgcc-s1", "libuuid1", "libselinux1", "procps", "iproute2"):
        assert re.search(rf"(^|, ){re.escape(lib)}( |,|$)", depends), depends
    assert "qpx-agent" not in depends  # the bundled libl4qpx is no outside dependency


def test_deb_file_modes_and_owners(deb):
    listing = subprocess.run(["dpkg-deb", "-c", str(deb)], capture_output=True, text=True, check=True).stdout
    entries = {}
    for line in listing.splitlines():
        f = line.split()
        entries[f[5].lstrip(".")] = (f[0], f[1])
    for path, mode in [
        (f"{BASE}/morwick/bin/Morwick", "-rwxr-xr-x"),
        (f"{BASE}/morwick/bin/MorwickClean", "-rwxr-xr-x"),
        ("/usr/share/qpx-agent/getrhelver.sh", "-rwxr-xr-x"),
        (f"{BASE}/morwick/etc/vexagt-rc-nm.service", "-rw-r--r--"),
        (f"{BASE}/morwick/etc/vexagt-rc", "-rwxr-xr-x"),
        (f"{BASE}/morwick/etc/vexagt-rc.service", "-rw-r--r--"),
        (f"{BASE}/morwick/log/", "drwxr-xr-x"),
        (f"{BASE}/agent/bin/Lanthorn", "-rwxr-xr-x"),
        (f"{BASE}/agent/etc/", "drwxr-xr-x"),
        ("/usr/share/qpx-agent/morwick.cfg", "-rw-r--r--"),
        ("/usr/share/qpx-agent/server.inf", "-rw-r--r--"),
        (f"{BASE}/agent/tmp/agentupgd/Refitter", "-rwxr-xr-x"),
        ("/usr/bin/drvpick", "-rwxr-xr-x"),
        ("/usr/lib/libl4qpx.so.1.0.0", "-rw-r--r--"),
        ("/usr/share/man/man1/WideCat.1.gz", "-rw-r--r--"),
        ("/usr/share/doc/qpx-agent/copyright", "-rw-r--r--"),
    ]:
        assert path in entries, path
        assert entries[path] == (mode, "root/root"), path
    assert "/usr/lib/libl4qpx.so" not in entries
    # The settings files Lanthorn rewrites are not dpkg's: the postinst places them.
    assert f"{BASE}/morwick/etc/morwick.cfg" not in entries and f"{BASE}/agent/etc/server.inf" not in entries
    # Nor is getrhelver.sh: Morwick moves it away, and dpkg would restore it.
    assert not [p for p in entries if p.startswith(f"{BASE}/") and p.endswith("/getrhelver.sh")]
    assert not [p for p in entries if "efivarfs_emu" in p or p.startswith("/usr/include")]


def test_deb_maintainer_scripts(deb, tmp_path):
    subprocess.run(["dpkg-deb", "-e", str(deb), str(tmp_path / "ctl")], check=True)
    ctl = tmp_path / "ctl"
    assert (ctl / "postrm").stat().st_mode & 0o777 == 0o755
    assert f'base="{BASE}"' in (ctl / "postrm").read_text()
    assert (ctl / "postinst").stat().st_mode & 0o777 == 0o755
    assert (ctl / "preinst").stat().st_mode & 0o777 == 0o755
    assert f'base="{BASE}"' in (ctl / "preinst").read_text()
    assert f'base="{BASE}"' in (ctl / "postinst").read_text()
    assert not (ctl / "conffiles").exists()
    assert "activate-noawait ldconfig" in (ctl / "triggers").read_text()
    assert (ctl / "shlibs").read_text() == f"libl4qpx 1 qpx-agent (>= {version()})\n"
    # ldconfig runs through the trigger, not from a script.
    commands = [line for line in (ctl / "postinst").read_text().splitlines() if not line.startswith("#")]
    assert not [line for line in commands if "ldconfig" in line]


@pytest.mark.skipif(not shutil.which("lintian"), reason="lintian is not installed")
def test_lintian_reports_no_error(deb):
    r = subprocess.run(["lintian", "--no-tag-display-limit", str(deb)], capture_output=True, text=True)
    errors = [line for line in r.stdout.splitlines() if line.startswith("E:")]
    assert not errors, r.stdout


def host_package_database(m: Machine) -> None:
    """The host's dpkg database, so that the package's dependencies are
    checked against the packages that are really installed."""
    shutil.copytree("/var/lib/dpkg", m.host_path("/var/lib/dpkg"), symlinks=True, dirs_exist_ok=True)
    # The host's overrides name users and groups the machine does not have;
    # man-db's trigger (run for the manual pages) needs its user.
    m.write("/var/lib/dpkg/statoverride", "")
    m.write("/etc/passwd", m.read("/etc/passwd") + "man:x:6:12:man:/var/cache/man:/sbin/nologin\n")
    m.write("/etc/group", m.read("/etc/group") + "man:x:12:\n")
    for d in ("/var/cache/debconf", "/var/log/apt"):
        m.mkdir(d)
    if Path("/var/cache/debconf").is_dir():
        shutil.copytree("/var/cache/debconf", m.host_path("/var/cache/debconf"), dirs_exist_ok=True)


def test_deb_installs_into_a_chroot_and_its_programs_run(deb):
    with Machine(profile="rhel7", nics=[Nic("eth0", MAC)], base=BASE, agent=False) as m:
        host_package_database(m)
        m.write("/tmp/qpx-agent.deb", deb.read_bytes())
        r = m.run(["dpkg", "-i", "/tmp/qpx-agent.deb"])
        assert r.rc == 0, r.stdout + r.stderr
        # The settings files are placed from their pristine copies...
        cfg, inf = f"{BASE}/morwick/etc/morwick.cfg", f"{BASE}/agent/etc/server.inf"
        dist = Path(__file__).resolve().parents[2] / "dist"
        assert m.read(cfg) == (dist / "morwick.cfg").read_text()
        assert m.read(inf) == (dist / "server.inf").read_text()
        for f, mode in ((cfg, 0o644), (inf, 0o644), (ARMED, 0o755), (ETC_COPY, 0o755)):
            st = os.stat(m.host_path(f))
            assert (st.st_mode & 0o7777, st.st_uid, st.st_gid) == (mode, 0, 0), f
        # ...and what the machine learnt since (Lanthorn's rewrite) survives
        # an upgrade; one that went missing is put back.
        learnt = m.read(inf) + "qpxserverip=192.0.2.1\n"
        m.write(inf, learnt)
        m.remove(cfg)
        r = m.run(["dpkg", "-i", "/tmp/qpx-agent.deb"])
        assert r.rc == 0, r.stdout + r.stderr
        assert m.read(inf) == learnt
        assert m.read(cfg) == (dist / "morwick.cfg").read_text()
        assert not [p for p in m.run(["find", BASE, "-name", "*.dpkg-*"]).stdout.split()]
        # The boot-environment program with the bundled library.
        m.write("/tmp/wide.bin", b"\x01\x00\x00\x00\x10\x00Q\x00P\x00X\x00\x00\x00")
        r = m.run(["/usr/bin/WideCat", "/tmp/wide.bin"])
        assert r.rc == 0 and r.stdout == "Q\x00P\x00X\x00"
        r = m.run(["/usr/bin/drvpick"])
        assert r.rc == 101 and "Boot driver selector" in r.stderr, r.stderr
        # The applier from the package's agent tree.
        put_rep(m, MAC, "hostname[0]=deb31\ndhcp[0]=1\nipaddr[0]=192.0.2.31\nmask[0]=255.255.255.0\n")
        r = m.run([f"{BASE}/morwick/bin/Morwick"], cwd=f"{BASE}/morwick/bin")
        assert r.rc == 0, log_messages(m)
        assert log_messages(m)[-1] == message(m, "info11")
        assert "IPADDR=192.0.2.31" in m.read("/etc/sysconfig/network-scripts/ifcfg-eth0")
        # Reinstalling after the run does not re-arm it.
        r = m.run(["dpkg", "-i", "/tmp/qpx-agent.deb"])
        assert r.rc == 0, r.stdout + r.stderr
        assert not m.exists(ARMED) and m.exists(ETC_COPY)
        # Purge: the package's files and what the programs wrote are gone;
        # the rep file, which the server placed, stays where it was.
        r = m.run(["dpkg", "--purge", "qpx-agent"])
        assert r.rc == 0, r.stdout + r.stderr
        left = m.run(["find", BASE, "-type", "f"]).stdout.split()
        assert left == [f"{BASE}/morwick/etc/{MAC.replace(':', '')}.rep"]
        assert not m.exists("/usr/bin/drvpick") and not m.exists("/usr/lib/libl4qpx.so.1")
        # A first install onto a machine where Morwick has run (its log is
        # there) does not arm it either.
        m.write(f"{BASE}/morwick/log/morwick.log", "2026/12/01 10:00:00 Morwick started.\n")
        r = m.run(["dpkg", "-i", "/tmp/qpx-agent.deb"])
        assert r.rc == 0, r.stdout + r.stderr
        assert not m.exists(ARMED) and m.exists(ETC_COPY)


def owning_getrhelver(deb: Path, out: Path) -> Path:
    """The package as it was when it owned bin/getrhelver.sh (and had no preinst)."""
    tree = out / "old"
    subprocess.run(["dpkg-deb", "-R", str(deb), str(tree)], check=True)
    (tree / "DEBIAN/preinst").unlink()
    owned = tree / ARMED.lstrip("/")
    shutil.copy2(tree / "usr/share/qpx-agent/getrhelver.sh", owned)
    with open(tree / "DEBIAN/md5sums", "a") as f:
        f.write(f"{subprocess.run(['md5sum', str(owned)], capture_output=True, text=True).stdout.split()[0]}"
                f"  {ARMED.lstrip('/')}\n")
    subprocess.run(["dpkg-deb", "--root-owner-group", "-b", str(tree), str(out / "old.deb")], check=True,
                   capture_output=True)
    return out / "old.deb"


@pytest.mark.parametrize("morwick_ran", [False, True], ids=["armed", "run"])
def test_upgrade_from_a_package_that_owned_getrhelver_keeps_the_machine_as_it_was(deb, tmp_path, morwick_ran):
    """dpkg removes the file the new package no longer carries: an armed
    machine must stay armed, one where Morwick ran must stay unarmed."""
    old = owning_getrhelver(deb, tmp_path)
    with Machine(profile="rhel7", nics=[Nic("eth0", MAC)], base=BASE, agent=False) as m:
        host_package_database(m)
        m.write("/tmp/old.deb", old.read_bytes())
        m.write("/tmp/new.deb", deb.read_bytes())
        r = m.run(["dpkg", "-i", "/tmp/old.deb"])
        assert r.rc == 0, r.stdout + r.stderr
        assert m.exists(ARMED)
        if morwick_ran:
            m.run(["mv", "-f", ARMED, ETC_COPY])     # what Morwick's start does
        r = m.run(["dpkg", "-i", "/tmp/new.deb"])
        assert r.rc == 0, r.stdout + r.stderr
        assert m.exists(ARMED) == (not morwick_ran)
        assert not [p for p in m.run(["find", BASE, "-name", "*.dpkg-*"]).stdout.split()]


@pytest.mark.skipif(not shutil.which("rpmbuild"), reason="rpmbuild is not installed (Debian package rpm)")
def test_rpm_requirements_and_modes(tmp_path):
    rpm = cpack("RPM", tmp_path)
    q = lambda *a: subprocess.run(["rpm", "-qp", *a, str(rpm)], capture_output=True, text=True,  # noqa: E731
                                  check=True).stdout
    assert q("--queryformat", "%{NAME} %{VERSION} %{LICENSE}") == f"qpx-agent {version()} MIT"
    requires = q("--requires")
    for want in ("libuuid.so.1", "libselinux.so.1", "libstdc++.so.6", "coreutils", "iproute"):
        assert want in requires, requires
    assert "libl4qpx.so.1" not in requires or "libl4qpx.so.1" in q("--provides")
    modes = {}
    for line in q("--dump").splitlines():
        f = line.split(" ")
        modes[f[0]] = (int(f[4], 8) & 0o7777, f[5], f[6])
    assert modes[f"{BASE}/morwick/bin/Morwick"] == (0o755, "root", "root")
    assert modes[f"{BASE}/morwick/etc/morwick.cfg"] == (0o644, "root", "root")
    assert modes[f"{BASE}/agent/tmp/agentupgd/Refitter"] == (0o755, "root", "root")
    assert f"{BASE}/morwick/log" in modes
    assert modes["/usr/share/qpx-agent/getrhelver.sh"] == (0o755, "root", "root")
    assert modes[f"{BASE}/morwick/etc/vexagt-rc-nm.service"] == (0o644, "root", "root")
    assert ARMED not in modes and ETC_COPY not in modes
    # %post arms it on a first install only.
    scripts = q("--scripts")
    assert f'base="{BASE}"' in scripts and '[ "$1" = 1 ] && [ ! -e "$base/morwick/bin/getrhelver.sh" ]' in scripts
    # Only the files Lanthorn rewrites are configuration, kept on upgrade.
    assert sorted(q("--configfiles").split()) == [f"{BASE}/agent/etc/server.inf", f"{BASE}/morwick/etc/morwick.cfg"]
    assert "/usr/lib/libl4qpx.so" not in modes
    assert not [p for p in modes if "efivarfs_emu" in p]
