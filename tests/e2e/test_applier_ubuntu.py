"""Morwick on Ubuntu: the interfaces file after the network and DNS writers,
scenario by scenario (golden/ubuntu/<scenario>/: the file before, the rep
file, the file expected after), and every written file read back by
ifupdown's own parser (ifquery) inside the machine."""

from pathlib import Path

import pytest

from agent import agent_path, edit_cfg, log_messages, message, put_rep, run_morwick
from simhost import Machine, Nic, StandIn

GOLDEN = Path(__file__).resolve().parent / "golden" / "ubuntu"
NET = "/etc/network/interfaces"
MACS = ["52:54:00:0b:00:01", "52:54:00:0b:00:02"]
# Control characters in a golden rep file are written as <CR>, <ESC>.
CONTROLS = {"<CR>": "\r", "<ESC>": "\x1b"}


def machine(**kw):
    return Machine(profile="ubuntu", nics=[Nic(f"eth{i}", mac) for i, mac in enumerate(MACS)],
                   standins={"timedatectl": StandIn()}, **kw)


def golden(scenario, name):
    text = (GOLDEN / scenario / name).read_text()
    for k, v in CONTROLS.items():
        text = text.replace(k, v)
    return text


def ifquery(m, path, ifaces):
    """What ifupdown's parser makes of the file: the interfaces of --list and,
    per interface, its options (None when ifquery refuses the interface)."""
    script = f"ifquery --interfaces={path} --list; echo \"@rc $?\"; "
    script += "".join(f"echo '@iface {i}'; ifquery --interfaces={path} {i}; echo \"@rc $?\"; " for i in ifaces)
    r = m.run(["/bin/sh", "-c", script])
    assert r.rc == 0, r.stderr
    listed, options, current = [], {}, None
    lines = r.stdout.splitlines()
    for line in lines:
        if line.startswith("@iface "):
            current = line.split(" ", 1)[1]
            options[current] = {}
        elif line.startswith("@rc "):
            if line != "@rc 0":
                assert current is not None, ("ifquery --list refused the file", r.stderr)
                options[current] = None
        elif current is None:
            listed.append(line)
        else:
            key, _, value = line.partition(": ")
            options[current][key] = value
    return listed, options


# What ifquery must report: the auto interfaces (ifupdown always brings up lo,
# and lists it first), and per interface these options.
CHECKED = ("address", "netmask", "gateway", "dns-nameservers", "hostname")
NS1 = "192.168.1.53 192.168.1.54"
ETH0_1 = {"address": "192.168.1.10", "netmask": "255.255.255.0", "gateway": "192.168.1.1"}
SCENARIOS = {
    "two_static": (["lo", "eth0", "eth1"], {
        "lo": {"dns-nameservers": "192.168.10.53 192.168.10.54"},
        "eth0": {"address": "192.168.10.5", "netmask": "255.255.255.0", "gateway": "192.168.10.1"},
        "eth1": {"address": "10.1.0.5", "netmask": "255.255.0.0"}}),
    "gateway_on_alias": (["lo", "eth1", "eth0", "eth0:0"], {
        "lo": {}, "eth1": {},
        "eth0": {"address": "192.168.10.5", "netmask": "255.255.255.0"},
        "eth0:0": {"address": "172.16.5.4", "netmask": "255.255.240.0", "gateway": "172.16.0.1"}}),
    "dhcp_aliases": (["lo", "eth1", "eth0", "eth0:0", "eth0:1"], {
        "lo": {"dns-nameservers": "10.0.0.53"}, "eth0": {"hostname": "web00"},
        "eth0:0": {"address": "10.0.0.3", "netmask": "255.255.255.0"},
        "eth0:1": {"address": "10.0.0.4", "netmask": "255.255.0.0"}}),
    "ipv6_only_untouched": (["lo", "eth0"], {
        "lo": {"dns-nameservers": "10.0.0.99"},
        "eth0": {"address": "10.0.0.5", "netmask": "255.255.255.0"},
        "eth1": None}),
    "lo_after_eth0": (["lo", "eth1", "eth0"], {"lo": {"dns-nameservers": NS1}, "eth0": ETH0_1, "eth1": {}}),
    "lo_missing": (["lo", "eth0"], {"lo": {"dns-nameservers": NS1}, "eth0": ETH0_1}),
    "lo_auto_only": (["lo", "eth0"], {"lo": {"dns-nameservers": NS1}, "eth0": ETH0_1}),
    "control_chars": (["lo", "eth0", "eth0:0", "eth1"], {
        "lo": {"dns-nameservers": "10.0.0.53"},
        "eth0": {"address": "192.168.10.5", "netmask": "255.255.255.0"},
        "eth0:0": {"address": "192.168.10.6", "netmask": "255.255.255.0", "gateway": "192.168.10.254"},
        "eth1": {}}),
}
# Log lines a scenario must show besides the writer's own.
EXTRA_LOG = {
    "gateway_on_alias": ["Apply DNS On UBUNTU:The contents of DNS is empty."],
    # values with control characters are of no kind: refused before the writers
    "control_chars": [
        "Error: rep value gateway[0] is not a dotted IPv4 address; it is refused.",
        "Error: rep value hostname[1] is not a host name of RFC 1123 labels; it is refused.",
        "Error: rep value dns2 is not an IPv4 or IPv6 address; it is refused."],
}


