"""MorwickCheck on a table of rep files: the verdict of every line and the
exit status, for good files of every distribution, each refusal rule of the
rep-file grammar, values a writer refuses, and a password with a wrong
marker. The checker runs as an unprivileged user, changes nothing and never
shows the password; --json carries the same verdicts."""

import json
import os
import shutil
import stat
import tempfile
import subprocess
from pathlib import Path

import pytest

from agent import encode_password
from simhost import DIST_DIR, PROGRAM_DIR, version_line

CHECK = PROGRAM_DIR / "MorwickCheck"
NOBODY = 65534
LONG = "x" * 600
GOOD = "hostname[0]=web\ndhcp[0]=1\nipaddr[0]=10.0.0.5\nmask[0]=255.255.255.0\ngateway[0]=10.0.0.1\ndns1=10.0.0.53\n"
V6 = "dhcp_ipv6[0]=1\nipaddr_ipv6[0]=2001:db8::5\nprefix_ipv6[0]=64\ngateway_ipv6[0]=2001:db8::1\n"
PW = encode_password("S3cret-pw")
BAD_PW = encode_password("S3cret-pw", marker="XXXXXXXX")

A, C, M, O, I, R, E = "applied", "cut", "misread", "overridden", "ignored", "refused", "empty"

# (name, rep text, arguments, verdict of each line, exit status)
CASES = [
    # good files, one per distribution
    ("rhel6", GOOD + "timezone=Asia/Tokyo\ncmd[0]=echo hi\n", ["--os", "rhel6", "--nic", "eth0=52:54:00:00:00:01"],
     [A] * 8, 0),
    ("rhel7", GOOD + V6 + f"rootpw={PW}\n", ["--os", "rhel7", "--nic", "eth0=52:54:00:00:00:01"], [A] * 11, 0),
    ("rhel8", GOOD + "dns2=10.0.0.54\n", ["--os", "rhel8", "--nic", "ens3=52:54:00:00:00:01"], [A] * 7, 0),
    ("compname_wins", GOOD + "compname=web8\n", ["--os", "rhel8", "--nic", "ens3=52:54:00:00:00:01"],
     [I] + [A] * 6, 1),
    ("rhel9", GOOD + V6 + "dns_ipv6[0]=2001:db8::53\n", ["--os", "rhel9", "--nic", "ens3=52:54:00:00:00:01"],
     [A] * 11, 0),
    ("sles11", GOOD + "dhcp[1]=0\nhostname[1]=web-b\n",
     ["--os", "sles11", "--nic", "eth0=52:54:00:00:00:01", "--nic", "eth1=52:54:00:00:00:02"], [A] * 8, 0),
    ("sles12", GOOD + "dns2=10.0.0.54\n", ["--os", "sles12", "--nic", "eth0=52:54:00:00:00:01"], [A] * 7, 0),
    ("ubuntu", GOOD + "ipaddr_mlt[0]=10.0.0.6\nmask_mlt[0]=255.255.255.0\n",
     ["--os", "ubuntu", "--nic", "eth0=52:54:00:00:00:01"], [A] * 8, 0),
    ("macaddr_order", "macaddr_nic[0]=525400000002\ndhcp[0]=0\nmacaddr_nic[1]=525400000001\ndhcp[1]=0\n",
     ["--os", "rhel7", "--nic", "eth0=52:54:00:00:00:01", "--nic", "eth1=52:54:00:00:00:02"], [A] * 4, 0),
    # each rule of the grammar
    ("line_too_long", f"hostname[0]={LONG}\ndhcp[0]=0\n", [], [R, A], 1),
    ("index_range", "ipaddr[7]=10.0.0.1\nipaddr[-1]=10.0.0.1\ncmd[101]=ls\ncmd[-3]=ls\n", [], [R, R, R, A], 1),
    ("command_with_nul", "cmd[0]=touch /tmp/x\0; rm -rf /\ncmd[1]=ls\n", [], [R, A], 1),
    ("unknown_and_malformed", "Hostname[0]=x\nhostname [0]=x\nipaddr=10.0.0.1\nipaddr[0]=\ndns1\n=[]\n\n", [],
     [R, R, R, R, R, R, E], 1),
    ("too_long_values", "dhcp[0]=1\nipaddr[0]=" + "1" * 32 + "\nipaddr_mlt[0]=10.0.0.2," + "2" * 32 +
     "\ndns1=1234567890123456\ncompname=" + "c" * 300 + "\n", [], [A, R, R, R, R], 1),
    ("cut_values", "dhcp_ipv6[0]=1\nprefix_ipv6[0]=1280\ntimezone=" + "z" * 140 + "\nhostname[0]=a=b\n"
     "ipaddr_mlt[0]=10.0.0.2,10.0.0.3,10.0.0.4,10.0.0.5\ndhcp[0]=1\nipaddr[0]=10.0.0.1\n"
     "mask_mlt[0]=255.0.0.0,,255.0.0.0\nipaddr_mlt[1]=,10.0.1.2\n", [],
     [A, C, C, C, C, A, A, C, I], 1),
    ("bad_numbers", "dhcp[0]=x\ndhcp[1]=1x\nhostname[y]=web\ndhcp[2]=2\ndhcp_ipv6[3]=-1\n", [], [M, M, M, A, A], 1),
    ("overridden", "dns1=10.0.0.1\ndns1=10.0.0.2\ndhcp[0]=1\nipaddr[0]=10.0.0.5\nipaddr[0]=10.0.0.6\n"
     "gateway_mlt[0]=g1,g2\ngateway_mlt[0]=,g3\nipaddr_mlt[0]=10.0.0.7,10.0.0.8\n", [], [O, A, A, O, A, A, A, A], 1),
    ("unused_by_mode", "dhcp[0]=0\nipaddr[0]=10.0.0.5\nipaddr[1]=10.0.0.6\nhostname[1]=x\ndhcp_ipv6[2]=0\n"
     "ipaddr_ipv6[2]=2001:db8::2\n", [], [A, I, I, I, A, I], 1),
    # values a writer refuses
    ("ubuntu_bad_dns", GOOD + "dns2=10.0.0.x\ndns_ipv6[0]=2001:db8::53\n" + V6,
     ["--os", "ubuntu", "--nic", "eth0=52:54:00:00:00:01"], [A] * 6 + [R, I, I, I, I, I], 1),
    ("ubuntu_control_char", "dhcp[0]=1\nipaddr[0]=10.0.0.5\tx\nmask[0]=255.255.255.0\n",
     ["--os", "ubuntu", "--nic", "eth0=52:54:00:00:00:01"], [A, R, A], 1),
    ("rhel7_control_char", "dhcp[0]=1\nipaddr[0]=10.0.0.5\r\nmask[0]=255.255.255.0\n",
     ["--os", "rhel7", "--nic", "eth0=52:54:00:00:00:01"], [A, R, A], 1),   # no address: refused by kind
    ("sles11_quote", "dhcp[0]=0\nhostname[0]=it's\n", ["--os", "sles11", "--nic", "eth0=52:54:00:00:00:01"],
     [A, R], 1),
    ("sles11_gateways", "dhcp[0]=1\nipaddr[0]=10.0.0.5\nmask[0]=255.0.0.0\ngateway[0]=10.0.0.1\n"
     "ipaddr_mlt[0]=10.0.0.6\ngateway_mlt[0]=10.1.0.0 10.0.0.1 255.255.0.0 eth\n"
     "dhcp[1]=1\nipaddr[1]=10.2.0.5\ngateway[1]=10.2.0.1\n",
     ["--os", "sles11", "--nic", "eth0=52:54:00:00:00:01", "--nic", "eth1=52:54:00:00:00:02"],
     [A, A, A, A, A, A, A, A, R], 1),
    ("sles12_one_default_route", "dhcp[0]=1\nipaddr[0]=10.0.0.5\ngateway[0]=10.0.0.1\ndhcp[1]=1\n"
     "ipaddr[1]=10.2.0.5\ngateway[1]=10.2.0.1\n",
     ["--os", "sles12", "--nic", "eth0=52:54:00:00:00:01", "--nic", "eth1=52:54:00:00:00:02"],
     [A, A, A, A, A, I], 1),
    ("ubuntu_one_gateway", "dhcp[0]=1\nipaddr[0]=10.0.0.5\ngateway[0]=10.0.0.1\ndhcp[1]=1\n"
     "ipaddr[1]=10.2.0.5\ngateway[1]=10.2.0.1\n",
     ["--os", "ubuntu", "--nic", "eth0=52:54:00:00:00:01", "--nic", "eth1=52:54:00:00:00:02"],
     [A, A, A, A, A, I], 1),
    ("zone_stops_rhel6", "dhcp[0]=0\ntimezone=Asia/Tokyo\ntimezone=../../etc/passwd\nhostname[0]=web\n",
     ["--os", "rhel6", "--nic", "eth0=52:54:00:00:00:01"], [I, A, R, I], 1),
    ("zone_refused_rhel7", "dhcp[0]=0\ntimezone=Asia/To kyo\nhostname[0]=web\n",
     ["--os", "rhel7", "--nic", "eth0=52:54:00:00:00:01"], [A, R, A], 1),
    # the root password
    ("password_wrong_marker", f"hostname[0]=web\ntimezone=Asia/Tokyo\nrootpw={BAD_PW}\ndhcp[0]=0\ncmd[0]=ls\n", [],
     [I, A, R, I, I], 1),
    ("password_newline", f"rootpw={encode_password('a' + chr(10) + 'b')}\n", [], [R], 1),
    # entries that no writer takes
    ("entry_without_nic", "dhcp[0]=0\ndhcp[1]=1\nipaddr[1]=10.0.0.5\n",
     ["--os", "rhel7", "--nic", "eth0=52:54:00:00:00:01"], [A, I, I], 1),
    ("mac_of_no_nic", "macaddr_nic[0]=525400000009\ndhcp[0]=0\n",
     ["--os", "rhel8", "--nic", "ens3=52:54:00:00:00:01"], [I, I], 1),
    ("bond_rhel7", "dhcp[0]=1\nipaddr[0]=10.0.0.5\ndhcp[1]=0\n",
     ["--os", "rhel7", "--nic", "eth0=52:54:00:00:00:01", "--nic", "eth1=52:54:00:00:00:02",
      "--bond", "bond0=eth0,eth1"], [A, A, I], 1),
    ("bond_ubuntu", "dhcp[0]=0\n",
     ["--os", "ubuntu", "--nic", "eth0=52:54:00:00:00:01", "--bond", "bond0=eth0"], [I], 1),
]


