"""The .deb and .rpm that cpack makes from the portable build (the packages
that ship): dependencies, file modes, maintainer scripts, metadata, the
copyright file, lintian, the same bytes from two runs, and the .deb
installed into a chroot (the simulated host, with the host's package
database) where its programs run."""

import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

from agent import log_messages, message, put_rep
from simhost import PORTABLE, PROGRAM_BUILD_DIR, Machine, Nic

BASE = "/usr/zorvani/qpx"
MAC = "52:54:00:00:00:31"
# The copy of getrhelver.sh that arms Morwick's one run, and the one the
# system-type check reads.
ARMED = f"{BASE}/morwick/bin/getrhelver.sh"
ETC_COPY = f"{BASE}/morwick/etc/getrhelver.sh"
ALL_PROGRAMS = ("Morwick", "MorwickClean", "Lanthorn", "Refitter", "nvkeeper", "drvpick", "diskprobe", "WideCat")


pytestmark = [
    # Packages are made from the portable build (QPX_PROGRAM_BUILD_DIR); a
    # development or sanitizer build's programs need that machine's libraries
    # and are never shipped.
    pytest.mark.skipif(not PORTABLE, reason="packages ship the portable build (QPX_PROGRAM_BUILD_DIR)"),
    pytest.mark.skipif(not all((PROGRAM_BUILD_DIR / "bin" / p).exists() for p in ALL_PROGRAMS),
                       reason="the packages need every program (QPX_COMPONENTS left some out)"),
]


def cpack(generator: str, out: Path, epoch: str = "") -> Path:
    env = dict(os.environ, SOURCE_DATE_EPOCH=epoch) if epoch else None
    r = subprocess.run(["cpack", "-G", generator, "-B", str(out), "--config",
                        str(PROGRAM_BUILD_DIR / "CPackConfig.cmake")], capture_output=True, text=True, cwd=out,
                       env=env)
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
    # The static programs need no library: only the tools they run, which
    # every target's Debian or Ubuntu release has under these names.
    assert deb_field(deb, "Depends") == "procps, iproute2"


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
        ("/usr/share/man/man1/WideCat.1.gz", "-rw-r--r--"),
        ("/usr/share/doc/qpx-agent/copyright", "-rw-r--r--"),
        ("/usr/share/lintian/overrides/qpx-agent", "-rw-r--r--"),
    ]:
        assert path in entries, path
        assert entries[path] == (mode, "root/root"), path
    # drvpick carries its logging library inside.
    assert not [p for p in entries if "libl4qpx" in p]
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
    # No shared library, so nothing for the linker cache.
    assert not (ctl / "triggers").exists() and not (ctl / "shlibs").exists()
    commands = [line for line in (ctl / "postinst").read_text().splitlines() if not line.startswith("#")]
    assert not [line for line in commands if "ldconfig" in line]


# What lintian says of any package that keeps the agent tree where the
# management server looks for it (/usr/zorvani/qpx).
AGENT_TREE_TAGS = ("file-in-unusual-dir", "non-standard-dir-in-usr")


@pytest.mark.skipif(not shutil.which("lintian"), reason="lintian is not installed")
def test_lintian_reports_nothing_but_the_agent_tree(deb):
    r = subprocess.run(["lintian", "--tag-display-limit", "0", str(deb)], capture_output=True, text=True)
    tags = [line for line in r.stdout.splitlines() if re.match(r"^[EWIP]: ", line)]
    assert tags and all(line.split()[2] in AGENT_TREE_TAGS for line in tags), r.stdout


def copyright_paragraphs(text: str):
    paragraphs = []
    for block in text.split("\n\n"):
        fields, key = {}, None
        for line in block.splitlines():
            if line.startswith(" "):
                fields[key] += "\n" + line[1:]
            else:
                key, _, value = line.partition(":")
                fields[key] = value.strip()
        paragraphs.append(fields)
    return paragraphs


def test_copyright_file_is_machine_readable_and_names_what_is_linked_in(deb, tmp_path):
    subprocess.run(["dpkg-deb", "-x", str(deb), str(tmp_path)], check=True)
    text = (tmp_path / "usr/share/doc/qpx-agent/copyright").read_text()
    head, *rest = copyright_paragraphs(text)
    assert head["Format"] == "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
    assert head["Upstream-Name"] == "qpx-agent"
    files = [p for p in rest if "Files" in p]
    standalone = {p["License"].split("\n")[0] for p in rest if "Files" not in p}
    assert [p["Files"] for p in files] == ["*", "musl/*", "llvm-runtimes/*", "zig-compiler-rt/*"]
    for p in files:
        assert p["License"] in standalone, p
    assert "Rich Felker" in files[1]["Comment"]
    assert "---- LLVM Exceptions to the Apache 2.0 License ----" in text
    assert "the QPX agent tools developers" in files[0]["Copyright"]


def test_packages_are_the_same_bytes_from_the_same_sources(tmp_path):
    for generator in ("DEB", "RPM"):
        if generator == "RPM" and not shutil.which("rpmbuild"):
            continue
        a, b = tmp_path / f"{generator}1", tmp_path / f"{generator}2"
        a.mkdir()
        b.mkdir()
        first = cpack(generator, a, epoch="1700000000").read_bytes()
        second = cpack(generator, b, epoch="1700000000").read_bytes()
        assert first == second, generator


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
    assert q("--queryformat", "%{NAME} %{VERSION} %{LICENSE}") == \
        f"qpx-agent {version()} MIT and Apache-2.0 WITH LLVM-exception"
    info = q("-i")
    assert "This is an installer created using CPack" not in info
    assert "Morwick\napplies the per-machine settings" in q("--queryformat", "%{DESCRIPTION}")
    # The compiled-in paths cannot move.
    assert q("--queryformat", "%{PREFIXES}") == "(none)"
    # Names every Red Hat and SUSE release knows; nothing of a library; and
    # nothing that SUSE 11's rpm 4.4 cannot read (SHA-256 file digests,
    # payloads other than gzip).
    requires = sorted(set(q("--requires").splitlines()))   # /bin/sh twice: the files' and %post's
    assert [r for r in requires if not r.startswith("rpmlib(")] == \
        ["/bin/sh", f"config(qpx-agent) = {version()}-1", "coreutils", "grep", "procps", "sed"]
    assert not [r for r in requires if "FileDigests" in r or "PayloadIsXz" in r or "PayloadIsZstd" in r]
    assert q("--queryformat", "%{PAYLOADCOMPRESSOR}") == "gzip"
    assert q("--licensefiles", "-l").split() == ["/usr/share/doc/qpx-agent/copyright"]
    modes = {}
    for line in q("--dump").splitlines():
        f = line.split(" ")
        modes[f[0]] = (int(f[4], 8) & 0o7777, f[5], f[6])
    assert modes[f"{BASE}/morwick/bin/Morwick"] == (0o755, "root", "root")
    assert modes[f"{BASE}/morwick/etc/morwick.cfg"] == (0o644, "root", "root")
    assert modes[f"{BASE}/agent/tmp/agentupgd/Refitter"] == (0o755, "root", "root")
    assert f"{BASE}/morwick/log" in modes
    # The product's own folders belong to it, the system's do not.
    for d in ("/usr/zorvani", BASE, f"{BASE}/agent/tmp/agentupgd", "/usr/share/doc/qpx-agent",
              "/usr/share/qpx-agent"):
        assert d in modes, d
    for d in ("/usr", "/usr/bin", "/usr/share/man", "/usr/share/doc", "/usr/lib"):
        assert d not in modes, d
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
