"""Morwick's NetworkManager network writer and the DNS writer on Red Hat 9
machines that run the real NetworkManager daemon: the connections NetworkManager
writes and the writer's log lines (golden files under golden/applier_nm_rhel9/,
QPX_UPDATE_GOLDEN=1 rewrites them), values reaching NetworkManager unchanged,
and the DNS modes. The recording nmcli stand-in shows what a real daemon cannot:
failing, killed and slow calls."""

import os
import shlex
from pathlib import Path

import pytest

from agent import encode_password, log_messages, message, nm_changes, nm_settings, put_rep, run_morwick
from simhost import Machine, Nic, StandIn

GOLDEN = Path(__file__).resolve().parent / "golden" / "applier_nm_rhel9"
CONNS = "/etc/NetworkManager/system-connections"
DROPIN = "/etc/NetworkManager/conf.d/NetworkManager_QPX.conf"
MACS = {"ens3": "52:54:00:00:00:01", "ens4": "52:54:00:00:00:02", "ens5": "52:54:00:00:00:03"}
MARK = "/tmp/pwned"


def nm_machine(names=("ens3", "ens4", "ens5"), **kw):
    """A Red Hat 9 machine with the real NetworkManager; the profile has
    connections ens3 and ens4 (DHCP), ens5 has none."""
    return Machine(profile="rhel9", nics=[Nic(n, MACS[n], kind="veth") for n in names],
                   networkmanager=True, standins={"timedatectl": StandIn()}, **kw)


def keyfile(conn_id: str, ifname: str, ipv4: str = "method=auto\n") -> str:
    conn_id = conn_id.replace("\\", "\\\\")   # the keyfile's own escape
    return (f"[connection]\nid={conn_id}\nuuid=5fb06bd0-0bb0-7ffb-45f1-d6edd65f3e{ifname[-1]}9\n"
            f"type=ethernet\ninterface-name={ifname}\n\n[ethernet]\n\n[ipv4]\n{ipv4}\n"
            "[ipv6]\naddr-gen-mode=eui64\nmethod=auto\n")


def writer_lines(msgs):
    """The network writer's log lines: after the host name writer, up to its last line."""
    start = msgs.index("Apply hostname for rhel7 done.") + 1
    return msgs[start:msgs.index("Apply Network for rhel9 done.") + 1]


def ip_sections(text: str) -> str:
    """The [ipv4] and [ipv6] sections of a keyfile."""
    out, keep = [], False
    for line in text.splitlines():
        if line.startswith("["):
            keep = line in ("[ipv4]", "[ipv6]")
        if keep and line:
            out.append(line)
    return "\n".join(out)


def check_golden(name: str, m: Machine, conn_files) -> None:
    text = "# network writer log\n" + "\n".join(writer_lines(log_messages(m))) + "\n"
    for f in conn_files:
        text += f"# {f}\n" + ip_sections(m.read(f"{CONNS}/{f}")) + "\n"
    path = GOLDEN / f"{name}.txt"
    if os.environ.get("QPX_UPDATE_GOLDEN"):
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    assert text == path.read_text()


# ------------------------------------------------------------ real daemon

def test_static_wired_connection_1_and_ipv6_only():
    """ens3's connection is "Wired connection 1": static, mask 255.255.255.0
    and two extra addresses without masks. ens4 gets IPv6 only (static, two
    addresses and a gateway): no IPv4 call, its IPv4 stays as it was."""
    with nm_machine(("ens3", "ens4")) as m:
        m.remove(f"{CONNS}/ens3.nmconnection")
        m.write(f"{CONNS}/Wired connection 1.nmconnection", keyfile("Wired connection 1", "ens3"), 0o600)
        put_rep(m, MACS["ens3"], """hostname[0]=web03
dhcp[0]=1
ipaddr[0]=10.0.0.5
mask[0]=255.255.255.0
gateway[0]=10.0.0.1
ipaddr_mlt[0]=10.0.1.5,10.0.2.5
dhcp_ipv6[1]=1
ipaddr_ipv6[1]=2001:db8::5
prefix_ipv6[1]=64
ipaddr_mlt_ipv6[1]=2001:db8:1::6
prefix_mlt_ipv6[1]=48
gateway_ipv6[1]=2001:db8::1
""")
        r = run_morwick(m)
        assert r.rc == 0, log_messages(m)
        assert m.listdir(CONNS) == ["Wired connection 1.nmconnection", "ens4.nmconnection"]
        check_golden("static", m, ["Wired connection 1.nmconnection", "ens4.nmconnection"])
        # The daemon holds what the keyfiles say, and the addresses are on the NICs.
        r = m.run(["/bin/sh", "-c", "ip -o addr show dev ens3; ip -o addr show dev ens4"])
        for a in ("10.0.0.5/24", "10.0.1.5/32", "10.0.2.5/32", "2001:db8::5/64", "2001:db8:1::6/48"):
            assert a in r.stdout


