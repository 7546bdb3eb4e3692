"""Morwick and MorwickClean when a file-changing call fails or the program
dies in the middle: every one of their mutating calls (opens for writing,
writes, renames, fsyncs) is made to fail with ENOSPC, EROFS or EIO, or the
program is killed with SIGKILL right there, one call per run. Afterwards
every file of the machine holds its old content or one complete content the
program gives it (never a mix, never a truncation), failed runs leave no
temporary file, an error is logged (or printed, by a program that stops
before its log is open), and nothing crashes.

The faults are injected by a preloaded library, which only a dynamically
linked program loads: these runs use this build's own programs, of the same
source as the shipped static ones."""

import re

import pytest

from agent import (STAMP, agent_path, encode_password, put_rep, shield_base, SERVER_INF)
from faultloop import KILLED, run_faults
from simhost import DYNAMIC_PROGRAM_DIR, Machine, Nic, StandIn

import test_cleaner_resetters as resetters

MACS = ["52:54:00:00:00:01", "52:54:00:00:00:02"]

# Files that are appended to, line by line (the logs, the user command
# script): a fault may cut them short between two lines, never in a line.
APPENDED = re.compile(r"(\.log$|/sysrep\.sh$)")
# The log folder (its work copies too, such as the Ubuntu writer's) and the
# archive copies of it: not configuration; only its logs are judged.
LOG_FOLDERS = re.compile(r"(/morwick/log/|^/tmp/qpx/|/agent/log/)")
# The temporary names beside a file being replaced.
TEMP_NAME = re.compile(r"/\.[^/]+\.new\d+$")
# chpasswd (a child process, not ours) salts the new root password afresh
# in every run: the hash is compared as "changed" or "unchanged".
SALTED = {"/etc/shadow": re.compile(rb"^root:[^:]*:", re.M)}
SANITIZER = re.compile(r"(AddressSanitizer|UndefinedBehaviorSanitizer|runtime error:|LeakSanitizer)")
ERROR_WORDS = re.compile(r"(error|fail|cannot|could not|not be|refused|abort|wrong|stopped)", re.I)

MORWICK_REP = """hostname[0]=web00
compname=web00
timezone=Asia/Tokyo
dns1=192.168.10.53
dns2=192.168.10.54
dhcp[0]=0
ipaddr[0]=192.168.10.5
mask[0]=255.255.255.0
gateway[0]=192.168.10.1
ipaddr_mlt[0]=192.168.10.6
mask_mlt[0]=255.255.255.0
dhcp_ipv6[0]=1
ipaddr_ipv6[0]=2001:db8::5
prefix_ipv6[0]=64
gateway_ipv6[0]=2001:db8::1
dhcp[1]=0
ipaddr[1]=10.9.9.9
mask[1]=255.0.0.0
cmd[0]=echo done
"""

SCENARIOS = {
    # OS family: (profile, NIC names)
    "rhel6": ("rhel6", ["eth0", "eth1"]),
    "rhel7": ("rhel7", ["eth0", "eth1"]),
    "rhel9": ("rhel9", ["eth0", "eth1"]),      # with NM_STANDIN below
    "sles11": ("sles11", ["eth0", "eth1"]),
    "sles12": ("sles12", ["eth0", "eth1"]),
    "ubuntu": ("ubuntu", ["eth0", "eth1"]),
}

# Red Hat 9 leaves the interfaces to NetworkManager: nmcli lists a connection
# of each NIC's name and accepts every change; Morwick's own writes there are
# the host name, DNS drop-in, password and command files.
NM_STANDIN = StandIn(script='case "$*" in *device) printf "eth0:eth0\\neth1:eth1\\n";; esac\nexit 0\n')


def machine(profile, names):
    standins = {"timedatectl": StandIn(), "systemctl": StandIn(), "netconfig": StandIn(),
                "ifup": StandIn(), "ifdown": StandIn(), "hostnamectl": StandIn()}
    if profile == "rhel9":
        standins["nmcli"] = NM_STANDIN
    m = Machine(profile=profile, nics=[Nic(n, m) for n, m in zip(names, MACS)], standins=standins)
    if profile == "rhel9":
        m.mkdir("/etc/NetworkManager/conf.d")
    return m


def unsalted(files):
    return {p: SALTED[p].sub(b"root:HASH:", v) if p in SALTED and v else v for p, v in files.items()}


