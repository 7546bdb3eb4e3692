"""Morwick's SUSE network writer on simulated SUSE 10, 11 and 12 hosts:
interface files, route lines and the default route, the DHCP client
configuration the cleaner set aside, and the SUSE 12 DNS configuration.

Each scenario has a golden directory under golden/suse/<scenario>: the files
below its etc/ must equal the machine's files of the same path after the run,
and morwick.log holds the log messages (without timestamps). Set
QPX_REGEN_GOLDEN=1 to write the golden files from a run (then review them)."""

import os
import subprocess
from contextlib import contextmanager
from pathlib import Path

import pytest

from agent import log_messages, message, put_rep, run_morwick
from simhost import Machine, Nic, StandIn

GOLDEN = Path(__file__).resolve().parent / "golden" / "suse"
REGEN = bool(os.environ.get("QPX_REGEN_GOLDEN"))
NETDIR = "/etc/sysconfig/network"


def macs(n):
    return [f"52:54:00:00:00:{i + 1:02x}" for i in range(n)]


def sles11(up=4, down=(), files=None, standins=None):
    """SUSE 11: veth NICs have carrier and show RUNNING in ifconfig; tap NICs
    without carrier count as down."""
    nics = [Nic(f"eth{i}", macs(10)[i], kind="veth") for i in range(up)]
    nics += [Nic(f"eth{i}", macs(10)[i]) for i in down]
    return Machine(profile="sles11", nics=nics, files=files, standins=standins)


def sles12(n=3, files=None):
    return Machine(profile="sles12", nics=[Nic(f"eth{i}", macs(n)[i]) for i in range(n)],
                   files=files, standins={"timedatectl": StandIn()})


# getcfg of SUSE 10: the hardware description of an interface, whose
# HWD_CONFIG_0 names its configuration (ifcfg-eth-id-<hardware address>).
GETCFG = r"""addr=$(cat /sys/class/net/"$1"/address 2>/dev/null) || exit 1
[ "$1" = eth3 ] && { printf 'HWD_INTERFACE_0="%s"\nHWD_INTERFACES=1\n' "$1"; exit 0; }
cat <<EOF
HWD_DEVICEPATH="/sys/devices/pci0000:00/0000:00:1$(printf %s "$1" | tr -dc 0-9).0"
HWD_PHYSICALDEVICEPATH="/sys/devices/pci0000:00/0000:00:1$(printf %s "$1" | tr -dc 0-9).0"
HWD_BUSTYPE="pci"
HWD_BUSNAME="0000:00:1$(printf %s "$1" | tr -dc 0-9).0"
HWD_BUSID="0000:00:1$(printf %s "$1" | tr -dc 0-9).0"
HWD_VENDORID=32902
HWD_PRODUCTID=4110
HWD_SUBVENDORID=32902
HWD_SUBPRODUCTID=30
HWD_DRIVER="e1000"
HWD_INTERFACE_0="$1"
HWD_ID_0="eth-id-$addr"
HWD_CONFIG_0="eth-id-$addr"
HWD_CONFIG_1="bus-pci-0000:00:1$(printf %s "$1" | tr -dc 0-9).0"
HWD_INTERFACES=1
HWD_CONFIGS=2
EOF
"""


# The machine files each scenario's golden directory holds.
GOLDEN_FILES = {
    "sles11_routes": [f"{NETDIR}/ifcfg-eth{n}" for n in range(4)] + [f"{NETDIR}/routes"],
    "sles10_hwcfg": [f"{NETDIR}/ifcfg-eth-id-52:54:00:00:00:0{n}" for n in (1, 2)] + [f"{NETDIR}/routes"],
    "sles12_network": [f"{NETDIR}/ifcfg-eth{n}" for n in range(3)] + [f"{NETDIR}/{f}" for f in ("routes", "config")],
    "sles12_dns_policy_appended": [f"{NETDIR}/config"],
    "sles12_dns_no_valid_server": [f"{NETDIR}/config"],
}