@pytest.fixture
def tmp_path():
    """A folder the unprivileged user can reach (pytest's own are root's only)."""
    d = Path(tempfile.mkdtemp(prefix="checker-", dir="/tmp"))
    os.chmod(d, 0o755)
    yield d
    shutil.rmtree(d)


def run_check(rep: str, args, tmp_path: Path, json_out=False):
    path = tmp_path / "525400000001.rep"
    path.write_text(rep)
    os.chmod(path, 0o644)
    os.chmod(tmp_path, 0o755)
    argv = [str(CHECK), str(path)] + list(args) + (["--json"] if json_out else [])
    # An unprivileged user: the checker needs no root.
    return subprocess.run(["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"] + argv,
                          capture_output=True, text=True, timeout=30)


@pytest.mark.parametrize("name,rep,args,verdicts,status", CASES, ids=[c[0] for c in CASES])
def test_verdicts(name, rep, args, verdicts, status, tmp_path):
    before = {p.name: (p.stat().st_mode, p.stat().st_mtime_ns) for p in tmp_path.iterdir()}
    r = run_check(rep, args, tmp_path, json_out=True)
    assert r.returncode == status, r.stdout + r.stderr
    doc = json.loads(r.stdout)
    got = [line["verdict"] for line in doc["lines"]]
    assert got == verdicts, "\n".join(f"{line['line']} {line['label']} {line['verdict']} {line['notes']}"
                                      for line in doc["lines"])
    assert doc["status"] == status
    assert [line["line"] for line in doc["lines"]] == list(range(1, len(verdicts) + 1))
    # The text report says the same, line by line.
    t = run_check(rep, args, tmp_path)
    assert t.returncode == status
    for n, v in enumerate(verdicts, 1):
        assert any(x.startswith(f"line {n} ") and f" {v} " in x + " " for x in t.stdout.splitlines()), t.stdout
    # Nothing changed beside the rep file, and it kept its mode.
    after = {p.name: (p.stat().st_mode, p.stat().st_mtime_ns) for p in tmp_path.iterdir()}
    assert before.keys() <= after.keys() and len(after) == 1
    # The password shows nowhere, neither encoded nor decoded.
    for secret in (PW, BAD_PW, PW[8:], BAD_PW[8:], "S3cret-pw"):
        assert secret not in r.stdout + t.stdout


