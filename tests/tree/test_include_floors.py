"""The tree keeps its floors (floors.txt), and the check that says so
catches what it must: upward and sideways includes, sources of a folder
with no floor, each named by file and line."""

import re
import subprocess
import sys
from pathlib import Path

import pytest

from include_floors import breaches, read_floors

ROOT = Path(__file__).resolve().parents[2]
FLOORS = {"low": 1, "mid": 2, "side": 2, "high": 3}


def tree(tmp_path, files):
    for rel, text in files.items():
        p = tmp_path / rel
        p.parent.mkdir(parents=True, exist_ok=True)
        p.write_text(text)
    return tmp_path


def test_the_tree_keeps_its_floors():
    found = breaches(ROOT, read_floors())
    assert not found, "\n".join(map(str, found))


UP, SIDE = "up a floor", "sideways on one floor"
# The files of a fake tree, and the breaches the check must report in it.
CASES = {
    "upward, quoted": ({"mid/a.cpp": '#include "mid/a.h"\n#include "high/b.h"\n', "high/b.h": ""},
                       [f"mid/a.cpp:2: mid/ (floor 2) includes high/ (floor 3): {UP}"]),
    "upward, two floors": ({"low/x.h": '#pragma once\n\n#include "high/b.h"\n', "high/b.h": ""},
                           [f"low/x.h:3: low/ (floor 1) includes high/ (floor 3): {UP}"]),
    "upward, angle brackets, spaced": ({"mid/a.cpp": '  #  include <high/b.h>\n', "high/b.h": ""},
                                       [f"mid/a.cpp:1: mid/ (floor 2) includes high/ (floor 3): {UP}"]),
    "sideways": ({"mid/a.cpp": '#include "side/c.h"\n', "side/c.h": ""},
                 [f"mid/a.cpp:1: mid/ (floor 2) includes side/ (floor 2): {SIDE}"]),
    "downward and own": ({"high/b.cpp": '#include "high/b.h"\n#include "mid/a.h"\n#include "low/x.h"\n',
                          "mid/a.h": '#include "low/x.h"\n#include <sys/types.h>\n'}, []),
    "plain names and own subfolders": ({"mid/a.cpp": '#include "a.h"\n#include "sub/d.h"\n',
                                        "mid/sub/d.h": '#include "d2.h"\n'}, []),
    "comments and strings": ({"low/x.cpp": '// #include "high/b.h"\nconst char* s = "#include \\"high/b.h\\"";\n',
                              "high/b.h": ""}, []),
    "deep file, other suffixes": ({"low/p/q/x.c": '\n#include "mid/a.h"\n', "low/y.hpp": '#include "high/b.h"\n',
                                   "low/z.txt": '#include "high/b.h"\n', "mid/a.h": "", "high/b.h": ""},
                                  [f"low/p/q/x.c:2: low/ (floor 1) includes mid/ (floor 2): {UP}",
                                   f"low/y.hpp:1: low/ (floor 1) includes high/ (floor 3): {UP}"]),
    "outside the rule": ({"tests/t.cpp": '#include "high/b.h"\n', "bench/b.cpp": '#include "high/b.h"\n',
                          "build-x/g.cpp": '#include "high/b.h"\n', ".cache/h.cpp": '#include "high/b.h"\n',
                          "high/b.h": ""}, []),
    "folder with no floor": ({"extra/e.cpp": '#include "low/x.h"\n', "low/x.h": "", "docs/readme.md": "x\n"},
                             ["extra/e.cpp:1: extra/ holds sources but has no floor in floors.txt"]),
    "include of a folder with no floor": ({"high/b.cpp": '#include "tests/t.h"\n', "tests/t.h": ""},
                                          ["high/b.cpp:1: high/ (floor 3) includes tests/, which has no floor"]),
}


@pytest.mark.parametrize("name", CASES)
def test_fixture_tree(tmp_path, name):
    files, expected = CASES[name]
    assert [str(b) for b in breaches(tree(tmp_path, files), FLOORS)] == expected


def test_the_command_fails_on_a_breach_and_passes_a_clean_tree(tmp_path):
    script = Path(__file__).with_name("include_floors.py")
    bad = tree(tmp_path / "bad", {"common/a.cpp": '#include "applier/b.h"\n', "applier/b.h": ""})
    good = tree(tmp_path / "good", {"applier/b.cpp": '#include "common/a.h"\n', "common/a.h": ""})
    r = subprocess.run([sys.executable, str(script), str(bad)], capture_output=True, text=True)
    assert r.returncode == 1
    assert r.stdout == "common/a.cpp:1: common/ (floor 2) includes applier/ (floor 3): up a floor\n"
    r = subprocess.run([sys.executable, str(script), str(good)], capture_output=True, text=True)
    assert (r.returncode, r.stdout) == (0, "")


@pytest.mark.parametrize("text, error", [
    ("1 a\n2 b a\n", "a is on floor 1 already"),
    ("one a\n", "expected a floor number"),
    ("3\n", "expected a floor number"),
])
def test_a_malformed_floor_table_is_refused(tmp_path, text, error):
    (tmp_path / "floors.txt").write_text(text)
    with pytest.raises(ValueError, match=error):
        read_floors(tmp_path / "floors.txt")


def test_the_readme_gives_the_same_floors():
    """The Architecture section of README.md lists the floors of floors.txt."""
    readme = (ROOT / "README.md").read_text()
    section = readme.split("\n## Architecture\n", 1)[1].split("\n## ", 1)[0]
    listed = {}
    for row in re.findall(r"^\| (\d+) \| ([^|]+) \|", section, re.M):
        for folder in re.findall(r"`([^`/]+)/`", row[1]):
            listed[folder] = int(row[0])
    assert listed == read_floors()
