"""Morwick on simulated Red Hat 6/7/8 hosts: rep file location, NIC order,
root password, time zone, resolver file, user commands, hostile values and
the abort paths."""

import crypt
import os
import subprocess
import warnings

import pytest

from agent import agent_path, encode_password, log_messages, message, put_rep, rep_name, run_morwick
from simhost import PROGRAM_DIR, Machine, Nic, StandIn

warnings.filterwarnings("ignore", category=DeprecationWarning)

IFDIR = "/etc/sysconfig/network-scripts"
MAC = ["52:54:00:00:00:01", "52:54:00:00:00:02", "52:54:00:00:00:03"]


def hexmac(mac):
    return mac.replace(":", "").upper()


def machine(profile="rhel7", n=2, standins=None, **kw):
    si = {"timedatectl": StandIn()}
    si.update(standins or {})
    return Machine(profile=profile, nics=[Nic(f"eth{i}", MAC[i]) for i in range(n)], standins=si, **kw)


def ipaddr_of(m, nic):
    text = m.read(f"{IFDIR}/ifcfg-{nic}")
    return [l.split("=", 1)[1] for l in text.splitlines() if l.startswith("IPADDR=")]


# ------------------------------------------------------------------ rep file

def test_upper_case_rep_name_is_found_and_last_listed_wins():
    with machine() as m:
        etc = agent_path(m, "morwick/etc")
        put_rep(m, MAC[0], "hostname[0]=first\n", name=rep_name(MAC[0]).upper())
        put_rep(m, MAC[1], "hostname[0]=second\n")
        put_rep(m, "52:54:00:00:00:99", "hostname[0]=stranger\n")   # no such NIC here
        order = [f for f in os.listdir(m.host_path(etc)) if f.lower().endswith(".rep")
                 and f.lower() != rep_name("52:54:00:00:00:99")]
        assert run_morwick(m).rc == 0
        want = "first" if order[-1] == rep_name(MAC[0]).upper() else "second"
        assert m.read("/etc/hostname") == want + "\n"


def test_no_rep_file_and_unsupported_os():
    with machine() as m:
        put_rep(m, "52:54:00:00:00:99", "hostname[0]=x\n")
        assert run_morwick(m).rc == 255
        # err27 names the names it looked for, and where.
        assert log_messages(m)[-2:] == [
            message(m, "err27") + " (looked for 525400000001.rep, 525400000002.rep in /opt/qpxclient/morwick/etc)",
            message(m, "err12")]
    with machine(profile="vmware", n=1) as m:
        put_rep(m, MAC[0], "timezone=Asia/Tokyo\n")
        assert run_morwick(m).rc == 255
        assert log_messages(m)[-2:] == ["QPX don't support this OS!!", message(m, "err12")]
        assert m.calls("timedatectl") == []


def test_user_commands_appended_in_line_order_and_run():
    with machine() as m:
        script = agent_path(m, "morwick/bin/sysrep.sh")
        m.write(script, "echo old >> /tmp/out\n")
        put_rep(m, MAC[0], "cmd[5]=echo a=b >> /tmp/out\ncmd[101]=echo skipped >> /tmp/out\n"
                           "cmd[-3]=echo neg >> /tmp/out\ncmd[0]=\ncmd[1]=echo one >> /tmp/out\n")
        assert run_morwick(m).rc == 0
        assert m.read(script) == ("echo old >> /tmp/out\necho a=b >> /tmp/out\necho neg >> /tmp/out\n"
                                  "echo one >> /tmp/out\n")
        assert m.read("/tmp/out") == "old\na=b\nneg\none\n"
        assert os.stat(m.host_path(script)).st_mode & 0o777 == 0o700
        msgs = log_messages(m)
        assert msgs.index(message(m, "info18")) < msgs.index(message(m, "info20"))


