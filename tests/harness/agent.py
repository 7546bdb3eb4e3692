"""Helpers for running the agent's programs (Morwick, MorwickClean) in a Machine."""

from __future__ import annotations

import re
from pathlib import Path
from typing import List

from simhost import BUILD_DIR, Machine, Result

STAMP = re.compile(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ")


def agent_path(m: Machine, rel: str) -> str:
    return f"{m.base.rstrip('/')}/{rel.lstrip('/')}"


def cfg_text(m: Machine) -> str:
    return m.read(agent_path(m, "morwick/etc/morwick.cfg"))


def set_cfg(m: Machine, text: str) -> None:
    m.write(agent_path(m, "morwick/etc/morwick.cfg"), text)


def edit_cfg(m: Machine, **values: str) -> None:
    """Replaces (or appends) key=value lines of the shipped morwick.cfg."""
    lines = cfg_text(m).splitlines()
    for key, value in values.items():
        new = f"{key}={value}"
        for i, line in enumerate(lines):
            if line.split("=", 1)[0] == key:
                lines[i] = new
                break
        else:
            lines.append(new)
    set_cfg(m, "\n".join(lines) + "\n")


def cfg_value(m: Machine, key: str) -> str:
    for line in cfg_text(m).splitlines():
        if line.split("=", 1)[0] == key:
            return line.split("=", 1)[1]
    return ""


def message(m: Machine, key: str) -> str:
    """The shipped text of a message key (info10, err12 ...)."""
    return cfg_value(m, key)


def shield_base(m: Machine) -> None:
    """A machine with the older base directory must not see a newer one that
    something left in the host's /usr (it would win the base choice)."""
    if not m.base.startswith("/usr/") and Path("/usr/zorvani").exists() \
            and not m.host_path("/usr/zorvani").is_char_device():
        m.hide("/usr/zorvani")


def run_morwick(m: Machine, **kw) -> Result:
    shield_base(m)
    dest = agent_path(m, "morwick/bin/Morwick")
    if not m.exists(dest):
        m.install("Morwick", dest)
    return m.run([dest], cwd=agent_path(m, "morwick/bin"), **kw)


def log_messages(m: Machine, name: str = "morwick.log", allow_blank: bool = False) -> List[str]:
    """The log's lines without their timestamps (every line must carry one).

    With allow_blank, empty lines (left by messages that end in a newline of
    their own) are skipped."""
    path = agent_path(m, f"morwick/log/{name}")
    if not m.exists(path):
        return []
    out = []
    for line in m.read(path).splitlines():
        if allow_blank and line == "":
            continue
        assert STAMP.match(line), f"line without timestamp: {line!r}"
        out.append(STAMP.sub("", line, count=1))
    return out


# The marker in front of an encoded root password (Morwick's MagicBox).
PASSWORD_MARKER = "QpXr00tW"


def encode_password(plain: str, marker: str = PASSWORD_MARKER) -> str:
    """The rep-file form of a root password: the marker, then two characters
    per byte whose low four bits carry the byte's high and low halves."""
    out = [marker]
    for b in plain.encode():
        out.append(chr(0x40 | (b >> 4)) + chr(0x40 | (b & 0x0F)))
    return "".join(out)


def rep_name(mac: str) -> str:
    """The rep-file name of a NIC: "aabbccddeeff.rep"."""
    return mac.replace(":", "").lower() + ".rep"


def put_rep(m: Machine, mac: str, text: str, name: str = "") -> str:
    """Places a rep file for the NIC with this hardware address in the etc directory."""
    path = agent_path(m, "morwick/etc/" + (name or rep_name(mac)))
    m.write(path, text)
    return path
