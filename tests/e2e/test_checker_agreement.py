"""MorwickCheck against Morwick: every rep file of the end-to-end tests (and
of the demonstrations) is checked for the distribution it was written for,
then Morwick runs with it in the simulated host, and the two must agree:

- the checker says the run stops exactly when Morwick stops (status 255);
- a line refused as too long is logged as refused;
- the value of every line the checker calls applied reaches a file the run
  changed, a command it ran or its log; an applied command lands in
  sysrep.sh;
- the value of a line the checker calls refused, ignored or overridden
  reaches no file the run changed (unless an applied line has it too).

Rep files are collected from the test modules' sources: the texts handed to
put_rep and the module-level rep constants, where they are plain values of
the module (those built from a test's own variables are left out)."""

import ast
import importlib
import json
import re
import subprocess
import sys
from pathlib import Path
from typing import List, Tuple

import pytest

HERE = Path(__file__).resolve().parent

from preview import PROFILES, run_preview  # noqa: E402
from simhost import DIST_DIR, PROGRAM_DIR  # noqa: E402

CHECK = PROGRAM_DIR / "MorwickCheck"
# Values compared as text: those no writer quotes or escapes.
PLAIN = re.compile(r"[A-Za-z0-9._:/+-]{3,}")
VERBATIM_KEYS = {"hostname", "compname", "ipaddr", "ipaddr_mlt", "mask", "mask_mlt", "dns1", "dns2", "dns3",
                 "dns_ipv6", "ipaddr_ipv6", "ipaddr_mlt_ipv6", "gateway", "gateway_ipv6"}
# NetworkManager takes a mask as a prefix length.
NOT_VERBATIM = {"rhel9": {"mask", "mask_mlt"}}
NIC_NAMES = {"rhel8": ["ens3", "ens4"], "rhel9": ["ens3", "ens4"]}
DEFAULT_MACS = ["52:54:00:00:00:01", "52:54:00:00:00:02"]


def profile_of(node: ast.AST, fallback: str) -> str:
    """The distribution a test function's machine has: a profile named in
    it, or a helper named after one."""
    for n in ast.walk(node):
        if isinstance(n, ast.Constant) and n.value in PROFILES:
            return n.value
        if isinstance(n, ast.Name) and n.id in ("sles11", "sles12"):
            return n.id
        if isinstance(n, ast.Name) and n.id == "nm_machine":
            return "rhel9"
    return fallback


def collect() -> List[Tuple[str, str, str]]:
    """(origin, profile, rep text), one per distinct rep file and profile."""
    out = {}
    for path in sorted(HERE.glob("test_applier_*.py")):
        mod = importlib.import_module(path.stem)
        tree = ast.parse(path.read_text())
        module_profile = profile_of(tree, "rhel7")
        for fn in ast.walk(tree):
            if not isinstance(fn, ast.FunctionDef) or not fn.name.startswith("test_"):
                continue
            profile = profile_of(fn, module_profile)
            for call in ast.walk(fn):
                if not (isinstance(call, ast.Call) and getattr(call.func, "id", "") == "put_rep"):
                    continue
                if len(call.args) < 3:
                    continue
                try:
                    text = eval(compile(ast.Expression(call.args[2]), str(path), "eval"), vars(mod))
                except Exception:
                    continue   # built from the test's own variables
                if isinstance(text, str) and text:
                    out.setdefault((profile, text), f"{path.stem}::{fn.name}")
    import agent
    import demo_image
    import demo_ubuntu
    out.setdefault(("rhel7", agent.SAMPLE_REP + f"rootpw={agent.encode_password('Demo-Pass-7')}\n"),
                   "demonstration")
    out.setdefault(("ubuntu", demo_ubuntu.UBUNTU_REP), "demonstration (Ubuntu)")
    out.setdefault(("rhel7", demo_image.REP), "demonstration (image)")
    out.setdefault(("rhel7", (DIST_DIR / "sample.rep").read_text()), "dist/sample.rep")
    return sorted((origin, p, t) for (p, t), origin in out.items())


CORPUS = collect()


def test_corpus_is_large():
    """The collection finds the rep files of the tests (not a handful)."""
    assert len(CORPUS) >= 40
    assert {p for _, p, _ in CORPUS} == set(PROFILES)


def machine_nics(profile: str, rep: str):
    macs = [m.group(1) for m in re.finditer(r"^macaddr_nic\[[0-6]\]=([0-9A-Fa-f]{12})$", rep, re.M)]
    macs = [":".join(m[i:i + 2] for i in range(0, 12, 2)).lower() for m in macs]
    for d in DEFAULT_MACS:
        if len(macs) >= 2:
            break
        if d not in macs:
            macs.append(d)
    names = NIC_NAMES.get(profile, ["eth0", "eth1"])
    return list(zip(names, macs[:2]))