def run_scenario(m, scenario):
    before = golden(scenario, "interfaces")
    m.write(NET, before, 0o640)
    put_rep(m, MACS[0], golden(scenario, "rep"))
    return before, run_morwick(m)


@pytest.mark.parametrize("scenario", sorted(SCENARIOS))
def test_scenario(scenario):
    listed, query = SCENARIOS[scenario]
    with machine() as m:
        before, r = run_scenario(m, scenario)
        msgs = log_messages(m)
        assert r.rc == 0, (r.stdout, msgs)
        assert m.read(NET) == golden(scenario, "expected")
        assert m.host_path(NET).stat().st_mode & 0o777 == 0o640
        assert m.read(agent_path(m, "morwick/log/interfaces_bak2")) == before
        assert m.listdir("/etc/network") == ["interfaces"]     # no temporary file left
        assert "\r" not in m.read(NET) and "\x1b" not in m.read(NET)
        for line in EXTRA_LOG.get(scenario, []):
            assert line in msgs
        steps = [x for x in msgs if x.startswith("UBUNTU_applyNetwork") and "control character" not in x]
        assert steps == [
            f"UBUNTU_applyNetwork: backup {NET} success",
            f"UBUNTU_applyNetwork: backup {NET} success(for DelOtherNetwork_Ubuntu)",
            f"UBUNTU_applyNetwork: backup {NET} success(for delNetwork_Ubuntu)",
            f"UBUNTU_applyNetwork: backup {NET} success(for DelSpaceLine_Ubuntu)",
            "UBUNTU_applyNetwork:Apply network succeed."]

        got_list, got = ifquery(m, NET, list(query))
        assert got_list == listed
        for iface, want in query.items():
            if want is None:
                assert got[iface] is None, iface
            else:
                assert got[iface] is not None, iface
                assert {k: v for k, v in got[iface].items() if k in CHECKED} == want, iface


@pytest.mark.parametrize("scenario,ret", [("source_abort", -4), ("mapping_abort", -3)])
def test_stopped_pass_leaves_the_previous_result(scenario, ret):
    with machine() as m:
        before, r = run_scenario(m, scenario)
        msgs = log_messages(m)
        assert r.rc == 255
        # the result of the gateway and DNS cleanup, whole; the backup as it was
        assert m.read(NET) == golden(scenario, "expected")
        assert m.read(agent_path(m, "morwick/log/interfaces_bak2")) == before
        assert m.read(agent_path(m, "morwick/log/interfaces_tmp")) == golden(scenario, "expected")
        assert m.listdir("/etc/network") == ["interfaces"]
        assert msgs[-2:] == [f"UBUNTU_applyNetwork:delNetwork_Ubuntu failed(ret={ret}).", message(m, "err12")]
        assert not any(x.startswith("Apply DNS On UBUNTU") for x in msgs)


def test_missing_interfaces_file_aborts():
    with machine() as m:
        m.remove(NET)
        put_rep(m, MACS[0], "dhcp[0]=0\n")
        r = run_morwick(m)
        assert r.rc == 255
        assert log_messages(m)[-2] == f"UBUNTU_chgdhcp: can not find network config({NET})"
        assert not m.exists(agent_path(m, "morwick/log/interfaces_bak2"))


