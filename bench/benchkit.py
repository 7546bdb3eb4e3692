"""What the benchmark scripts share: their tables' layout and the root check
of their entry point. A script started from anywhere finds this module with
sys.path.insert(0, str(ROOT / "bench"))."""

from __future__ import annotations

import os
import sys
from typing import Callable, Sequence, Tuple

# Where a column's cells stand in its width.
LEFT, RIGHT = "<", ">"


def ms(seconds: float, places: int = 0) -> str:
    """A time in milliseconds: "12ms"."""
    return f"{seconds * 1000:.{places}f}ms"


def ratio(value: float, places: int = 1) -> str:
    """A factor: "3.2x"."""
    return f"{value:.{places}f}x"


class Table:
    """Columns of a fixed width, one space apart; a cell wider than its
    column pushes the rest of its line to the right."""

    def __init__(self, columns: Sequence[Tuple[str, int, str]]):
        """columns: (title, width, LEFT or RIGHT) of each column, in order."""
        self.columns = list(columns)

    def line(self, cells: Sequence[object]) -> str:
        if len(cells) != len(self.columns):
            raise ValueError(f"{len(cells)} cells for {len(self.columns)} columns")
        out = []
        for cell, (_, width, align) in zip(cells, self.columns):
            text = str(cell)
            out.append(text.ljust(width) if align == LEFT else text.rjust(width))
        return " ".join(out)

    def header(self) -> str:
        return self.line([title for title, _, _ in self.columns])


def run_as_root(main: Callable[[], object], why: str = "the simulated host") -> None:
    """Runs a benchmark's main, which needs root; its return value is the exit status."""
    if os.geteuid() != 0:
        sys.exit(f"needs root ({why})")
    sys.exit(main())