def check_golden(m, scenario, msgs):
    """Compares the machine's files and log with the golden directory."""
    root = GOLDEN / scenario
    if REGEN:
        for path in GOLDEN_FILES[scenario]:
            dest = root / path.lstrip("/")
            dest.parent.mkdir(parents=True, exist_ok=True)
            dest.write_text(m.read(path))
        (root / "morwick.log").write_text("\n".join(msgs) + "\n")
    assert msgs == (root / "morwick.log").read_text().splitlines()
    for path in GOLDEN_FILES[scenario]:
        assert m.exists(path), path
        assert m.read(path) == (root / path.lstrip("/")).read_text(), path


def shell_values(m, path, names):
    """Sources a file with the machine's shell and reads the variables back."""
    script = ". \"$1\"; shift; for v in \"$@\"; do eval \"printf '%s\\0' \\\"\\${$v}\\\"\"; done"
    r = m.run(["/bin/sh", "-c", script, "sh", path, *names])
    assert r.rc == 0, r.stderr
    return dict(zip(names, r.stdout.split("\0")[:-1]))


def assigned(text):
    """KEY -> value of a sysconfig file's KEY='value' / KEY="value" / KEY= lines."""
    out = {}
    for line in text.splitlines():
        if not line or line.startswith("#") or "=" not in line:
            continue
        key, value = line.split("=", 1)
        if len(value) >= 2 and value[0] == value[-1] and value[0] in "'\"":
            value = value[1:-1]
        out[key] = value
    return out


def check_sourced(m, path):
    """What the shell reads from the file is exactly what the file says."""
    want = assigned(m.read(path))
    assert shell_values(m, path, list(want)) == want, path


def no_temp_files(m, directory=NETDIR):
    left = [f for f in m.listdir(directory) if f.startswith(".") or ".new" in f]
    assert left == [], left


# ------------------------------------------------------------------ SUSE 11

ROUTES_REP = """timezone=Europe/Berlin
hostname[0]=web00
dhcp[0]=1
ipaddr[0]=192.168.1.5
mask[0]=255.255.255.0
gateway[0]=192.168.1.1
ipaddr_mlt[0]=192.168.1.6,10.5.0.5,10.7.0.5
mask_mlt[0]=255.255.255.0,255.255.0.0,255.255.0.0
gateway_mlt[0]=10.3.0.0 192.168.1.254 255.255.0.0 BOND,10.4.0.0 gw.example 255.255.0.0 eth,10.8.0.0 192.168.1.254 255.255.0.0 Eth via lan
dhcp[1]=1
ipaddr[1]=10.1.0.5
mask[1]=255.255.255.0
gateway[1]=10.1.0.1
ipaddr_mlt[1]=10.1.0.6
mask_mlt[1]=255.255.255.0
dhcp[2]=0
hostname[2]=web02
gateway[2]=10.2.0.0 192.168.1.254 255.255.0.0 eth
dhcp[3]=1
ipaddr[3]=10.3.0.5
mask[3]=255.255.0.0
gateway[3]=10.6.0.0 192.168.1.254 255.255.0.0 eth0
dhcp[4]=0
hostname[4]=down4
"""


def test_sles11_interface_files_and_routes():
    # eth0 and eth1 have files (backed up), eth2 and eth3 have none (created
    # without backup), eth4 is down: the list names no file for it.
    with sles11(up=4, down=[4]) as m:
        old = {n: m.read(f"{NETDIR}/ifcfg-eth{n}") for n in (0, 1)}
        m.remove(f"{NETDIR}/routes")   # the cleaner removed it before capture
        put_rep(m, macs(1)[0], ROUTES_REP)
        r = run_morwick(m)
        msgs = log_messages(m)
        assert r.rc == 0, msgs
        check_golden(m, "sles11_routes", msgs)
        assert sorted(f for f in m.listdir(NETDIR) if f.startswith("bak.")) == ["bak.ifcfg-eth0", "bak.ifcfg-eth1"]
        for n in (0, 1):
            assert m.read(f"{NETDIR}/bak.ifcfg-eth{n}") == old[n]
        assert not m.exists(f"{NETDIR}/ifcfg-eth4")
        for n in range(4):
            check_sourced(m, f"{NETDIR}/ifcfg-eth{n}")
        no_temp_files(m)


