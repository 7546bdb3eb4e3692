"""Helpers for running the agent's programs (Morwick, MorwickClean) in a Machine."""

from __future__ import annotations

import re
from pathlib import Path
from typing import List, Sequence, Tuple

from simhost import PROGRAM_DIR, Machine, Result

STAMP = re.compile(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ")


def agent_path(m: Machine, rel: str) -> str:
    return f"{m.base.rstrip('/')}/{rel.lstrip('/')}"


def cfg_text(m: Machine) -> str:
    return m.read(agent_path(m, "morwick/etc/morwick.cfg"))


def set_cfg(m: Machine, text: str) -> None:
    m.write(agent_path(m, "morwick/etc/morwick.cfg"), text)


def edit_cfg(m: Machine, **values: str) -> None:
    """Replaces (or appends) key=value lines of the shipped morwick.cfg."""
    lines = cfg_text(m).splitlines()
    for key, value in values.items():
        new = f"{key}={value}"
        for i, line in enumerate(lines):
            if line.split("=", 1)[0] == key:
                lines[i] = new
                break
        else:
            lines.append(new)
    set_cfg(m, "\n".join(lines) + "\n")


def cfg_value(m: Machine, key: str) -> str:
    for line in cfg_text(m).splitlines():
        if line.split("=", 1)[0] == key:
            return line.split("=", 1)[1]
    return ""


def message(m: Machine, key: str) -> str:
    """The shipped text of a message key (info10, err12 ...)."""
    return cfg_value(m, key)


def shield_base(m: Machine) -> None:
    """A machine with the older base directory must not see a newer one that
    something left in the host's /usr (it would win the base choice)."""
    if not m.base.startswith("/usr/") and Path("/usr/zorvani").exists() \
            and not m.host_path("/usr/zorvani").is_char_device():
        m.hide("/usr/zorvani")


def run_morwick(m: Machine, **kw) -> Result:
    shield_base(m)
    dest = agent_path(m, "morwick/bin/Morwick")
    if not m.exists(dest):
        m.install("Morwick", dest)
    return m.run([dest], cwd=agent_path(m, "morwick/bin"), **kw)


def log_messages(m: Machine, name: str = "morwick.log", allow_blank: bool = False) -> List[str]:
    """The log's lines without their timestamps (every line must carry one).

    With allow_blank, empty lines (left by messages that end in a newline of
    their own) are skipped."""
    path = agent_path(m, f"morwick/log/{name}")
    if not m.exists(path):
        return []
    out = []
    for line in m.read(path).splitlines():
        if allow_blank and line == "":
            continue
        assert STAMP.match(line), f"line without timestamp: {line!r}"
        out.append(STAMP.sub("", line, count=1))
    return out


# The marker in front of an encoded root password (Morwick's MagicBox).
PASSWORD_MARKER = "QpXr00tW"


def encode_password(plain: str, marker: str = PASSWORD_MARKER) -> str:
    """The rep-file form of a root password: the marker, then two characters
    per byte whose low four bits carry the byte's high and low halves."""
    out = [marker]
    for b in plain.encode():
        out.append(chr(0x40 | (b >> 4)) + chr(0x40 | (b & 0x0F)))
    return "".join(out)


def rep_name(mac: str) -> str:
    """The rep-file name of a NIC: "aabbccddeeff.rep"."""
    return mac.replace(":", "").lower() + ".rep"


# The new machine of the capture-to-deploy stories: web21, static on its
# first NIC, DHCP on the second.
STORY_DNS = ("192.168.20.53", "192.168.20.54")


def story_rep(mac: str = "", dns=STORY_DNS) -> str:
    """The rep file the capture-to-deploy stories place for the new machine;
    a macaddr_nic[0] line names the first NIC when its address is given. A
    story appends its own lines (cmd, rootpw)."""
    lines = ["compname=web21", "hostname[0]=web21"]
    if mac:
        lines.append("macaddr_nic[0]=" + mac.replace(":", "").upper())
    lines += ["dhcp[0]=1", "ipaddr[0]=192.168.20.21", "mask[0]=255.255.255.0", "gateway[0]=192.168.20.1"]
    lines += [f"dns{i}={server}" for i, server in enumerate(dns, 1)]
    lines.append("dhcp[1]=0")
    return "".join(line + "\n" for line in lines)


def put_rep(m: Machine, mac: str, text: str, name: str = "") -> str:
    """Places a rep file for the NIC with this hardware address in the etc directory."""
    path = agent_path(m, "morwick/etc/" + (name or rep_name(mac)))
    m.write(path, text)
    return path


# ---------------------------------------------------------------- nmcli

def nm_changes(calls: Sequence[List[str]]) -> List[List[str]]:
    """The calls of a recorded nmcli that change a connection: modify and up."""
    return [c for c in calls if c[:2] in (["connection", "modify"], ["connection", "up"])]


def nm_settings(con: str, settings: Sequence[Tuple[str, str]]) -> List[List[str]]:
    """The nmcli calls that set each (key, value) of connection con, in this
    order, then bring it up."""
    return [["connection", "modify", con, key, value] for key, value in settings] + [["connection", "up", con]]


# ---------------------------------------------------------------- the cleaner

HARNESS_DIR = Path(__file__).resolve().parent
CLEAN_LOG = "morwickclean.log"
SERVER_INF = "qpxserverip=192.168.1.250\nPortNoForxferc=26001\nPortNoForAgent=26002\n"
GETINFO_SH = "#!/bin/sh\necho agent information\n"


def ship_cleaner(m: Machine) -> None:
    """What the agent installation has in place when the cleaner runs: the
    boot hook files in the module's etc directory, the uninstaller (a
    stand-in that notes its call in /var/log/vexuninst.calls), the agent's
    server.inf and getinfo.sh, Morwick itself in the bin directory, and the
    version script in the etc directory as well (where a master that was
    itself deployed has it)."""
    from simhost import DIST_DIR
    etc = agent_path(m, "morwick/etc")
    if m.profile in ("rhel7", "rhel8", "rhel9", "sles12"):
        m.mkdir("/etc/systemd/system")
    if m.profile in ("rhel6", "sles11") and not m.exists("/etc/rc.d/rc"):
        m.write("/etc/rc.d/rc", "#!/bin/sh\n# runlevel scripts\n", 0o755)   # the distribution's own
    m.write(f"{etc}/getrhelver.sh", (DIST_DIR / "getrhelver.sh").read_bytes(), 0o755)
    m.write(f"{etc}/vexagt-rc", (DIST_DIR / "vexagt-rc").read_bytes(), 0o755)
    m.write(f"{etc}/vexagt-rc.service", (DIST_DIR / "vexagt-rc.service").read_bytes())
    m.write(f"{etc}/vexagt-rc-nm.service", (DIST_DIR / "vexagt-rc-nm.service").read_bytes())
    m.write(agent_path(m, "morwick/bin/vexuninst.sh"), (HARNESS_DIR / "vexuninst.sh").read_bytes(), 0o755)
    m.write(agent_path(m, "agent/etc/server.inf"), SERVER_INF)
    m.write(agent_path(m, "agent/etc/getinfo.sh"), GETINFO_SH, 0o755)
    dest = agent_path(m, "morwick/bin/Morwick")
    if not m.exists(dest) and (PROGRAM_DIR / "Morwick").exists():
        m.install("Morwick", dest)


def run_clean(m: Machine, args: Sequence[str] = (), **kw) -> Result:
    shield_base(m)
    dest = agent_path(m, "morwick/bin/MorwickClean")
    if not m.exists(dest):
        m.install("MorwickClean", dest)
    return m.run([dest, *args], cwd=agent_path(m, "morwick/bin"), **kw)


def exec_start(m: Machine, unit: str = "/etc/systemd/system/vexagt-rc.service") -> List[str]:
    """The command line of the unit's ExecStart (one plain command)."""
    for line in m.read(unit).splitlines():
        if line.startswith("ExecStart="):
            return line.split("=", 1)[1].split()
    raise AssertionError(f"{unit} has no ExecStart")


# ---------------------------------------------------------------- demonstration

SAMPLE_MACS = ["52:54:00:7a:00:01", "52:54:00:7a:00:02"]

SAMPLE_REP = """compname=web07
timezone=Asia/Tokyo
dns1=192.168.10.53
dns2=192.168.10.54
hostname[0]=web07
macaddr_nic[0]=5254007A0001
dhcp[0]=1
ipaddr[0]=192.168.10.7
mask[0]=255.255.255.0
gateway[0]=192.168.10.1
ipaddr_mlt[0]=192.168.10.8
mask_mlt[0]=255.255.255.0
dhcp_ipv6[0]=1
ipaddr_ipv6[0]=2001:db8:10::7
prefix_ipv6[0]=64
gateway_ipv6[0]=2001:db8:10::1
dhcp[1]=0
hostname[1]=web07-backup
cmd[0]=echo deployed > /root/deployed.txt
"""

SAMPLE_FILES = ["/etc/sysconfig/network-scripts/ifcfg-eth0", "/etc/sysconfig/network-scripts/ifcfg-eth0:0",
                "/etc/sysconfig/network-scripts/ifcfg-eth1", "/etc/sysconfig/network", "/etc/hostname",
                "/etc/resolv.conf", "/root/deployed.txt"]


def demo_rep_deployment(out=print, rep=None, macs=None) -> int:
    """Deploys a sample rep file onto a sample Red Hat 7 machine and shows the
    files before and after the run. Returns Morwick's exit status. Another
    rep file and other NIC addresses may be given (the preview test does)."""
    from simhost import Nic, StandIn
    macs = macs or SAMPLE_MACS
    nics = [Nic(f"eth{i}", mac) for i, mac in enumerate(macs)]
    with Machine(profile="rhel7", nics=nics, standins={"timedatectl": StandIn()}) as m:
        if rep is None:
            rep = SAMPLE_REP + f"rootpw={encode_password('Demo-Pass-7')}\n"
        put_rep(m, macs[0], rep)
        before = {f: m.read(f) if m.exists(f) else None for f in SAMPLE_FILES}
        root_before = m.read("/etc/shadow").splitlines()[0].split(":")[1]
        out(f"=== Red Hat 7 sample machine, NICs eth0 {macs[0]}, eth1 {macs[1]}")
        out(f"rep file {rep_name(macs[0])} (password shown encoded):\n  " +
            rep.rstrip().replace("\n", "\n  "))
        r = run_morwick(m)
        out(f"Morwick exit status: {r.rc}")
        for f in SAMPLE_FILES:
            after = m.read(f) if m.exists(f) else None
            out(f"--- {f}")
            out("  before: " + ("(none)" if before[f] is None else
                               "\n          ".join(before[f].rstrip("\n").split("\n"))))
            out("  after:  " + ("(none)" if after is None else
                               "\n          ".join(after.rstrip("\n").split("\n"))))
        root_after = m.read("/etc/shadow").splitlines()[0].split(":")[1]
        out(f"--- /etc/shadow root hash: {root_before[:12]}... -> {root_after[:12]}...")
        out(f"--- timedatectl calls: {m.calls('timedatectl')}")
        out("--- morwick.log:\n  " + "\n  ".join(log_messages(m)))
        return r.rc


if __name__ == "__main__":
    import sys
    sys.exit(0 if demo_rep_deployment() == 0 else 1)