def test_user_script_is_root_only_from_its_first_line():
    """sysrep.sh keeps every command line, secrets included: a new script is
    made 0700, an old world-readable one is made 0700 before a line is added;
    a command line holding a NUL byte is refused whole (it would run only up
    to the NUL), logged, and the other commands run."""
    rep = b"cmd[0]=echo one >> /tmp/out\ncmd[4]=touch /tmp/cut\0; echo rest\ncmd[7]=echo two >> /tmp/out\n"
    for old in (None, "echo old >> /tmp/out\n"):
        with machine() as m:
            script = agent_path(m, "morwick/bin/sysrep.sh")
            if old:
                m.write(script, old, 0o644)
            put_rep(m, MAC[0], rep)
            assert run_morwick(m).rc == 0
            msgs = log_messages(m)
            assert "Error: rep value cmd[4] is a command holding a NUL byte; it is refused." in msgs
            assert m.read(script) == (old or "") + "echo one >> /tmp/out\necho two >> /tmp/out\n"
            assert m.read("/tmp/out") == ("old\n" if old else "") + "one\ntwo\n"
            assert not m.exists("/tmp/cut")
            assert os.stat(m.host_path(script)).st_mode & 0o777 == 0o700


def test_user_command_never_joins_a_last_line_without_newline():
    with machine() as m:
        script = agent_path(m, "morwick/bin/sysrep.sh")
        m.write(script, "#!/bin/sh\necho old >> /tmp/out")     # no newline at its end
        put_rep(m, MAC[0], "cmd[0]=echo one >> /tmp/out\n")
        assert run_morwick(m).rc == 0
        assert m.read(script) == "#!/bin/sh\necho old >> /tmp/out\necho one >> /tmp/out\n"
        assert m.read("/tmp/out") == "old\none\n"


@pytest.mark.parametrize("rep,script,logged", [
    ("cmd[0]=\ncmd[101]=touch /tmp/x\n", None, None),                      # nothing accepted: no run
    ("cmd[0]=exit 3\n", "exit 3\n", "err26"),                               # failing script goes on
])
def test_user_commands_not_run_or_failing(rep, script, logged):
    with machine() as m:
        put_rep(m, MAC[0], rep)
        r = run_morwick(m)
        assert r.rc == 0
        path = agent_path(m, "morwick/bin/sysrep.sh")
        msgs = log_messages(m)
        if script is None:
            assert not m.exists(path)
            assert message(m, "info20") not in msgs and message(m, "err26") not in msgs
        else:
            assert m.read(path) == script
            assert message(m, logged) in msgs
        assert msgs[-1] == message(m, "info11")


# ------------------------------------------------------------------ NIC order

ORDER_CASES = [
    # name, profile, rep, expected IPADDR per NIC, expected /etc/hostname (newer only)
    ("addressed-first", "rhel6",
     f"dhcp[0]=1\nipaddr[0]=10.0.0.1\nmacaddr_nic[0]={hexmac(MAC[1]).lower()}\nhostname[0]=alpha\n"
     "dhcp[1]=1\nipaddr[1]=10.0.0.2\nhostname[1]=beta\n",
     {"eth0": ["10.0.0.2"], "eth1": ["10.0.0.1"]}, None),
    ("addressed-first", "rhel7",
     f"dhcp[0]=1\nipaddr[0]=10.0.0.1\nmacaddr_nic[0]={hexmac(MAC[1])}\nhostname[0]=alpha\n"
     "dhcp[1]=1\nipaddr[1]=10.0.0.2\nhostname[1]=beta\n",
     {"eth0": ["10.0.0.2"], "eth1": ["10.0.0.1"]}, "alpha"),
    # an entry without address comes first and takes the NIC a later entry names
    ("unaddressed-takes", "rhel6",
     f"dhcp[0]=1\nipaddr[0]=10.0.0.1\ndhcp[1]=1\nipaddr[1]=10.0.0.2\nmacaddr_nic[1]={hexmac(MAC[0])}\n",
     {"eth0": ["10.0.0.1"], "eth1": None}, None),
    ("unaddressed-takes", "rhel7",
     f"dhcp[0]=1\nipaddr[0]=10.0.0.1\nhostname[0]=alpha\n"
     f"dhcp[1]=1\nipaddr[1]=10.0.0.2\nmacaddr_nic[1]={hexmac(MAC[0])}\nhostname[1]=beta\n",
     {"eth0": ["10.0.0.2"], "eth1": ["10.0.0.1"]}, "alpha"),
    # three entries on two NICs: only entries 0 and 1 survive
    ("three-on-two", "rhel7",
     f"dhcp[0]=1\nipaddr[0]=10.0.0.1\ndhcp[1]=1\nipaddr[1]=10.0.0.2\nmacaddr_nic[1]={hexmac(MAC[1])}\n"
     "dhcp[2]=1\nipaddr[2]=10.0.0.3\n",
     {"eth0": ["10.0.0.1"], "eth1": ["10.0.0.2"]}, None),
    ("three-on-two", "rhel6",
     f"dhcp[0]=1\nipaddr[0]=10.0.0.1\ndhcp[1]=1\nipaddr[1]=10.0.0.2\nmacaddr_nic[1]={hexmac(MAC[1])}\n"
     "dhcp[2]=1\nipaddr[2]=10.0.0.3\n",
     {"eth0": ["10.0.0.1"], "eth1": ["10.0.0.2"]}, None),
    # without any address the entries stay in index order
    ("no-addresses", "rhel7", "dhcp[0]=1\nipaddr[0]=10.0.0.1\ndhcp[1]=1\nipaddr[1]=10.0.0.2\n",
     {"eth0": ["10.0.0.1"], "eth1": ["10.0.0.2"]}, None),
]


