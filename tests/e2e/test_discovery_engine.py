"""Lanthorn's discovery over a real network: veth NICs in the host's namespace,
our responder on the far side answering on UDP 67 and 4011."""

import os
import subprocess
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

from discovery_bed import (AGENT_LOG, MAC0, MAC1, OTHER_PORTS, PORTS, SERVER_INF, TIME_SLACK, dmidecode,
                           lanthorn_machine, reply, run_lanthorn, veth)
from simhost import DYNAMIC_PROGRAM_DIR


def values(text):
    out = {}
    for line in text.splitlines():
        k, _, v = line.partition("=")
        out[k] = v
    return out


def agent_keys(ports):
    return {"PortNumber": str(ports[0]), "PortNoPowerControl": str(ports[2]),
            "PortNoSendClientInfo": str(ports[3]), "PortShtdError": str(ports[10]),
            "PortNoForFDS": str(ports[13])}


def assert_result(m, server, ports):
    v = values(m.read(SERVER_INF))
    assert v["qpxserverip"] == server
    for k, want in agent_keys(ports).items():
        assert v[k] == want, k


# ---- the two scenarios that run the whole 62-second broadcast phase run side
# by side in the background while the short ones go on.

def silent_scenario():
    with lanthorn_machine() as m:
        run = run_lanthorn(m, ["-a"])
        return {"run": run, "inf": m.read(SERVER_INF), "log": m.read(AGENT_LOG)}


def offers_scenario():
    nics = [veth("eth0", MAC0, ["10.0.0.2/24"]), veth("eth1", MAC1, ["10.0.0.12/24"])]
    with lanthorn_machine(nics=nics) as m:
        run = run_lanthorn(
            m, ["-a"],
            p67=[reply(None, None, chaddr=MAC0, after=1),           # plain offer for eth0
                 reply("ManageObj", OTHER_PORTS, server="10.0.0.99",
                       chaddr="52:54:00:99:99:99", after=2),        # for a MAC of no NIC
                 reply(None, None, chaddr=MAC0, after=3)],          # the same server again
            p4011=[reply("ManageObj", PORTS, delay=0.5)])
        out = {"run": run, "inf": m.read(SERVER_INF)}
        return out


@pytest.fixture(scope="module")
def long_runs():
    pool = ThreadPoolExecutor(max_workers=2)
    futures = {"silent": pool.submit(silent_scenario), "offers": pool.submit(offers_scenario)}
    yield futures
    pool.shutdown(wait=True)


@pytest.fixture(autouse=True)
def _start_long_runs(long_runs):
    """Starts the long scenarios with the first test of this file."""


# ---- request bytes

def expected_options(mode, uuid16):
    opts = bytes([53, 1, 1 if mode == 0 else 103])
    opts += bytes([55, 24, 1, 2, 3, 5, 6, 11, 12, 13, 15, 16, 17, 18, 43, 54, 60, 67,
                   128, 129, 130, 131, 132, 133, 134, 135])
    opts += bytes([57, 2, 0x04, 0xEC])
    opts += bytes([97, 17, 0]) + uuid16
    opts += bytes([93, 2, 0, 0]) + bytes([94, 3, 1, 2, 1])
    opts += bytes([60, 9]) + b"ServIPReq" + bytes(23)
    opts += bytes([43, 9, 128, 6]) + b"BootIP" + bytes([255])
    opts += bytes([255])
    assert len(opts) == 107
    return opts