def test_sles10_files_named_by_hardware_configuration():
    # SUSE 10: the file of an interface is the one getcfg names; eth3 has no
    # configuration name, so no file is written for it.
    old = "BOOTPROTO='dhcp'\nSTARTMODE='auto'\nNAME='old'\n"
    files = {"/etc/SuSE-release": "SUSE Linux Enterprise Server 10 (x86_64)\nVERSION = 10\nPATCHLEVEL = 4\n",
             f"{NETDIR}/ifcfg-eth-id-52:54:00:00:00:02": old}
    rep = ("dhcp[0]=1\nipaddr[0]=10.0.0.5\nmask[0]=255.0.0.0\ngateway[0]=10.0.0.1\n"
           "dhcp[1]=0\nhostname[1]=h1\ngateway[1]=172.16.0.0 10.0.0.254 255.255.0.0 eth\n"
           "dhcp[3]=0\nhostname[3]=h3\n")
    with sles11(up=4, files=files, standins={"getcfg": StandIn(script=GETCFG, path="/usr/sbin/getcfg")}) as m:
        put_rep(m, macs(1)[0], rep)
        r = run_morwick(m)
        msgs = log_messages(m)
        assert r.rc == 0, msgs
        check_golden(m, "sles10_hwcfg", msgs)
        assert m.read(f"{NETDIR}/bak.ifcfg-eth-id-52:54:00:00:00:02") == old
        assert not m.exists(f"{NETDIR}/bak.ifcfg-eth-id-52:54:00:00:00:01")
        assert m.calls("getcfg") == [["eth0"], ["eth1"], ["eth2"], ["eth3"]]
        assert not [f for f in m.listdir(NETDIR) if "eth3" in f]


@pytest.mark.parametrize("rep,saved,restored", [
    # no DNS server: the cleaner's copy goes back and is removed
    ("dhcp[0]=0\nhostname[0]=web00\n", True, True),
    # a DNS server: the DHCP client stays kept away from resolv.conf
    ("dhcp[0]=0\nhostname[0]=web00\ndns1=10.0.0.53\n", True, False),
    # nothing set aside: nothing to do
    ("dhcp[0]=0\nhostname[0]=web00\n", False, False),
])
@pytest.mark.parametrize("profile", ["sles11", "sles12"])
def test_dhcp_entries_and_the_saved_dhcp_configuration(profile, rep, saved, restored):
    with (sles11(up=1) if profile == "sles11" else sles12(1)) as m:
        org = m.read(f"{NETDIR}/dhcp")
        cleaned = org.replace('DHCLIENT_MODIFY_RESOLV_CONF="yes"', 'DHCLIENT_MODIFY_RESOLV_CONF="no"')
        m.write(f"{NETDIR}/dhcp", cleaned)
        if saved:
            m.write(f"{NETDIR}/dhcp.org", org)
        put_rep(m, macs(1)[0], rep)
        r = run_morwick(m)
        assert r.rc == 0, log_messages(m)
        assert m.read(f"{NETDIR}/ifcfg-eth0") == (
            "BOOTPROTO='dhcp'\nSTARTMODE='auto'\nUSERCTL='no'\nPEERDNS='no'\nTYPE='Ethernet'\n"
            "DHCP_HOSTNAME='web00'\n")
        check_sourced(m, f"{NETDIR}/ifcfg-eth0")
        assert m.read(f"{NETDIR}/dhcp") == (org if restored else cleaned)
        assert m.exists(f"{NETDIR}/dhcp.org") == (saved and not restored)
        want = "yes" if restored else "no"
        assert shell_values(m, f"{NETDIR}/dhcp", ["DHCLIENT_MODIFY_RESOLV_CONF"]) == \
            {"DHCLIENT_MODIFY_RESOLV_CONF": want}
        check_sourced(m, f"{NETDIR}/dhcp")
        assert not any(l.startswith("SUSE_restoreDHCPconfig error") for l in log_messages(m))