def test_refusal_reasons(tmp_path):
    """Each refusal names its rule."""
    rep = (f"hostname[0]={LONG}\nipaddr[7]=1\ncmd[101]=ls\nfoo=1\nipaddr\nipaddr[0]=\n"
           "ipaddr[0]=" + "1" * 32 + "\ncmd[1]=\n")
    doc = json.loads(run_check(rep, [], tmp_path, json_out=True).stdout)
    notes = [line["notes"][0] for line in doc["lines"]]
    assert notes == ["longer than 511 characters: the whole line is refused", "index 7 is outside 0..6",
                     "index 101 is above 100", 'unknown key "foo"', "the key needs an index: ipaddr[N]=",
                     "no value", "the value is longer than 31 characters", "no value"]


def test_stops_and_writers_in_json(tmp_path):
    doc = json.loads(run_check(f"rootpw={BAD_PW}\ndhcp[0]=0\n", ["--os", "sles12", "--nic", "eth0=52:54:00:00:00:01"],
                               tmp_path, json_out=True).stdout)
    assert doc["stop"].startswith("the root password's marker is wrong")
    assert doc["lines"][0]["value"] is None and doc["lines"][0]["stops_run"] is True
    assert [w["function"] for w in doc["writers"]] == [
        "applyTimezone_timedatectl", "SUSE_setDefaultGateway", "IPAddrShow_chgNicOrder", "chgPasswd",
        "SUSE12_applyHostname", "SUSE12_applyNetwork", "SUSE12_applyVadapt", "applyDnsSUSE12", "executeCommand",
        "SUSE_restoreDHCPconfig"]
    assert doc["entries"] == [{"entry": 0, "place": 0, "written": True, "interface": "eth0",
                               "writer": "SUSE12_applyNetwork", "reason": None}]


