"""nmcli for a sandboxed run (sandbox.py) on a machine with NetworkManager:
the system bus takes no caller whose ids it cannot read, so the sandbox's
nmcli hands its arguments over a socket to a broker outside, which runs the
machine's real nmcli with them (no shell) and hands back its output and exit
status. Only nmcli runs this way, and only against the machine's own daemon.

    nmbroker.py serve SOCKET      (outside, in the machine's root)
    nmbroker.py call SOCKET ARGS  (inside: stands in for nmcli)
"""

import os
import socket
import struct
import subprocess
import sys

NMCLI = "/usr/bin/nmcli"
MESSAGE_MAX = 1 << 20     # one request or answer


def send(sock, data: bytes) -> None:
    sock.sendall(struct.pack("!I", len(data)) + data)


def receive(sock) -> bytes:
    head = b""
    while len(head) < 4:
        got = sock.recv(4 - len(head))
        if not got:
            raise EOFError
        head += got
    (n,) = struct.unpack("!I", head)
    if n > MESSAGE_MAX:
        raise ValueError("message too long")
    data = b""
    while len(data) < n:
        got = sock.recv(n - len(data))
        if not got:
            raise EOFError
        data += got
    return data


def serve(path: str) -> None:
    srv = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    srv.bind(path)
    os.chmod(path, 0o666)
    srv.listen(8)
    while True:
        conn, _ = srv.accept()
        with conn:
            try:
                args = [a.decode(errors="surrogateescape") for a in receive(conn).split(b"\0")[:-1]]
                r = subprocess.run([NMCLI, *args], stdin=subprocess.DEVNULL, capture_output=True, timeout=60,
                                   env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C"})
                send(conn, struct.pack("!i", r.returncode))
                send(conn, r.stdout)
                send(conn, r.stderr)
            except (EOFError, ValueError, OSError, subprocess.TimeoutExpired):
                continue


def call(path: str, args) -> int:
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.connect(path)
    send(sock, b"".join(a.encode(errors="surrogateescape") + b"\0" for a in args))
    (rc,) = struct.unpack("!i", receive(sock))
    sys.stdout.buffer.write(receive(sock))
    sys.stderr.buffer.write(receive(sock))
    return rc if rc >= 0 else 128 - rc


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "serve":
        serve(sys.argv[2])
    elif len(sys.argv) >= 3 and sys.argv[1] == "call":
        sys.exit(call(sys.argv[2], sys.argv[3:]))
    else:
        sys.stderr.write(__doc__)
        sys.exit(2)
