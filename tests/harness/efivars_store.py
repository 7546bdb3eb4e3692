"""UEFI variables for the nvkeeper tests: 2084-byte records, load options
with realistic device paths, and a simulated host whose
/sys/firmware/efi/vars is served by the efivarfs_emu FUSE emulator.

    with EfiMachine(vars=[var("Boot0001", GLOBAL, disk_option("debian", 1)), ...]) as em:
        r = em.nvkeeper(["-b", "-f", "/root/img", "-i", "/root/pol.ini"], policy="...")
        em.store        # {directory name: Var} after the run (the emulator's dump)
        em.writes       # the emulator's write log of the run
"""

from __future__ import annotations

import shlex
import struct
from dataclasses import dataclass
from typing import Dict, Iterable, List, Optional, Sequence

from simhost import BUILD_DIR, Machine, Result

RECORD = 2084
HEADER = 20
MOUNT = "/sys/firmware/efi/vars"

GLOBAL = bytes([0x61, 0xdf, 0xe4, 0x8b, 0xca, 0x93, 0xd2, 0x11,
                0xaa, 0x0d, 0x00, 0xe0, 0x98, 0x03, 0x2b, 0x8c])
ALTBOOT = bytes([0x0a, 0xf2, 0x65, 0xd6, 0xb7, 0xf2, 0x5e, 0x48,
                 0xa3, 0x21, 0x54, 0x2a, 0x19, 0x6f, 0x40, 0xc7])
VENDOR = bytes(range(0x20, 0x30))


def guid_text(g: bytes) -> str:
    return (g[3::-1].hex() + "-" + g[5:3:-1].hex() + "-" + g[7:5:-1].hex() + "-" +
            g[8:10].hex() + "-" + g[10:16].hex())


@dataclass(frozen=True)
class Var:
    name: str
    guid: bytes
    data: bytes
    attrs: int = 7

    @property
    def dirname(self) -> str:
        return f"{self.name}-{guid_text(self.guid)}"

    def record(self) -> bytes:
        name = self.name.encode("utf-16-le").ljust(1024, b"\0")
        return (name + self.guid + struct.pack("<Q", len(self.data)) + self.data.ljust(1024, b"\0") +
                struct.pack("<QI", 0, self.attrs))


def var(name: str, guid: bytes, data: bytes, attrs: int = 7) -> Var:
    return Var(name, guid, data, attrs)


def parse_records(blob: bytes) -> List[Var]:
    assert len(blob) % RECORD == 0, len(blob)
    out = []
    for off in range(0, len(blob), RECORD):
        r = blob[off:off + RECORD]
        name = r[:1024].decode("utf-16-le").split("\0", 1)[0]
        size = struct.unpack_from("<Q", r, 1040)[0]
        attrs = struct.unpack_from("<I", r, 2080)[0]
        out.append(Var(name, r[1024:1040], r[1048:1048 + size], attrs))
    return out


def image(vars: Iterable[Var]) -> bytes:
    recs = b"".join(v.record() for v in vars)
    return b"UEFINVRAM" + b"\0" * 5 + b"\x01\x00" + struct.pack("<i", len(recs)) + recs


def order(*nums: int) -> bytes:
    return b"".join(struct.pack("<H", n) for n in nums)


# ---------------------------------------------------------------- device paths
def node(t: int, sub: int, body: bytes) -> bytes:
    return bytes([t, sub]) + struct.pack("<H", len(body) + 4) + body


END = node(0x7f, 0xff, b"")


def acpi(hid: int = 0x0a0341d0, uid: int = 0) -> bytes:
    return node(2, 1, struct.pack("<II", hid, uid))


def pci(dev: int, fn: int) -> bytes:
    return node(1, 1, bytes([fn, dev]))


def hd_gpt(part: int, start: int, size: int, sig: bytes) -> bytes:
    return node(4, 1, struct.pack("<IQQ", part, start, size) + sig + b"\x02\x02")


def file_node(path: str) -> bytes:
    return node(4, 4, (path + "\0").encode("utf-16-le"))


def mac(addr: bytes, if_type: int = 1) -> bytes:
    return node(3, 11, addr.ljust(32, b"\0") + bytes([if_type]))


