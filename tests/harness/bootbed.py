"""Booted machines: systemd as PID 1, the distribution's real network service.

A machine's disk is an overlay upper layer over the host's root file system:
the profile's files, the project's .deb installed into it by dpkg, a
machine-id and a host name of its own, and a chosen set of enabled units (the
image's /etc/systemd/system is opaque, so none of the host's services start).
It boots with systemd as PID 1 in its own PID, mount, UTS, IPC, network and
cgroup namespaces, chrooted onto the overlay, with container=<name> in its
environment. Its NICs are veth devices whose far ends sit on a bridge in the
bed's far-side namespace, where dnsmasq answers DHCP and DNS and from where
the tests ping.

    with Bed() as bed:
        m = bed.machine("m1", "rhel9", ["52:54:00:aa:00:01"])
        m.install_deb(package())
        m.boot(); m.wait_booted()
        m.sh("ip -4 addr show ens3")
        m.poweroff()           # the disk stays; m.boot() again is a reboot

Nothing outlives the bed: a machine's processes die with its PID namespace
(its PID 1 is killed if it does not power off), its mounts with its mount
namespace, dnsmasq and the far side's holder are ended by close(), and the
disks are removed. A machine's /dev is its own (nodes made on a tmpfs), and
close() fails when the host's device nodes changed all the same.
"""

from __future__ import annotations

import os
import shlex
import shutil
import signal
import subprocess
import tempfile
import time
import uuid
from pathlib import Path
from typing import List, Optional, Sequence

from simhost import NM_IP_VIEW, NM_IP_VIEW_TEXT, PROFILES_DIR, PROGRAM_BUILD_DIR

# The far side: the bridge's addresses. 192.168.50.0/24 is the DHCP pool the
# masters take their leases from; 192.168.20.0/24 is the deployed network.
FAR_ADDRS = ("192.168.50.1/24", "192.168.20.1/24")
DHCP_RANGE = "192.168.50.100,192.168.50.199,255.255.255.0,10m"
BOOT_TIMEOUT = 90
# Red Hat 9: NetworkManager with the bed's settings (system directory, so the
# image's /etc/NetworkManager stays the profile's): no default connections.
NM_BED_CONF = "/usr/lib/NetworkManager/conf.d/00-bootbed.conf"
NM_BED_TEXT = "[main]\nno-auto-default=*\n"
# What each profile's image enables: its network service and what it needs.
ENABLED = {
    "rhel9": {"multi-user.target.wants": ["NetworkManager.service"],
              "network-online.target.wants": ["NetworkManager-wait-online.service"]},
    "ubuntu": {"multi-user.target.wants": ["networking.service"],
               "network-online.target.wants": ["networking.service"]},
}
# Files of a profile that a booted image does not take.
ACCOUNTS = ("passwd", "group", "shadow", "gshadow")


def run(argv: Sequence[str], check: bool = True, timeout: float = 120, **kw) -> subprocess.CompletedProcess:
    return subprocess.run(list(argv), capture_output=True, text=True, check=check, timeout=timeout, **kw)


def package(build_dir: Optional[Path] = None, out: Optional[Path] = None) -> Path:
    """The project's .deb, made by cpack from a build tree (the one whose
    programs are under test, PROGRAM_BUILD_DIR: in CI the portable build, as
    shipped, unless another is given) into out (a new temporary folder, the
    caller's to remove, unless given). A failing cpack is an error."""
    build_dir = Path(build_dir or PROGRAM_BUILD_DIR)
    out = Path(out or tempfile.mkdtemp(prefix="bootbed-deb-"))
    r = run(["cpack", "-G", "DEB", "-B", str(out), "--config", str(build_dir / "CPackConfig.cmake")],
            check=False, cwd=out, timeout=300)
    if r.returncode != 0:
        raise RuntimeError("cpack failed:\n" + r.stdout + r.stderr)
    debs = sorted(out.glob("*.deb"))
    if len(debs) != 1:
        raise RuntimeError(f"cpack made {len(debs)} .deb files:\n" + r.stdout)
    return debs[0]