def log_lines(files):
    text = b"".join(v for k, v in sorted(files.items()) if APPENDED.search(k) and k.endswith(".log"))
    return {STAMP.sub("", x) for x in text.decode(errors="replace").splitlines()}


def check(original, clean, out, shim_calls):
    """Judges one faulted run against the untouched machine and the clean run."""
    where = f"call {out.n} ({out.action})"
    call = next((c for c in shim_calls if c.n == out.n), None)
    if out.action == "KILL":
        assert out.rc == KILLED, f"{where}: exit status {out.rc}"
    else:
        assert out.rc in (0, 255, 100), f"{where}: exit status {out.rc}"
    assert not SANITIZER.search(out.stderr), f"{where}: {out.stderr}"
    for path in sorted(set(original) | set(clean.files) | set(out.files)):
        got = out.files.get(path)
        if out.action == "KILL" and path.startswith("/tmp/") and path not in original and path not in clean.files:
            continue        # a temporary file of its own that the killed program had open
        if TEMP_NAME.search(path) and path not in original:
            # Only a killed program may leave the file it was writing.
            assert out.action == "KILL" and got is not None, f"{where}: temporary {path} left behind"
            continue
        if LOG_FOLDERS.search(path) and not APPENDED.search(path):
            continue
        if APPENDED.search(path):
            old, new = original.get(path, b""), clean.files.get(path, b"")
            if got is not None:
                assert got.endswith(b"\n") or got == b"", f"{where}: {path} ends inside a line: {got[-80:]!r}"
                assert got.startswith(old) or path.endswith(".log"), f"{where}: {path} lost its old lines"
            continue
        allowed = [original.get(path), clean.files.get(path)] + clean.versions.get(path, [])
        if path in SALTED and got is not None and got != original.get(path):
            got, allowed = (SALTED[path].sub(b"root:HASH:", x) if x else x for x in (got, allowed[1]))
            allowed = [allowed]
        assert got in allowed, (f"{where}: {path} holds neither its old nor a new content:\n{got!r}\n"
                                f"old: {original.get(path)!r}\nnew: {clean.files.get(path)!r}")
    if out.action != "KILL" and call is not None and not APPENDED.search(call.path):
        # The failure shows in the log, unless the run still got everything in place.
        if unsalted(out.files) != unsalted(clean.files):
            new_lines = log_lines(out.files) - log_lines(clean.files)
            if log_lines(out.files) == log_lines(original):
                # It stopped before its log was open (MorwickClean saves the
                # SUSE DHCP client settings first): until then a program
                # reports on standard output, so the failure must show there.
                new_lines = set(out.stdout.splitlines())
            assert any(ERROR_WORDS.search(x) for x in new_lines), \
                f"{where} on {call.path}: nothing in the log says what failed: {sorted(new_lines)}"


O_CREAT, O_EXCL = 0o100, 0o200


def check_temporaries(original, out, calls):
    """Temporary and new files are created exclusively (a name planted
    beforehand, link or FIFO, is never followed or opened), and /tmp holds
    nothing new after a run that was not killed (the log archive aside)."""
    for c in calls:
        if c.call == "open" and (c.path.startswith("/tmp/") or TEMP_NAME.search(c.path)):
            assert c.flags & (O_CREAT | O_EXCL) == O_CREAT | O_EXCL, f"{c.path} opened with {c.flags:#o}"
    if out.action != "KILL":
        left = [p for p in out.files if p.startswith("/tmp/") and p not in original
                and not p.startswith("/tmp/qpx/")]
        assert left == [], f"call {out.n} ({out.action}): left in /tmp: {left}"


def plan(calls):
    """The calls worth a run of their own. Every open and rename fails once
    (ENOSPC, EROFS, EIO in turn) and the program is killed at every rename
    (between two complete writes). A write or fsync of a new file beside its
    target ends in the same failed replacement as its rename, so only the
    writes and fsyncs of files changed in place (logs, appended scripts) get
    runs of their own."""
    errors = ("ENOSPC", "EROFS", "EIO")
    out = []
    for i, c in enumerate(calls):
        if c.call in ("open", "rename") or not TEMP_NAME.search(c.path):
            out.append((c.n, errors[i % len(errors)]))
        if c.call == "rename":
            out.append((c.n, "KILL"))
    return out


