"""The result file of a run: written at the end of every run (one that stops
too), archived with the log, one outcome per setting; the log's last lines
claim no more than the run did."""

import json

import pytest

from agent import agent_path, encode_password, log_messages, message, put_rep, run_morwick
from simhost import Machine, Nic

MAC = "52:54:00:00:00:01"
OTHER_MAC = "52:54:00:0a:0b:0c"   # no NIC of the machine has it


def result_of(m: Machine, where: str = "morwick/log") -> dict:
    return json.loads(m.read(agent_path(m, f"{where}/result.json")))


def by_key(doc: dict) -> dict:
    return {(s["key"], s["index"]): s for s in doc["settings"]}


REP = "\n".join([
    "dhcp[0]=1", "ipaddr[0]=10.0.0.5", "mask[0]=255.255.255.0",   # applied
    "dns1=10.0.0.x",                                               # refused: not of its kind
    "ipaddr",                                                      # refused: no index
    f"macaddr_nic[1]={OTHER_MAC.replace(':', '').upper()}", "dhcp[1]=1", "ipaddr[1]=10.1.0.5",  # dropped
    "compname=web07",
    f"rootpw={encode_password('S3cret-pw')}",
]) + "\n"


def test_every_outcome_of_a_run_and_its_honest_last_lines():
    with Machine(profile="rhel7", nics=[Nic("eth0", MAC)]) as m:
        put_rep(m, MAC, REP)
        r = run_morwick(m)
        assert r.rc == 0, r.stderr
        doc = result_of(m)
        log = log_messages(m, allow_blank=True)
        raw = m.read(agent_path(m, "morwick/log/result.json"))
    assert doc["os"] == "rhel7" and doc["exit_status"] == 0 and doc["rep_file"].endswith(".rep")
    s = by_key(doc)
    cases = [
        (("ipaddr", 0), "applied", None),
        (("compname", None), "applied", None),
        (("rootpw", None), "applied", None),
        (("dns1", None), "refused", "not an IPv4 or IPv6 address"),
        (("ipaddr", None), "refused", "no index"),
        (("ipaddr", 1), "not_applicable", "the NIC order drops entry 1: its macaddr_nic matches no NIC"),
        (("macaddr_nic", 1), "not_applicable", "the NIC order drops entry 1: its macaddr_nic matches no NIC"),
    ]
    for key, outcome, reason in cases:
        assert s[key]["outcome"] == outcome, s[key]
        assert s[key].get("reason") == reason, s[key]
    assert s[("rootpw", None)]["value"] == "********"
    assert "S3cret" not in raw and encode_password("S3cret-pw") not in raw
    assert doc["not_applied"] == 5   # with dhcp[1]
    # Each setting left out has a line of its own; the last line does not
    # say that everything was applied.
    assert any(f"rep entry 1 (macaddr_nic {OTHER_MAC.replace(':', '').upper()}) matches no NIC" in x for x in log), log
    assert "5 rep settings were not applied" in log[-2], log
    assert "all settings have been applied" not in log[-1], log


@pytest.mark.parametrize("name,rep,step", [
    # the password's marker is wrong: the run stops in the password step
    ("wrong-marker", "ipaddr[0]=10.0.0.5\ndhcp[0]=1\nrootpw=NotTheMarker41\n", "root password"),
    # the rep file cannot be read at all: nothing to account for
    ("no-rep", None, None),
])
def test_a_run_that_stops_leaves_its_result_and_archives_it(name, rep, step):
    with Machine(profile="rhel7", nics=[Nic("eth0", MAC)]) as m:
        if rep is not None:
            put_rep(m, MAC, rep)
        r = run_morwick(m)
        assert r.rc == 255
        doc = result_of(m)
        archived = result_of(m, "agent/log/" + m.listdir(agent_path(m, "agent/log"))[0])
        archives = [d for d in m.listdir("/tmp/qpx")]
        in_tmp = json.loads(m.read(f"/tmp/qpx/{archives[0]}/result.json"))
        assert message(m, "err12") in log_messages(m, allow_blank=True)[-1]
    assert doc == archived == in_tmp
    assert doc["exit_status"] == 255
    if step is None:
        assert doc["settings"] == []
        return
    s = by_key(doc)
    assert s[("rootpw", None)]["outcome"] == "failed"
    assert s[("rootpw", None)]["step"] == f"the run stopped in step: {step}"
    assert s[("ipaddr", 0)]["outcome"] == "failed"
