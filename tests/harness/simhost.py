"""The simulated managed host.

A test describes a machine (a distribution profile, NICs with names and MAC
addresses, bond masters and their slaves, files to add or change, the agent
base directory) and runs one of our programs inside it. The program runs in a
private mount, network and PID namespace, chrooted into a temporary root:

  /usr    an overlay whose lower layer is the host's /usr (read-only; writes
          land in a private upper layer), so the real sh, cp, mv, sed, awk,
          grep, ip, chpasswd ... run inside; /bin, /sbin, /lib, /lib64 are
          links into it as on a merged-/usr system.
  /dev    null, zero, full, random, urandom, tty bound from the host.
  /proc   a plain directory holding only what the programs read (bonding
          status, PCI tree ...), or with proc="real" a procfs of the private
          PID namespace (for programs that run ps).
  /sys    a plain directory: /sys/class/net/<nic>/address for every NIC.
  /etc ... the profile's files, the test's files, the agent tree.

NICs are real interfaces of the private network namespace: tap devices, or
veth devices whose peers sit on a bridge "br0" in a second ("far side")
network namespace. Bond masters, which this kernel cannot create, are tap
stand-ins of the bond's name plus /proc/net/bonding/<bond> in the kernel's
format.

Tools that cannot run here are replaced by recording stand-ins: small shell
scripts in the chroot's /usr/bin (or wherever the test puts them) that record
their argument vector and answer as the test says.

With networkmanager=True the machine runs the host's real NetworkManager
daemon for the program instead (a Red Hat 9 machine): a private system bus
(dbus-daemon with a configuration that activates no services), a read-only
sysfs of the private network namespace, a private UTS namespace, and
NetworkManager --debug in the foreground, started before the program and
stopped after it (its log: NM_LOG). nmcli and NetworkManager are the host's
own; "no-auto-default=*" and the other settings of the test bed come from
/usr/lib/NetworkManager/conf.d, so /etc/NetworkManager stays the profile's
and the test's. NetworkManager manages veth NICs only (not tap devices);
they stand for physical NICs, so "ip" in the machine (NM_IP_VIEW) leaves out
the "@ifN" that names a veth's peer. A bond stand-in (a tap device) is an
unmanaged "tun" device to NetworkManager: a bond profile is saved and can be
changed, but it never becomes active.

Nothing on the host changes: everything lives below one temporary directory,
the namespaces end with the run, and the directory is removed afterwards.
"""

from __future__ import annotations

import os
import re
import shlex
import shutil
import stat
import subprocess
import tempfile
from dataclasses import dataclass, field
from pathlib import Path
from typing import Dict, Iterable, List, Mapping, Optional, Sequence, Union

import sandbox

HERE = Path(__file__).resolve().parent
SOURCE_DIR = Path(os.environ.get("QPX_SOURCE_DIR", HERE.parent.parent)).resolve()
BUILD_DIR = Path(os.environ.get("QPX_BUILD_DIR", SOURCE_DIR / "build")).resolve()
# The build tree whose programs the machines run: the shipped (portable)
# build when QPX_PROGRAM_BUILD_DIR names it, else the test build itself. The
# test tools (probes, the fault shim, emulators) always come from BUILD_DIR.
PROGRAM_BUILD_DIR = Path(os.environ.get("QPX_PROGRAM_BUILD_DIR", BUILD_DIR)).resolve()
PROGRAM_DIR = PROGRAM_BUILD_DIR / "bin"
# This build's own programs, linked against the build machine's C library:
# what a preloaded shim (LD_PRELOAD) needs, as a static program loads none.
DYNAMIC_PROGRAM_DIR = BUILD_DIR / "bin"


def build_option(name: str, build: Path = BUILD_DIR) -> bool:
    """True when the build tree was configured with the option on."""
    cache = build / "CMakeCache.txt"
    return cache.exists() and re.search(rf"^{name}:BOOL=(ON|1|TRUE)$", cache.read_text(), re.M) is not None


# The programs under test are the portable build's static executables.
PORTABLE = build_option("QPX_PORTABLE", PROGRAM_BUILD_DIR)
PROFILES_DIR = HERE / "profiles"
SANDBOX = HERE / "sandbox.py"
SANDBOX_KEEPS_ROOT = ("/etc/NetworkManager/system-connections", "/.simhost/nm", "/run", "/var/lib/NetworkManager")
DIST_DIR = SOURCE_DIR / "dist"


