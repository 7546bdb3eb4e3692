"""drvpick helpers on top of the simulated host.

- pci_files(): a fabricated /proc/bus/pci tree (devices list and 64-byte
  configuration files) as a files mapping for Machine.
- Dev: one fabricated PCI device.
- driver_list(): a driver list text with its version line and comments.
- drvpick_machine(): a machine with drvpick in /bin, libl4qpx.so.1 in
  /usr/lib, the fabricated PCI tree, a driver list, and recording stand-ins
  for the download client (/bin/xferc, which copies from the machine's
  /srv/drivers), insmod (/sbin/insmod) and logger (/usr/bin/logger).
"""

from __future__ import annotations

import shlex
import struct
from dataclasses import dataclass, field
from typing import Dict, List, Optional, Sequence, Tuple

from simhost import PROGRAM_BUILD_DIR, Machine, Nic, StandIn

SERVER_DIR = "/srv/drivers"
LIB_PATH = "/usr/lib/libl4qpx.so.1"


@dataclass
class Dev:
    word: int                      # bus << 8 | device << 3 | function
    vendor: int
    device: int
    sub_vendor: int = 0
    sub_device: int = 0
    cls: int = 0x0200
    rev: int = 0
    config_size: int = 64          # 0: no configuration file
    extra: List[Tuple[int, int]] = field(default_factory=list)

    def config(self) -> bytes:
        b = bytearray(max(self.config_size, 64))
        struct.pack_into("<HH", b, 0, self.vendor, self.device)
        b[8] = self.rev
        struct.pack_into("<H", b, 0x0A, self.cls)
        struct.pack_into("<HH", b, 0x2C, self.sub_vendor, self.sub_device)
        for off, val in self.extra:
            b[off] = val
        return bytes(b[: self.config_size])


def pci_files(devs: Sequence[Dev], extra_lines: str = "") -> Dict[str, bytes]:
    files: Dict[str, bytes] = {}
    lines = []
    for d in devs:
        lines.append(f"{d.word:04x}\t{d.vendor:04x}{d.device:04x}\t0\t        fe000000\t0\tdriver\n")
        if d.config_size:
            path = f"/proc/bus/pci/{d.word >> 8:02x}/{(d.word >> 3) & 0x1F:02x}.{d.word & 7:x}"
            files[path] = d.config()
    files["/proc/bus/pci/devices"] = ("".join(lines) + extra_lines).encode()
    return files


def driver_list(version: Optional[str], lines: Sequence[str]) -> str:
    out = []
    if version is not None:
        out.append(f"# Format Version : {version}")
    while len(out) < 5:
        out.append("# driver list")
    return "\n".join(out + list(lines)) + "\n"


def xferc() -> StandIn:
    """Download client: copies SERVER_DIR/<remote> into <dir>/<basename>; 1 when missing."""
    body = (
        f'src={SERVER_DIR}/"$2"\n'
        '[ -f "$src" ] && [ -d "$3" ] || exit 1\n'
        'cp "$src" "$3/$(basename "$2")" || exit 1\n'
        "exit 0\n"
    )
    return StandIn(script=body, path="/bin/xferc")


def drvpick_machine(devs: Sequence[Dev] = (), list_text: Optional[str] = None,
                    list_path: str = "/mnt/drv/list.txt", proc: str = "fake",
                    server_files: Sequence[str] = (), insmod_exit: int = 0,
                    extra_devices_lines: str = "", pci: bool = True) -> Machine:
    files: Dict[str, bytes] = {}
    if pci and proc == "fake":
        files.update(pci_files(devs, extra_devices_lines))
    elif proc == "fake":
        files["/proc/bus/input/devices"] = b""  # a /proc/bus without pci
    if list_text is not None:
        files[list_path] = list_text.encode()
    for f in server_files:
        files[f"{SERVER_DIR}/{f}"] = b"\x7fELF module " + f.encode()
    m = Machine(nics=[Nic("eth0", "52:54:00:00:00:01")], proc=proc, agent=False,
                files=files,
                standins={"xferc": xferc(),
                          "insmod": StandIn(exit=insmod_exit, path="/sbin/insmod"),
                          "logger": StandIn(path="/usr/bin/logger")})
    m.install("drvpick", "/bin/drvpick")
    # The logging library beside it, where drvpick loads one (the portable
    # drvpick carries it inside).
    lib = PROGRAM_BUILD_DIR / "lib" / "libl4qpx.so.1"
    if lib.exists():
        m.install(str(lib), LIB_PATH)
    return m


def run_drvpick(m: Machine, *args: str):
    return m.run(["/bin/drvpick", *args])


def run_script(m: Machine):
    return m.run(["/bin/sh", "/bin/AddDrv.sh"])


def log_text(m: Machine) -> str:
    return m.read("/var/log/drvpick.log") if m.exists("/var/log/drvpick.log") else ""


def quote(args: Sequence[str]) -> str:
    return " ".join(shlex.quote(a) for a in args)
