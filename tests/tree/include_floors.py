"""The include rule of the source tree: the C and C++ sources of a folder
include headers of their own folder and of the folders of lower floors only
(the floors are in floors.txt, beside this file).

    include_floors.py [SOURCE_DIR]     # prints each breach as file:line; status 1 when there is one

An include counts when its first path part names a top-level folder of the
tree ("applier/repparse.h", <common/fileops.h>); a plain name or a folder of
the includer's own ("l4qpx/l4qpx.h" in drvsel/) is its own folder's."""

from __future__ import annotations

import re
import sys
from dataclasses import dataclass
from pathlib import Path
from typing import Dict, List

FLOORS_FILE = Path(__file__).resolve().with_name("floors.txt")
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp")
# Top-level folders whose sources stand outside the rule: they may include
# any folder. Build trees (build*) and hidden folders are not read either.
OUTSIDE = ("tests", "bench")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^<>"/]+)/')


@dataclass(frozen=True)
class Breach:
    file: str          # relative to the tree
    line: int
    text: str

    def __str__(self) -> str:
        return f"{self.file}:{self.line}: {self.text}"


def read_floors(path: Path = FLOORS_FILE) -> Dict[str, int]:
    """Folder -> floor number, from lines "N folder folder ..."."""
    floors: Dict[str, int] = {}
    for number, raw in enumerate(path.read_text().splitlines(), 1):
        line = raw.split("#", 1)[0].split()
        if not line:
            continue
        if not line[0].isdigit() or len(line) < 2:
            raise ValueError(f"{path}:{number}: expected a floor number and its folders")
        for folder in line[1:]:
            if folder in floors:
                raise ValueError(f"{path}:{number}: {folder} is on floor {floors[folder]} already")
            floors[folder] = int(line[0])
    return floors


def _ruled_folders(root: Path) -> List[Path]:
    return sorted(d for d in root.iterdir()
                  if d.is_dir() and not d.name.startswith((".", "build")) and d.name not in OUTSIDE)


def _sources(folder: Path) -> List[Path]:
    return sorted(p for p in folder.rglob("*") if p.suffix in SOURCE_SUFFIXES and p.is_file())


def breaches(root: Path, floors: Dict[str, int]) -> List[Breach]:
    """Every include of a ruled folder's sources that leaves its floor or
    goes up one, and every folder of sources the floors do not name."""
    top = {d.name for d in root.iterdir() if d.is_dir()}
    out: List[Breach] = []
    for folder in _ruled_folders(root):
        files = _sources(folder)
        own = folder.name
        if own not in floors:
            if files:
                out.append(Breach(files[0].relative_to(root).as_posix(), 1,
                                  f"{own}/ holds sources but has no floor in {FLOORS_FILE.name}"))
            continue
        for path in files:
            rel = path.relative_to(root).as_posix()
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                m = INCLUDE.match(line)
                if not m or m.group(1) == own or m.group(1) not in top:
                    continue
                target = m.group(1)
                if target not in floors:
                    out.append(Breach(rel, number, f"{own}/ (floor {floors[own]}) includes {target}/, "
                                                   f"which has no floor"))
                elif floors[target] > floors[own]:
                    out.append(Breach(rel, number, f"{own}/ (floor {floors[own]}) includes {target}/ "
                                                   f"(floor {floors[target]}): up a floor"))
                elif floors[target] == floors[own]:
                    out.append(Breach(rel, number, f"{own}/ (floor {floors[own]}) includes {target}/ "
                                                   f"(floor {floors[target]}): sideways on one floor"))
    return out


def main(argv: List[str]) -> int:
    root = Path(argv[1] if len(argv) > 1 else Path(__file__).resolve().parents[2])
    found = breaches(root, read_floors())
    for b in found:
        print(b)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