@pytest.mark.parametrize("name,profile,rep,want,host", ORDER_CASES,
                         ids=[f"{c[0]}-{c[1]}" for c in ORDER_CASES])
def test_nic_order(name, profile, rep, want, host):
    with machine(profile) as m:
        originals = {n: m.read(f"{IFDIR}/ifcfg-{n}") for n in want}
        put_rep(m, MAC[0], rep)
        r = run_morwick(m)
        assert r.rc == 0, log_messages(m)
        for nic, addrs in want.items():
            if addrs is None:
                assert m.read(f"{IFDIR}/ifcfg-{nic}") == originals[nic]
            else:
                assert ipaddr_of(m, nic) == addrs, nic
        assert "10.0.0.3" not in "".join(m.read(f"{IFDIR}/{f}") for f in m.listdir(IFDIR))
        if host:
            assert m.read("/etc/hostname") == host + "\n"
            assert f"DHCP_HOSTNAME=" not in m.read(f"{IFDIR}/ifcfg-eth0")


# ------------------------------------------------------------------ password

@pytest.mark.parametrize("profile", ["rhel6", "rhel7", "rhel8"])
def test_root_password_changed_by_chpasswd(profile):
    pw = "Tr1cky pass:word$(x)`y`;'\"#"
    with machine(profile, n=1) as m:
        if profile == "rhel8":
            m.nics[0].name = "eth0"
        put_rep(m, MAC[0], f"rootpw={encode_password(pw)}\n")
        old = m.read("/etc/shadow")
        assert run_morwick(m).rc == 0, log_messages(m)
        root = m.read("/etc/shadow").splitlines()[0].split(":")
        assert root[0] == "root"
        assert crypt.crypt(pw, root[1]) == root[1]
        assert m.read("/etc/shadow").splitlines()[1:] == old.splitlines()[1:]
        assert m.read("/etc/shadow.bak") == old
        assert "Change root password succeed." in log_messages(m)
        log = m.read(agent_path(m, "morwick/log/morwick.log"))
        assert pw not in log and encode_password(pw) not in log
        assert not m.exists(agent_path(m, "morwick/log/password-list.txt"))


def test_wrong_marker_aborts_before_any_file_is_touched():
    with machine() as m:
        put_rep(m, MAC[0], "hostname[0]=web\ndhcp[0]=0\nrootpw=" +
                "XXXXXXXX" + encode_password("pw")[8:] + "\n")
        before = m.files("/etc")
        r = run_morwick(m)
        assert r.rc == 255
        assert log_messages(m, allow_blank=True)[-2:] == ["Decryption of a password went wrong.",
                                                          message(m, "err12")]
        assert m.files("/etc") == before