def version_line(program: str) -> str:
    """The line that ends every program's usage text, with the project's release."""
    head = (SOURCE_DIR / "CMakeLists.txt").read_text()
    release = head.split("project(qpxagent VERSION ", 1)[1].split()[0]
    return f"{program}, QPX agent tools {release}\n"

# Where the stand-ins leave their records inside the chroot.
RECORD_DIR = "/.simhost/calls"
# Host tools that answer for the host, not for the simulated distribution:
# hidden in every machine unless the profile or the test puts a stand-in there.
HIDDEN_TOOLS = ("/usr/bin/lsb_release", "/usr/bin/systemctl", "/usr/bin/timedatectl",
                "/usr/bin/hostnamectl", "/usr/bin/nmcli", "/usr/sbin/NetworkManager",
                "/usr/sbin/dmidecode", "/usr/sbin/getcfg")
# The tools a machine with a real NetworkManager keeps visible.
NM_TOOLS = ("/usr/bin/nmcli", "/usr/sbin/NetworkManager")
# The test bed's own NetworkManager settings (system configuration directory,
# not /etc): no default connections, no polkit, no host name handling.
NM_CONF = "/usr/lib/NetworkManager/conf.d/00-simhost.conf"
NM_CONF_TEXT = """[main]
no-auto-default=*
auth-polkit=false
hostname-mode=none

# No DHCP server answers here: a DHCP activation gives up after seconds, not 45.
[connection]
ipv4.dhcp-timeout=3
ipv6.dhcp-timeout=3
ipv6.ra-timeout=3
"""
NM_DIR = "/.simhost/nm"
NM_LOG = NM_DIR + "/NetworkManager.log"
# A system bus that only carries messages: no service activation, no users.
NM_BUS_CONF = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
"""
# "ip" as a machine with physical NICs shows it: a veth's peer in the far side
# ("ens3@if5:") is not shown. Exit status and arguments are ip's own.
NM_IP_VIEW = "/usr/local/sbin/ip"
NM_IP_VIEW_TEXT = r"""#!/bin/sh
# NICs of this machine stand for physical ones: the peers of veth devices are left out.
out=$(/usr/sbin/ip "$@"); rc=$?
[ -n "$out" ] && printf '%s\n' "$out" | sed 's/^\([0-9][0-9]*: [^:@ ]*\)@if[0-9][0-9]*: /\1: /'
exit $rc
"""
# Seconds the set-up waits for NetworkManager to finish its start-up.
NM_START_TIMEOUT = 20
# PIDs of the private PID namespace reachable under the fabricated /proc.
PROC_PID_LINKS = 4096
DEFAULT_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
# The parts of the chroot that are the harness's machinery, not the machine.
MACHINERY = ("usr", "dev", "proc", "sys", ".simhost", "bin", "sbin", "lib", "lib64")
# Sanitizer builds: every report of a program run inside goes to a file of
# its own in this folder of the chroot (log_path), whatever the program did
# with its standard error, and a run that left a report, or printed one,
# fails with SanitizerReport.
SANITIZER_DIR = "/.simhost/sanitizer"
SANITIZER_OPTION_VARS = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS")
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer",
                   "ThreadSanitizer: reported", "runtime error:", "ERROR: UndefinedBehaviorSanitizer")
# Links of the host's alternatives system, which the tools of /usr need.
ALTERNATIVES = "etc/alternatives"

Data = Union[str, bytes]


@dataclass
class Nic:
    """A network interface of the machine."""

    name: str
    mac: str
    kind: str = "tap"            # "tap" or "veth" (peer on the far side's br0)
    addrs: List[str] = field(default_factory=list)  # e.g. ["10.0.0.2/24"]
    up: bool = True


@dataclass
class StandIn:
    """A recording stand-in for a tool that cannot run here.

    Without `script` it prints `stdout` and `stderr`, sleeps `sleep` seconds
    and exits with `exit`. With `script`, that shell text runs instead (after
    the recording); "$@" holds the arguments.
    """

    stdout: str = ""
    stderr: str = ""
    exit: int = 0
    sleep: float = 0
    script: Optional[str] = None
    path: Optional[str] = None   # where in the chroot; default /usr/bin/<name>


class SanitizerReport(AssertionError):
    """A program run inside the machine reported a sanitizer finding."""


@dataclass
class Result:
    rc: int
    stdout: str
    stderr: str
    setup_log: str = ""


class Machine:
    """A simulated managed host; use it as a context manager."""

    def __init__(
        self,
        profile: str = "bare",
        nics: Optional[Sequence[Nic]] = None,
        bonds: Optional[Mapping[str, Sequence[str]]] = None,
        files: Optional[Mapping[str, Data]] = None,
        base: str = "/opt/qpxclient",
        agent: bool = True,
        proc: str = "fake",
        standins: Optional[Mapping[str, StandIn]] = None,
        far_addrs: Optional[Sequence[str]] = None,
        keep: bool = False,
        networkmanager: bool = False,
    ):
        if os.geteuid() != 0:
            raise RuntimeError("the simulated host needs root")
        if proc not in ("fake", "real"):
            raise ValueError("proc is 'fake' or 'real'")
        self.profile = profile
        self.nics = list(nics or [])
        self.bonds = {k: list(v) for k, v in (bonds or {}).items()}
        self.base = base
        self.proc = proc
        self.far_addrs = list(far_addrs or [])
        self.networkmanager = networkmanager
        # Set by a caller that runs what it does not trust (sandbox.py).
        self.sandbox = False
        self.keep = keep or bool(os.environ.get("SIMHOST_KEEP"))
        self.top = Path(tempfile.mkdtemp(prefix="simhost-"))
        self.root = self.top / "root"
        self.upper = self.top / "usr-upper"
        self.work = self.top / "usr-work"
        for d in (self.root, self.upper, self.work):
            d.mkdir()
        self._seq = 0
        try:
            for tool in HIDDEN_TOOLS:
                if not (networkmanager and tool in NM_TOOLS):
                    self.hide(tool)
            self._lay_out()
            if networkmanager:
                self.write(NM_CONF, NM_CONF_TEXT)
                self.write(NM_DIR + "/system-bus.conf", NM_BUS_CONF)
                self.write(NM_IP_VIEW, NM_IP_VIEW_TEXT, 0o755)
                self.mkdir("/etc/NetworkManager/conf.d")
            if agent:
                self._ship_agent()
            for name, data in (files or {}).items():
                self.write(name, data)
            for name, si in self._profile_standins().items():
                self.standin(name, si)
            for name, si in (standins or {}).items():
                self.standin(name, si)
        except BaseException:
            self.close()
            raise

    # ----------------------------------------------------------------- set-up
    def _lay_out(self) -> None:
        for d in ("usr", "dev", "proc", "sys/class/net", "tmp", "etc", "var/log", "root", "run",
                  ".simhost/calls"):
            (self.root / d).mkdir(parents=True, exist_ok=True)
        os.chmod(self.root / "tmp", 0o1777)
        for link in ("bin", "sbin", "lib", "lib64"):
            if Path("/" + link).is_symlink() or Path("/usr/" + link).exists():
                os.symlink("usr/" + link, self.root / link)
        prof = PROFILES_DIR / self.profile
        if self.profile != "bare":
            if not prof.is_dir():
                raise ValueError(f"unknown profile {self.profile}")
            tree = prof / "root"
            if tree.is_dir():
                shutil.copytree(tree, self.root, symlinks=True, dirs_exist_ok=True)
        alt = self.root / ALTERNATIVES
        alt.mkdir(parents=True, exist_ok=True)
        if Path("/" + ALTERNATIVES).is_dir():
            for e in os.scandir("/" + ALTERNATIVES):
                if e.is_symlink() and not (alt / e.name).exists():
                    os.symlink(os.readlink(e.path), alt / e.name)
        for nic in self.nics:
            d = self.root / "sys/class/net" / nic.name
            d.mkdir(parents=True, exist_ok=True)
            (d / "address").write_text(nic.mac.lower() + "\n")
        for bond, slaves in self.bonds.items():
            self.write(f"/proc/net/bonding/{bond}", bonding_status(slaves, self._mac_of))
            d = self.root / "sys/class/net" / bond
            d.mkdir(parents=True, exist_ok=True)
            (d / "address").write_text(self._bond_mac(bond) + "\n")

    def _profile_standins(self) -> Dict[str, StandIn]:
        """Stand-ins a profile asks for, from profiles/<name>/standins/<tool>.sh."""
        out: Dict[str, StandIn] = {}
        d = PROFILES_DIR / self.profile / "standins"
        if d.is_dir():
            for f in sorted(d.iterdir()):
                if f.suffix == ".sh":
                    out[f.stem] = StandIn(script=f.read_text())
        return out

    def _ship_agent(self) -> None:
        """The agent tree as the installation lays it down."""
        b = "/" + self.base.strip("/")
        for d in ("morwick/etc", "morwick/bin", "morwick/log", "agent"):
            self._writable(f"{b}/{d}").mkdir(parents=True, exist_ok=True)
        cfg = DIST_DIR / "morwick.cfg"
        if cfg.exists():
            self.write(f"{b}/morwick/etc/morwick.cfg", cfg.read_bytes())
        ver = DIST_DIR / "getrhelver.sh"
        if ver.exists():
            self.write(f"{b}/morwick/bin/getrhelver.sh", ver.read_bytes(), 0o755)

    def _mac_of(self, nic: str) -> str:
        for n in self.nics:
            if n.name == nic:
                return n.mac.lower()
        return "00:00:00:00:00:00"

    def _bond_mac(self, bond: str) -> str:
        slaves = [x for x in self.bonds.get(bond) or [] if any(n.name == x for n in self.nics)]
        return self._mac_of(slaves[0]) if slaves else "02:00:00:00:00:b0"

    # ------------------------------------------------------------ files
    def host_path(self, path: str) -> Path:
        """The real path of a path inside the machine (chroot).

        Below /usr this is the overlay's upper layer, except for a file that
        only the host's /usr has: then it is the host's file, for reading only.
        Use write() and mkdir() to change the machine."""
        p = Path(self.root, path.lstrip("/"))
        parts = Path(path.lstrip("/")).parts
        if parts and parts[0] == "usr":
            up = Path(self.upper, *parts[1:])
            lower = Path("/usr", *parts[1:])
            if up.exists() or up.is_symlink() or not (lower.exists() or lower.is_symlink()):
                return up
            return lower
        return p

    def mkdir(self, path: str, mode: int = 0o755) -> None:
        """Creates a directory (and its parents) in the machine."""
        p = self._writable(path)
        p.mkdir(parents=True, exist_ok=True)
        os.chmod(p, mode)

    def write(self, path: str, data: Data, mode: int = 0o644) -> None:
        p = self._writable(path)
        p.parent.mkdir(parents=True, exist_ok=True)
        if p.is_symlink() or (p.exists() and not p.is_file()):
            p.unlink()
        if isinstance(data, str):
            data = data.encode()
        p.write_bytes(data)
        os.chmod(p, mode)

    def hide(self, path: str) -> None:
        """Makes a file of the host's /usr invisible in the machine (an overlay whiteout)."""
        p = self._writable(path)
        p.parent.mkdir(parents=True, exist_ok=True)
        if p.exists() or p.is_symlink():
            p.unlink()
        os.mknod(p, stat.S_IFCHR | 0o600, os.makedev(0, 0))

    def _writable(self, path: str) -> Path:
        parts = Path(path.lstrip("/")).parts
        if parts and parts[0] in ("usr", "bin", "sbin", "lib", "lib64"):
            # Before the run /usr is not mounted: write into the overlay's upper layer.
            rest = parts[1:]
            if parts[0] != "usr":
                rest = (parts[0],) + tuple(rest)
            return Path(self.upper, *rest)
        return Path(self.root, *parts)

    def read(self, path: str, binary: bool = False) -> Data:
        p = self.host_path(path)
        return p.read_bytes() if binary else p.read_text(errors="replace")

    def exists(self, path: str) -> bool:
        p = self.host_path(path)
        return p.exists() or p.is_symlink()

    def remove(self, path: str) -> None:
        p = self._writable(path)
        if p.is_dir() and not p.is_symlink():
            shutil.rmtree(p)
        elif p.exists() or p.is_symlink():
            p.unlink()

    def listdir(self, path: str) -> List[str]:
        p = self.host_path(path)
        return sorted(os.listdir(p)) if p.is_dir() else []

    def install(self, binary: str, dest: str, mode: int = 0o755) -> None:
        """Copies the program under test (PROGRAM_DIR/<binary>, or an absolute path) into the machine."""
        src = Path(binary) if os.path.isabs(binary) else PROGRAM_DIR / binary
        if not src.exists():
            raise FileNotFoundError(src)
        self.write(dest, src.read_bytes(), mode)

    def files(self, under: str = "/", skip: Iterable[str] = MACHINERY) -> Dict[str, bytes]:
        """Snapshot of the machine's files (path -> content; links as '-> target')."""
        out: Dict[str, bytes] = {}
        base = self.host_path(under)
        skip = set(skip)
        for dirpath, dirnames, filenames in os.walk(base):
            rel = Path(dirpath).relative_to(self.root)
            if rel.parts and rel.parts[0] in skip:
                dirnames[:] = []
                continue
            if str(rel) == ALTERNATIVES:
                dirnames[:] = []
                continue
            if not rel.parts:
                dirnames[:] = [d for d in dirnames if d not in skip]
                filenames = [f for f in filenames if f not in skip]
            for d in list(dirnames):
                if (Path(dirpath) / d).is_symlink():
                    filenames.append(d)
                    dirnames.remove(d)
            for f in filenames:
                p = Path(dirpath) / f
                key = "/" + str(rel / f) if str(rel) != "." else "/" + f
                if p.is_symlink():
                    out[key] = b"-> " + os.readlink(p).encode()
                elif p.is_file():
                    out[key] = p.read_bytes()
        return out

    def image_to(self, other: "Machine") -> None:
        """Writes this machine's file tree onto another machine, as deploying a
        disk image of it would: the other machine's own files (and its changes
        to /usr) are replaced; its NICs, /proc and /sys stay its own."""
        for e in os.listdir(other.root):
            if e not in MACHINERY:
                p = other.root / e
                shutil.rmtree(p) if p.is_dir() and not p.is_symlink() else p.unlink()
        for e in os.listdir(other.upper):
            p = other.upper / e
            shutil.rmtree(p) if p.is_dir() and not p.is_symlink() else p.unlink()
        for src, dst in ((self.root, other.root), (self.upper, other.upper)):
            names = [e for e in os.listdir(src) if src != self.root or e not in MACHINERY]
            if names:
                subprocess.run(["cp", "-a", "--"] + [str(src / e) for e in names] + [str(dst)], check=True)

    # ------------------------------------------------------------ stand-ins
    def standin(self, name: str, si: StandIn) -> None:
        """Puts a recording stand-in for `name` into the machine."""
        dest = si.path or f"/usr/bin/{name}"
        body = si.script
        if body is None:
            lines = []
            if si.stdout:
                lines.append(f"printf '%s' {shlex.quote(si.stdout)}")
            if si.stderr:
                lines.append(f"printf '%s' {shlex.quote(si.stderr)} >&2")
            if si.sleep:
                lines.append(f"sleep {float(si.sleep)}")
            lines.append(f"exit {int(si.exit)}")
            body = "\n".join(lines) + "\n"
        script = (
            "#!/bin/sh\n"
            "# recording stand-in\n"
            f"__rec={RECORD_DIR}/$(date +%s%N)-$$-{name}\n"
            f"printf '%s\\0' {shlex.quote(name)} \"$@\" > \"$__rec\" 2>/dev/null\n"
            "unset __rec\n" + body
        )
        self.write(dest, script, 0o755)

    def calls(self, name: Optional[str] = None) -> List[List[str]]:
        """Argument vectors the stand-ins received, in order (without the tool name)."""
        d = self.root / RECORD_DIR.lstrip("/")
        out = []
        entries = []
        for f in os.listdir(d):
            stamp, pid, tool = f.split("-", 2)
            entries.append((int(stamp), f, tool))
        for _, f, tool in sorted(entries):
            if name is not None and tool != name:
                continue
            raw = (d / f).read_bytes().split(b"\0")[:-1]
            out.append([a.decode(errors="replace") for a in raw[1:]])
        return out

    def clear_calls(self) -> None:
        d = self.root / RECORD_DIR.lstrip("/")
        for f in os.listdir(d):
            (d / f).unlink()

    # ------------------------------------------------------------ running
    def _setup_script(self, argv: Sequence[str], env: Mapping[str, str], cwd: str,
                      pre: Sequence[str], post: Sequence[str], far: Sequence[str],
                      out_f: Path, err_f: Path) -> str:
        q = shlex.quote
        R = q(str(self.root))
        s = ["set -e", f"ROOT={R}; export ROOT", "FAR=''"]
        s.append(f"mount -t overlay overlay -o lowerdir=/usr,upperdir={q(str(self.upper))},"
                 f"workdir={q(str(self.work))} $ROOT/usr")
        for dev in ("null", "zero", "full", "random", "urandom", "tty"):
            s.append(f"[ -e $ROOT/dev/{dev} ] || touch $ROOT/dev/{dev}; "
                     f"mount --bind /dev/{dev} $ROOT/dev/{dev}")
        if self.proc == "real":
            s.append("mount -t proc proc $ROOT/proc")
        else:
            s.append("mount -t proc proc $ROOT/proc/.real")
        s.append("ip link set lo up")
        needs_far = bool(self.far_addrs or far or any(n.kind == "veth" for n in self.nics))
        if needs_far:
            # The far side: a network namespace held open by a sleeping process.
            s.append("unshare --net sleep 1000000 & FAR=$!")
            s.append("for i in $(seq 50); do [ \"$(readlink /proc/$FAR/ns/net)\" != "
                     "\"$(readlink /proc/self/ns/net)\" ] && break; sleep 0.02; done")
            s.append("FARNS=/proc/$FAR/ns/net; export FARNS")
            # br0 takes an index far from the NICs': a peer moved over keeps
            # its own index then, never one that equals its partner's (with
            # equal indices on both sides the kernel leaves one end of the
            # pair without carrier).
            s.append("nsenter --net=$FARNS sh -c 'ip link set lo up; ip link add br0 index 100 type bridge; "
                     "ip link set br0 up'")
            for a in self.far_addrs:
                s.append(f"nsenter --net=$FARNS ip addr add {q(a)} dev br0")
        for nic in self.nics:
            self._nic_lines(s, nic)
        for bond, slaves in self.bonds.items():
            s.append(f"ip tuntap add dev {q(bond)} mode tap")
            s.append(f"ip link set {q(bond)} address {q(self._bond_mac(bond))}")
            s.append(f"ip link set {q(bond)} up")
        if self.networkmanager:
            self._nm_start(s)
        s.append("set +e")
        s.extend(pre)
        for line in far:
            s.append(f"nsenter --net=$FARNS sh -c {q(line.rstrip('&').rstrip())}" +
                     (" &" if line.rstrip().endswith("&") else ""))
        envs = " ".join(q(f"{k}={v}") for k, v in env.items())
        cmd = " ".join(q(a) for a in argv)
        inner = f"cd {q(cwd)} && exec env -i {envs} {cmd}"
        if self.sandbox:
            procdir = "/proc" if self.proc == "real" else "/proc/.real"
            # The machine's procfs and sysfs lead back to the host: off in a
            # mount namespace of its own, then the sandbox's own procfs.
            off = f"umount -l $ROOT{procdir}; umount -l $ROOT/sys 2>/dev/null; "
            run = f"exec /usr/bin/python3 {q(str(SANDBOX))} $ROOT {procdir} -- /bin/sh -c {q(inner)}"
            s.append(f"unshare --mount --propagation private sh -c {q(off + run)} "
                     f">{q(str(out_f))} 2>{q(str(err_f))}")
        else:
            s.append(f"chroot $ROOT /bin/sh -c {q(inner)} >{q(str(out_f))} 2>{q(str(err_f))}")
        s.append("__rc=$?")
        s.extend(post)
        if self.networkmanager:
            s.append("kill -TERM $NMPID; wait $NMPID; kill -TERM $BUSPID; wait $BUSPID")
        s.append("exit $__rc")
        return "\n".join(s) + "\n"

    def _nm_start(self, s: List[str]) -> None:
        """Set-up lines: the system bus and NetworkManager, up and done starting."""
        s.append("mount -t sysfs -o ro sysfs $ROOT/sys")
        s.append("mkdir -p $ROOT/run/dbus $ROOT/var/lib/NetworkManager")
        # The bus clients look for /var/run/dbus/system_bus_socket.
        s.append("[ -e $ROOT/var/run ] || ln -s ../run $ROOT/var/run")
        # NetworkManager loads only keyfiles that no one else may read.
        s.append("chmod 600 $ROOT/etc/NetworkManager/system-connections/* 2>/dev/null || true")
        s.append(f"chroot $ROOT dbus-daemon --nofork --nopidfile --config-file={NM_DIR}/system-bus.conf "
                 f">$ROOT{NM_DIR}/dbus.log 2>&1 & BUSPID=$!")
        s.append("for i in $(seq 100); do [ -S $ROOT/run/dbus/system_bus_socket ] && break; sleep 0.05; done")
        s.append(f"chroot $ROOT /usr/sbin/NetworkManager --debug >$ROOT{NM_LOG} 2>&1 & NMPID=$!")
        # Ready: the daemon answers and has taken over every veth NIC.
        names = " ".join(shlex.quote(n.name) for n in self.nics if n.kind == "veth")
        s.append("nm_ready() { chroot $ROOT nmcli -t -f DEVICE,STATE device >$ROOT/tmp/.nmready 2>/dev/null "
                 f"|| return 1; for n in {names}; do grep -qx \"$n:\\(disconnected\\|connect.*\\)\" "
                 "$ROOT/tmp/.nmready || return 1; done; }")
        s.append(f"__t=0; until nm_ready; do __t=$((__t + 1)); [ $__t -lt {NM_START_TIMEOUT * 20} ] || "
                 "{ echo NetworkManager did not start; exit 1; }; sleep 0.05; done; rm -f $ROOT/tmp/.nmready")
        # A NIC that has a connection is taken up within milliseconds of
        # showing "disconnected": let that happen before the program looks.
        s.append("sleep 0.2")

    def _nic_lines(self, s: List[str], nic: Nic) -> None:
        q = shlex.quote
        n = q(nic.name)
        if nic.kind == "tap":
            s.append(f"ip tuntap add dev {n} mode tap")
        elif nic.kind == "veth":
            peer = q(("p-" + nic.name)[:15])
            s.append(f"ip link add {n} type veth peer name {peer}")
            s.append(f"ip link set {peer} netns $FARNS")
            s.append(f"nsenter --net=$FARNS sh -c 'ip link set {peer} master br0; "
                     f"ip link set {peer} up'")
        else:
            raise ValueError(f"unknown NIC kind {nic.kind}")
        s.append(f"ip link set {n} address {q(nic.mac)}")
        for a in nic.addrs:
            s.append(f"ip addr add {q(a)} dev {n}")
        if nic.up:
            s.append(f"ip link set {n} up")

    def _link_proc(self) -> None:
        """The fabricated /proc: the test's files, and links into a real procfs
        of the private PID namespace (mounted at /proc/.real during the run)
        for everything else, so that /proc/self, /proc/<pid>, /proc/meminfo ...
        work as usual (sanitizers and many tools need them)."""
        proc = self.root / "proc"
        (proc / ".real").mkdir(exist_ok=True)

        def link(name: str, target: str, where: Path = proc) -> None:
            p = where / name
            if not (p.exists() or p.is_symlink()):
                os.symlink(target, p)

        for name in os.listdir("/proc"):
            if name.isdigit() or name in ("net", "bus"):
                continue
            link(name, ".real/" + name)
        for pid in range(1, PROC_PID_LINKS + 1):
            link(str(pid), f".real/{pid}")
        for name in ("net", "bus"):
            if not (proc / name).is_dir():
                link(name, ".real/" + name)
        if (proc / "net").is_dir() and not (proc / "net").is_symlink():
            for name in os.listdir("/proc/self/net"):
                link(name, "../.real/net/" + name, proc / "net")

    def run(
        self,
        argv: Sequence[str],
        env: Optional[Mapping[str, str]] = None,
        timeout: float = 120,
        stdin: Optional[Data] = None,
        cwd: str = "/",
        pre: Sequence[str] = (),
        post: Sequence[str] = (),
        far: Sequence[str] = (),
    ) -> Result:
        """Runs argv inside the machine and waits for it (and for everything it left)."""
        full_env = {"PATH": DEFAULT_PATH, "HOME": "/root", "LANG": "C", "TERM": "dumb"}
        for k in SANITIZER_OPTION_VARS:
            if k in os.environ:
                full_env[k] = os.environ[k]
        full_env.update(env or {})
        reports = self._writable(SANITIZER_DIR)
        reports.mkdir(parents=True, exist_ok=True)
        os.chmod(reports, 0o1777)
        for k in SANITIZER_OPTION_VARS:
            full_env[k] = (full_env[k] + ":" if full_env.get(k) else "") + f"log_path={SANITIZER_DIR}/report"
        self._seq += 1
        if self.proc == "fake":
            self._link_proc()
        if self.sandbox:
            self._hand_to_sandbox()
        script = self.top / f"run{self._seq}.sh"
        out_f = self.top / f"run{self._seq}.out"
        err_f = self.top / f"run{self._seq}.err"
        log_f = self.top / f"run{self._seq}.setup"
        script.write_text(self._setup_script(argv, full_env, cwd, pre, post, far, out_f, err_f))
        if isinstance(stdin, str):
            stdin = stdin.encode()
        with open(log_f, "wb") as lg:
            proc = subprocess.Popen(
                ["unshare", "--mount", "--net", "--pid", "--fork", "--kill-child",
                 "--mount-proc", "--propagation", "private"] +
                (["--uts"] if self.networkmanager else []) + ["/bin/sh", str(script)],
                stdin=subprocess.PIPE if stdin is not None else subprocess.DEVNULL,
                stdout=lg, stderr=subprocess.STDOUT,
            )
            try:
                proc.communicate(stdin, timeout=timeout)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
                raise
        if not out_f.exists():
            raise RuntimeError("the simulated host could not be set up:\n" +
                               log_f.read_text(errors="replace"))
        result = Result(proc.returncode, out_f.read_text(errors="replace"),
                        err_f.read_text(errors="replace"), log_f.read_text(errors="replace"))
        self._check_sanitizer_reports(reports, result)
        return result

    def _hand_to_sandbox(self) -> None:
        """The machine's tree (not the host's /usr below it) belongs to the
        sandbox's root; the folders above it can be passed through."""
        os.chmod(self.top, 0o711)
        shift = sandbox.SANDBOX_ID
        # NetworkManager and its bus, outside, load only files of real root.
        daemons = {self.root / p.lstrip("/") for p in SANDBOX_KEEPS_ROOT}
        for d, dirs, files in os.walk(self.root):
            if Path(d) == self.root and "usr" in dirs:
                dirs.remove("usr")
            dirs[:] = [x for x in dirs if Path(d, x) not in daemons]
            for name in [*dirs, *files]:
                p = os.path.join(d, name)
                st = os.lstat(p)
                if st.st_uid < shift:
                    os.lchown(p, st.st_uid + shift, st.st_gid + shift)
        st = os.lstat(self.root)
        if st.st_uid < shift:
            os.lchown(self.root, st.st_uid + shift, st.st_gid + shift)

    def _check_sanitizer_reports(self, reports: Path, result: Result) -> None:
        """Raises SanitizerReport when the run left a report file or printed a
        report; the files are moved aside first, so the next run starts clean."""
        texts = []
        for f in sorted(reports.iterdir()):
            texts.append(f"--- {f.name}\n" + f.read_text(errors="replace"))
            f.rename(self.top / f"run{self._seq}.{f.name}")
        if any(mark in result.stderr for mark in SANITIZER_MARKS):
            texts.append("--- standard error\n" + result.stderr)
        if texts:
            raise SanitizerReport(f"rc={result.rc}\n" + "\n".join(texts))

    # ------------------------------------------------------------ lifetime
    def close(self) -> None:
        if not self.keep and self.top.exists():
            shutil.rmtree(self.top, ignore_errors=True)

    def __enter__(self) -> "Machine":
        return self

    def __exit__(self, *exc) -> None:
        self.close()


def bonding_status(slaves: Sequence[str], mac_of) -> str:
    """/proc/net/bonding/<bond> as the kernel's bonding driver prints it (active-backup)."""
    lines = [
        "Ethernet Channel Bonding Driver: v3.7.1 (April 27, 2011)",
        "",
        "Bonding Mode: fault-tolerance (active-backup)",
        f"Primary Slave: None",
        f"Currently Active Slave: {slaves[0] if slaves else 'None'}",
        "MII Status: up",
        "MII Polling Interval (ms): 100",
        "Up Delay (ms): 0",
        "Down Delay (ms): 0",
        "",
    ]
    for s in slaves:
        lines += [
            f"Slave Interface: {s}",
            "MII Status: up",
            "Speed: 1000 Mbps",
            "Duplex: full",
            "Link Failure Count: 0",
            f"Permanent HW addr: {mac_of(s)}",
            "Slave queue ID: 0",
            "",
        ]
    return "\n".join(lines)