@pytest.mark.parametrize("args,status", [
    (["/nonexistent/x.rep"], 2), (["/"], 2), ([], 2), (["FILE", "--os", "rhel5"], 2),
    (["FILE", "--nic", "eth0=52:54:00:00:00:01"], 2), (["FILE", "--bogus"], 2), (["--help"], 0),
])
def test_unreadable_and_usage(args, status, tmp_path):
    rep = tmp_path / "a.rep"
    rep.write_text("dhcp[0]=0\n")
    argv = [str(CHECK)] + [str(rep) if a == "FILE" else a for a in args]
    r = subprocess.run(argv, capture_output=True, text=True, timeout=30)
    assert r.returncode == status, r.stderr
    assert ("usage: MorwickCheck" in (r.stdout if status == 0 else r.stderr)) or "cannot read" in r.stderr
    if "usage: MorwickCheck" in r.stdout + r.stderr:
        assert (r.stdout if status == 0 else r.stderr).endswith(version_line("MorwickCheck"))


def test_unreadable_for_the_user(tmp_path):
    """A rep file only root may read (as Morwick leaves it) cannot be checked by another user."""
    path = tmp_path / "a.rep"
    path.write_text("dhcp[0]=0\n")
    os.chmod(path, 0o600)
    os.chmod(tmp_path, 0o755)
    r = subprocess.run(["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", str(CHECK), str(path)],
                       capture_output=True, text=True, timeout=30)
    assert r.returncode == 2 and "cannot read" in r.stderr
    assert stat.S_IMODE(path.stat().st_mode) == 0o600


def test_password_repeated_elsewhere_is_masked(tmp_path):
    rep = f"rootpw={PW}\ncmd[0]=echo S3cret-pw > /tmp/x\ncmd[1]=echo {PW}\n"
    for json_out in (False, True):
        r = run_check(rep, [], tmp_path, json_out=json_out)
        assert r.returncode == 0
        assert "S3cret-pw" not in r.stdout and PW[8:] not in r.stdout
        assert "echo ******** > /tmp/x" in r.stdout


