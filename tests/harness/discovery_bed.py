"""Test bed for Lanthorn: a simulated host whose NICs are veth devices joined
to a far-side bridge, with our discovery responder answering there.

    with lanthorn_machine() as m:
        run = run_lanthorn(m, ["-a"], p67=[reply(state="ManageObj", ports=PORTS)])
        run.rc, run.requests(67), run.elapsed, m.read(SERVER_INF)
"""

from __future__ import annotations

import json
import math
import re
import shlex
import socket
import struct
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Dict, List, Optional, Sequence

from simhost import Machine, Nic, StandIn, Result, build_option

HERE = Path(__file__).resolve().parent
RESPONDER = HERE / "discovery_responder.py"

BASE = "/opt/qpxclient"
SERVER_INF = f"{BASE}/agent/etc/server.inf"
AGENT_LOG = f"{BASE}/agent/log/Lanthorn.log"
MORWICK_CFG = f"{BASE}/morwick/etc/morwick.cfg"
MORWICK_LOG = f"{BASE}/morwick/log/Lanthorn.log"
LANTHORN = "/usr/bin/Lanthorn"

MAC0 = "52:54:00:00:00:01"
MAC1 = "52:54:00:00:00:02"
# Seconds added to the upper bounds of a run's duration: none, except in the
# ThreadSanitizer build, whose start and thread switches are many times
# slower; there the tests check the course of a search and the races, the
# other builds also its timing.
TIME_SLACK = math.inf if build_option("QPX_TSAN") else 0.0

PORTS = [1000 + i for i in range(17)]       # port words of the usual answer
OTHER_PORTS = [2000 + i for i in range(17)]
UUID = "4C4C4544-0047-3010-8036-B7C04F563132"


def dmidecode(uuid: str = UUID, dmi: str = "3.3", smbios: str = "3.0", script_extra: str = "") -> StandIn:
    """A dmidecode stand-in printing realistic output for the UUID and versions."""
    out = (f"# dmidecode {dmi}\n"
           "Getting SMBIOS data from sysfs.\n"
           f"SMBIOS {smbios} present.\n"
           "Table at 0x000E0000.\n\n"
           "Handle 0x0100, DMI type 1, 27 bytes\n"
           "System Information\n"
           "\tManufacturer: Dell Inc.\n"
           "\tProduct Name: PowerEdge R640\n"
           "\tVersion: Not Specified\n"
           "\tSerial Number: 7G0P162\n"
           f"\tUUID: {uuid}\n"
           "\tWake-up Type: Power Switch\n"
           "\tSKU Number: SKU=NotProvided\n"
           "\tFamily: PowerEdge\n")
    if script_extra:
        return StandIn(script=script_extra + f"printf '%s' {shlex.quote(out)}\n")
    return StandIn(stdout=out)


def veth(name: str = "eth0", mac: str = MAC0, addrs: Sequence[str] = ("10.0.0.2/24",)) -> Nic:
    return Nic(name, mac, kind="veth", addrs=list(addrs))


def lanthorn_machine(nics: Optional[Sequence[Nic]] = None, far_addrs: Sequence[str] = ("10.0.0.1/24",),
                     dmi: Optional[StandIn] = None, server_inf: Optional[str] = "RetryTimeoutForBootIP=1\n",
                     binary: str = "Lanthorn", files: Optional[Dict[str, str]] = None) -> Machine:
    """A host with Lanthorn installed, the agent's etc and log folders and a dmidecode stand-in."""
    m = Machine(nics=list(nics) if nics is not None else [veth()], far_addrs=list(far_addrs),
                proc="real", standins={"dmidecode": dmi or dmidecode()}, files=files)
    m.install(binary, LANTHORN)
    # Lanthorn prefers /usr/zorvani/qpx when it exists; whatever the host's
    # /usr holds there stays out of the machine unless a test puts it in.
    m.hide("/usr/zorvani")
    assert not BASE.startswith("/usr/")      # host_path would reach the host's /usr
    for d in (f"{BASE}/agent/etc", f"{BASE}/agent/log"):
        m.host_path(d).mkdir(parents=True, exist_ok=True)
    if server_inf is not None:
        m.write(SERVER_INF, server_inf)
    return m


def reply(state: Optional[str] = None, ports: Optional[List[int]] = None, **kw) -> dict:
    r = dict(kw)
    r["state"] = state
    r["ports"] = ports
    return r


@dataclass
class Request:
    port: int
    src: str
    n: int
    t: float
    data: bytes

    @property
    def src_ip(self) -> str:
        return self.src.split(":")[0]

    @property
    def ciaddr(self) -> str:
        return socket.inet_ntoa(self.data[12:16])

    @property
    def flags(self) -> int:
        return struct.unpack("!H", self.data[10:12])[0]

    @property
    def chaddr(self) -> str:
        return ":".join("%02x" % b for b in self.data[28:34])


@dataclass
class Run:
    result: Result
    elapsed: float
    records: dict = field(default_factory=dict)

    @property
    def rc(self) -> int:
        return self.result.rc

    def requests(self, port: Optional[int] = None) -> List[Request]:
        out = []
        for r in self.records.get("requests", []):
            if "port" in r and (port is None or r["port"] == port):
                out.append(Request(r["port"], r["src"], r["n"], r["t"], bytes.fromhex(r["hex"])))
        return out

    def sent(self) -> List[dict]:
        return [r for r in self.records.get("requests", []) if "sent" in r]


def run_lanthorn(m: Machine, args: Sequence[str], p67: Sequence[dict] = (), p4011: Sequence[dict] = (),
                 responder: bool = True, timeout: float = 180, pre: Sequence[str] = (),
                 argv: Optional[Sequence[str]] = None, env: Optional[dict] = None) -> Run:
    """Runs Lanthorn (or `argv`) with the responder answering on the far side."""
    far: List[str] = []
    if responder:
        m.write("/tmp/scenario.json", json.dumps({"iface": "br0", "p67": list(p67), "p4011": list(p4011)}))
        m.remove("/tmp/responder.json")
        m.remove("/tmp/responder.ready")
        far = [f"/usr/bin/python3 {shlex.quote(str(RESPONDER))} --scenario $ROOT/tmp/scenario.json "
               "--record $ROOT/tmp/responder.json --ready $ROOT/tmp/responder.ready &",
               "i=0; while [ ! -e $ROOT/tmp/responder.ready ] && [ $i -lt 400 ]; do sleep 0.025; i=$((i+1)); done"]
    t0 = time.monotonic()
    res = m.run(list(argv) if argv else [LANTHORN, *args], far=far, pre=pre, timeout=timeout, env=env)
    elapsed = time.monotonic() - t0
    records = {}
    if responder and m.exists("/tmp/responder.json"):
        records = json.loads(m.read("/tmp/responder.json"))
    return Run(res, elapsed, records)


def kv(text: str) -> List[str]:
    return text.splitlines()