def test_request_bytes_in_both_modes():
    # SMBIOS 2.4: the text's byte order is kept, and the packed form holds zero bytes.
    uuid_text = "00112200-0000-4400-8800-00AA00BB0000"
    packed = bytes.fromhex("0011220000004400880000aa00bb0000")
    with lanthorn_machine(dmi=dmidecode(uuid_text, smbios="2.4")) as m:
        run = run_lanthorn(m, ["-a"], p67=[reply("PXEClient")], p4011=[reply("ManageObj", PORTS)])
        assert run.rc == 0, run.result.stderr
        b = run.requests(67)[0].data
        u = run.requests(4011)[0].data
    checks = [
        (0, bytes([1, 1, 6, 0, 0, 0, 0, 0, 0, 10])),
        (12, bytes([10, 0, 0, 2])),
        (16, bytes(12)),
        (28, bytes.fromhex("525400000001") + bytes(10)),
        (44, bytes(192)),
        (236, bytes([99, 130, 83, 99])),
        (347, bytes(201)),
    ]
    for msg in (b, u):
        assert len(msg) == 548
        for off, want in checks:
            assert msg[off:off + len(want)] == want, off
    assert b[10:12] == bytes([0x80, 0x00])
    assert u[10:12] == bytes([0x00, 0x00])
    assert b[240:347] == expected_options(0, packed)
    assert u[240:347] == expected_options(100, packed)
    assert b[346] == 255 and u[346] == 255
    assert [i for i in range(548) if b[i] != u[i]] == [10, 242]


def test_unreadable_uuid_sends_zero_identifier():
    with lanthorn_machine(dmi=dmidecode("Not Settable")) as m:
        run = run_lanthorn(m, ["-a"], p67=[reply("ManageObj", PORTS)])
        assert run.rc == 0
        assert run.requests(67)[0].data[273:292] == bytes([97, 17]) + bytes(17)
        assert "Get Client UUID failed,iRet = -3" in m.read(AGENT_LOG)


# ---- states of the search

def test_manageobj_answered_at_once_ends_the_search():
    # The responder answers within a millisecond of the first broadcast: the
    # receiving socket is already bound, so the answer is taken at once and no
    # second broadcast pass is needed.
    with lanthorn_machine() as m:
        run = run_lanthorn(m, ["-a"], p67=[reply("ManageObj", PORTS)])
        assert run.rc == 0, run.result.stderr
        assert len(run.requests(67)) == 1
        assert run.requests(4011) == []
        assert run.elapsed < 4 + TIME_SLACK
        assert_result(m, "10.0.0.1", PORTS)


def test_answer_at_once_is_taken_even_when_the_receiver_starts_late(tmp_path):
    # The bind of the receiving socket is held back 300 ms (a preloaded shim),
    # as when the calling thread is scheduled late: the first request must
    # still not leave before the socket is there to take its answer.
    shim = tmp_path / "slowbind.so"
    src = Path(__file__).resolve().parent.parent / "harness" / "discovery_slowbind.c"
    subprocess.run(["gcc", "-shared", "-fPIC", "-O1", "-o", str(shim), str(src), "-ldl"], check=True)
    asan = os.environ.get("ASAN_OPTIONS", "")
    # A static program loads no preloaded library: this build's own Lanthorn.
    with lanthorn_machine(binary=str(DYNAMIC_PROGRAM_DIR / "Lanthorn")) as m:
        m.install(str(shim), "/usr/lib/slowbind.so")
        run = run_lanthorn(m, ["-a"], p67=[reply("ManageObj", PORTS)],
                           env={"LD_PRELOAD": "/usr/lib/slowbind.so",
                                "ASAN_OPTIONS": (asan + ":" if asan else "") + "verify_asan_link_order=0"})
        assert run.rc == 0, run.result.stderr
        assert len(run.requests(67)) == 1
        assert_result(m, "10.0.0.1", PORTS)


def test_manageobj_without_port_list_is_ignored():
    with lanthorn_machine() as m:
        run = run_lanthorn(m, ["-a"], p67=[reply("ManageObj", None, server="10.0.0.5"),
                                           reply("NewGroObj", PORTS, after=2)])
        assert run.rc == 0
        assert len(run.requests(67)) == 2          # the search went on to the next pass
        assert_result(m, "10.0.0.1", PORTS)


def test_provisional_then_final_from_another_server():
    with lanthorn_machine() as m:
        run = run_lanthorn(m, ["-a"], p67=[reply("NoRegiObj", PORTS),
                                           reply("ManageObj", OTHER_PORTS, server="10.0.0.3", delay=3)])
        assert run.rc == 0
        assert 3 <= run.elapsed < 5.5 + TIME_SLACK
        assert run.requests(4011) == []
        assert_result(m, "10.0.0.3", OTHER_PORTS)


