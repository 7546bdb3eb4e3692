"""Helpers for running the agent's programs (Morwick, MorwickClean) in a Machine."""

from __future__ import annotations

import re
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


def run_morwick(m: Machine, **kw) -> Result:
    dest = agent_path(m, "morwick/bin/Morwick")
    if not m.exists(dest):
        m.install("Morwick", dest)
    return m.run([dest], cwd=agent_path(m, "morwick/bin"), **kw)


def log_messages(m: Machine, name: str = "morwick.log") -> List[str]:
    """The log's lines without their timestamps (every line must carry one)."""
    path = agent_path(m, f"morwick/log/{name}")
    if not m.exists(path):
        return []
    out = []
    for line in m.read(path).splitlines():
        assert STAMP.match(line), f"line without timestamp: {line!r}"
        out.append(STAMP.sub("", line, count=1))
    return out
