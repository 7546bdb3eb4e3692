"""Who Lanthorn takes an answer from. Like DHCP and PXE it trusts the network
segment of its NICs; a local user of the machine is not on that segment. A
spoofer inside the machine (user nobody, or root sending from the server
port) forges final answers naming itself as the server, to 127.0.0.1:68, to
the machine's own address and to its subnet broadcast, and in the port-4011
phase to every socket Lanthorn opened there. They are all ignored; the real
server on the segment is taken."""

import json
import shlex
from pathlib import Path

import pytest

from discovery_bed import (AGENT_LOG, MAC0, OTHER_PORTS, PORTS, SERVER_INF, lanthorn_machine, reply,
                           run_lanthorn)

HERE = Path(__file__).resolve().parent
SPOOFER = HERE.parent / "harness" / "discovery_spoofer.py"
SPOOF_PORTS = [3000 + i for i in range(17)]


def values(text):
    return dict(line.partition("=")[::2] for line in text.splitlines())


def spoofer(m, user, sport=0, seconds=8):
    """Pre lines that start the spoofer inside the machine as `user` (a uid)."""
    m.write("/tmp/spoofer.py", SPOOFER.read_text(), mode=0o755)
    cmd = ["/usr/bin/python3", "/tmp/spoofer.py", "--mac", MAC0, "--own", "10.0.0.2", "--bcast", "10.0.0.255",
           "--ports", ",".join(map(str, SPOOF_PORTS)), "--sport", str(sport), "--seconds", str(seconds),
           "--record", "/tmp/spoof.json"]
    return [f"chroot --userspec={user}:{user} $ROOT {' '.join(shlex.quote(c) for c in cmd)} &",
            "i=0; while [ ! -e $ROOT/tmp/spoof.json ] && [ $i -lt 200 ]; do sleep 0.025; i=$((i+1)); done"]


def assert_real_server_taken(m):
    v = values(m.read(SERVER_INF))
    assert v["qpxserverip"] == "10.0.0.1"
    assert v["PortNumber"] == str(PORTS[0]) and v["PortNoForFDS"] == str(PORTS[13])


@pytest.mark.parametrize("user,sport", [(65534, 0), (0, 67)])
def test_forged_local_answers_in_the_broadcast_phase_are_ignored(user, sport):
    with lanthorn_machine(server_inf="RetryTimeoutForBootIP=1\nLogLevel=3\n") as m:
        # The real server answers 1.5 s after the first request; the
        # spoofer's answers arrive all along, long before it.
        run = run_lanthorn(m, ["-a"], p67=[reply("ManageObj", PORTS, delay=1.5)], pre=spoofer(m, user, sport))
        assert run.rc == 0, run.result.stderr
        assert_real_server_taken(m)
        sent = json.loads(m.read("/tmp/spoof.json"))
        assert sent["uid"] == user and (sport == 0 or sent["sport"] == sport)
        assert sent["loopback"] > 10 and sent["own"] > 10 and sent["bcast"] > 10, sent
        log = m.read(AGENT_LOG)
        assert ":%d (interface 1) ignored: not arrived on a NIC in use." % sent["sport"] in log
        # the subnet broadcast comes back to the machine on eth0 itself
        assert "Reply from 10.0.0.2:%d (interface" % sent["sport"] in log
        assert "ignored: sent from this machine." in log
        assert "3000" not in m.read(SERVER_INF)


def test_forged_local_answers_in_the_port_4011_phase_are_ignored():
    with lanthorn_machine() as m:
        run = run_lanthorn(m, ["-a"], p67=[reply("PXEClient")], p4011=[reply("ManageObj", PORTS, delay=1.5)],
                           pre=spoofer(m, 65534))
        assert run.rc == 0, run.result.stderr
        assert_real_server_taken(m)
        assert run.requests(4011), "the search went on to port 4011"
        sent = json.loads(m.read("/tmp/spoof.json"))
        assert sent["4011"] > 10, sent
        log = m.read(AGENT_LOG)
        # Sent to the address of eth0 the forgeries come in through eth0's
        # own socket, from the machine's own address.
        assert "ignored: not arrived on a NIC in use." in log or "ignored: sent from this machine." in log
        assert "Reply from 10.0.0.2:%d (interface" % sent["sport"] in log


def test_answer_from_another_port_of_the_segment_is_ignored():
    """A server answers the broadcast phase from port 67 only: the first
    answer, sent from port 6767, is passed over; the second, from 67, is taken."""
    with lanthorn_machine() as m:
        run = run_lanthorn(m, ["-a"], p67=[reply("ManageObj", OTHER_PORTS, after=1, src_port=6767),
                                           reply("ManageObj", PORTS, after=2)])
        assert run.rc == 0, run.result.stderr
        assert_real_server_taken(m)
        assert "Reply from 10.0.0.1:6767 (interface " in m.read(AGENT_LOG)
        assert "ignored: not from the server port." in m.read(AGENT_LOG)
        assert len(run.requests(67)) >= 2