def test_no_root_line_restores_the_password_file():
    with machine() as m:
        shadow = "".join(l + "\n" for l in m.read("/etc/shadow").splitlines() if not l.startswith("root:"))
        m.write("/etc/shadow", shadow, 0o600)
        put_rep(m, MAC[0], f"rootpw={encode_password('pw')}\n")
        assert run_morwick(m).rc == 255
        assert m.read("/etc/shadow") == shadow
        assert m.read("/etc/shadow.bak") == shadow
        msgs = log_messages(m, allow_blank=True)
        assert msgs[-2:] == ["A root user does not exist in a password file.", message(m, "err12")]


def test_no_password_line_logs_and_goes_on():
    with machine() as m:
        put_rep(m, MAC[0], "hostname[0]=x\n")
        old = m.read("/etc/shadow")
        assert run_morwick(m).rc == 0
        assert "The password is not set up." in log_messages(m)
        assert m.read("/etc/shadow") == old


# ------------------------------------------------------------------ time zone

def test_clock_file_and_localtime_on_rhel6():
    with machine("rhel6", n=1) as m:
        m.write("/etc/sysconfig/clock", 'ZONE="America/New_York"\nUTC=true\nTIMEZONE="x"\n')
        put_rep(m, MAC[0], "timezone=Asia/Tokyo\n")
        assert run_morwick(m).rc == 0
        assert m.read("/etc/sysconfig/clock") == 'ZONE="Asia/Tokyo"\nUTC=true\nTIMEZONE="x"\n'
        assert m.read("/etc/sysconfig/clock.org") == 'ZONE="America/New_York"\nUTC=true\nTIMEZONE="x"\n'
        with open("/usr/share/zoneinfo/Asia/Tokyo", "rb") as f:
            assert m.read("/etc/localtime", binary=True) == f.read()
        assert not os.path.islink(m.host_path("/etc/localtime"))
        assert message(m, "info19") in log_messages(m)


@pytest.mark.parametrize("zone", ["../../../etc/shadow", "/etc/shadow", "Asia/../../etc/passwd",
                                  "No/Such_Zone", "Asia", "$(touch /tmp/pwned)"])
def test_bad_zone_on_rhel6_aborts_with_err25(zone):
    with machine("rhel6", n=1) as m:
        put_rep(m, MAC[0], f"hostname[0]=x\ntimezone={zone}\n")
        localtime = os.readlink(m.host_path("/etc/localtime"))
        clock = m.read("/etc/sysconfig/clock")
        r = run_morwick(m)
        assert r.rc == 255
        assert log_messages(m)[-2:] == [message(m, "err25"), message(m, "err12")]
        assert os.readlink(m.host_path("/etc/localtime")) == localtime
        assert m.read("/etc/sysconfig/clock") == clock
        assert not m.exists("/tmp/pwned")


@pytest.mark.parametrize("script,rc,last", [
    ("exit 1", 0, "applyTimezone_timedatectl: Apply timezone done. WEXITSTATUS(ret)=1"),
    ("kill -KILL $$", 255, "applyTimezone_timedatectl: Apply timezone failed. WEXITSTATUS(ret)=0"),
])
def test_timedatectl_status(script, rc, last):
    with machine(standins={"timedatectl": StandIn(script=script)}) as m:
        put_rep(m, MAC[0], "timezone=Nowhere/Zone\ntimezone=Asia/Tokyo\nhostname[0]=x\n")
        r = run_morwick(m)
        assert r.rc == rc
        msgs = log_messages(m)
        assert last in msgs
        calls = m.calls("timedatectl")
        assert calls[0] == ["set-timezone", "Nowhere/Zone"]
        if rc == 0:
            assert calls == [["set-timezone", "Nowhere/Zone"], ["set-timezone", "Asia/Tokyo"]]
            assert msgs[-1] == message(m, "info11")
        else:
            assert msgs[-1] == message(m, "err12")


@pytest.mark.parametrize("zone,argv", [
    ("Europe/Paris", ["set-timezone", "Europe/Paris"]),
    ("--help", ["set-timezone", "--", "--help"]),            # a zone, never an option
    ("-Hroot@elsewhere", ["set-timezone", "--", "-Hroot@elsewhere"]),
])
def test_zone_reaches_timedatectl_as_a_zone(zone, argv):
    with machine() as m:
        put_rep(m, MAC[0], f"timezone={zone}\nhostname[0]=x\n")
        assert run_morwick(m).rc == 0
        assert m.calls("timedatectl") == [argv]


