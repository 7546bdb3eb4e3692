"""Preview of a rep file: Morwick runs on a simulated machine of a chosen
profile, with the NICs (and bonds) given, and the result is shown as the
unified diff of every file the run changed, the commands it ran through the
recording stand-ins, the rep file's cmd lines it ran, its log and its exit
status. The root password never appears: every rootpw value Morwick would
read (by its own token rules) and the decoded password are masked, and so are
the password hashes of changed password files. Control bytes are shown
escaped (as backslash, x and two hex digits), never sent to the terminal.

Morwick and every command of the rep file run in a sandbox (sandbox.py): root
of a user namespace, an unprivileged id outside, own uts, ipc, pid, mount,
net and time namespaces, the machine's tree as the whole root. The rep file
is read as bytes and placed as it is (a CRLF file stays one).

    preview.py --profile rhel7 --nic eth0=52:54:00:7a:00:01 [--nic ...]
               [--bond bond0=eth0,eth1] FILE.rep

Exit status: Morwick's (0, or 255 when its run stopped), 2 on a usage error.
"""

from __future__ import annotations

import argparse
import difflib
import os
import re
import sys
from dataclasses import dataclass, field
from pathlib import Path
from typing import Dict, List, Mapping, Optional, Sequence, Tuple, Union

from agent import PASSWORD_MARKER, agent_path, log_messages, put_rep, run_morwick
import sandbox
from simhost import RECORD_DIR, Machine, Nic, StandIn

PROFILES = ("rhel6", "rhel7", "rhel8", "rhel9", "sles11", "sles12", "ubuntu")
MASK = "********"
# Tools whose calls are recorded: stand-ins for what cannot run here, and
# recording wrappers in front of the real tools (found first on PATH).
WRAPPERS = {"chpasswd": ("/usr/local/sbin/chpasswd", "/usr/sbin/chpasswd")}
NM_WRAPPERS = {"nmcli": ("/usr/local/bin/nmcli", "/usr/bin/nmcli")}
NM_BROKER = "/.simhost/nmbroker.py"
NM_SOCKET = "/.simhost/nmcli.sock"
# What changes below these is the simulated host's own doing (NetworkManager's
# state), not the run's.
NOT_SHOWN = ("/run/", "/var/run/", "/var/lib/NetworkManager/", "/tmp/.nmready")
PASSWORD_FILES = re.compile(r"^/etc/(shadow|passwd|gshadow)(\.bak)?$")


@dataclass
class Preview:
    status: int
    before: Dict[str, bytes]
    after: Dict[str, bytes]
    calls: List[List[str]]
    log: List[str]
    stdout: str
    changed: List[str] = field(default_factory=list)


def decode_password(encoded: str) -> Optional[str]:
    """The plain password of a rootpw value (None without the marker)."""
    if not encoded.startswith(PASSWORD_MARKER):
        return None
    p = encoded[len(PASSWORD_MARKER):]
    out = bytes(((ord(p[i]) & 0x0F) << 4) | (ord(p[i + 1]) & 0x0F) for i in range(0, len(p) - 1, 2))
    return out.split(b"\0", 1)[0].decode(errors="surrogateescape")


def _token(line: str, pos: int, delims: str) -> Tuple[Optional[str], int]:
    """Morwick's tokenizer: leading delimiters skipped, the token up to the
    next delimiter, the position after that delimiter."""
    while pos < len(line) and line[pos] in delims:
        pos += 1
    if pos >= len(line):
        return None, len(line)
    end = pos
    while end < len(line) and line[end] not in delims:
        end += 1
    return line[pos:end], end + 1


def rep_text_of(rep: Union[str, bytes]) -> str:
    """The rep file as text, byte for byte (undecodable bytes kept)."""
    return rep.decode(errors="surrogateescape") if isinstance(rep, bytes) else rep


def secrets_of(rep: Union[str, bytes]) -> List[str]:
    """The texts never to show: every value Morwick reads as rootpw (the key
    is the first token before "=", "[" or "]", the value the next token up to
    "="), and its decoded password."""
    out = []
    for line in rep_text_of(rep).split("\n"):
        key, pos = _token(line, 0, "=[]")
        if key != "rootpw":
            continue
        value, _ = _token(line, pos, "=\n")
        if not value:
            continue
        out.append(value)
        plain = decode_password(value)
        if plain:
            out.append(plain)
    return sorted(set(out), key=len, reverse=True)


def mask(text: str, secrets: Sequence[str]) -> str:
    for s in secrets:
        text = text.replace(s, MASK)
    return text