def evidence(p) -> Tuple[str, str]:
    """Text the run wrote (the new lines of every changed file, the
    commands' arguments) and its log."""
    added = []
    for f in p.changed:
        if f.endswith("/result.json"):
            continue   # the run's account of every value, not a setting written
        old = set((p.before.get(f) or b"").decode(errors="replace").splitlines())
        added += [x for x in (p.after.get(f) or b"").decode(errors="replace").splitlines() if x not in old]
    added += [" ".join(c) for c in p.calls]
    return "\n".join(added), "\n".join(p.log)


def checker_verdicts(profile, rep, tmp_path):
    """MorwickCheck's JSON verdicts on the rep file for the machine's NICs,
    with those NICs and the text it printed."""
    nics = machine_nics(profile, rep)
    path = tmp_path / "x.rep"
    path.write_text(rep)
    args = [str(CHECK), str(path), "--os", profile, "--json"]
    for name, mac in nics:
        args += ["--nic", f"{name}={mac}"]
    c = subprocess.run(args, capture_output=True, text=True, timeout=30)
    assert c.returncode in (0, 1), c.stderr
    return json.loads(c.stdout), nics, c.stdout


@pytest.mark.parametrize("origin,profile,rep", CORPUS, ids=[f"{i:02d}-{c[1]}" for i, c in enumerate(CORPUS)])
def test_checker_agrees_with_morwick(origin, profile, rep, tmp_path):
    doc, nics, printed = checker_verdicts(profile, rep, tmp_path)
    p = run_preview(profile, nics, rep)
    written, log = evidence(p)
    what = f"{origin} on {profile}: checker {printed}\nMorwick log:\n" + log

    assert (p.status == 255) == (doc["stop"] is not None), what
    if p.status == 255:
        return   # the steps after the stop did not run: nothing more to compare

    applied = [x for x in doc["lines"] if x["verdict"] in ("applied", "cut", "misread")]
    applied_values = [x["value"] or "" for x in applied]
    for x in doc["lines"]:
        if x["notes"] and x["notes"][0].startswith("longer than 511"):
            assert f"Error: rep file line {x['line']} " in log, what
        key, value = x["key"], x["value"] or ""
        if key == "cmd" and x in applied:
            sysrep = [f for f in p.after if f.endswith("/morwick/bin/sysrep.sh")]
            assert sysrep and value in p.after[sysrep[0]].decode(errors="replace").splitlines(), what
        if key not in VERBATIM_KEYS or key in NOT_VERBATIM.get(profile, set()):
            continue
        items = value.split(",") if key.endswith("_mlt") or key.endswith("_mlt_ipv6") else [value]
        for item in items:
            if not PLAIN.fullmatch(item):
                continue
            if x in applied:
                assert item in written or item in log, f"line {x['line']} {item!r} applied but not written\n" + what
            elif not any(item in v or v in item for v in applied_values if v):
                assert item not in written, f"line {x['line']} {item!r} ({x['verdict']}) was written\n" + what


def run_result(p) -> dict:
    """The result file the run left in its log folder."""
    found = [f for f in p.after if f.endswith("/morwick/log/result.json")]
    assert len(found) == 1, sorted(p.after)
    return json.loads(p.after[found[0]])


@pytest.mark.parametrize("origin,profile,rep", CORPUS, ids=[f"{i:02d}-{c[1]}" for i, c in enumerate(CORPUS)])
def test_checker_outcomes_match_the_result_file(origin, profile, rep, tmp_path):
    """Line by line, the checker's outcome is the one the run's result file
    records, and both end with the same exit status."""
    doc, nics, printed = checker_verdicts(profile, rep, tmp_path)
    p = run_preview(profile, nics, rep)
    result = run_result(p)
    assert result["exit_status"] == p.status
    assert result["os"] == profile
    by_line = {s["line"]: s for s in result["settings"]}
    # No DHCP server answers the machine's NICs: NetworkManager cannot bring a
    # DHCP connection up, and the run says so for every setting of its entry.
    # That is the machine, beyond what a check of the file can see.
    dhcp_entries = {int(m.group(1)) for m in re.finditer(r"^dhcp\[([0-6])\]=0$", rep, re.M)}
    wrong = []
    for x in doc["lines"]:
        if x["outcome"] is None:
            assert x["line"] not in by_line
            continue
        got = by_line.get(x["line"])
        if got is None and p.status == 255 and any("before this line is read" in n for n in x["notes"]):
            continue   # the run stopped before it read the line: no setting to account for
        if (got and x["outcome"] == "applied" and got["outcome"] == "failed" and got["index"] in dhcp_entries
                and got["step"].startswith("nmcli connection up ")):
            continue
        if got is None or got["outcome"] != x["outcome"]:
            wrong.append(f"line {x['line']} {x['label']}: checker {x['outcome']} ({x['notes']}), run {got}")
    assert not wrong, f"{origin} on {profile}:\n" + "\n".join(wrong)