def test_timezone_applied_even_when_the_run_aborts_later():
    with machine() as m:
        m.remove("/etc/sysconfig/network")
        put_rep(m, MAC[0], "timezone=Europe/Paris\n")
        assert run_morwick(m).rc == 255
        assert m.calls("timedatectl") == [["set-timezone", "Europe/Paris"]]
        assert log_messages(m)[-2:] == ["Backup network file for rhel7 failed.", message(m, "err12")]


# ------------------------------------------------------------------ resolver

@pytest.mark.parametrize("rep,want", [
    ("dns1=10.0.0.53\ndns2=10.0.0.54\n",
     "# Generated\nsearch example.com\n\noptions ndots:2\nnameserver 10.0.0.53\nnameserver 10.0.0.54\n"),
    ("hostname[0]=x\n", "# Generated\nsearch example.com\n\noptions ndots:2\n"),
    ("dns3=10.0.0.3\ndns_ipv6[1]=fe80::53\ndns_ipv6[0]=2001:db8::53\n",
     "# Generated\nsearch example.com\n\noptions ndots:2\nnameserver 10.0.0.3\n"
     "nameserver 2001:db8::53\nnameserver fe80::53\n"),
])
def test_resolver_file(rep, want):
    old = ("# Generated\nnameserver 192.168.1.1\nsearch example.com\n  \t\n\n\tnameserver 192.168.1.2\n"
           "options ndots:2\n")
    with machine(files={"/etc/resolv.conf": old}) as m:
        put_rep(m, MAC[0], rep)
        assert run_morwick(m).rc == 0
        assert m.read("/etc/resolv.conf") == want
        assert m.read("/etc/resolv.conf.bak") == old
        assert message(m, "info18") in log_messages(m)


def test_no_resolver_file_is_logged():
    with machine() as m:
        m.remove("/etc/resolv.conf")
        put_rep(m, MAC[0], "dns1=10.0.0.1\n")
        assert run_morwick(m).rc == 0
        assert "/etc/resolv.conf does not exist." in log_messages(m)
        assert not m.exists("/etc/resolv.conf")


# ------------------------------------------------------------------ hostile values

HOSTILE = [
    "hostname[0]=$(touch /tmp/p1)`touch /tmp/p2`;touch /tmp/p3 'q' \"d\"",
    "dhcp[0]=1",
    "ipaddr[0]=10.0.0.5;touch /tmp/p4",
    "mask[0]=255.255.255.0",
    "gateway[0]=10.0.0.1 $(touch /tmp/p5)",
    "ipaddr_mlt[0]=10.0.0.6`touch /tmp/p6`",
    "gateway_mlt[0]=x';touch /tmp/p7;'",
    "dhcp[1]=0",
    "hostname[1]=h\"$(touch /tmp/p8)",
    "dhcp_ipv6[1]=1",
    "ipaddr_ipv6[1]=::1$(touch /tmp/p9)",
    "prefix_ipv6[1]=64",
    "ipaddr_mlt_ipv6[1]=::2\"`touch /tmp/p10`",
    "gateway_ipv6[1]=;touch /tmp/p11",
    "dns1=$(touch /p12)",
    "dns_ipv6[0]=`touch /tmp/p13`",
    "timezone=$(touch /tmp/p14)",
    "cmd[0]=touch /tmp/user-command-ran",
]

SOURCE = ("for f in /etc/sysconfig/network /etc/sysconfig/network-scripts/ifcfg-eth0 "
          "/etc/sysconfig/network-scripts/ifcfg-eth0:0 /etc/sysconfig/network-scripts/ifcfg-eth1; do "
          "( . $f; printf '%s|' \"$GATEWAY\" \"$IPADDR\" \"$DHCP_HOSTNAME\" \"$IPV6ADDR\" "
          "\"$IPV6ADDR_SECONDARIES\" \"$IPV6_DEFAULTGW\" ) ; echo; done")


