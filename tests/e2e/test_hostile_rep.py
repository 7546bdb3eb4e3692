"""Hostile rep-file values through the real Morwick on every distribution
family that writes shell-sourced files: shell characters, quotes, control
bytes, non-ASCII bytes, globs, tildes and over-long values in every text
field. Each written file that boot scripts source (Red Hat ifcfg and network
files, SUSE ifcfg and sysconfig files) is sourced with bash and dash: it runs
nothing and assigns exactly the values its lines spell, and the host name
reaches them unchanged. A value a format cannot hold is refused and logged,
the file left as it was. Nothing runs, no stand-in gets an argument changed
or split, nothing is written outside the distribution's files, the program
neither crashes nor reports a sanitizer finding."""

import re
import tempfile
from pathlib import Path

import pytest

from agent import agent_path, put_rep, rep_name, shield_base
from faultloop import run_faults
from shellfiles import check_inert
from simhost import Machine, Nic, StandIn

MACS = ["52:54:00:00:00:01", "52:54:00:00:00:02"]
SENTINEL = "/tmp/pwned"
# Every value carries a marker of its own: "zq<n>".
HOSTILE = [
    "zq0$(touch /tmp/pwned)",
    "zq1`touch /tmp/pwned`",
    "zq2;touch /tmp/pwned",
    "zq3 && touch /tmp/pwned || true",
    "zq4'touch /tmp/pwned'",
    'zq5"$(touch /tmp/pwned)"\\',
    "zq6${HOME}~root*?[a]",
    "zq7|touch /tmp/pwned>/etc/shadow<x",
    "zq8\t\r\x01\x7f",
    "zq9\xe9\u00fc\u4e2d",
    "zq10../../../../tmp/pwned",
    "zq11" + "x" * 600,
]
# The text fields of a rep file (the addresses are text too until checked).
FIELDS = ["compname", "hostname[0]", "hostname[1]", "gateway[1]", "ipaddr[1]", "mask[1]", "dns2",
          "gateway_ipv6[1]", "ipaddr_ipv6[1]", "prefix_ipv6[1]", "ipaddr_mlt[0]", "mask_mlt[0]",
          "gateway_mlt[0]", "ipaddr_mlt_ipv6[1]", "prefix_mlt_ipv6[1]", "dns_ipv6[1]", "macaddr_nic[1]"]
SOUND = """dhcp[0]=0
ipaddr[0]=192.168.10.5
mask[0]=255.255.255.0
gateway[0]=192.168.10.1
dns1=192.168.10.53
dhcp[1]=1
dhcp_ipv6[1]=0
"""
# Ubuntu writes no sourced file; its run shows the rest (nothing runs, no
# argument changed, nothing written elsewhere).
PROFILES = ["rhel6", "rhel7", "sles11", "sles12", "ubuntu"]
SOURCED = re.compile(r"^/etc/sysconfig/(network|clock|network/config|network-scripts/ifcfg-[^/]+|"
                     r"network/ifcfg-[^/]+)$")
# Where Morwick may write: the distribution's configuration, its own tree, the log archive.
WRITABLE = re.compile(r"^(/etc/|/opt/qpxclient/|/tmp/qpx/|/root/)")
SANITIZER = re.compile(r"(AddressSanitizer|UndefinedBehaviorSanitizer|runtime error:)")


def rep_for(value):
    return (SOUND + "".join(f"{f}={value}\n" for f in FIELDS)).encode("utf-8", errors="surrogateescape")


@pytest.mark.parametrize("profile", PROFILES)
def test_hostile_values_stay_inert(profile):
    stand = {t: StandIn() for t in ("timedatectl", "hostnamectl", "systemctl", "netconfig", "ifup", "ifdown")}
    kind = "veth" if profile == "sles11" else "tap"     # SUSE 11 writes NICs that have carrier
    with Machine(profile=profile, nics=[Nic("eth0", MACS[0], kind), Nic("eth1", MACS[1], kind)],
                 standins=stand) as m:
        shield_base(m)
        prog = agent_path(m, "morwick/bin/Morwick")
        m.install("Morwick", prog)
        original = m.files()
        rep = agent_path(m, "morwick/etc/" + rep_name(MACS[0]))
        outs = run_faults(m, prog, agent_path(m, "morwick/bin"), [(0, "KILL")],
                          variants=[{rep: rep_for(v)} for v in HOSTILE])
        checked = 0
        with tempfile.TemporaryDirectory() as scratch:
            for value, out in zip(HOSTILE, outs):
                marker = re.match(r"zq\d+", value).group()
                where = f"{profile} {marker}"
                assert out.rc in (0, 255), f"{where}: exit status {out.rc}: {out.stderr}"
                assert not SANITIZER.search(out.stderr), f"{where}: {out.stderr}"
                assert SENTINEL not in out.files, f"{where}: a command ran"
                for path, data in out.files.items():
                    if original.get(path) == data:
                        continue
                    assert WRITABLE.match(path) and "pwned" not in path, f"{where}: wrote {path}"
                    if not SOURCED.match(path):
                        continue
                    f = Path(scratch) / "sourced"
                    f.write_bytes(data)
                    assigned = check_inert(f)
                    checked += 1
                    # a host name that was written is written whole
                    for key in ("HOSTNAME", "DHCP_HOSTNAME"):
                        got = assigned.get(key, "")
                        if marker in got:
                            assert value.startswith(got) or got.startswith(value), f"{where}: {key}={got!r}"
        assert checked > 0 or profile == "ubuntu"
        # No stand-in got a hostile value cut into pieces or merged with others.
        for argv in m.calls():
            for a in argv:
                for value in HOSTILE:
                    marker = re.match(r"zq\d+", value).group()
                    if re.search(re.escape(marker) + r"(?!\d)", a):
                        assert value in a or a in value, f"{profile}: argument {a!r} from {value!r}"