def escape_controls(text: str) -> str:
    """Control characters (C0 but newline and tab, DEL, C1) and undecodable
    bytes as \\xNN, as MorwickCheck shows them."""
    out = []
    for ch in text:
        c = ord(ch)
        if 0xDC80 <= c <= 0xDCFF:      # a byte that was not UTF-8
            out.append(f"\\x{c - 0xDC00:02x}")
        elif (c < 0x20 and ch not in "\n\t") or c == 0x7F or 0x80 <= c <= 0x9F:
            out.append(f"\\x{c:02x}" if c < 0x100 else f"\\u{c:04x}")
        else:
            out.append(ch)
    return "".join(out)


def mask_hashes(text: str) -> str:
    """The second field of every line of a password file."""
    out = []
    for line in text.split("\n"):
        parts = line.split(":")
        if len(parts) > 2 and len(parts[1]) > 1:
            parts[1] = "<hash>"
        out.append(":".join(parts))
    return "\n".join(out)


def _record_calls(m: Machine) -> List[List[str]]:
    d = m.root / RECORD_DIR.lstrip("/")
    entries = []
    for f in os.listdir(d):
        stamp, _, tool = f.split("-", 2)
        raw = (d / f).read_bytes().split(b"\0")[:-1]
        entries.append((int(stamp), [a.decode(errors="replace") for a in raw]))
    return [argv for _, argv in sorted(entries)]


def machine_for(profile: str, nics: Sequence[Tuple[str, str]],
                bonds: Optional[Mapping[str, Sequence[str]]] = None) -> Machine:
    nm = profile == "rhel9"
    # NetworkManager manages veth NICs only; SUSE 11 skips a NIC without carrier.
    kind = "veth" if profile in ("rhel9", "sles11") else "tap"
    standins = {"timedatectl": StandIn()}
    for tool, (path, real) in WRAPPERS.items():
        standins[tool] = StandIn(script=f'exec {real} "$@"\n', path=path)
    if nm:
        # The sandbox's nmcli reaches the machine's daemon through the broker.
        for tool, (path, _) in NM_WRAPPERS.items():
            standins[tool] = StandIn(path=path, script=(
                f'[ -S {NM_SOCKET} ] && exec /usr/bin/python3 {NM_BROKER} call {NM_SOCKET} "$@"\n'
                f'exec /usr/bin/{tool} "$@"\n'))   # the set-up's own readiness check, before the broker
    m = Machine(profile=profile, nics=[Nic(n, mac, kind=kind) for n, mac in nics], bonds=bonds,
                networkmanager=nm, standins=standins)
    m.sandbox = True
    if profile == "rhel8":
        m.mkdir("/etc/NetworkManager/conf.d")   # as Red Hat 8 ships it (the DNS drop-in goes there)
    if nm:
        m.write(NM_BROKER, (Path(__file__).resolve().parent / "nmbroker.py").read_bytes())
    return m


def broker_lines(m: Machine) -> Tuple[List[str], List[str]]:
    """Set-up lines that start the nmcli broker outside the sandbox and stop it."""
    if not m.networkmanager:
        return [], []
    pre = [f"chroot $ROOT /usr/bin/python3 {NM_BROKER} serve {NM_SOCKET} & BROKER=$!",
           f"for i in $(seq 100); do [ -S $ROOT{NM_SOCKET} ] && break; sleep 0.02; done"]
    return pre, ["kill $BROKER; wait $BROKER 2>/dev/null"]


def run_preview(profile: str, nics: Sequence[Tuple[str, str]], rep_text: Union[str, bytes],
                bonds: Optional[Mapping[str, Sequence[str]]] = None) -> Preview:
    """Runs Morwick, in the sandbox, with the rep file placed for the first NIC."""
    if profile not in PROFILES:
        raise ValueError(f"unknown profile {profile}")
    if not nics:
        raise ValueError("at least one NIC")
    with machine_for(profile, nics, bonds) as m:
        put_rep(m, nics[0][1], rep_text)
        m.install("Morwick", agent_path(m, "morwick/bin/Morwick"))
        m.clear_calls()
        before = m.files()
        pre, post = broker_lines(m)
        r = run_morwick(m, pre=pre, post=post)
        after = m.files()
        p = Preview(r.rc, before, after, _record_calls(m), log_messages(m, allow_blank=True), r.stdout)
    p.changed = sorted(f for f in set(before) | set(after)
                       if before.get(f) != after.get(f) and not f.startswith(NOT_SHOWN))
    return p


def _text(data: Optional[bytes]) -> List[str]:
    if data is None:
        return []
    # Lines end at "\n" only: a "\r" stays part of its line, as Morwick reads it.
    lines = data.decode(errors="surrogateescape").split("\n")
    last = lines.pop()
    return [line + "\n" for line in lines] + ([last] if last else [])


