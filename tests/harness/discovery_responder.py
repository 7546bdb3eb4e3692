#!/usr/bin/python3
"""Test responder for Lanthorn: plays the management server's discovery service.

Runs on the far side of the test network. Listens on UDP 67 and 4011,
records every request it receives (port, sender, raw bytes, arrival time) in
a JSON file, and answers as the scenario file says.

Scenario (JSON):
  {
    "iface": "br0",                  # where broadcast answers leave
    "p67":   [reply, ...],           # answers to requests on port 67
    "p4011": [reply, ...]            # answers to requests on port 4011
  }
A reply:
  after      answer the after-th request of that port (1 = the first); default 1
  every      answer every request of that port (overrides after)
  delay      seconds to wait before sending; default 0
  type       option 53 value; default 2 (port 67) or 104 (port 4011)
  server     option 54 text, or null to leave it out; default "10.0.0.1"
  state      option 60 text, or null to leave it out
  ports      17 port words (sent least significant byte first) or null
  ports_len  send only this many bytes of the port list (may exceed 34)
  chaddr     MAC text for the client hardware address; default: the request's
  broadcast  port 67 only: to 255.255.255.255:68 (default) or to ciaddr:68
  repeat     send it this many times (default 1), `interval` seconds apart
  src_port   send it from this port instead of the server port (67 or 4011)

Answers leave from the server port of the request (67 or 4011), as a real
server's do; port-67 broadcasts leave through `iface`.
"""

import argparse
import json
import os
import socket
import struct
import threading
import time

IP_PKTINFO = getattr(socket, "IP_PKTINFO", 8)   # Linux value; Python before 3.12 lacks the name



class Responder:
    def __init__(self, scenario, record_path):
        self.sc = scenario
        self.record_path = record_path
        self.records = []
        self.counts = {67: 0, 4011: 0}
        self.lock = threading.Lock()
        self.t0 = time.monotonic()

        self.s67 = self._listen(67)
        self.s4011 = self._listen(4011)
        # Broadcast answers leave through the bridge, from port 67.
        self.iface = scenario.get("iface", "br0")
        self.ifindex = socket.if_nametoindex(self.iface)
        self._save()

    @staticmethod
    def _listen(port):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        s.bind(("0.0.0.0", port))
        return s

    def _save(self):
        tmp = self.record_path + ".new"
        with open(tmp, "w") as f:
            json.dump({"requests": self.records}, f)
        os.replace(tmp, self.record_path)

    @staticmethod
    def build(req, rep, port):
        msg = bytearray(548)
        msg[0] = 2                      # boot reply
        msg[1], msg[2] = 1, 6
        msg[4:8] = req[4:8]             # xid
        msg[28:44] = req[28:44]
        if rep.get("chaddr"):
            mac = bytes(int(x, 16) for x in rep["chaddr"].split(":"))
            msg[28:44] = mac + bytes(10)
        msg[236:240] = bytes([99, 130, 83, 99])
        opts = bytearray()
        mtype = rep.get("type", 2 if port == 67 else 104)
        opts += bytes([53, 1, mtype])
        server = rep.get("server", "10.0.0.1")
        if server is not None:
            opts += bytes([54, 4]) + socket.inet_aton(server)
        state = rep.get("state")
        if state is not None:
            opts += bytes([60, len(state)]) + state.encode()
        ports = rep.get("ports")
        if ports is not None:
            raw = b"".join(struct.pack("<H", p) for p in ports)
            n = rep.get("ports_len", len(raw))
            raw = (raw + bytes(max(0, n - len(raw))))[:n]
            opts += bytes([128, n]) + raw
        opts += bytes([255])
        msg[240:240 + len(opts)] = opts
        return bytes(msg)

    def _sender(self, sock, rep):
        """The server's own socket, or one on the scenario's `src_port`."""
        if rep.get("src_port") is None:
            return sock
        other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        other.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        other.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        other.bind(("0.0.0.0", int(rep["src_port"])))
        return other

    def _send(self, sock, req, src, rep, port):
        if rep.get("delay"):
            time.sleep(rep["delay"])
        data = self.build(req, rep, port)
        out = self._sender(sock, rep)
        # The outgoing interface of a broadcast, chosen without binding the socket to it.
        via = [(socket.IPPROTO_IP, IP_PKTINFO, struct.pack("I4s4s", self.ifindex, bytes(4), bytes(4)))]
        for i in range(int(rep.get("repeat", 1))):
            if i:
                time.sleep(float(rep.get("interval", 0.01)))
            if port == 67:
                if rep.get("broadcast", True):
                    out.sendmsg([data], via, 0, ("255.255.255.255", 68))
                else:
                    ciaddr = socket.inet_ntoa(req[12:16])
                    out.sendto(data, (ciaddr, 68))
            else:
                out.sendto(data, src)
        if out is not sock:
            out.close()
        with self.lock:
            self.records.append({"sent": port, "t": time.monotonic() - self.t0,
                                 "state": rep.get("state"), "type": data[242]})
            self._save()

    def serve(self, sock, port):
        key = "p%d" % port
        while True:
            data, src = sock.recvfrom(2048)
            with self.lock:
                self.counts[port] += 1
                n = self.counts[port]
                self.records.append({"port": port, "src": "%s:%d" % src, "n": n,
                                     "t": time.monotonic() - self.t0, "hex": data.hex()})
                self._save()
            for rep in self.sc.get(key, []):
                if rep.get("every") or rep.get("after", 1) == n:
                    threading.Thread(target=self._send, args=(sock, data, src, rep, port),
                                     daemon=True).start()

    def run(self, ready_path):
        for sock, port in ((self.s67, 67), (self.s4011, 4011)):
            threading.Thread(target=self.serve, args=(sock, port), daemon=True).start()
        with open(ready_path, "w") as f:
            f.write("ready\n")
        while True:
            time.sleep(3600)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--scenario", required=True)
    ap.add_argument("--record", required=True)
    ap.add_argument("--ready", required=True)
    a = ap.parse_args()
    with open(a.scenario) as f:
        sc = json.load(f)
    Responder(sc, a.record).run(a.ready)


if __name__ == "__main__":
    main()
