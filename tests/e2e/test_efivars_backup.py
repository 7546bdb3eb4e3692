"""nvkeeper backup through the emulated variable interface: the image file
byte for byte, the policy's selection and failed passes."""

import os

import pytest

from efivars_store import (ALTBOOT, GLOBAL, HEADER, RECORD, VENDOR, EfiMachine, disk_option, image, order,
                           policy, pxe_option, var)

ARGS = ["-b", "-f", "/root/nvram.img", "-i", "/root/policy.ini"]

STORE = [
    var("Boot0000", GLOBAL, pxe_option("UEFI PXEv4 (MAC:525400123401)", 1)),
    var("Boot0001", GLOBAL, disk_option("debian", 1, "\\EFI\\debian\\shimx64.efi")),
    var("BootOrder", GLOBAL, order(1, 0)),
    var("BootCurrent", GLOBAL, order(1), attrs=6),
    var("AltBoot0001", ALTBOOT, disk_option("alt", 2)),
    var("AltBootOrder", ALTBOOT, order(1)),
    var("Driver0000", GLOBAL, disk_option("drv", 3, "\\EFI\\drv.efi")),
    var("DriverOrder", GLOBAL, order(0)),
    var("Timeout", GLOBAL, b"\x05\x00"),
    var("Lang", GLOBAL, b"eng\0"),
    var("Key0001", GLOBAL, b"key"),
    var("VendorSetting", VENDOR, b"\x01\x02\x03", attrs=3),
]


def by_dirname(vars):
    return sorted(vars, key=lambda v: v.dirname.encode())


def test_golden_bytes_of_a_full_backup():
    with EfiMachine(STORE) as em:
        r = em.nvkeeper(ARGS, policy=policy("AllBackup=1"))
        assert r.rc == 0, r.stdout
        assert r.stdout.endswith("EFI variable information was successfully backuped.\n")
        got = em.m.read("/root/nvram.img", binary=True)
        assert got == image(by_dirname(STORE))
        assert got[:20] == b"UEFINVRAM\0\0\0\0\0\x01\x00" + (len(STORE) * RECORD).to_bytes(4, "little")
        assert os.stat(em.m.host_path("/root/nvram.img")).st_mode & 0o777 == 0o600
        assert em.writes == []


@pytest.mark.parametrize("umask,earlier", [(0o022, None), (0o077, None), (0o022, 0o644)])
def test_image_is_readable_by_root_only(umask, earlier):
    """The image holds variables the kernel shows to root only (a vendor
    variable's secret text here): whatever the file-creation mask, and over an
    earlier world-readable image, it comes out 0600."""
    secret = var("VendorSecret", VENDOR, b"s3cret-admin-password\0", attrs=7)
    with EfiMachine(STORE + [secret]) as em:
        if earlier is not None:
            em.m.write("/root/nvram.img", b"old", mode=earlier)
        r = em.nvkeeper(ARGS, policy=policy("AllBackup=1"), umask=umask)
        assert r.rc == 0, r.stdout
        img = em.m.host_path("/root/nvram.img")
        assert b"s3cret-admin-password" in img.read_bytes()
        st = os.stat(img)
        assert (st.st_mode & 0o7777, st.st_uid) == (0o600, 0)
        assert [n for n in em.m.listdir("/root") if n.startswith(".nvram")] == []


def test_policy_selects_classes_and_keys():
    with EfiMachine(STORE) as em:
        r = em.nvkeeper(ARGS + ["-d"], policy=policy("BootXXXX=1", "BootOrder=1", "KeyXXXX=0", "Lang=0", "Other=1"))
        assert r.rc == 0, r.stdout
        names = [v.name for v in by_dirname(STORE)
                 if v.name not in ("AltBoot0001", "AltBootOrder", "Driver0000", "DriverOrder", "Key0001", "Lang")]
        assert em.m.read("/root/nvram.img", binary=True) == image(
            v for v in by_dirname(STORE) if v.name in names)
        assert "(VendorSetting) will be backuped.\n" in r.stdout
        assert "(Lang) will be backuped." not in r.stdout


def test_backup_over_a_larger_image_and_empty_policy():
    with EfiMachine(STORE) as em:
        em.m.write("/root/nvram.img", b"\xff" * (HEADER + 9 * RECORD + 100))
        r = em.nvkeeper(ARGS, policy=policy("Timeout=1", "Lang=1"))
        assert r.rc == 0
        assert len(em.m.read("/root/nvram.img", binary=True)) == HEADER + 2 * RECORD
        r = em.nvkeeper(ARGS, policy=policy())
        assert r.rc == 0
        assert em.m.read("/root/nvram.img", binary=True) == b"UEFINVRAM" + b"\0" * 5 + b"\x01\x00" + b"\0" * 4
        # restoring the empty image changes nothing
        r = em.nvkeeper(["-r", "-f", "/root/nvram.img", "-i", "/root/policy.ini"],
                        policy=policy("BootXXXX=1", "BootOrder=1", "Other=1"))
        assert r.rc == 0, r.stdout
        assert "Waring: the efi variable not found from image.\n" in r.stdout
        assert em.writes == []
        assert em.store == {v.dirname: v for v in STORE}


def test_failed_backups_leave_no_image():
    cases = [
        (policy("BootXXXX=1", "Other=1"), [], "Error: backup-restore-policy configure is invalid!\n"),
        (policy("Other=1"), ["--short-read-on", "Timeout"],
         "ERROR: File size of Timeout-8be4df61-93ca-11d2-aa0d-00e098032b8c is invalid.\n"),
        (policy("AllBackup=1"), ["--fail-read-on", "Boot0001"], "read(Boot0001-8be4df61"),
    ]
    with EfiMachine(STORE) as em:
        for pol, faults, message in cases:
            r = em.nvkeeper(ARGS, policy=pol, faults=faults)
            assert r.rc == 1, message
            assert message in r.stdout
            assert not em.m.exists("/root/nvram.img")
            assert [n for n in em.m.listdir("/root") if "nvram" in n] == []
        # an image left by an earlier run is removed too, so that no stale image stands in for this backup
        em.m.write("/root/nvram.img", b"earlier")
        r = em.nvkeeper(ARGS, policy=policy("BootXXXX=1"))
        assert r.rc == 1
        assert not em.m.exists("/root/nvram.img")
        assert [n for n in em.m.listdir("/root") if "nvram" in n] == []


def test_debug_listing_renders_load_options():
    with EfiMachine(STORE) as em:
        em.put_image([v for v in STORE if v.name.startswith("Boot")])
        r = em.nvkeeper(["-r", "-d", "-f", "/root/nvram.img", "-i", "/root/policy.ini"],
                        policy=policy("BootXXXX=1", "BootOrder=1"))
        assert r.rc == 0, r.stdout
        assert ("Boot0001|\t* |\tdebian|\tACPI(a0341d0,0)PCI(1f,2)HD(1,800,fa000,04030201-0605-0807-090a-0b0c0d0e0f10)"
                "File(\\EFI\\debian\\shimx64.efi)|\n") in r.stdout
        assert ("Boot0000|\t* |\tUEFI PXEv4 (MAC:525400123401)|\tACPI(a0341d0,0)PCI(3,0)MAC(525400123401,1)"
                "IPv4(0.0.0.0:0<->0.0.0.0:0,6, 0)N...|\n") in r.stdout
        assert "-----------  BootOrder  -----------\n0001,0000\n" in r.stdout
        assert "BootCurrent(1)\n" in r.stdout
        assert "----------------atfer restore boot----------------\n" in r.stdout