@pytest.mark.parametrize("profile", ["rhel6", "rhel7"])
def test_hostile_values_stay_data(profile):
    with machine(profile) as m:
        put_rep(m, MAC[0], "\n".join(HOSTILE) + "\n")
        r = run_morwick(m)
        if profile == "rhel6":
            # the zone name is no zone: refused before anything changes
            assert r.rc == 255
            assert log_messages(m)[-2:] == [message(m, "err25"), message(m, "err12")]
            assert not m.exists("/etc/sysconfig/clock.org")
            return
        assert r.rc == 0, log_messages(m)
        assert m.calls("timedatectl") == [["set-timezone", "$(touch /tmp/p14)"]]
        # every address, gateway, DNS server and host name is refused by kind
        # before a writer sees it, each on its own line
        assert [x for x in log_messages(m) if x.startswith("Error: rep value")] == [
            f"Error: rep value {k} is {why}; it is refused." for k, why in [
                ("hostname[0]", "not a host name of RFC 1123 labels"),
                ("ipaddr[0]", "not a dotted IPv4 address"), ("gateway[0]", "not a dotted IPv4 address"),
                ("ipaddr_mlt[0] (item 1)", "not a dotted IPv4 address"),
                ("gateway_mlt[0] (item 1)", "not a dotted IPv4 address"),
                ("dns_ipv6[0]", "not an IPv6 address"),
                ("hostname[1]", "not a host name of RFC 1123 labels"),
                ("ipaddr_ipv6[1]", "not an IPv6 address"), ("gateway_ipv6[1]", "not an IPv6 address"),
                ("ipaddr_mlt_ipv6[1] (item 1)", "not an IPv6 address"),
                ("dns1", "not an IPv4 or IPv6 address")]]
        # sourcing the written files, as the init scripts do, runs nothing
        src = m.run(["/bin/sh", "-c", SOURCE])
        lines = src.stdout.splitlines()
        assert lines == ["||||||", "||||||", "", "|||/64|||"]
        assert "touch" not in m.read("/etc/hostname")
        assert "touch" not in m.read("/etc/resolv.conf")
        assert m.exists("/tmp/user-command-ran")
        for i in range(1, 15):
            assert not m.exists(f"/tmp/p{i}") and not m.exists(f"/p{i}"), i


def test_tilde_values_are_refused_and_never_expanded():
    with machine() as m:
        put_rep(m, MAC[0], "dhcp[0]=1\nipaddr[0]=10.0.0.5\ngateway[0]=~root\n"
                           "dhcp[1]=0\nhostname[1]=a:~root\n")
        assert run_morwick(m).rc == 0, log_messages(m)
        msgs = log_messages(m)
        assert "Error: rep value gateway[0] is not a dotted IPv4 address; it is refused." in msgs
        assert "Error: rep value hostname[1] is not a host name of RFC 1123 labels; it is refused." in msgs
        src = m.run(["/bin/sh", "-c",
                     f". {IFDIR}/ifcfg-eth0; printf '%s|' \"$GATEWAY\"; "
                     f". {IFDIR}/ifcfg-eth1; printf '%s|' \"$DHCP_HOSTNAME\"; "
                     ". /etc/sysconfig/network; printf '%s' \"$GATEWAY\""])
        assert src.stdout == "||"


# ------------------------------------------------------------------ abort paths

def _break(m, what):
    if what == "network":
        m.remove("/etc/sysconfig/network")
    elif what == "hostname":
        m.remove("/etc/hostname")
    elif what == "ifcfg-backup":
        os.makedirs(m.host_path(f"{IFDIR}/bak.ifcfg-eth1"))
    elif what == "alias-backup":
        m.write(f"{IFDIR}/ifcfg-eth0:0", "old\n")
        os.makedirs(m.host_path(f"{IFDIR}/bak.ifcfg-eth0:0"))
    elif what == "resolv-backup":
        os.makedirs(m.host_path("/etc/resolv.conf.bak"))
    elif what == "no-nic":
        pass


