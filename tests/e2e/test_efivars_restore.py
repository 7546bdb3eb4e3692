"""nvkeeper restore through the emulated variable interface: an image taken
on one machine restored onto another, network entries, BootCurrent, and the
rollback after a failure at any write."""

import pytest

from efivars_store import (ALTBOOT, GLOBAL, VENDOR, EfiMachine, disk_option, load_option, order, pci, policy,
                           pxe_option, var, END, file_node)

RESTORE = ["-r", "-f", "/root/nvram.img", "-i", "/root/policy.ini"]
ALL_CLASSES = policy("BootXXXX=1", "BootOrder=1", "AltBootXXXX=1", "AltBootOrder=1", "DriverXXXX=1",
                     "DriverOrder=1", "Timeout=1", "Lang=1", "VendorSetting=1")


def drv(desc, dev):
    return load_option(desc, pci(dev, 0) + file_node("\\EFI\\drv.efi") + END)


MASTER = [  # the machine the image was taken from
    var("Boot0000", GLOBAL, disk_option("rhel", 1, "\\EFI\\redhat\\shimx64.efi")),
    var("Boot0001", GLOBAL, pxe_option("UEFI PXEv4 master", 0x99)),
    var("Boot0002", GLOBAL, disk_option("Windows Boot Manager", 2, "\\EFI\\Microsoft\\Boot\\bootmgfw.efi",
                                        b"WINDOWS\x00\x01\x00\x00\x00")),
    var("Boot0003", GLOBAL, disk_option("spare", 3)),
    var("BootOrder", GLOBAL, order(1, 0, 2)),
    var("BootCurrent", GLOBAL, order(0), attrs=6),
    var("AltBoot0000", ALTBOOT, disk_option("alt rhel", 1)),
    var("AltBootOrder", ALTBOOT, order(0)),
    var("Driver0000", GLOBAL, drv("raid", 5)),
    var("DriverOrder", GLOBAL, order(0)),
    var("Timeout", GLOBAL, b"\x03\x00"),
    var("Lang", GLOBAL, b"eng\0"),
    var("VendorSetting", VENDOR, b"\x07", attrs=3),
]

TARGET = [  # the machine the image is restored onto
    var("Boot0000", GLOBAL, disk_option("old os", 7)),
    var("Boot0001", GLOBAL, disk_option("rhel", 1, "\\EFI\\redhat\\shimx64.efi")),
    var("Boot0004", GLOBAL, pxe_option("UEFI PXEv4 nic1", 4)),
    var("Boot0005", GLOBAL, pxe_option("UEFI PXEv4 nic2", 5)),
    var("BootOrder", GLOBAL, order(4, 0, 1, 5)),
    var("BootCurrent", GLOBAL, order(5), attrs=6),
    var("Driver0002", GLOBAL, drv("old driver", 6)),
    var("DriverOrder", GLOBAL, order(2)),
    var("Timeout", GLOBAL, b"\x0a\x00"),
]


def take_image(pol=ALL_CLASSES):
    with EfiMachine(MASTER) as em:
        r = em.nvkeeper(["-b", "-f", "/root/nvram.img", "-i", "/root/policy.ini"], policy=pol)
        assert r.rc == 0, r.stdout
        return em.m.read("/root/nvram.img", binary=True)


@pytest.fixture(scope="module")
def master_image():
    return take_image()


def data(em, name, guid=GLOBAL):
    return next(v.data for v in em.store.values() if v.name == name and v.guid == guid)


def nums(b):
    return [int.from_bytes(b[i:i + 2], "little") for i in range(0, len(b), 2)]


def test_image_restored_onto_another_machine(master_image):
    with EfiMachine(TARGET) as em:
        em.m.write("/root/nvram.img", master_image)
        r = em.nvkeeper(RESTORE, policy=ALL_CLASSES)
        assert r.rc == 0, r.stdout
        assert r.stdout.endswith("EFI variable information was successfully restored.\n")
        names = sorted(v.name for v in em.store.values())
        # stale Boot0000 deleted; rhel reused as Boot0001; the master's PXE entry not created;
        # Windows created under its own number 2; spare (outside the order) as Boot0003
        assert "Info: The diff efi variable(Boot0000) is deleted in the local machine.\n" in r.stdout
        assert ("Info: The same efi variable([img]0000 --> [local]Boot0001) is existed in the local machine.\n"
                in r.stdout)
        assert data(em, "Boot0002") == next(v.data for v in MASTER if v.name == "Boot0002")
        assert data(em, "Boot0003") == disk_option("spare", 3)
        assert data(em, "Boot0004") == pxe_option("UEFI PXEv4 nic1", 4)
        assert data(em, "Boot0005") == pxe_option("UEFI PXEv4 nic2", 5)
        assert "Boot0000" not in names
        # BootCurrent 0005 sits at index 1 of the reduced order 0004,0005, so the image's
        # positions count from there; the image's PXE entry at position 0 keeps its place
        # for the machine's network entries
        assert nums(data(em, "BootOrder")) == [4, 5, 1, 2]
        assert nums(data(em, "AltBootOrder", ALTBOOT)) == [0]
        assert data(em, "AltBoot0000", ALTBOOT) == disk_option("alt rhel", 1)
        assert "Driver0002" not in names
        assert data(em, "Driver0000") == drv("raid", 5)
        assert nums(data(em, "DriverOrder")) == [0]
        assert data(em, "Timeout") == b"\x03\x00"
        assert data(em, "Lang") == b"eng\0"
        assert data(em, "VendorSetting", VENDOR) == b"\x07"
        # the master's network entry was never written
        assert not any(pxe_option("UEFI PXEv4 master", 0x99) == v.data for v in em.store.values())