def fail_one_open(m, prog, name_part):
    """A clean run, then one whose first open of a path holding `name_part`
    fails with ENOSPC: (clean, faulted)."""
    cwd = agent_path(m, "morwick/bin")
    [clean] = run_faults(m, prog, cwd, [(0, "KILL")])
    n = next(c.n for c in clean.calls if c.call == "open" and name_part in c.path)
    [out] = run_faults(m, prog, cwd, [(n, "ENOSPC")])
    return clean, out


def loop(m, prog, cwd):
    original = m.files()
    [clean] = run_faults(m, prog, cwd, [(0, "KILL")])
    assert clean.rc == 0, clean.stderr
    assert len(clean.calls) > 10, clean.calls
    check_temporaries(original, clean, clean.calls)
    outs = run_faults(m, prog, cwd, plan(clean.calls))
    for out in outs:
        check(original, clean, out, clean.calls)
        check_temporaries(original, out, out.calls)
    return clean, outs


@pytest.mark.parametrize("family", sorted(SCENARIOS))
def test_morwick_every_write_fails_or_is_killed(family):
    profile, names = SCENARIOS[family]
    with machine(profile, names) as m:
        put_rep(m, MACS[0], MORWICK_REP + f"rootpw={encode_password('pw-1')}\n")
        shield_base(m)
        prog = agent_path(m, "morwick/bin/Morwick")
        m.install(str(DYNAMIC_PROGRAM_DIR / "Morwick"), prog)
        clean, outs = loop(m, prog, agent_path(m, "morwick/bin"))
        # the loop did reach the writers' renames, and killed runs stopped there
        assert any(c.call == "rename" for c in clean.calls)
        assert all(o.rc == KILLED for o in outs if o.action == "KILL")


LISTED_FOLDERS = {"NMConnection": "/etc/NetworkManager/system-connections",
                  "Ifcfg": "/etc/sysconfig/network-scripts"}


@pytest.mark.parametrize("listing", sorted(LISTED_FOLDERS))
def test_rhel9_failed_listing_is_logged(listing):
    """The run still ends well (the NICs are classified again later), and
    the log says which folder could not be listed."""
    with machine("rhel9", ["eth0", "eth1"]) as m:
        put_rep(m, MACS[0], MORWICK_REP)
        shield_base(m)
        prog = agent_path(m, "morwick/bin/Morwick")
        m.install(str(DYNAMIC_PROGRAM_DIR / "Morwick"), prog)
        clean, out = fail_one_open(m, prog, f"/tmp/tmpQpx{listing}Name")
        assert out.rc == 0
        new_lines = log_lines(out.files) - log_lines(clean.files)
        folder = LISTED_FOLDERS[listing]
        assert any(f"{folder} cannot be listed (temporary file: No space left on device)" in x
                   for x in new_lines), sorted(new_lines)


# MorwickClean on a master of every family it serves. Each master is the
# before/ tree of a resetter scenario (golden/cleaner/resetters), with the
# scenario's NICs, bonds and stand-ins, plus chosen files of another scenario:
# family: (profile, scenario, {other scenario: [its files to add]}).
CLEANER_ROWS = {
    # eth0, eth1 static; bond0 over eth2
    "rhel6": ("rhel6", "rhel6_bond_slave", {}),
    # eth0 static; bond0 over eth1, eth2 (quoted options, UUID kept)
    "rhel7": ("rhel7", "rhel7_bond", {}),
    # the same master on Red Hat 8 (same resetters, its own OS type)
    "rhel8": ("rhel8", "rhel7_bond", {}),
    # NetworkManager: ens3 with a keyfile and an ifcfg file; bond0 keyfile
    # with its [bond] section, over ens4 (slave keyfile)
    "rhel9": ("rhel9", "rhel9_bond_keyfile",
              {"rhel9_keyfile_and_ifcfg": ["/etc/sysconfig/network-scripts/ifcfg-ens3"]}),
    # eth1 static; bond0 over eth0, eth2
    "sles11": ("sles11", "sles11_bond_slaves", {}),
    # eth0 static; bond0 (switched off) over eth1, bond1 over eth2, eth3;
    # static routes and the DHCP client settings
    "sles12": ("sles12", "sles12_bonds",
               {"sles12_routes": ["/etc/sysconfig/network/dhcp", "/etc/sysconfig/network/routes",
                                  "/etc/sysconfig/network/routes.org"]}),
    # eth0 static (IPv4 and IPv6), eth1 static (hotplug), eth2 not brought up
    "ubuntu": ("ubuntu", "ubuntu_static", {}),
}