ABORTS = [
    ("network", "rhel7", "Backup network file for rhel7 failed.", []),
    ("network", "rhel6", "err17", []),
    ("hostname", "rhel7", "Backup /etc/hostname failed.", ["/etc/sysconfig/network"]),
    ("ifcfg-backup", "rhel7", "Backup ifcfg-x file for rhel7 failed.",
     ["/etc/hostname", f"{IFDIR}/ifcfg-eth0", f"{IFDIR}/ifcfg-eth0:0"]),
    ("ifcfg-backup", "rhel6", "err22",
     ["/etc/sysconfig/network", f"{IFDIR}/ifcfg-eth0", f"{IFDIR}/ifcfg-eth0:0"]),
    ("alias-backup", "rhel7", "Backup ifcfg-x:y file for rhel7 failed.", [f"{IFDIR}/ifcfg-eth0"]),
    ("resolv-backup", "rhel7", "err23", [f"{IFDIR}/ifcfg-eth1", f"{IFDIR}/ifcfg-eth0:0"]),
]

ABORT_REP = ("hostname[0]=newname\ndhcp[0]=1\nipaddr[0]=10.0.0.5\nmask[0]=255.0.0.0\nipaddr_mlt[0]=10.0.0.6\n"
             "dhcp[1]=0\ndns1=10.0.0.53\ncmd[0]=touch /tmp/ran\n")


@pytest.mark.parametrize("what,profile,msg,written", ABORTS, ids=[f"{a[0]}-{a[1]}" for a in ABORTS])
def test_abort_paths(what, profile, msg, written):
    with machine(profile) as m:
        put_rep(m, MAC[0], ABORT_REP)
        _break(m, what)
        before = m.files("/etc")
        r = run_morwick(m)
        assert r.rc == 255
        text = message(m, msg) if msg.startswith("err") else msg
        assert log_messages(m)[-2:] == [text, message(m, "err12")]
        after = m.files("/etc")
        for path in written:   # written before the abort, and complete
            assert after[path] != before.get(path), path
            assert after[path].endswith(b"\n"), path
        assert not m.exists("/tmp/ran")
        # no half-written or temporary file anywhere under /etc
        new = set(after) - set(before)
        assert all(os.path.basename(p).startswith("bak.") or p.endswith((".bak", ".org"))
                   or p in written for p in new), new


@pytest.mark.parametrize("profile,setup,msg", [
    ("rhel7", "no-nic", "Request mac address for rhel7 failed."),
    ("rhel6", "no-nic", "err14"),
    ("rhel7", "rep-unreadable", "err16"),
    ("rhel7", "rep-directory", "err16"),            # opens, but cannot be read
    ("rhel7", "no-password-file", "A passwordfile does not exist."),
    ("rhel7", "no-ip-tool", "Aquire all real NICs' information failed.(ReturnCode=104)(ErrCode=2)"),
])
def test_early_aborts(profile, setup, msg):
    with machine(profile, n=0 if setup == "no-nic" else 1) as m:
        if setup == "rep-unreadable":
            os.symlink("/nowhere", m.host_path(agent_path(m, "morwick/etc/" + rep_name(MAC[0]))))
        elif setup == "rep-directory":
            os.makedirs(m.host_path(agent_path(m, "morwick/etc/" + rep_name(MAC[0]))))
        else:
            put_rep(m, MAC[0], f"hostname[0]=x\nrootpw={encode_password('pw')}\n")
        if setup == "no-ip-tool":
            for tool in ("/usr/sbin/ip", "/usr/bin/ip"):
                m.hide(tool)
        if setup == "no-password-file":
            m.remove("/etc/shadow")
            m.remove("/etc/passwd")
        before = m.files("/etc")
        assert run_morwick(m).rc == 255
        text = message(m, msg) if msg.startswith("err") else msg
        assert log_messages(m, allow_blank=True)[-2:] == [text, message(m, "err12")]
        assert m.files("/etc") == before