def test_dhcp_restore_failure_is_logged_and_the_run_goes_on():
    with sles11(up=1) as m:
        m.write(f"{NETDIR}/dhcp.org", "DHCLIENT_MODIFY_RESOLV_CONF=\"yes\"\n")
        m.remove(f"{NETDIR}/dhcp")
        m.mkdir(f"{NETDIR}/dhcp/x")
        put_rep(m, macs(1)[0], "dhcp[0]=0\n")
        r = run_morwick(m)
        msgs = log_messages(m)
        assert r.rc == 0, msgs
        assert msgs[-3:] == ["SUSE_restoreDHCPconfig error(ErrCode=-1)", message(m, "info13"), message(m, "info11")]
        assert m.exists(f"{NETDIR}/dhcp.org")


HOSTILE = "$(touch /tmp/pwned)`touch /tmp/pwned2`;touch /tmp/pwned3 ~root \\\" $HOME"


@pytest.mark.parametrize("profile", ["sles11", "sles12"])
def test_hostile_values_stay_inert_or_are_refused(profile):
    rep = (f"dhcp[0]=0\nhostname[0]={HOSTILE}\n"
           "dhcp[1]=0\nhostname[1]=x';touch /tmp/pwned4;'\n"
           "dhcp[2]=1\nipaddr[2]=10.2.0.5\x01\nmask[2]=255.255.0.0\n")
    with (sles11(up=3) if profile == "sles11" else sles12(3)) as m:
        m.write(f"{NETDIR}/ifcfg-eth2", "BOOTPROTO='dhcp'\n")
        before = {n: m.read(f"{NETDIR}/ifcfg-eth{n}") for n in (1, 2)}
        put_rep(m, macs(1)[0], rep)
        r = run_morwick(m)
        msgs = log_messages(m)
        assert r.rc == 0, msgs
        # host names and addresses are refused by kind before the writer
        assert [x for x in msgs if x.startswith("Error: rep value")] == [
            "Error: rep value hostname[0] is not a host name of RFC 1123 labels; it is refused.",
            "Error: rep value hostname[1] is not a host name of RFC 1123 labels; it is refused.",
            "Error: rep value ipaddr[2] is not a dotted IPv4 address; it is refused."]
        for n in (0, 1):
            assert shell_values(m, f"{NETDIR}/ifcfg-eth{n}", ["DHCP_HOSTNAME"]) == {"DHCP_HOSTNAME": ""}
            check_sourced(m, f"{NETDIR}/ifcfg-eth{n}")
        assert shell_values(m, f"{NETDIR}/ifcfg-eth2", ["IPADDR", "NETMASK"]) == {
            "IPADDR": "", "NETMASK": "255.255.0.0"}
        assert before[2] != m.read(f"{NETDIR}/ifcfg-eth2")
        assert not [f for f in m.listdir("/tmp") if f.startswith("pwned")]


# ------------------------------------------------------------------ SUSE 12

SLES12_REP = """hostname[0]=web00
dhcp[0]=1
ipaddr[0]=192.168.1.5
mask[0]=255.255.255.0
gateway[0]=10.9.0.0 192.168.1.254 255.255.0.0 eth
ipaddr_mlt[0]=192.168.1.6,10.5.0.5
mask_mlt[0]=255.255.255.0,255.255.0.0
gateway_mlt[0]=,192.168.1.1
dhcp[1]=0
hostname[1]=web01
gateway[1]=10.2.0.0 192.168.1.254 255.255.0.0 eth
dhcp_ipv6[2]=1
ipaddr_ipv6[2]=2001:db8::5
prefix_ipv6[2]=64
dns1=10.0.0.1
dns2=fe80::1
dns3=10.0.0.3
"""