def until(pred, timeout: float, step: float = 0.01):
    """Polls pred until it returns something true (returned) or the time is up (None)."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        got = pred()
        if got:
            return got
        time.sleep(step)
    return None


def _wait_new_netns(pid: int, what: str) -> None:
    """Waits until process pid has left this network namespace (unshare did its part)."""
    own = os.readlink("/proc/self/ns/net")

    def moved():
        try:
            return os.readlink(f"/proc/{pid}/ns/net") != own
        except OSError:
            return False
    if not until(moved, 5):
        raise RuntimeError(f"{what}'s namespaces did not appear")


# The host's device nodes a machine's /dev would otherwise share.
HOST_DEVICES = ("/dev/null", "/dev/zero", "/dev/full", "/dev/random", "/dev/urandom", "/dev/tty")


def own_dev(root: str) -> str:
    """Shell lines that give the (quoted) root a /dev of its own: a tmpfs with
    device nodes made there, never binds of the host's nodes, whose owner and
    mode systemd and package scripts may change (systemd makes its console
    root:tty 0620); /dev/console is a null device of its own."""
    R = root
    nodes = [("null", 666, "1 3"), ("zero", 666, "1 5"), ("full", 666, "1 7"), ("random", 666, "1 8"),
             ("urandom", 666, "1 9"), ("tty", 666, "5 0"), ("console", 600, "1 3")]
    return (f"mount -t tmpfs -o mode=755 tmpfs {R}/dev; " +
            "".join(f"mknod -m {mode} {R}/dev/{n} c {nums}; " for n, mode, nums in nodes) +
            f"mkdir {R}/dev/pts {R}/dev/shm; mount -t devpts -o newinstance,ptmxmode=0666 devpts {R}/dev/pts; "
            f"ln -s pts/ptmx {R}/dev/ptmx; mount -t tmpfs tmpfs {R}/dev/shm; ")


def device_state() -> dict:
    out = {}
    for d in HOST_DEVICES:
        st = os.stat(d)
        out[d] = (st.st_mode, st.st_uid, st.st_gid, st.st_rdev)
    return out


def _pid_alive(pid: int) -> bool:
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False


class Bed:
    """The far side (bridge, dnsmasq) and the machines booted against it."""

    def __init__(self):
        if os.geteuid() != 0:
            raise RuntimeError("booted machines need root")
        self.top = Path(tempfile.mkdtemp(prefix="bootbed-"))
        self.devices = device_state()
        self.machines: List[Machine] = []
        self._ifseq = 0
        self.far: Optional[subprocess.Popen] = None
        self.dnsmasq: Optional[subprocess.Popen] = None
        try:
            self._far_side()
        except BaseException:
            self.close()
            raise

    @property
    def farns(self) -> str:
        return f"/proc/{self.far.pid}/ns/net"

    def _far_side(self) -> None:
        self.far = subprocess.Popen(["unshare", "--net", "sleep", "infinity"], stdin=subprocess.DEVNULL)
        _wait_new_netns(self.far.pid, "the far side")
        self.far_sh("ip link set lo up; ip link add br0 type bridge; ip link set br0 up")
        for a in FAR_ADDRS:
            self.far_sh(f"ip addr add {shlex.quote(a)} dev br0")
        leases = self.top / "dnsmasq.leases"
        self.dnsmasq_log = self.top / "dnsmasq.log"
        with open(self.dnsmasq_log, "wb") as log:
            self.dnsmasq = subprocess.Popen(
                ["nsenter", f"--net={self.farns}", "dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null",
                 "--no-resolv", "--no-hosts", "--bind-interfaces", "--interface=br0", "--except-interface=lo",
                 "--user=root", "--group=root", f"--dhcp-range={DHCP_RANGE}", "--dhcp-option=3,192.168.50.1",
                 "--dhcp-option=6,192.168.50.1", f"--dhcp-leasefile={leases}", "--pid-file=",
                 "--address=/deploy.test/192.168.20.1", "--log-dhcp", "--log-facility=-"],
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        if until(lambda: "started" in self.dnsmasq_log.read_text(errors="replace") or
                  self.dnsmasq.poll() is not None, 5) and self.dnsmasq.poll() is None:
            return
        raise RuntimeError("dnsmasq did not start:\n" + self.dnsmasq_log.read_text(errors="replace"))

    def far_sh(self, script: str, check: bool = True, timeout: float = 60) -> subprocess.CompletedProcess:
        """Runs a shell script in the far side's network namespace."""
        return run(["nsenter", f"--net={self.farns}", "sh", "-c", script], check=check, timeout=timeout)

    def ping(self, addr: str, count: int = 1, wait: float = 3) -> bool:
        """Pings an address from the far side."""
        r = self.far_sh(f"ping -n -q -c {int(count)} -W {int(wait)} {shlex.quote(addr)}", check=False)
        return r.returncode == 0

    def leases(self) -> str:
        p = self.top / "dnsmasq.leases"
        return p.read_text() if p.exists() else ""

    def machine(self, name: str, profile: str, macs: Sequence[str]) -> "Machine":
        m = Machine(self, name, profile, macs)
        self.machines.append(m)
        return m

    def far_ifname(self) -> str:
        self._ifseq += 1
        return f"bb{os.getpid() % 100000}x{self._ifseq}"[:15]

    def close(self) -> None:
        for m in self.machines:
            m.kill()
        for p in (self.dnsmasq, self.far):
            if p is not None and p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        if not os.environ.get("BOOTBED_KEEP"):
            shutil.rmtree(self.top, ignore_errors=True)
        changed = {d: v for d, v in device_state().items() if v != self.devices[d]}
        if changed:
            raise AssertionError(f"a booted machine changed the host's device nodes: {changed}")

    def __enter__(self) -> "Bed":
        return self

    def __exit__(self, *exc) -> None:
        self.close()


