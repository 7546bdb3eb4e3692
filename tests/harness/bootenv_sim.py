"""Boot-environment and upgrade helpers on top of the simulated host.

- volsnap(): a stand-in for the disk tool that runs under the command name
  "/bin/volsnap" (as the real binary shows in a process listing; a plain
  shell-script stand-in would show "/bin/sh /bin/volsnap ..."), writes chosen
  text to its standard error, sleeps, may leave a child of the same name
  running, and exits with a chosen status.
- xfercu(): a recording stand-in for the upload tool.
- unopenable(): a device path that exists but cannot be opened (a socket file).
- timed(): a shell wrapper that reports a program's status and run time.
- refitter_post(): post lines that wait, with a bound, for the detached
  upgrade launcher to finish its work.
"""

from __future__ import annotations

import shlex
import socket
from typing import List, Optional

from simhost import Machine, StandIn


def volsnap(stderr: str = "", sleep: float = 0, exit: int = 0, child_sleep: Optional[float] = None) -> StandIn:
    """Disk-tool stand-in. `stderr` is a printf format; %s gets the arguments joined."""
    q = shlex.quote
    body = f"printf {q(stderr)} \"$*\" >&2\n" if stderr else ""
    inner = ""
    if child_sleep is not None:
        inner += f"(exec -a /bin/volsnap sleep {float(child_sleep)}) & "
    inner += f'exec -a /bin/volsnap /bin/bash -c "sleep {float(sleep)}; exit {int(exit)}"'
    body += f"exec /bin/bash -c {q(inner)}\n"
    return StandIn(script=body)


def xfercu(exit: int = 0) -> StandIn:
    return StandIn(exit=exit)


def unopenable(m: Machine, path: str) -> None:
    """Makes `path` exist but refuse open() (even for root): a socket file."""
    host = m.host_path(path)
    host.parent.mkdir(parents=True, exist_ok=True)
    if host.exists() or host.is_symlink():
        host.unlink()
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.bind(str(host))
    finally:
        s.close()


def timed(argv: List[str]) -> List[str]:
    """Runs argv in the machine; standard output ends with "rc=<status> ms=<run time>"."""
    script = ('s=$(date +%s%N); "$@"; rc=$?; e=$(date +%s%N); '
              'echo "rc=$rc ms=$(( (e - s) / 1000000 ))"')
    return ["/bin/sh", "-c", script, "sh"] + list(argv)


def parse_timed(stdout: str):
    last = stdout.strip().splitlines()[-1]
    parts = dict(p.split("=", 1) for p in last.split())
    return int(parts["rc"]), int(parts["ms"])


def refitter_post(log_path: str, until: str, bound_s: float = 20) -> List[str]:
    """Waits until the upgrade log (a chroot path) holds `until` and no Refitter runs."""
    q = shlex.quote
    n = int(bound_s * 20)
    return [
        f"for i in $(seq {n}); do grep -qF -- {q(until)} \"$ROOT\"{q(log_path)} 2>/dev/null && break; "
        "sleep 0.05; done",
        f"for i in $(seq {n}); do pgrep -x Refitter >/dev/null || break; sleep 0.05; done",
    ]