def test_dhcp_host_name_ipv6_dhcp_gateway_and_new_connection():
    """ens3: DHCP with a host name (its activation fails: no DHCP server
    answers here). ens4: static IPv4 with IPv6 dhcp and a gateway that is
    never applied. ens5 has no connection: it gets one named after it, with
    router advertisements for IPv6 only."""
    with nm_machine() as m:
        put_rep(m, MACS["ens3"], """dhcp[0]=0
hostname[0]=web03.example.com
dhcp[1]=1
ipaddr[1]=172.16.4.9
mask[1]=255.255.240.0
gateway[1]=172.16.0.1
dhcp_ipv6[1]=0
ipaddr_ipv6[1]=2001:db8::9
prefix_ipv6[1]=64
gateway_ipv6[1]=2001:db8::1
dhcp_ipv6[2]=2
""")
        r = run_morwick(m)
        assert r.rc == 0, log_messages(m)
        assert m.listdir(CONNS) == ["ens3.nmconnection", "ens4.nmconnection", "ens5.nmconnection"]
        check_golden("dhcp", m, ["ens3.nmconnection", "ens4.nmconnection", "ens5.nmconnection"])
        assert "2001:db8::1" not in m.read(f"{CONNS}/ens4.nmconnection")


HOSTILE_NAME = 'web "01" $(touch /tmp/pwned); `touch /tmp/pwned` | & > x'
HOSTILE_CONN = 'lab:"net" $(touch /tmp/pwned) \\ 2'


def test_hostile_values_reach_networkmanager_unchanged():
    """A host name with double quotes, blanks and shell metacharacters, and
    addresses with shell text, are refused before the writer (logged); a
    connection name with ":", a backslash and shell text is one argument
    that NetworkManager keeps as it is, and nothing runs."""
    with nm_machine(("ens3", "ens4")) as m:
        m.remove(f"{CONNS}/ens4.nmconnection")
        m.write(f"{CONNS}/hostile.nmconnection", keyfile(HOSTILE_CONN, "ens4"), 0o600)
        put_rep(m, MACS["ens3"], f"""dhcp[0]=0
hostname[0]={HOSTILE_NAME}
dhcp[1]=1
ipaddr[1]=10.0.0.5
mask[1]=255.255.255.0
gateway[1]=10.0.0.1 $(touch /tmp/pwned)
ipaddr_mlt[1]=10.0.1.5;touch /tmp/pwned
""")
        r = run_morwick(m)
        assert r.rc == 0, log_messages(m)
        refused = [x for x in log_messages(m) if x.startswith("Error: rep value")]
        assert refused == [
            "Error: rep value hostname[0] is not a host name of RFC 1123 labels; it is refused.",
            "Error: rep value gateway[1] is not a dotted IPv4 address; it is refused.",
            "Error: rep value ipaddr_mlt[1] (item 1) is not a dotted IPv4 address; it is refused."]
        msgs = writer_lines(log_messages(m))
        assert 'Modify ipv4.dhcp-hostname "" succeed.' in msgs
        assert msgs[msgs.index("Active ens3 failed(0/4).") + 1:] == [
            "Error: the settings of rep entry 0 are stored in connection ens3, but it could not be brought up; "
            "they are not in effect.",
            'Modify ipv4.gateway "" succeed.',
            "Modify ipv4.addresses 10.0.0.5/24 succeed.",
            "Modify ipv4.method manual succeed.",
            f"Active {HOSTILE_CONN} succeed.",
            "Apply Network for rhel9 done.",
        ]
        assert "Failed to get nmconnection name of ens4." not in msgs
        assert not m.exists(MARK)
        # The daemon, started anew from the keyfiles, gives the values back.
        r = m.run(["nmcli", "-e", "no", "-g", "ipv4.dhcp-hostname,connection.id,ipv4.method",
                   "connection", "show", "ens3"])
        assert r.stdout == "\nens3\nauto\n"
        r = m.run(["nmcli", "-e", "no", "-g", "connection.id,ipv4.method", "connection", "show", HOSTILE_CONN])
        assert r.stdout == f"{HOSTILE_CONN}\nmanual\n"
        assert not m.exists(MARK)