MASTER_HOSTS = "127.0.0.1 master7.example.com master7 localhost\n::1 localhost\n192.168.10.5 master7\n"
CLEAN_HOSTS = "127.0.0.1\tlocalhost.localdomain\tlocalhost\n::1 localhost\n192.168.10.5 master7\n"
SUSE_DHCP_ORG = "/etc/sysconfig/network/dhcp.org"
RC_FILES = {"rhel6": "/etc/rc.d/rc", "sles11": "/etc/rc.d/rc", "ubuntu": "/etc/rc.local"}


def cleaner_master(family):
    """The master's configuration files and those expected after a clean run
    ("<path>.gone": the file is gone)."""
    _, scenario, extras = CLEANER_ROWS[family]
    before, after = resetters.tree(scenario, "before"), resetters.tree(scenario, "after")
    for other, paths in extras.items():
        o_before, o_after = resetters.tree(other, "before"), resetters.tree(other, "after")
        before.update({p: o_before[p] for p in paths})
        # its results for those files, and the files it makes anew
        after.update({p: t for p, t in o_after.items()
                      if p.removesuffix(".gone") in paths or p.removesuffix(".gone") not in o_before})
    return before, after


@pytest.mark.parametrize("family", sorted(CLEANER_ROWS))
def test_morwickclean_every_write_fails_or_is_killed(family):
    profile, scenario, _ = CLEANER_ROWS[family]
    _, nics, bonds, standins, _ = resetters.SCENARIOS[scenario]
    before, after = cleaner_master(family)
    with resetters.machine(profile, nics, bonds, standins) as m:
        resetters.put_master(m, before)
        m.write("/etc/hosts", MASTER_HOSTS)
        if profile.startswith("sles"):
            m.write(SUSE_DHCP_ORG, "# saved by an earlier cleaning\n")
        shield_base(m)
        prog = agent_path(m, "morwick/bin/MorwickClean")
        m.install(str(DYNAMIC_PROGRAM_DIR / "MorwickClean"), prog)
        clean, outs = loop(m, prog, agent_path(m, "morwick/bin"))
        assert clean.files[agent_path(m, "agent/etc/server.inf")] == SERVER_INF.encode()
        # the clean run really rewrote the master's files
        for path, text in after.items():
            if path.endswith(".gone"):
                assert path[:-5] not in clean.files, path
            else:
                assert clean.files.get(path) == text.encode(), path
        assert clean.files["/etc/hosts"] == CLEAN_HOSTS.encode()
        rc = RC_FILES.get(family, "/etc/vexagt-rc")
        hook = f"cd {agent_path(m, 'morwick/bin')}\n{agent_path(m, 'morwick/bin/Morwick')}\n"
        assert hook.encode() in clean.files[rc], rc
        assert all(o.rc == KILLED for o in outs if o.action == "KILL")


# A SUSE master's saved copies, and what reports a copy that failed.
SUSE_COPIES = {"dhcp.org": (SUSE_DHCP_ORG, "SUSE_changeDHCPconfig error(SUSE12)(ErrCode=-2)"),
               "routes.org": ("/etc/sysconfig/network/routes.org", "Backup /etc/sysconfig/network/routes failed on SUSE12")}


@pytest.mark.parametrize("copy", sorted(SUSE_COPIES))
def test_morwickclean_failed_suse_copy_keeps_the_earlier_one(copy):
    """An earlier dhcp.org or routes.org stays as it was when its new copy
    cannot be written (it is not removed before the copy), and the failure
    is reported."""
    path, said = SUSE_COPIES[copy]
    profile, scenario, _ = CLEANER_ROWS["sles12"]
    _, nics, bonds, standins, _ = resetters.SCENARIOS[scenario]
    before, _ = cleaner_master("sles12")
    with resetters.machine(profile, nics, bonds, standins) as m:
        resetters.put_master(m, before)
        m.write(SUSE_DHCP_ORG, "# saved by an earlier cleaning\n")
        earlier = m.read(path)
        shield_base(m)
        prog = agent_path(m, "morwick/bin/MorwickClean")
        m.install(str(DYNAMIC_PROGRAM_DIR / "MorwickClean"), prog)
        _, out = fail_one_open(m, prog, f"/.{copy}.new")
        assert out.files[path] == earlier.encode()
        assert said in out.stdout + "\n".join(log_lines(out.files))