def render(p: Preview, profile: str, nics: Sequence[Tuple[str, str]], rep_name: str,
           secrets: Sequence[str], base: str = "/opt/qpxclient") -> str:
    logdir = f"{base}/morwick/log/"
    out = [f"=== Morwick on a simulated {profile} machine; NICs " +
           ", ".join(f"{n} {mac}" for n, mac in nics),
           f"rep file placed as {base}/morwick/etc/{rep_name}", "", "--- files the run changed"]
    # A file that left one place for another with the same content is a move.
    gone = {f: p.before[f] for f in p.changed if f not in p.after}
    moved = {}
    for f in p.changed:
        if f in p.before:
            continue
        for g, data in gone.items():
            if data == p.after[f] and g not in moved.values():
                moved[f] = g
                break
    for f in p.changed:
        if f in moved.values():
            continue
        if f in moved:
            out.append(f"{moved[f]}: moved to {f} (same content)")
            continue
        if f.startswith(logdir) or f.startswith("/tmp/qpx/") or f.startswith(f"{base}/agent/log/"):
            out.append(f"{f}: {'new' if f not in p.before else 'changed'} (log directory or its archive copies; the log is below)")
            continue
        if any(b"\0" in (d or b"") for d in (p.before.get(f), p.after.get(f))):
            out.append(f"{f}: binary file {'created' if f not in p.before else 'changed'}")
            continue
        old, new = _text(p.before.get(f)), _text(p.after.get(f))
        diff = "".join(difflib.unified_diff(old, new, "/dev/null" if f not in p.before else "a" + f,
                                            "/dev/null" if f not in p.after else "b" + f))
        if not diff and (old or new):
            diff = f"{f}: mode or link changed\n"
        if not diff:
            diff = f"{f}: {'empty file created' if f not in p.before else 'emptied'}\n"
        if PASSWORD_FILES.match(f):
            diff = mask_hashes(diff)
        out.append(diff.rstrip("\n") if diff.endswith("\n") else diff + "\n\\ No newline at end of file")
    out += ["", "--- commands run (recording stand-ins)"]
    out += ["  " + " ".join(repr(a) if (not a or re.search(r"\s|['\"\\]", a)) else a for a in c)
            for c in p.calls] or ["  (none)"]
    out += ["", "--- cmd lines of the rep file run inside the sandbox (root of a user namespace, "
            f"id {sandbox.SANDBOX_ID} outside; own uts, ipc, pid, mount, net and time namespaces)"]
    out += ["  " + line for line in user_commands(p, base)] or ["  (none)"]
    out += ["", "--- morwick.log"] + ["  " + line for line in p.log]
    if p.stdout:
        out += ["", "--- standard output"] + ["  " + line for line in p.stdout.splitlines()]
    out += ["", f"--- exit status: {p.status}"]
    return escape_controls(mask("\n".join(out), secrets)) + "\n"


def user_commands(p: Preview, base: str) -> List[str]:
    """The lines this run appended to sysrep.sh (it runs them at its end)."""
    script = f"{base}/morwick/bin/sysrep.sh"
    old = p.before.get(script) or b""
    new = p.after.get(script) or b""
    if not new.startswith(old) or new == old:
        return []
    return new[len(old):].decode(errors="surrogateescape").splitlines()


def parse_nic(text: str) -> Tuple[str, str]:
    name, sep, mac = text.partition("=")
    if not sep or not name or not re.fullmatch(r"([0-9A-Fa-f]{2}:){5}[0-9A-Fa-f]{2}", mac):
        raise argparse.ArgumentTypeError(f"NAME=MAC wanted (52:54:00:12:34:56): {text}")
    return name, mac.lower()


def parse_bond(text: str) -> Tuple[str, List[str]]:
    name, sep, slaves = text.partition("=")
    items = slaves.split(",")
    if not sep or not name or not all(items):
        raise argparse.ArgumentTypeError(f"NAME=SLAVE[,SLAVE...] wanted: {text}")
    return name, items


def main(argv: Sequence[str]) -> int:
    ap = argparse.ArgumentParser(prog="preview.sh", description="Morwick on a simulated machine: what a rep file changes.")
    ap.add_argument("--profile", required=True, choices=PROFILES)
    ap.add_argument("--nic", action="append", type=parse_nic, required=True, metavar="NAME=MAC",
                    help="a NIC of the machine, in order (the rep file is placed for the first)")
    ap.add_argument("--bond", action="append", type=parse_bond, default=[], metavar="NAME=SLAVE,...")
    ap.add_argument("rep", type=Path)
    a = ap.parse_args(argv)
    try:
        rep_text = a.rep.read_bytes()
    except OSError as e:
        ap.error(f"cannot read {a.rep}: {e.strerror}")
    if os.geteuid() != 0:
        ap.error("needs root (the simulated machine uses namespaces and mounts)")
    p = run_preview(a.profile, a.nic, rep_text, dict(a.bond) or None)
    mac = a.nic[0][1]
    sys.stdout.write(render(p, a.profile, a.nic, mac.replace(":", "") + ".rep", secrets_of(rep_text)))
    return p.status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