def test_configured_paths_never_reach_the_shell_unquoted():
    odd = "/etc/network/it's $(touch /tmp/pwned) if"
    with machine() as m:
        m.write(odd, golden("two_static", "interfaces"))
        edit_cfg(m, ubuntu_net_cfg=odd)
        put_rep(m, MACS[0], golden("two_static", "rep"))
        untouched = m.read(NET)
        r = run_morwick(m)
        assert r.rc == 0, log_messages(m)
        assert m.read(odd) == golden("two_static", "expected")
        assert not m.exists("/tmp/pwned")
        assert m.read(NET) == untouched


def test_without_dns_servers_only_the_old_lines_go():
    with machine() as m:
        m.write(NET, "auto lo\niface lo inet loopback\n  dns-nameservers 10.0.0.53\n")
        put_rep(m, MACS[1], "dns1=fe80::53\n")
        assert run_morwick(m).rc == 0
        assert m.read(NET) == "auto lo\niface lo inet loopback\n\n"
        assert "Apply DNS On UBUNTU:The contents of DNS is empty." in log_messages(m)


# ifupdown pastes address, netmask, gateway and the DHCP host name into
# "/bin/sh -c" lines at every ifup: the written file is brought up by ifup
# itself, with a stand-in DHCP client that takes a host name.
IFUP = ("mkdir -p /run/network /etc/network/if-pre-up.d /etc/network/if-up.d /etc/network/if-down.d "
        "/etc/network/if-post-down.d; ifup eth0; echo \"@rc $?\"; ip -4 -o addr show dev eth0; ip -4 route")
STATIC = "dhcp[0]=1\nipaddr[0]={a}\nmask[0]={m}\ngateway[0]={g}\n"
ATTACKS = {
    "gateway": (STATIC.format(a="10.9.8.5", m="255.255.255.0", g="10.9.8.1;touch /tmp/PWNED"),
                "gateway[0] is not a dotted IPv4 address"),
    "address": (STATIC.format(a="10.9.8.5;touch /tmp/PWNED", m="255.255.255.0", g="10.9.8.1"),
                "ipaddr[0] is not a dotted IPv4 address"),
    "netmask": (STATIC.format(a="10.9.8.5", m="255.255.255.0;touch /tmp/PWNED", g="10.9.8.1"),
                "mask[0] is not a contiguous dotted IPv4 netmask"),
    "dhcp_hostname": ("dhcp[0]=0\nhostname[0]=web;touch /tmp/PWNED\n",
                      "hostname[0] is not a host name of RFC 1123 labels"),
}


def ifup_machine():
    m = Machine(profile="ubuntu", nics=[Nic(f"eth{i}", mac) for i, mac in enumerate(MACS)],
                standins={"timedatectl": StandIn(), "udhcpc": StandIn(path="/sbin/udhcpc")})
    m.hide("/usr/sbin/dhclient")   # ifup takes the first client it finds; dhclient takes no host name
    return m


@pytest.mark.parametrize("field", sorted(ATTACKS))
def test_ifup_runs_no_rep_value_as_shell_text(field):
    rep, refused = ATTACKS[field]
    with ifup_machine() as m:
        m.write(NET, "auto lo\niface lo inet loopback\n", 0o644)
        put_rep(m, MACS[0], rep)
        assert run_morwick(m).rc == 0
        m.run(["/bin/sh", "-c", IFUP + "; ifup eth1"])
        assert not m.exists("/tmp/PWNED")
        assert "PWNED" not in m.read(NET)
        assert f"Error: rep value {refused}; it is refused." in log_messages(m)


def test_ifup_brings_up_what_a_sound_rep_file_says():
    with ifup_machine() as m:
        m.write(NET, "auto lo\niface lo inet loopback\n", 0o644)
        put_rep(m, MACS[0], STATIC.format(a="10.9.8.5", m="255.255.255.0", g="10.9.8.1") +
                "dhcp[1]=0\nhostname[1]=web-01\n")
        assert run_morwick(m).rc == 0
        assert not [x for x in log_messages(m) if x.startswith("Error:")]
        r = m.run(["/bin/sh", "-c", IFUP + "; ifup eth1"])
        assert "@rc 0" in r.stdout, r.stderr
        assert "inet 10.9.8.5/24 brd 10.9.8.255" in r.stdout
        assert "default via 10.9.8.1 dev eth0" in r.stdout
        assert any("hostname:web-01" in c for c in m.calls("udhcpc")), m.calls("udhcpc")