def test_machine_starts_and_stops_the_daemon():
    """The machine's daemon manages the veth NICs before the program starts,
    nmcli talks to it, "ip" shows the NICs as physical ones, and the daemon
    ends cleanly after the program."""
    with nm_machine(("ens3", "ens5")) as m:
        r = m.run(["/bin/sh", "-c", "nmcli -t -f DEVICE,TYPE,STATE device; ip -o link show"])
        assert r.rc == 0
        assert "ens3:ethernet:connecting (getting IP configuration)" in r.stdout or \
            "ens3:ethernet:connected" in r.stdout, r.stdout
        assert "ens5:ethernet:disconnected" in r.stdout
        assert ": ens3: <" in r.stdout and "@if" not in r.stdout
        assert m.read("/.simhost/nm/NetworkManager.log").rstrip().endswith("exiting (success)")
    # Machines without the option keep nmcli and NetworkManager hidden.
    with Machine(profile="rhel9") as m:
        r = m.run(["/bin/sh", "-c", "command -v nmcli NetworkManager; echo done"])
        assert r.stdout == "done\n"


# ------------------------------------------------------------ DNS, real daemon

@pytest.mark.parametrize("where,mode,outcome", [
    ("NetworkManager.conf", "none", "resolver"),
    ("conf.d/10-dns.conf", "none", "resolver"),
    ("NetworkManager.conf", "dnsmasq", "skip"),
    ("conf.d/10-dns.conf", "unbound", "skip"),
    ("NetworkManager.conf", "systemd-resolved", "skip"),
    ("NetworkManager.conf", "default", "dropin"),
    ("conf.d/10-dns.conf", "default", "dropin"),
    ("", "", "dropin"),                                  # no dns setting at all
    ("conf.d/10-dns.conf", "something", "unsupported"),
])
def test_dns_modes(where, mode, outcome):
    with nm_machine(("ens3",)) as m:
        if where:
            path = f"/etc/NetworkManager/{where}"
            old = m.read(path) if m.exists(path) else ""
            m.write(path, old + f"[main]\ndns={mode}\n")
        put_rep(m, MACS["ens3"], "dns1=10.0.0.53\ndns2=10.0.0.54\ndns_ipv6[0]=2001:db8::53\n")
        resolv = m.read("/etc/resolv.conf")
        r = run_morwick(m)
        assert r.rc == 0, log_messages(m)
        msgs = log_messages(m)
        if outcome == "resolver":
            assert "Networkmanager:dns=none. Call applyDnsEx." in msgs
            assert m.read("/etc/resolv.conf") == ("# Generated by NetworkManager\nsearch example.com\n"
                                                  "nameserver 10.0.0.53\nnameserver 10.0.0.54\n"
                                                  "nameserver 2001:db8::53\n")
            assert m.read("/etc/resolv.conf.bak") == resolv
            assert not m.exists(DROPIN)
        elif outcome in ("skip", "unsupported"):
            text = (f"Networkmanager:dns={mode}. Skip." if outcome == "skip"
                    else "Networkmanager:DNS mode is not supported. Skip.")
            assert text in msgs
            assert message(m, "info18") not in msgs
            assert not m.exists("/etc/resolv.conf.bak")
            assert not m.exists(DROPIN)
        else:
            assert msgs[msgs.index("DNS IP is 10.0.0.53,10.0.0.54,2001:db8::53.") + 1] == message(m, "info18")
            assert m.read(DROPIN) == "[global-dns-domain-*]\nservers=10.0.0.53,10.0.0.54,2001:db8::53"
            # The daemon reads the drop-in back: its global DNS configuration
            # and the resolver file it writes name the servers.
            r = m.run(["busctl", "get-property", "org.freedesktop.NetworkManager",
                       "/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager",
                       "GlobalDnsConfiguration"])
            assert '"servers" as 3 "10.0.0.53" "10.0.0.54" "2001:db8::53"' in r.stdout, r.stdout
            assert "nameserver 10.0.0.53\nnameserver 10.0.0.54\nnameserver 2001:db8::53\n" \
                in m.read("/etc/resolv.conf")


def test_dns_none_creates_a_missing_resolver_file():
    with nm_machine(("ens3",)) as m:
        m.write("/etc/NetworkManager/conf.d/10-dns.conf", "[main]\ndns=none\n")
        m.remove("/etc/resolv.conf")
        put_rep(m, MACS["ens3"], "dns1=10.0.0.53\n")
        assert run_morwick(m).rc == 0
        msgs = log_messages(m)
        i = msgs.index("/etc/resolv.conf does not exist.")
        assert msgs[i - 1] == "Networkmanager:dns=none. Call applyDnsEx."
        assert msgs[i + 1] == "Create /etc/resolv.conf succeed."
        assert m.read("/etc/resolv.conf") == "nameserver 10.0.0.53\n"