OSES = ["rhel6", "rhel7", "rhel8", "rhel9", "sles11", "sles12", "ubuntu"]
NETWORK = {"rhel6": "applyNetwork", "rhel7": "RHEL7_applyNetwork", "rhel8": "RHEL7_applyNetwork",
           "sles11": "SUSE_applyNetwork", "sles12": "SUSE12_applyNetwork"}
KINDS_REP = ("dhcp[0]=1\nipaddr[0]=10.20.0.300\nmask[0]=255.255.0.255\ngateway[0]=banana\n"
             "dns1=ns1.example.com\ntimezone=Mars/Olympus\n")


@pytest.mark.parametrize("os_name", OSES)
def test_values_are_judged_by_kind(os_name, tmp_path):
    """What Morwick refuses by kind is reported refused; what a writer takes
    as it is is applied with a warning that names what the writer does."""
    nic = "ens3" if os_name in ("rhel8", "rhel9") else "eth0"
    r = run_check(KINDS_REP, ["--os", os_name, "--nic", f"{nic}=52:54:00:00:00:01"], tmp_path, json_out=True)
    assert r.returncode == 1, r.stdout + r.stderr
    lines = {line["label"]: line for line in json.loads(r.stdout)["lines"]}
    assert lines["ipaddr[0]"]["verdict"] == R
    assert "not a dotted IPv4 address: refused before the writers (logged)" in lines["ipaddr[0]"]["notes"]
    assert lines["gateway[0]"]["verdict"] == R
    assert lines["dns1"]["verdict"] == R
    assert "not an IPv4 or IPv6 address: refused before the writers (logged)" in lines["dns1"]["notes"]
    mask = lines["mask[0]"]
    if os_name in NETWORK:
        assert mask["verdict"] == A and not mask["applied"]
        assert f"its one bits are not contiguous: {NETWORK[os_name]} writes the mask as it is" in mask["notes"]
    else:   # the writer turns the mask into a prefix length
        assert mask["verdict"] == R
        assert "not a contiguous dotted IPv4 netmask: refused before the writers (logged)" in mask["notes"]
    zone = lines["timezone"]
    assert zone["verdict"] == A and not zone["applied"]
    what = ("applyTimezone stops the run on a machine without it" if os_name in ("rhel6", "sles11")
            else "timedatectl refuses it on a machine without it (the run goes on)")
    assert f"no zone file Mars/Olympus in /usr/share/zoneinfo: {what}" in zone["notes"]


def test_zones_are_checked_against_a_zoneinfo_folder(tmp_path):
    zones = tmp_path / "zones"
    (zones / "Mars").mkdir(parents=True)
    (zones / "Mars" / "Olympus").write_bytes(b"TZif2")
    os.chmod(zones, 0o755)
    os.chmod(zones / "Mars", 0o755)
    rep = "timezone=Mars/Olympus\ntimezone=Europe/Berlin\n"
    doc = json.loads(run_check(rep, ["--os", "rhel7", "--zoneinfo", str(zones)], tmp_path, json_out=True).stdout)
    assert [(line["verdict"], line["applied"]) for line in doc["lines"]] == [(A, True), (A, False)]
    assert doc["lines"][1]["notes"][-1] == (f"no zone file Europe/Berlin in {zones}: timedatectl refuses it "
                                            "on a machine without it (the run goes on)")
    doc = json.loads(run_check("timezone=Mars/Olympus\n", ["--os", "rhel7", "--zoneinfo", str(zones)], tmp_path,
                               json_out=True).stdout)
    assert doc["status"] == 0 and doc["lines"][0]["applied"]


@pytest.mark.parametrize("os_name", OSES)
def test_the_sample_rep_file_passes(os_name, tmp_path):
    rep = (DIST_DIR / "sample.rep").read_text()
    for nics in ([], ["--nic", "eth0=52:54:00:12:34:56", "--nic", "eth1=52:54:00:12:34:57"]):
        r = run_check(rep, ["--os", os_name] + nics, tmp_path)
        assert r.returncode == 0, r.stdout