def test_sles12_interface_files_default_route_and_dns():
    # eth2 has IPv6 settings only: its file stays; no route lines on SUSE 12,
    # only the default route from the first plain gateway.
    with sles12(3, files={f"{NETDIR}/ifcfg-eth2": "BOOTPROTO='dhcp'\n"}) as m:
        m.write(f"{NETDIR}/dhcp.org", m.read(f"{NETDIR}/dhcp"))
        config = m.read(f"{NETDIR}/config")
        m.remove(f"{NETDIR}/routes")
        put_rep(m, macs(1)[0], SLES12_REP)
        r = run_morwick(m)
        msgs = log_messages(m)
        assert r.rc == 0, msgs
        check_golden(m, "sles12_network", msgs)
        assert m.read(f"{NETDIR}/config.bak") == config
        assert not m.exists(f"{NETDIR}/bak.ifcfg-eth2")
        assert m.exists(f"{NETDIR}/dhcp.org")
        for f in ("ifcfg-eth0", "ifcfg-eth1", "config"):
            check_sourced(m, f"{NETDIR}/{f}")
        no_temp_files(m)


CONFIG_NO_POLICY = """## Type:        integer
#
CHECK_DUPLICATE_IP="yes"
NETCONFIG_DNS_STATIC_SEARCHLIST=""
NETCONFIG_DNS_STATIC_SERVERS="192.168.10.53"
OTHER_KEY="1"
"""

CONFIG_KEPT = """NETCONFIG_DNS_POLICY="STATIC"
NETCONFIG_DNS_FORWARDER="bind"
NETCONFIG_DNS_STATIC_SERVERS="192.168.10.53 192.168.10.54"
NETCONFIG_DNS_STATIC_SEARCHLIST="example.com"
"""


@pytest.mark.parametrize("scenario,config,rep", [
    ("sles12_dns_policy_appended", CONFIG_NO_POLICY, "dns1=10.0.0.1\ndns2=10.0.0.2\n"),
    ("sles12_dns_no_valid_server", CONFIG_KEPT, "dns1=fe80::1\ndns_ipv6[0]=fe80::2\n"),
])
def test_sles12_dns_configuration(scenario, config, rep):
    with sles12(1) as m:
        m.write(f"{NETDIR}/config", config)
        put_rep(m, macs(1)[0], "dhcp[0]=0\n" + rep)
        r = run_morwick(m)
        msgs = log_messages(m)
        assert r.rc == 0, msgs
        check_golden(m, scenario, msgs)
        assert m.read(f"{NETDIR}/config.bak") == config
        check_sourced(m, f"{NETDIR}/config")


def test_sles12_without_config_file_logs_and_goes_on():
    with sles12(1) as m:
        m.remove(f"{NETDIR}/config")
        put_rep(m, macs(1)[0], "dhcp[0]=0\ndns1=10.0.0.1\n")
        r = run_morwick(m)
        assert r.rc == 0
        assert "/etc/sysconfig/network/config is not exist." in log_messages(m)
        assert not m.exists(f"{NETDIR}/config")


# ------------------------------------------------------------------ aborts

@contextmanager
def immutable(m, path):
    p = str(m.host_path(path))
    subprocess.run(["chattr", "+i", p], check=True)
    try:
        yield
    finally:
        subprocess.run(["chattr", "-i", p], check=True)


REP2 = ("dhcp[0]=0\nhostname[0]=h0\ngateway[0]=10.2.0.0 192.168.1.254 255.255.0.0 eth\n"
        "dhcp[1]=0\nhostname[1]=h1\ngateway[1]=10.3.0.0 192.168.1.254 255.255.0.0 eth\n")
NIC_DHCP = "BOOTPROTO='dhcp'\nSTARTMODE='auto'\nUSERCTL='no'\nPEERDNS='no'\nTYPE='Ethernet'\nDHCP_HOSTNAME='{}'\n"


def setup_routes_dir(m):
    m.remove(f"{NETDIR}/routes")
    m.mkdir(f"{NETDIR}/routes/x")


def setup_bak_dir(m, n):
    m.mkdir(f"{NETDIR}/bak.ifcfg-eth{n}/x")