def test_dns_ipv6_only_list_read_back():
    with nm_machine(("ens3", "ens4")) as m:
        m.write(DROPIN, "[global-dns-domain-*]\nservers=192.0.2.1")
        put_rep(m, MACS["ens3"], "dns_ipv6[1]=2001:db8::53\ndns_ipv6[0]=2001:db8::54\n")
        assert run_morwick(m).rc == 0
        assert "DNS IP is 2001:db8::54,2001:db8::53." in log_messages(m)
        assert m.read(DROPIN) == "[global-dns-domain-*]\nservers=2001:db8::54,2001:db8::53"
        assert m.read(DROPIN + ".bak") == "[global-dns-domain-*]\nservers=192.0.2.1"
        r = m.run(["busctl", "get-property", "org.freedesktop.NetworkManager",
                   "/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager",
                   "GlobalDnsConfiguration"])
        assert '"servers" as 2 "2001:db8::54" "2001:db8::53"' in r.stdout, r.stdout


@pytest.mark.parametrize("case,text", [
    ("no conf.d", f"{DROPIN} opening failed."),
    ("backup fails", f"Backup of a {DROPIN} file failed."),
])
def test_dns_dropin_failures_abort(case, text):
    with nm_machine(("ens3",)) as m:
        if case == "no conf.d":
            m.remove("/etc/NetworkManager/conf.d")
        else:
            m.write(DROPIN, "[global-dns-domain-*]\nservers=192.0.2.1")
            m.mkdir(DROPIN + ".bak")   # no copy can take this name
        put_rep(m, MACS["ens3"], "dns1=10.0.0.53\n")
        r = run_morwick(m)
        assert r.rc == 255
        assert log_messages(m)[-2:] == [text, message(m, "err12")]
        if case == "backup fails":
            assert m.read(DROPIN) == "[global-dns-domain-*]\nservers=192.0.2.1"


# ------------------------------------------------------------ nmcli stand-in

def standin_machine(nmcli: StandIn, names=("ens3", "ens4"), **kw):
    return Machine(profile="rhel9", nics=[Nic(n, MACS[n]) for n in names],
                   standins={"timedatectl": StandIn(), "nmcli": nmcli}, **kw)


def listing(**conns) -> str:
    return "".join(f"{dev}:{con}\n" for dev, con in conns.items())


STATIC_REP = """dhcp[0]=1
ipaddr[0]=10.0.0.5
mask[0]=255.255.255.0
dhcp_ipv6[0]=1
ipaddr_ipv6[0]=2001:db8::5
prefix_ipv6[0]=64
"""


def test_failing_calls_are_logged_and_the_sequence_goes_on():
    """Every modify and the activation fail (exit 1), one is killed by a
    signal: each is logged with result and exit status, every later call
    still runs, and the run ends with 0."""
    script = ('case "$*" in *device*) printf "ens3:Wired connection 1\\n"; exit 0;; '
              '*ipv4.method*) kill -KILL $$;; esac; exit 1\n')
    with standin_machine(StandIn(script=script)) as m:
        put_rep(m, MACS["ens3"], STATIC_REP)
        assert run_morwick(m).rc == 0
        con = "Wired connection 1"
        assert writer_lines(log_messages(m)) == [
            "Modify ipv6.method dhcp failed at first(0/1).",
            'Modify ipv6.gateway "" failed(0/1).',
            "Modify ipv6.addresses 2001:db8::5/64 failed(0/1).",
            "Modify ipv6.method manual failed(0/1).",
            'Modify ipv4.gateway "" failed(0/1).',
            "Modify ipv4.addresses 10.0.0.5/24 failed(0/1).",
            "Modify ipv4.method manual failed(2/0).",
            f"Active {con} failed(0/1).",
            f"Error: the settings of rep entry 0 are stored in connection {con}, but it could not be brought up; "
            "they are not in effect.",
            "Apply Network for rhel9 done.",
        ]
        assert m.calls("nmcli") == [["--escape", "no", "-f", "DEVICE,CONNECTION", "-t", "device"]] + nm_settings(con, [
            ("ipv6.method", "dhcp"), ("ipv6.gateway", ""), ("ipv6.addresses", "2001:db8::5/64"),
            ("ipv6.method", "manual"), ("ipv4.gateway", ""), ("ipv4.addresses", "10.0.0.5/24"),
            ("ipv4.method", "manual"),
        ])