@pytest.mark.parametrize("clock,zone,rc,want", [
    ('ZONE="Europe/Berlin"\nUTC=true\n', "Asia/Tokyo", 0, 'ZONE="Europe/Berlin"\nUTC=true\n'),
    ('TIMEZONE="Europe/Berlin"\nZONE="x"\n', "Asia/Tokyo", 0, 'TIMEZONE="Asia/Tokyo"\nZONE="x"\n'),
    ('TIMEZONE="Europe/Berlin"\n', "Asia/../../../etc/shadow", 255, 'TIMEZONE="Europe/Berlin"\n'),
])
def test_clock_file_on_suse11(clock, zone, rc, want):
    with machine("sles11", n=1, files={"/etc/sysconfig/clock": clock}) as m:
        put_rep(m, MAC[0], f"timezone={zone}\n")
        assert run_morwick(m).rc == rc
        assert m.read("/etc/sysconfig/clock") == want
        if rc == 0:
            with open("/usr/share/zoneinfo/Asia/Tokyo", "rb") as f:
                assert m.read("/etc/localtime", binary=True) == f.read()
        else:
            assert log_messages(m)[-2:] == [message(m, "err25"), message(m, "err12")]


def test_command_that_cannot_be_appended_is_logged_and_not_run():
    with machine() as m:
        script = agent_path(m, "morwick/bin/sysrep.sh")
        os.makedirs(m.host_path(script))
        put_rep(m, MAC[0], "cmd[0]=touch /tmp/ran\n")
        assert run_morwick(m).rc == 0
        msgs = log_messages(m)
        assert f"Appending a command to {agent_path(m, 'morwick/bin')}/sysrep.sh failed." in msgs
        assert message(m, "info20") not in msgs and message(m, "err26") not in msgs
        assert not m.exists("/tmp/ran")


# A file that cannot be put in place (here: a mount point, which rename cannot
# replace) stops the run with its message and leaves no temporary file behind.
PUT_IN_PLACE = [
    ("rhel7", "/etc/hostname", "Edit /etc/hostname for rhel7 failed."),
    ("rhel7", "/etc/sysconfig/network", "err18"),
    ("rhel7", "/etc/resolv.conf", "err24"),
    ("rhel6", "/etc/sysconfig/clock", "err25"),
]


@pytest.mark.parametrize("profile,target,msg", PUT_IN_PLACE, ids=[f"{c[0]}-{c[1]}" for c in PUT_IN_PLACE])
def test_file_that_cannot_be_put_in_place_leaves_no_temporary(profile, target, msg):
    with machine(profile, n=1, files={"/etc/resolv.conf": "nameserver 10.1.1.1\n",
                                      "/etc/sysconfig/clock": 'ZONE="UTC"\n'}) as m:
        put_rep(m, MAC[0], "hostname[0]=web\ndns1=10.0.0.53\ntimezone=Asia/Tokyo\n")
        before = m.read(target)
        r = run_morwick(m, pre=[f"mount --bind $ROOT{target} $ROOT{target}"])
        assert r.rc == 255
        text = message(m, msg) if msg.startswith("err") else msg
        assert log_messages(m)[-2:] == [text, message(m, "err12")]
        assert m.read(target) == before
        folder = os.path.dirname(target)
        left = [f for f in m.listdir(folder) if f.startswith(".")]
        assert left == [], left


def test_password_encoded_by_morwickcheck_is_the_one_set():
    """The rep line MorwickCheck --encode-password prints (the password on
    standard input only) sets exactly that password, nibbles of 0xA and above
    included, and neither the password nor its line reaches the log or the
    result file."""
    pw = "Z~z\xe9:{|}pw"
    c = subprocess.run([str(PROGRAM_DIR / "MorwickCheck"), "--encode-password"], input=(pw + "\n").encode(),
                       capture_output=True, timeout=10)
    assert c.returncode == 0, c.stderr
    line = c.stdout.decode().rstrip("\n")
    assert pw not in c.stdout.decode() and c.stderr == b""
    with machine(n=1) as m:
        put_rep(m, MAC[0], line + "\n")
        assert run_morwick(m).rc == 0, log_messages(m)
        root = m.read("/etc/shadow").splitlines()[0].split(":")
        assert crypt.crypt(pw, root[1]) == root[1]
        for f in ("morwick.log", "result.json"):
            text = m.read(agent_path(m, f"morwick/log/{f}"))
            assert pw not in text and line.split("=", 1)[1] not in text
