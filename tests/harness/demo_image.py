"""Demonstration: the whole job on Red Hat 7. A master machine with static
settings is cleaned by MorwickClean, its tree is written onto a new machine
with other MAC addresses (the image), and the new machine's boot runs the
systemd unit's command, which starts Morwick with the rep file placed for it.
The files of the master, of the image and of the configured new machine are
shown side by side."""

from __future__ import annotations

import itertools

from agent import (CLEAN_LOG, encode_password, exec_start, log_messages, put_rep, rep_name, run_clean,
                   ship_cleaner, story_rep)
from simhost import Machine, Nic, StandIn

MASTER_MACS = ["52:54:00:aa:07:01", "52:54:00:aa:07:02"]
NEW_MACS = ["52:54:00:bb:07:01", "52:54:00:bb:07:02"]
IFDIR = "/etc/sysconfig/network-scripts"
COLUMN = 38

MASTER_FILES = {
    f"{IFDIR}/ifcfg-eth0": "TYPE=Ethernet\nDEVICE=eth0\nNAME=eth0\nBOOTPROTO=none\nONBOOT=yes\n"
                           "IPADDR=192.168.10.21\nPREFIX=24\nGATEWAY=192.168.10.1\nDNS1=192.168.10.53\n",
    "/etc/hostname": "master7.example.com\n",
    "/etc/hosts": "127.0.0.1 master7.example.com master7 localhost\n::1 localhost6\n192.168.10.21 master7\n",
    "/etc/resolv.conf": "search example.com\nnameserver 192.168.10.53\n",
}
SHOWN = [f"{IFDIR}/ifcfg-eth0", "/etc/hostname", "/etc/hosts", "/etc/resolv.conf", "/etc/vexagt-rc",
         "/etc/systemd/system/vexagt-rc.service"]

# The new machine's rep file, with no macaddr_nic line.
REP = story_rep()


def snapshot(m):
    out = {}
    for f in SHOWN:
        text = m.read(f) if m.exists(f) else "(none)\n"
        if f == "/etc/vexagt-rc" and text != "(none)\n":
            text = "...\n" + "".join(text.splitlines(True)[-4:])   # its end: where the hook goes
        if f.endswith(".service") and text != "(none)\n":
            text = "".join(x for x in text.splitlines(True) if x.startswith(("ExecStart", "Type", "WantedBy")))
        out[f] = text
    out["root password hash"] = m.read("/etc/shadow").splitlines()[0].split(":")[1][:16] + "...\n"
    return out


def side_by_side(out, columns):
    titles = ["master (before MorwickClean)", "image (after MorwickClean)", "new machine (after boot)"]
    rule = "-" * COLUMN
    out(" | ".join(t.ljust(COLUMN) for t in titles))
    for f in columns[0]:
        out(f"--- {f} " + "-" * max(0, 3 * COLUMN + 2 - len(f)))
        cells = [c[f].expandtabs(8).rstrip("\n").split("\n") for c in columns]
        for row in itertools.zip_longest(*cells, fillvalue=""):
            out(" | ".join(cell[:COLUMN].ljust(COLUMN) for cell in row))
    out(rule * 3)


def demo_image_story(out=print) -> int:
    """Returns 0 when MorwickClean and the boot of the new machine both succeeded."""
    si = {"timedatectl": StandIn(), "systemctl": StandIn()}
    with Machine(profile="rhel7", nics=[Nic(f"eth{i}", m) for i, m in enumerate(MASTER_MACS)],
                 standins=si) as master, \
            Machine(profile="rhel7", nics=[Nic(f"eth{i}", m) for i, m in enumerate(NEW_MACS)],
                    standins=si) as new:
        ship_cleaner(master)
        for path, text in MASTER_FILES.items():
            master.write(path, text)
        out("=== Capture to deploy on Red Hat 7")
        out(f"master NICs eth0 {MASTER_MACS[0]}, eth1 {MASTER_MACS[1]}; "
            f"new machine NICs eth0 {NEW_MACS[0]}, eth1 {NEW_MACS[1]}")
        before = snapshot(master)
        r = run_clean(master)
        out(f"MorwickClean exit status: {r.rc}")
        out("morwickclean.log:\n  " + "\n  ".join(log_messages(master, CLEAN_LOG)))
        out(f"systemctl calls: {master.calls('systemctl')}")
        image = snapshot(master)

        master.image_to(new)
        rep = REP + f"rootpw={encode_password('Deploy-21')}\n"
        put_rep(new, NEW_MACS[0], rep)
        hook = exec_start(new)
        out(f"rep file placed for the new machine: {rep_name(NEW_MACS[0])}")
        out(f"the new machine boots: vexagt-rc.service runs {' '.join(hook)}")
        b = new.run(hook, cwd="/")
        out(f"boot hook exit status: {b.rc}")
        out("morwick.log:\n  " + "\n  ".join(log_messages(new)))
        deployed = snapshot(new)
        out("")
        side_by_side(out, [before, image, deployed])
        return 0 if r.rc == 0 and b.rc == 0 else 1


if __name__ == "__main__":
    import sys
    sys.exit(demo_image_story())