@pytest.mark.parametrize("case,devices,add_exit,lines", [
    # A connection name that does not fit: the NIC is skipped.
    ("too long", listing(ens3="c" * 300, ens4="ens4"), 0,
     ["Connection Name is too long(300).", "Failed to get nmconnection name."]),
    # The new connection cannot be added.
    ("add fails", listing(ens3="", ens4="ens4"), 4,
     ["Cannot find connection Name.", "Failed to get nmconnection name of ens3.",
      'Delete nmconnection "ens3" failed(0/10).', 'Add nmconnection "ens3" failed(0/4).']),
    # Added, but the second look-up still finds no connection on the NIC.
    ("second look-up", listing(ens4="ens4"), 0,
     ["Failed to get nmconnection name of ens3.", 'Delete nmconnection "ens3" failed(0/10).',
      'Add nmconnection "ens3" succeed.', "Failed to get nmconnection name second."]),
])
def test_connection_look_up_failures_skip_the_nic(case, devices, add_exit, lines):
    script = (f'case "$1 $2" in "connection delete") exit 10;; "connection add") exit {add_exit};; esac\n'
              f'[ "$*" = "--escape no -f DEVICE,CONNECTION -t device" ] && printf %s {shlex.quote(devices)}\n'
              "exit 0\n")
    with standin_machine(StandIn(script=script)) as m:
        put_rep(m, MACS["ens3"], STATIC_REP + "dhcp[1]=0\n")
        assert run_morwick(m).rc == 0
        msgs = writer_lines(log_messages(m))
        assert msgs[:len(lines)] == lines
        # The NIC was skipped; ens4 (entry 1) still gets its DHCP settings.
        calls = m.calls("nmcli")
        changes = nm_changes(calls)
        assert changes and all(c[2] == "ens4" for c in changes)
        assert changes[-1] == ["connection", "up", "ens4"]
        assert msgs[-1] == "Apply Network for rhel9 done."
        # The device listing is asked for once, and again only after a connection was added.
        lookups = [c for c in calls if c[-1] == "device"]
        assert len(lookups) == (2 if case == "second look-up" else 1)


def test_nmcli_that_cannot_be_started():
    """Without nmcli at all: the look-up logs the system error, delete and add
    fail to start (1/-1), the NIC is skipped and the run goes on."""
    with Machine(profile="rhel9", nics=[Nic("ens3", MACS["ens3"])], standins={"timedatectl": StandIn()}) as m:
        put_rep(m, MACS["ens3"], STATIC_REP)
        assert run_morwick(m).rc == 0
        assert writer_lines(log_messages(m)) == [
            "Failed to get nmconnectionName(ErrCode=2).",
            "Failed to get nmconnection name of ens3.",
            'Delete nmconnection "ens3" failed(1/-1).',
            'Add nmconnection "ens3" failed(1/-1).',
            "Apply Network for rhel9 done.",
        ]


def test_a_slow_call_is_waited_for():
    """A call that takes a while (an activation waiting for the network) holds
    the next call back until it has ended."""
    script = ('case "$*" in *device*) printf "ens3:ens3\\nens4:ens4\\n";; "connection up ens3") sleep 1;; esac\n'
)
    with standin_machine(StandIn(script=script)) as m:
        put_rep(m, MACS["ens3"], "dhcp[0]=0\ndhcp[1]=0\n")
        assert run_morwick(m).rc == 0
        # The stand-in records the start of each call; the call after the
        # slow one starts after the slow one's end.
        starts = sorted(int(f.name.split("-")[0]) for f in (m.root / ".simhost/calls").iterdir())
        up3 = [c for c in m.calls("nmcli")].index(["connection", "up", "ens3"])
        assert starts[up3 + 1] >= starts[up3] + 1_000_000_000


def test_inventory_failure_aborts():
    """The interface inventory of the writer fails ("ip" cannot be started
    any more once the root password was set, the step before the host name
    and network writers): abort message, err12, 255."""
    chpasswd = StandIn(script="rm -f /usr/sbin/ip /usr/bin/ip\n", path="/usr/sbin/chpasswd")
    with standin_machine(StandIn(script="exit 0\n"), names=("ens3",)) as m:
        m.standin("chpasswd", chpasswd)
        put_rep(m, MACS["ens3"], f"rootpw={encode_password('Pass-9')}\n" + STATIC_REP)
        r = run_morwick(m)
        assert r.rc == 255
        msgs = log_messages(m)
        assert msgs[-2].startswith("Aquire non-bond and non-slave NICs' information failed.(ReturnCode=")
        assert msgs[-2].endswith(")(ErrCode=2)")
        assert msgs[-1] == message(m, "err12")
        assert m.calls("nmcli") == []