@pytest.mark.parametrize("profile,rep,setup,lock,msg,eth0", [
    # the default route cannot be written: nothing else was written yet
    ("sles11", "dhcp[0]=1\nipaddr[0]=10.0.0.5\nmask[0]=255.0.0.0\ngateway[0]=10.0.0.1\n", setup_routes_dir, None,
     "err41", None),
    # eth0 is written, then its route line cannot go to the routes file
    ("sles11", REP2, setup_routes_dir, None, "err44", NIC_DHCP.format("h0")),
    # eth0 is written, eth1's old file cannot be backed up
    ("sles11", REP2, lambda m: setup_bak_dir(m, 1), None, "err22", NIC_DHCP.format("h0")),
    # eth0 is written, eth1 cannot be put in place
    ("sles11", REP2, None, "ifcfg-eth1", "err43", NIC_DHCP.format("h0")),
    # no SUSE version: the file list cannot be built
    ("sles11", REP2, lambda m: m.write("/etc/SuSE-release", "SUSE Linux Enterprise Server\n"), None,
     "err42", None),
    ("sles12", REP2, lambda m: m.remove(f"{NETDIR}/ifcfg-eth1"), None,
     "open to read /etc/sysconfig/network/ifcfg-eth1 for SUSE12 failed.", NIC_DHCP.format("h0")),
    ("sles12", REP2, lambda m: setup_bak_dir(m, 1), None,
     "Backup /etc/sysconfig/network/ifcfg-eth1 failed on SUSE12.", NIC_DHCP.format("h0")),
    ("sles12", REP2, None, "ifcfg-eth1",
     "open to write /etc/sysconfig/network/ifcfg-eth1 for SUSE12 failed.", NIC_DHCP.format("h0")),
], ids=["default-route", "route-line", "backup", "nic-file", "file-list",
        "sles12-missing", "sles12-backup", "sles12-nic-file"])
def test_aborts_keep_earlier_files_and_leave_no_half_written_file(profile, rep, setup, lock, msg, eth0):
    with (sles11(up=2) if profile == "sles11" else sles12(2)) as m:
        if setup:
            setup(m)
        old = {f: m.read(f"{NETDIR}/{f}") if m.exists(f"{NETDIR}/{f}") else None
               for f in ("ifcfg-eth0", "ifcfg-eth1")}
        put_rep(m, macs(1)[0], rep)
        if lock:
            with immutable(m, f"{NETDIR}/{lock}"):
                r = run_morwick(m)
        else:
            r = run_morwick(m)
        msgs = log_messages(m)
        assert r.rc == 255, msgs
        text = message(m, msg) if msg.startswith("err") else msg
        assert msgs[-2:] == [text, message(m, "err12")]
        if msg == "err42":
            assert msgs[-3] == "GetSUSENICFileList error(ErrCode=-10)"
        assert m.read(f"{NETDIR}/ifcfg-eth0") == (eth0 if eth0 is not None else old["ifcfg-eth0"])
        if old["ifcfg-eth1"] is None:
            assert not m.exists(f"{NETDIR}/ifcfg-eth1")
        else:
            assert m.read(f"{NETDIR}/ifcfg-eth1") == old["ifcfg-eth1"]
        no_temp_files(m)


@pytest.mark.parametrize("length,refused_at", [(254, None), (255, 256), (256, 256), (300, 300)])
def test_sles11_long_route_lines_are_refused_never_cut(length, refused_at):
    # "eth" becomes "eth0" on the way, so a line of 255 characters would
    # grow to 256 and is refused as well.
    words = "10.2.0.0 192.168.1.254 255.255.0.0 eth "
    line = words + "x" * (length - len(words))
    with sles11(up=1) as m:
        m.remove(f"{NETDIR}/routes")
        put_rep(m, macs(1)[0], f"dhcp[0]=0\ngateway[0]={line}\n")
        r = run_morwick(m)
        msgs = log_messages(m)
        assert r.rc == 0, msgs
        if refused_at is None:
            assert m.read(f"{NETDIR}/routes") == line.replace(" eth ", " eth0 ") + "\n"
            assert not [x for x in msgs if x.startswith("SUSE_checkRouteparam")]
        else:
            assert not m.exists(f"{NETDIR}/routes")
            i = msgs.index("SUSE_applyNetwork:SUSE_checkRouteparam firstIP fail!!")
            assert msgs[i - 1] == \
                f"SUSE_checkRouteparam:a route line of {refused_at} characters is refused (at most 255)."