def test_restoring_twice_writes_only_the_orders(master_image):
    with EfiMachine(TARGET) as em:
        em.m.write("/root/nvram.img", master_image)
        assert em.nvkeeper(RESTORE, policy=ALL_CLASSES).rc == 0
        first = dict(em.store)
        r = em.nvkeeper(RESTORE)
        assert r.rc == 0, r.stdout
        assert em.store == first
        assert not [w for w in em.writes if w.startswith(("new_var Boot", "del_var"))]


@pytest.fixture(scope="module")
def write_count(master_image):
    with EfiMachine(TARGET) as em:
        em.m.write("/root/nvram.img", master_image)
        assert em.nvkeeper(RESTORE, policy=ALL_CLASSES).rc == 0
        return len(em.writes)


def test_rollback_after_a_failure_at_any_write(master_image, write_count):
    assert write_count >= 10
    before = {v.dirname: v for v in TARGET}
    with EfiMachine(TARGET) as em:
        em.m.write("/root/nvram.img", master_image)
        em.m.write("/root/policy.ini", ALL_CLASSES)
        for n in range(1, write_count + 1):
            em.vars = list(TARGET)
            r = em.nvkeeper(RESTORE, faults=["--fail-write-at", str(n)])
            assert r.rc == 2, (n, r.stdout)
            assert em.store == before, (n, em.writes, r.stdout)
            assert not r.stdout.endswith("successfully restored.\n")
        # a short write counts as a failure too
        em.vars = list(TARGET)
        r = em.nvkeeper(RESTORE, faults=["--short-write-at", str(write_count // 2)])
        assert r.rc == 2
        assert "ret actual size(1042)" in r.stdout
        assert em.store == before


def test_failed_other_variable_with_own_key_rolls_back_and_under_other_warns(master_image):
    before = {v.dirname: v for v in TARGET}
    with EfiMachine(TARGET) as em:
        em.m.write("/root/nvram.img", master_image)
        r = em.nvkeeper(RESTORE, policy=ALL_CLASSES, faults=["--fail-write-on", "VendorSetting"])
        assert r.rc == 2
        assert "Error: restore efi variable(VendorSetting) from image failed ! \n" in r.stdout
        assert "Info: Delete the efi variable(Lang) successfully when roll back! \n" in r.stdout
        assert "Info: Roll back the efi variable(Timeout) successfully ! \n" in r.stdout
        assert "Info: Create the DriverXXXX to roll back!" in r.stdout
        assert em.store == before
        r = em.nvkeeper(RESTORE, policy=policy("Other=1"), faults=["--fail-write-on", "VendorSetting"])
        assert r.rc == 0, r.stdout
        assert "Warning: restore efi variable(VendorSetting) from image failed ! \n" in r.stdout
        assert data(em, "Lang") == b"eng\0"
        assert data(em, "Timeout") == b"\x03\x00"
        assert not any(v.name == "VendorSetting" for v in em.store.values())


def test_unreadable_machine_variable_ends_the_restore_before_any_write(master_image):
    with EfiMachine(TARGET) as em:
        em.m.write("/root/nvram.img", master_image)
        r = em.nvkeeper(RESTORE, policy=ALL_CLASSES, faults=["--short-read-on", "Boot0004"])
        assert r.rc == 2
        assert "Error: could not load BootXXXX option !\n" in r.stdout
        assert em.writes == []


def test_boot_pair_without_image_boot_order_leaves_the_class_alone():
    with EfiMachine(TARGET) as em:
        em.put_image([v for v in MASTER if v.name.startswith("Boot0")])
        r = em.nvkeeper(RESTORE, policy=policy("BootXXXX=1", "BootOrder=1"))
        assert r.rc == 0, r.stdout
        assert em.writes == []


def test_entry_the_interface_refuses_fails_the_restore_and_rolls_back():
    broken = load_option("no end node", pci(1, 0))  # the kernel wants a device path end node
    before = {v.dirname: v for v in TARGET}
    with EfiMachine(TARGET) as em:
        em.put_image([var("Boot0007", GLOBAL, broken), var("BootOrder", GLOBAL, order(7))])
        r = em.nvkeeper(RESTORE, policy=policy("BootXXXX=1", "BootOrder=1"))
        assert r.rc == 2
        assert "Error: restore efi variable(Boot0007) from img failed ! \n" in r.stdout
        assert "write(Boot0007-8be4df61-93ca-11d2-aa0d-00e098032b8c) ret expect size(2084) ret actual size(0) no(22) !" \
            in r.stdout
        assert em.store == before