def test_provisional_alone_ends_after_ten_seconds():
    with lanthorn_machine() as m:
        # a PXEClient answer while the provisional one is held is ignored
        run = run_lanthorn(m, ["-a"], p67=[reply("GetStaFai", PORTS), reply("PXEClient", after=2)])
        assert run.rc == 0
        assert 10 <= run.elapsed < 13.5 + TIME_SLACK
        assert run.requests(4011) == []
        assert_result(m, "10.0.0.1", PORTS)
        log = m.read(AGENT_LOG)
        assert " Firstly received GetStaFai, Begin wait for 10s." in log
        assert "signal sem_WaitTimeout was posted, end sendMsgThread." in log


def test_pxeclient_moves_to_port_4011_where_only_type_104_counts():
    with lanthorn_machine() as m:
        run = run_lanthorn(m, ["-a"], p67=[reply("PXEClient")],
                           p4011=[reply("ManageObj", OTHER_PORTS, type=2),
                                  reply("ManageObj", PORTS, delay=0.3)])
        assert run.rc == 0
        reqs = run.requests(4011)
        assert reqs and all(r.src_ip == "10.0.0.2" for r in reqs)
        assert all(r.data[242] == 103 and r.flags == 0 for r in reqs)
        assert_result(m, "10.0.0.1", PORTS)


def test_three_addresses_broadcast_from_first_and_get_three_sockets():
    nic = veth("eth0", MAC0, ["10.0.0.2/24", "10.0.0.3/24", "10.0.0.4/24"])
    with lanthorn_machine(nics=[nic]) as m:
        run = run_lanthorn(m, ["-a"], p67=[reply("PXEClient")], p4011=[reply("ManageObj", PORTS, after=3)])
        assert run.rc == 0
        b = run.requests(67)
        assert b and all(r.src_ip == "10.0.0.2" and r.ciaddr == "10.0.0.2" for r in b)
        first_pass = run.requests(4011)[:3]
        assert sorted(r.src_ip for r in first_pass) == ["10.0.0.2", "10.0.0.3", "10.0.0.4"]
        assert all(r.ciaddr == r.src_ip and r.chaddr == MAC0 for r in first_pass)
        assert len({r.src for r in first_pass}) == 3     # three sockets
        assert_result(m, "10.0.0.1", PORTS)


def test_plain_offers_make_a_candidate_of_the_receiving_nic_only(long_runs):
    out = long_runs["offers"].result()
    run = out["run"]
    assert run.rc == 0
    b = run.requests(67)
    assert len(b) == 10                                   # five passes over two NICs
    assert {(r.src_ip, r.ciaddr, r.chaddr) for r in b} == {("10.0.0.2", "10.0.0.2", MAC0),
                                                           ("10.0.0.12", "10.0.0.12", MAC1)}
    u = run.requests(4011)
    # eth0 alone asks 10.0.0.1, once per pass: one candidate despite two offers
    assert len(u) == 1
    assert (u[0].src_ip, u[0].chaddr) == ("10.0.0.2", MAC0)
    v = values(out["inf"])
    assert v["qpxserverip"] == "10.0.0.1"                 # not the unknown MAC's 10.0.0.99
    assert v["PortNumber"] == str(PORTS[0])


def test_no_answer_gives_102_within_one_attempt(long_runs):
    out = long_runs["silent"].result()
    run = out["run"]
    assert run.rc == 102
    assert len(run.requests(67)) == 5
    assert run.requests(4011) == []
    assert 62 <= run.elapsed < 70 + TIME_SLACK
    assert out["inf"] == "RetryTimeoutForBootIP=1\n"
    assert "create_dhcpSocket4011: haven't created usable Socket." in out["log"]
    assert "Failed to get the BootServer's IP address." in out["log"]
