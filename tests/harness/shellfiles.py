"""Proof that a file the boot scripts source as shell code is inert.

A "KEY=value" file (ifcfg, the network file, sysconfig files) is sourced with
the real shells, in an empty environment, with -u and xtrace: nothing may run
(no trace line other than an assignment, nothing on stderr, exit status 0)
and the variables it assigns must be exactly those its lines name, with the
values the lines spell. The expected values come from a deliberately small
reader of the file that accepts only the three plain forms the writers use:
a bare word without shell characters, '...' (with '\\'' for a quote), and
"..." without $, `, \\ or " inside. Anything else fails the check: a writer
must not produce it."""

from __future__ import annotations

import re
import subprocess
from pathlib import Path
from typing import Dict, List, Tuple

SHELLS = ("/bin/bash", "/bin/dash")
TRACE = "+T@ "
TRACE_LINE = re.compile(r"^\++T@ ")
KEY_LINE = re.compile(r"^([A-Za-z_][A-Za-z0-9_]*)=(.*)$")
# Bytes above 127 mean nothing to the shell: they stay literal in a bare word.
BARE_SAFE = re.compile("^[A-Za-z0-9_.,:/@%+=\\-\\[\\]\u0080-\U0010ffff]*$")


class NotPlain(Exception):
    pass


def _value(raw: str) -> str:
    if raw.startswith("'"):
        parts = raw.split("'\\''")
        for i, p in enumerate(parts):
            if i == 0:
                if not p.startswith("'"):
                    raise NotPlain(raw)
                p = p[1:]
            if i == len(parts) - 1:
                if not p.endswith("'") or p == "":
                    raise NotPlain(raw)
                p = p[:-1]
            if "'" in p:
                raise NotPlain(raw)
            parts[i] = p
        return "'".join(parts)
    if raw.startswith('"'):
        inner = raw[1:-1]
        if len(raw) < 2 or not raw.endswith('"') or any(c in inner for c in '$`\\"'):
            raise NotPlain(raw)
        return inner
    if not BARE_SAFE.match(raw):
        raise NotPlain(raw)
    return raw


def expected(text: str) -> Dict[str, str]:
    """Variables the file assigns, by the plain reading of its lines.

    Blank lines and comments are allowed; every other line must be a plain
    assignment (a quoted value may not span lines)."""
    out: Dict[str, str] = {}
    for line in text.split("\n"):
        s = line.strip()
        if s == "" or s.startswith("#"):
            continue
        m = KEY_LINE.match(line)
        if not m:
            raise NotPlain(line)
        out[m.group(1)] = _value(m.group(2))
    return out


def _env_after(shell: str, path: Path) -> Tuple[int, Dict[str, str], List[str], str]:
    script = ('PS4="' + TRACE + '"; set -a -u; set -x; . "$1"; set +x; exec /usr/bin/env -0')
    r = subprocess.run(["env", "-i", "PATH=/nonexistent", shell, "-c", script, "sh", str(path)],
                       capture_output=True, timeout=20, cwd="/")
    env: Dict[str, str] = {}
    for item in r.stdout.split(b"\0"):
        if item:
            k, _, v = item.partition(b"=")
            env[k.decode(errors="replace")] = v.decode("utf-8", errors="surrogateescape")
    err = r.stderr.decode(errors="replace")
    trace = [TRACE_LINE.sub("", ln) for ln in err.split("\n") if TRACE_LINE.match(ln)]
    rest = [ln for ln in err.split("\n") if ln and not TRACE_LINE.match(ln)]
    return r.returncode, env, trace, "\n".join(rest)


def check_inert(path: Path) -> Dict[str, str]:
    """Sources the file with every shell; returns the variables it assigns.
    Raises AssertionError with the reason when it is not inert."""
    text = path.read_bytes().decode("utf-8", errors="surrogateescape")
    try:
        want = expected(text)
    except NotPlain as e:
        raise AssertionError(f"{path}: not a plain assignment: {e.args[0]!r}")
    empty = path.parent / (path.name + ".empty-for-check")
    for shell in SHELLS:
        empty.write_text("")
        try:
            _, base, _, _ = _env_after(shell, empty)
        finally:
            empty.unlink()
        rc, env, trace, rest = _env_after(shell, path)
        assert rc == 0 and rest == "", f"{path} with {shell}: status {rc}, said {rest!r}"
        for body in trace:
            key = body.split("=", 1)[0]
            assert key in want or body.startswith("set +x") or body == ". " + str(path), \
                f"{path} with {shell} ran: {body!r}"
        got = {k: v for k, v in env.items() if base.get(k) != v}
        assert got == want, f"{path} with {shell}: assigned {got!r}, the lines say {want!r}"
    return want
