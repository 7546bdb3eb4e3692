"""Runs a program of the agent again and again inside one simulated host,
each time with one of its file-changing calls made to fail (or the program
killed there) by the fault-injection preload library (faultshim/faultshim.c),
and hands back what every run left behind.

One machine serves all runs: before each run the machine's files are put
back as they were (from a tar archive taken before the first run), so a loop
over a hundred calls costs seconds, not a hundred machine set-ups.
"""

from __future__ import annotations

import io
import subprocess
import tarfile
from dataclasses import dataclass, field
from pathlib import Path
from typing import Dict, List, Optional, Sequence, Tuple

from simhost import BUILD_DIR, MACHINERY, Machine

SHIM = BUILD_DIR / "tests" / "faultshim.so"
WORK = "/.simhost/fault"
# What a shell reports for a program ended by SIGKILL.
KILLED = 128 + 9


@dataclass
class Call:
    n: int
    call: str
    path: str
    flags: int = -1             # open flags (opens only)


@dataclass
class Outcome:
    n: int                      # the faulted call (0: none)
    action: str
    rc: int
    stderr: str
    files: Dict[str, bytes]     # the machine's files afterwards (links as "-> target")
    calls: List[Call]
    versions: Dict[str, List[bytes]] = field(default_factory=dict)  # path -> contents renamed in
    stdout: str = ""            # what it printed (before its log is open, its messages)


def _tree(data: bytes) -> Dict[str, bytes]:
    out: Dict[str, bytes] = {}
    with tarfile.open(fileobj=io.BytesIO(data)) as t:
        for member in t.getmembers():
            name = "/" + member.name.lstrip("./")
            if member.issym():
                out[name] = b"-> " + member.linkname.encode()
            elif member.isfile():
                out[name] = t.extractfile(member).read()
    return out


def _calls(text: str) -> List[Call]:
    out = []
    for line in text.splitlines():
        n, call, rest = line.split("\t", 2)
        path, flags = rest.rsplit("\t", 1)
        out.append(Call(int(n), call, path, -1 if flags == "-" else int(flags, 16)))
    return out


LOOP = r"""
set -u
prog=$1; cwd=$2; shift 2
for item in "$@"; do
    n=${item%%:*}; rest=${item#*:}; action=${rest%%:*}; variant=${rest#"$action"}; variant=${variant#:}
    # The program itself stays out of the archives (it never changes).
    mv -f "$prog" /.simhost/prog
    for d in /* /.[!.]*; do
        case ${d#/} in usr|dev|proc|sys|.simhost|bin|sbin|lib|lib64|'.[!.]*') ;; *) rm -rf "$d" ;; esac
    done
    tar -xpf /.simhost/pristine.tar -C /
    mv -f /.simhost/prog "$prog"
    [ -z "$variant" ] || cp -a "/.simhost/variants/$variant/." /
    out=/.simhost/fault/$n-$action${variant:+-$variant}
    mkdir -p "$out/snap"
    (cd "$cwd" && exec env LD_PRELOAD=/.simhost/faultshim.so FAULTSHIM_PROG="${prog##*/}" \
        FAULTSHIM_AT="$n" FAULTSHIM_ACTION="$action" FAULTSHIM_LOG="$out/calls" \
        FAULTSHIM_SNAP="$out/snap" ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0" "$prog" \
        </dev/null >"$out/stdout" 2>"$out/stderr")
    echo $? > "$out/rc"
    tar -cf "$out/tree.tar" -C / --exclude=./usr --exclude=./dev --exclude=./proc --exclude=./sys \
        --exclude=./.simhost --exclude=./bin --exclude=./sbin --exclude=./lib --exclude=./lib64 \
        --exclude=".$prog" .
done
"""


def run_faults(m: Machine, prog: str, cwd: str, plan: Sequence[Tuple[int, str]],
               timeout: float = 600, variants: Optional[Sequence[Dict[str, bytes]]] = None) -> List[Outcome]:
    """Runs `prog` once for every (call number, action) of the plan; call
    number 0 runs it without a fault (and counts its calls).

    With `variants` (files to put into the machine: path -> content), the
    plan runs once for each variant instead, on the machine with its files."""
    if not SHIM.exists():
        raise FileNotFoundError(SHIM)
    m.write("/.simhost/faultshim.so", SHIM.read_bytes(), 0o755)
    m.write("/.simhost/faultloop.sh", LOOP, 0o755)
    m.mkdir(WORK)
    m.mkdir("/.simhost/calls")
    root = m.root
    excludes = [f"--exclude=./{d}" for d in MACHINERY]
    pristine = root / ".simhost/pristine.tar"
    if not pristine.exists():   # the machine as the test set it up, before any run
        subprocess.run(["tar", "-cf", str(pristine), "-C", str(root)] + excludes +
                       [f"--exclude=.{prog}", "."], check=True)
    if variants is not None:
        for i, files in enumerate(variants):
            for path, data in files.items():
                dest = root / ".simhost/variants" / str(i) / path.lstrip("/")
                dest.parent.mkdir(parents=True, exist_ok=True)
                dest.write_bytes(data)
        runs = [(n, f"{a}:{i}", f"{n}-{a}-{i}") for i in range(len(variants)) for n, a in plan]
    else:
        runs = [(n, a, f"{n}-{a}") for n, a in plan]
    items = [f"{n}:{a}" for n, a, _ in runs]
    r = m.run(["/bin/sh", "/.simhost/faultloop.sh", prog, cwd] + items, timeout=timeout)
    if r.rc != 0:
        raise RuntimeError(f"the fault loop failed: {r.stderr}\n{r.setup_log}")
    outs = []
    for n, a, name in runs:
        a = a.split(":")[0]
        d = root / WORK.lstrip("/") / name
        calls = _calls((d / "calls").read_text()) if (d / "calls").exists() else []
        versions: Dict[str, List[bytes]] = {}
        for c in calls:
            snap = d / "snap" / str(c.n)
            if c.call == "rename" and snap.exists():
                versions.setdefault(c.path, []).append(snap.read_bytes())
        outs.append(Outcome(n, a, int((d / "rc").read_text()), (d / "stderr").read_text(errors="replace"),
                            _tree((d / "tree.tar").read_bytes()), calls, versions,
                            (d / "stdout").read_text(errors="replace")))
    return outs
