"""The benchmarks' shared table layout and root check (bench/benchkit.py):
the layout the tables of docs/performance.md were printed with."""

import py_compile
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench"))

import benchkit  # noqa: E402
from benchkit import LEFT, RIGHT, Table, ms, ratio, run_as_root  # noqa: E402


@pytest.mark.parametrize("seconds, places, text", [
    (0.0364, 0, "36ms"), (0.0365, 1, "36.5ms"), (0, 0, "0ms"), (12.3456, 0, "12346ms"), (0.00049, 0, "0ms"),
])
def test_ms(seconds, places, text):
    assert ms(seconds, places) == text


@pytest.mark.parametrize("value, places, text", [(5.0, 1, "5.0x"), (2.044, 2, "2.04x"), (12.96, 1, "13.0x")])
def test_ratio(value, places, text):
    assert ratio(value, places) == text


TABLE = Table([("OS", 7, LEFT), ("Morwick med", 11, RIGHT), ("procs", 5, RIGHT), ("ratio", 6, RIGHT)])


@pytest.mark.parametrize("cells, text", [
    (None, "OS      Morwick med procs  ratio"),
    (["rhel7", ms(0.036), 10, ratio(5)], "rhel7          36ms    10   5.0x"),
    # a cell wider than its column pushes the rest of the line, one space kept
    (["longer-os", ms(123456.0), 1234567, ratio(1e6)], "longer-os 123456000ms 1234567 1000000.0x"),
    (["", "", "", ""], "                                "),
])
def test_table_lines(cells, text):
    assert (TABLE.header() if cells is None else TABLE.line(cells)) == text


def test_table_columns_line_up_with_the_header():
    line = TABLE.line(["ubuntu", ms(1.5), 3, ratio(0.5)])
    assert len(line) == len(TABLE.header())
    assert line.index("1500ms") + len("1500ms") == TABLE.header().index("med") + len("med")


def test_a_line_needs_one_cell_per_column():
    with pytest.raises(ValueError, match="3 cells for 4 columns"):
        TABLE.line(["rhel7", "1ms", 2])


@pytest.mark.parametrize("euid, returned, code", [(0, None, None), (0, 3, 3), (1000, None, "needs root (booted machines)")])
def test_run_as_root(monkeypatch, euid, returned, code):
    ran = []
    monkeypatch.setattr(benchkit.os, "geteuid", lambda: euid)
    with pytest.raises(SystemExit) as exit_:
        run_as_root(lambda: ran.append(1) or returned, "booted machines")
    assert exit_.value.code == code
    assert ran == ([1] if euid == 0 else [])


@pytest.mark.parametrize("script", sorted(p.relative_to(ROOT).as_posix() for p in (ROOT / "bench").rglob("*.py")))
def test_every_benchmark_script_compiles(tmp_path, script):
    py_compile.compile(str(ROOT / script), cfile=str(tmp_path / "out.pyc"), doraise=True)