def ipv4(local=b"\0" * 4, remote=b"\0" * 4, lport=0, rport=0) -> bytes:
    return node(3, 12, local + remote + struct.pack("<HHHB", lport, rport, 6, 0) + b"\0" * 8)


def load_option(desc: str, path: bytes, optional: bytes = b"", attrs: int = 1) -> bytes:
    return struct.pack("<IH", attrs, len(path)) + (desc + "\0").encode("utf-16-le") + path + optional


def disk_option(desc: str, tag: int, file: str = "\\EFI\\BOOT\\BOOTX64.EFI", optional: bytes = b"") -> bytes:
    sig = bytes((tag + i) & 0xff for i in range(16))
    return load_option(desc, acpi() + pci(0x1f, 2) + hd_gpt(1, 0x800, 0xfa000, sig) + file_node(file) + END,
                       optional)


def pxe_option(desc: str, tail: int) -> bytes:
    return load_option(desc, acpi() + pci(3, 0) + mac(bytes([0x52, 0x54, 0, 0x12, 0x34, tail])) + ipv4() + END,
                       b"N\0\0\0")


def boot_name(n: int, prefix: str = "Boot") -> str:
    return f"{prefix}{n:04X}"


# ---------------------------------------------------------------- the machine
class EfiMachine:
    """A simulated host with the emulated variable interface and nvkeeper."""

    def __init__(self, vars: Sequence[Var] = (), **machine_args):
        self.m = Machine(**machine_args)
        self.vars = list(vars)
        self.store: Dict[str, Var] = {}
        self.writes: List[str] = []
        self.runs = 0

    def __enter__(self) -> "EfiMachine":
        self.m.__enter__()
        self.m.install("nvkeeper", "/usr/sbin/nvkeeper")
        return self

    def __exit__(self, *exc) -> None:
        self.m.__exit__(*exc)

    def emulator_lines(self, faults: Sequence[str]) -> (List[str], List[str]):
        """pre and post lines that serve the store during one run."""
        self.runs += 1
        top = self.m.top
        load = top / f"efi-load{self.runs}.bin"
        load.write_bytes(b"".join(v.record() for v in self.vars))
        self._dump = top / f"efi-dump{self.runs}.bin"
        self._log = top / f"efi-log{self.runs}.txt"
        ready = top / f"efi-ready{self.runs}"
        q = shlex.quote
        emu = [str(BUILD_DIR / "bin" / "efivarfs_emu"), "$ROOT" + MOUNT, "--load", str(load),
               "--dump", str(self._dump), "--log", str(self._log), "--ready", str(ready)] + list(faults)
        cmd = " ".join(a if a.startswith("$ROOT") else q(a) for a in emu)
        pre = [f"mkdir -p $ROOT{MOUNT}",
               f"{cmd} 2>{q(str(top / 'efi-emu.err'))} &",
               "EMU=$!",
               f"for i in $(seq 200); do [ -e {q(str(ready))} ] && break; sleep 0.02; done"]
        post = ["kill -TERM $EMU", "wait $EMU"]
        return pre, post

    def nvkeeper(self, args: Sequence[str], policy: Optional[str] = None, faults: Sequence[str] = (),
                 emulate: bool = True, timeout: float = 120, umask: Optional[int] = None) -> Result:
        if policy is not None:
            self.m.write("/root/policy.ini", policy)
        pre, post = self.emulator_lines(faults) if emulate else ([], [])
        argv = ["/usr/sbin/nvkeeper", *args]
        if umask is not None:
            argv = ["/bin/sh", "-c", f'umask {umask:03o}; exec "$@"', "sh", *argv]
        r = self.m.run(argv, pre=pre, post=post, timeout=timeout)
        if emulate:
            if not self._dump.exists():
                err = self.m.top / "efi-emu.err"
                raise RuntimeError("efivarfs_emu left no dump:\n" + (err.read_text() if err.exists() else "") +
                                   r.setup_log)
            self.store = {v.dirname: v for v in parse_records(self._dump.read_bytes())}
            self.writes = self._log.read_text().splitlines()
            self.vars = list(self.store.values())
        return r

    def put_image(self, vars: Iterable[Var], path: str = "/root/nvram.img") -> None:
        self.m.write(path, image(vars))


def policy(*items: str, section: str = "EFI Global Variable") -> str:
    return f"[{section}]\n" + "".join(i + "\n" for i in items)
