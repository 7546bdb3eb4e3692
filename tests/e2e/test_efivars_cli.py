"""nvkeeper command line, exit statuses and policy loading."""

import pytest

from efivars_store import GLOBAL, EfiMachine, disk_option, image, order, policy, var

USAGE_HEAD = "nvkeeper version 1.0.0\nusage: nvkeeper -f (-b | -r) [i] [v] \n"
STORE = [var("Boot0001", GLOBAL, disk_option("debian", 1)), var("BootOrder", GLOBAL, order(1)),
         var("Timeout", GLOBAL, b"\x05\x00")]


@pytest.mark.parametrize("args", [
    [],
    ["-b", "-r", "-f", "/root/img", "-i", "/root/policy.ini"],
    ["-b", "-f", "/root/img"],
    ["-b", "-i", "/root/policy.ini"],
    ["-r", "-i", "/root/policy.ini"],
    ["-r", "-f", "/root/img"],
    ["-d", "-f", "/root/img", "-i", "/root/policy.ini"],
])
def test_usage_errors(args):
    with EfiMachine(STORE) as em:
        r = em.nvkeeper(args, policy=policy("AllBackup=1"))
        assert r.rc == 1, r.stdout
        assert r.stdout.startswith(USAGE_HEAD)
        assert "\t-v | --version         return version and exit.\n" in r.stdout
        assert not em.m.exists("/root/img")
        assert em.writes == []


# The parser's complaint is the same text whichever C library the program
# was built on (the portable build's musl words its own differently).
@pytest.mark.parametrize("args, complaint", [
    (["-x", "-b"], "invalid option -- 'x'"),
    (["-bx"], "invalid option -- 'x'"),
    (["--file=/root/img", "-bx"], "invalid option -- 'x'"),
    (["-b", "-i", "/root/policy.ini", "-f"], "option requires an argument -- 'f'"),
    (["--bogus", "-b"], "unrecognized option '--bogus'"),
    (["--bogus=1", "-b"], "unrecognized option '--bogus=1'"),
    (["-b", "-i", "/root/policy.ini", "--file"], "option '--file' requires an argument"),
    (["--backup=yes", "-f", "/root/img"], "option '--backup' doesn't allow an argument"),
])
def test_rejected_option_complains_on_stderr_and_prints_usage(args, complaint):
    with EfiMachine(STORE) as em:
        r = em.nvkeeper(args + ["-f", "/root/img", "-i", "/root/policy.ini"] if args[-1] not in ("-f", "--file")
                        else args, emulate=False)
        assert r.rc == 1
        assert r.stderr == f"/usr/sbin/nvkeeper: {complaint}\n"
        assert r.stdout.startswith(USAGE_HEAD)


@pytest.mark.parametrize("args", [
    ["-v"],
    ["--version"],
    ["-r", "-f", "/root/nvram.img", "-i", "/root/policy.ini", "-v"],
    ["--backup", "--file", "/root/img", "--ini", "/root/policy.ini", "--version"],
])
def test_version_only(args):
    with EfiMachine(STORE) as em:
        em.put_image([var("Boot0001", GLOBAL, disk_option("other", 9)), var("BootOrder", GLOBAL, order(1))])
        before = dict((k, v) for k, v in ((v.dirname, v) for v in STORE))
        r = em.nvkeeper(args, policy=policy("BootXXXX=1", "BootOrder=1"))
        assert (r.rc, r.stdout) == (0, "version 1.0.0\n")
        assert em.writes == []
        assert em.store == before
        assert not em.m.exists("/root/img")


@pytest.mark.parametrize("mode,status", [("-b", 3), ("-r", 3)])
def test_missing_policy_file(mode, status):
    with EfiMachine(STORE) as em:
        em.put_image([])
        r = em.nvkeeper([mode, "-f", "/root/nvram.img", "-i", "/root/none.ini"])
        assert r.rc == status
        assert "Error: open ini file failed. fopen(/root/none.ini) no(2)\n" in r.stdout
        assert "Error: backup-restore-policy file is not found! retcode = 3 \n" in r.stdout


@pytest.mark.parametrize("mode,status", [("-b", 1), ("-r", 2)])
def test_unreadable_policy(mode, status):
    with EfiMachine(STORE) as em:
        em.put_image([])
        r = em.nvkeeper([mode, "-d", "-f", "/root/nvram.img", "-i", "/root/policy.ini"],
                        policy=policy("Timeout=1", "[Second]"))
        assert r.rc == status
        assert "Error: multiple section in the configure file. [Second]\n" in r.stdout
        assert "Error: loading backup-restore-policy failed! retcode = 3 \n" in r.stdout
        # -d shows what was read before the failure
        assert "-----------  backup-restore-policy  -----------\nTimeout:(1)\n" in r.stdout
        assert em.writes == []


def test_backup_without_variable_interface():
    with EfiMachine() as em:
        r = em.nvkeeper(["-b", "-f", "/root/img", "-i", "/root/policy.ini"], policy=policy("AllBackup=1"),
                        emulate=False)
        assert r.rc == 1
        assert "Error: scandir(/sys/firmware/efi/vars) failed." in r.stdout
        assert not em.m.exists("/root/img")


def test_restore_of_a_missing_or_bad_image():
    with EfiMachine(STORE) as em:
        r = em.nvkeeper(["-r", "-f", "/root/none.img", "-i", "/root/policy.ini"],
                        policy=policy("BootXXXX=1", "BootOrder=1", "Other=1"))
        assert r.rc == 2
        assert "Error: open(/root/none.img) failed. \n" in r.stdout
        good = image([var("Timeout", GLOBAL, b"\x01\x00")])
        em.m.write("/root/bad.img", good[:3] + b"X" + good[4:])
        r = em.nvkeeper(["-r", "-f", "/root/bad.img", "-i", "/root/policy.ini"])
        assert r.rc == 2
        assert "Error: image format is invalid.\n" in r.stdout
        em.m.write("/root/bad.img", good + b"x")
        r = em.nvkeeper(["-r", "-f", "/root/bad.img", "-i", "/root/policy.ini"])
        assert r.rc == 2
        assert "Error: The size of the image file is invalid.\n" in r.stdout
        assert em.writes == []
        assert em.store == {v.dirname: v for v in STORE}