class Machine:
    """One booted machine: its disk (an overlay upper layer) and, while it
    runs, its PID 1."""

    def __init__(self, bed: Bed, name: str, profile: str, macs: Sequence[str]):
        self.bed = bed
        self.name = name
        self.profile = profile
        self.macs = [m.lower() for m in macs]
        self.top = bed.top / name
        self.disk = self.top / "disk"
        self.workdir = self.top / "work"
        self.mnt = self.top / "root"
        for d in (self.disk, self.workdir, self.mnt):
            d.mkdir(parents=True)
        self.proc: Optional[subprocess.Popen] = None
        self.pid1: Optional[int] = None
        self.boots = 0
        self._lay_out()

    # ------------------------------------------------------------ the disk
    @property
    def nic_names(self) -> List[str]:
        first = 3 if self.profile == "rhel9" else 0
        stem = "ens" if self.profile == "rhel9" else "eth"
        return [f"{stem}{first + i}" for i in range(len(self.macs))]

    def path(self, p: str) -> Path:
        """The disk's copy of a file (the upper layer: what the machine changed or was given)."""
        return self.disk / p.lstrip("/")

    def write(self, p: str, data, mode: int = 0o644) -> None:
        """Writes a file onto the disk of the machine while it is off."""
        if self.running():
            raise RuntimeError(f"{self.name} is running: write through sh()")
        f = self.path(p)
        f.parent.mkdir(parents=True, exist_ok=True)
        if f.is_symlink() or f.exists():
            f.unlink()
        f.write_bytes(data.encode() if isinstance(data, str) else data)
        os.chmod(f, mode)

    def _lay_out(self) -> None:
        tree = PROFILES_DIR / self.profile / "root"
        # The accounts stay the host's: its services need their system users.
        shutil.copytree(tree, self.disk, symlinks=True, dirs_exist_ok=True,
                        ignore=lambda d, names: [n for n in names if Path(d) == tree / "etc" and n in ACCOUNTS])
        standins = PROFILES_DIR / self.profile / "standins"
        if standins.is_dir():
            for f in standins.glob("*.sh"):
                self.write(f"/usr/bin/{f.stem}", "#!/bin/sh\n" + f.read_text(), 0o755)
        units = self.path("/etc/systemd/system")
        units.mkdir(parents=True)
        os.setxattr(units, "trusted.overlay.opaque", b"y")
        os.symlink("/lib/systemd/system/multi-user.target", units / "default.target")
        # No console login in a container; NetworkManager's dispatcher under its bus name.
        for masked in ("console-getty.service", "getty.target"):
            os.symlink("/dev/null", units / masked)
        if self.profile == "rhel9":
            os.symlink("/lib/systemd/system/NetworkManager-dispatcher.service",
                       units / "dbus-org.freedesktop.nm-dispatcher.service")
        for wants, names in ENABLED[self.profile].items():
            (units / wants).mkdir()
            for n in names:
                os.symlink(f"/lib/systemd/system/{n}", units / wants / n)
        if self.profile == "rhel9":
            self.write(NM_BED_CONF, NM_BED_TEXT)
            for f in (self.path("/etc/NetworkManager/system-connections")).iterdir():
                os.chmod(f, 0o600)
        # The veth NICs stand for physical ones: "ip" leaves out their peers' "@ifN".
        self.write(NM_IP_VIEW, NM_IP_VIEW_TEXT, 0o755)
        self.write("/etc/machine-id", uuid.uuid4().hex + "\n", 0o444)
        self.write("/etc/hostname", f"{self.name}.bed.test\n")
        self.write("/etc/fstab", "# booted test machine: the overlay is its root\n")

    def offline(self, script: str, timeout: float = 300) -> subprocess.CompletedProcess:
        """Runs a shell script chrooted into the disk while the machine is off
        (private mount namespace; /proc, /dev and /tmp of its own)."""
        if self.running():
            raise RuntimeError(f"{self.name} is running")
        q = shlex.quote
        R = q(str(self.mnt))
        setup = (f"set -e; mount -t overlay overlay -o lowerdir=/,upperdir={q(str(self.disk))},"
                 f"workdir={q(str(self.workdir))} {R}; mount -t proc proc {R}/proc; "
                 + own_dev(R) + f"mount -t tmpfs tmpfs {R}/tmp; mount -t tmpfs tmpfs {R}/run; "
                 f"mkdir -p {R}/run/lock; set +e; chroot {R} /bin/sh -c {q(script)}")
        return run(["unshare", "--mount", "--pid", "--fork", "--kill-child", "--propagation", "private",
                    "sh", "-c", setup], check=False, timeout=timeout)

    def install_deb(self, deb: Path) -> subprocess.CompletedProcess:
        """dpkg -i of a package: inside the running machine, or chrooted into
        the disk of one that is off; raises when dpkg fails."""
        running = self.running()
        # A running machine's files are reached through its own root (its
        # overlay), never by writing into the disk under it.
        top = Path(f"/proc/{self.pid1}/root") if running else self.disk
        tmp = top / "var/tmp/bootbed"
        tmp.mkdir(parents=True, exist_ok=True)
        shutil.copy(deb, tmp / deb.name)
        line = f"dpkg -i /var/tmp/bootbed/{shlex.quote(deb.name)}"
        r = self.sh(line, timeout=300) if running else self.offline(line)
        (tmp / deb.name).unlink()
        if r.returncode != 0:
            raise RuntimeError("dpkg -i failed:\n" + r.stdout + r.stderr)
        return r

    def image_to(self, other: "Machine") -> None:
        """Writes this (powered off) machine's disk onto another, as deploying
        its captured image does; the other keeps only its NICs."""
        if self.running() or other.running():
            raise RuntimeError("imaging needs both machines off")
        shutil.rmtree(other.disk)
        shutil.rmtree(other.workdir)
        other.workdir.mkdir()
        run(["cp", "-a", str(self.disk), str(other.disk)])

    # ------------------------------------------------------------ booting
    def running(self) -> bool:
        return self.proc is not None and self.proc.poll() is None

    def boot(self) -> None:
        """Starts the machine: namespaces, NICs, then systemd as PID 1."""
        if self.running():
            raise RuntimeError(f"{self.name} is already running")
        self.boots += 1
        q = shlex.quote
        R = q(str(self.mnt))
        go = self.top / "go"
        if go.exists():
            go.unlink()
        self.console = self.top / f"console{self.boots}.log"
        launcher = (
            f"while [ ! -e {q(str(go))} ]; do sleep 0.01; done; set -e; "
            f"mount -t overlay overlay -o lowerdir=/,upperdir={q(str(self.disk))},workdir={q(str(self.workdir))} {R}; "
            + own_dev(R) +
            f"mount -t tmpfs tmpfs {R}/tmp; "
            # Read-only sysfs (of the machine's network namespace): udev stays
            # off, as in any container, and no uevent reaches the host's devices.
            f"mount -t sysfs -o ro sysfs {R}/sys; "
            f"exec chroot {R} /usr/bin/env -i container=bootbed-{q(self.name)} /lib/systemd/systemd "
            "--show-status=0")
        with open(self.console, "wb") as log:
            self.proc = subprocess.Popen(
                ["unshare", "--fork", "--pid", "--mount", "--uts", "--ipc", "--net", "--cgroup",
                 "--propagation", "private", "sh", "-c", launcher],
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        try:
            self._plug_nics()
            go.touch()
            self.pid1 = self._find_pid1()
        except BaseException:
            self.kill()
            raise

    def _plug_nics(self) -> None:
        _wait_new_netns(self.proc.pid, self.name)
        for name, mac in zip(self.nic_names, self.macs):
            far = self.bed.far_ifname()
            q = shlex.quote
            self.bed.far_sh(f"ip link add {q(far)} type veth peer name {q(name)} address {q(mac)} "
                            f"netns {self.proc.pid} && ip link set {q(far)} master br0 && ip link set {q(far)} up")

    def _find_pid1(self) -> int:
        def systemd() -> Optional[int]:
            try:
                kids = Path(f"/proc/{self.proc.pid}/task/{self.proc.pid}/children").read_text().split()
                for k in kids:
                    if Path(f"/proc/{k}/comm").read_text().strip() == "systemd":
                        return int(k)
            except OSError:
                pass
            return None
        pid = until(lambda: systemd() or self.proc.poll() is not None, 20, 0.02)
        if pid and pid is not True:
            return pid
        raise RuntimeError("systemd did not start:\n" + self.console.read_text(errors="replace"))

    def sh(self, script: str, check: bool = False, timeout: float = 60) -> subprocess.CompletedProcess:
        """Runs a shell script inside the running machine (all its namespaces, its root)."""
        if not self.running():
            raise RuntimeError(f"{self.name} is not running")
        r = run(["nsenter", "-t", str(self.pid1), "-a", "-r", "-w", "/usr/bin/env", "-i",
                 "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C",
                 "/bin/sh", "-c", script], check=False, timeout=timeout)
        if check and r.returncode != 0:
            raise AssertionError(f"{script!r} in {self.name}: rc={r.returncode}\n{r.stdout}{r.stderr}")
        return r

    def wait_booted(self, timeout: float = BOOT_TIMEOUT) -> str:
        """Waits until the boot has finished; returns is-system-running's answer
        ("running", or "degraded" when a unit failed)."""
        state = ""

        def finished() -> str:
            nonlocal state
            if not self.running():
                raise RuntimeError(f"{self.name} stopped while booting:\n" +
                                   self.console.read_text(errors="replace"))
            state = self.sh("systemctl is-system-running", timeout=10).stdout.strip()
            return state if state in ("running", "degraded") else ""
        if until(finished, timeout, 0.1):
            return state
        raise TimeoutError(f"{self.name} did not finish booting ({state}):\n" +
                           self.sh("systemctl list-jobs --no-pager").stdout)

    def journal(self, *args: str) -> str:
        return self.sh("journalctl --no-pager -o short-monotonic " + " ".join(shlex.quote(a) for a in args)).stdout

    def failed_units(self) -> List[str]:
        out = self.sh("systemctl --failed --plain --no-legend --no-pager").stdout
        return [line.split()[0] for line in out.splitlines() if line.strip()]

    def poweroff(self, timeout: float = 60) -> None:
        """Powers the machine off and waits until its PID 1 has ended; the disk stays."""
        if not self.running():
            return
        self.sh("systemctl --no-block poweroff")
        try:
            self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise TimeoutError(f"{self.name} did not power off")
        self.pid1 = None

    def reboot(self) -> None:
        """Power off and boot again on the same disk."""
        self.poweroff()
        self.boot()
        self.wait_booted()

    def kill(self) -> None:
        """Ends a running machine at once (its whole PID namespace)."""
        if self.pid1 and _pid_alive(self.pid1):
            try:
                os.kill(self.pid1, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
        if self.proc is not None:
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                pass
        self.pid1 = None
