"""Files Morwick rewrites keep what their inodes carried: SELinux labels
(held as the raw security.selinux attribute, as on a disk whose system is not
running SELinux), ACLs and user attributes, and a resolver file that is a
link into /run keeps standing while the file at its end gets the servers."""

import os

import pytest

from agent import encode_password, log_messages, put_rep, run_morwick
from simhost import Machine, Nic, StandIn

MAC = "52:54:00:00:00:01"
IFDIR = "/etc/sysconfig/network-scripts"
LABEL = "security.selinux"


def ctx(t):
    return f"system_u:object_r:{t}:s0".encode()


def machine(profile, **kw):
    return Machine(profile=profile, nics=[Nic("eth0", MAC)], standins={"timedatectl": StandIn()}, **kw)


def link_resolver_into_run(m, run_dir, relative):
    m.mkdir(run_dir)
    m.write(f"{run_dir}/resolv.conf", "# managed by the resolver\nnameserver 127.0.0.53\nsearch lan\n")
    target = f"..{run_dir}/resolv.conf" if relative else f"{run_dir}/resolv.conf"
    link = m.host_path("/etc/resolv.conf")
    link.unlink()
    os.symlink(target, link)
    return target


def xattr(m, path, name, follow=False):
    try:
        return os.getxattr(m.host_path(path), name, follow_symlinks=follow)
    except OSError:
        return None


@pytest.mark.parametrize("relative", [True, False])
def test_resolver_link_into_run_stands_and_its_file_gets_the_servers(relative):
    with machine("rhel7") as m:
        target = link_resolver_into_run(m, "/run/NetworkManager", relative)
        os.setxattr(m.host_path("/run/NetworkManager/resolv.conf"), LABEL, ctx("net_conf_t"))
        put_rep(m, MAC, "dns1=10.0.0.53\ndns2=10.0.0.54\n")
        assert run_morwick(m).rc == 0, log_messages(m)
        assert os.readlink(m.host_path("/etc/resolv.conf")) == target
        assert m.read("/run/NetworkManager/resolv.conf") == \
            "# managed by the resolver\nsearch lan\nnameserver 10.0.0.53\nnameserver 10.0.0.54\n"
        assert m.listdir("/run/NetworkManager") == ["resolv.conf"]
        assert xattr(m, "/run/NetworkManager/resolv.conf", LABEL) == ctx("net_conf_t")
        # the backup is a copy of the content, with the label of its original
        assert not os.path.islink(m.host_path("/etc/resolv.conf.bak"))
        assert m.read("/etc/resolv.conf.bak") == "# managed by the resolver\nnameserver 127.0.0.53\nsearch lan\n"
        assert xattr(m, "/etc/resolv.conf.bak", LABEL) == ctx("net_conf_t")


def test_resolver_link_on_ubuntu_stands():
    with machine("ubuntu") as m:
        target = link_resolver_into_run(m, "/run/resolvconf", True)
        before = m.read("/run/resolvconf/resolv.conf")
        put_rep(m, MAC, "hostname[0]=u1\ndns1=10.0.0.53\n")
        assert run_morwick(m).rc == 0, log_messages(m)
        assert os.readlink(m.host_path("/etc/resolv.conf")) == target
        assert m.read("/run/resolvconf/resolv.conf") == before
        # Ubuntu's servers go to the interfaces file, whence the resolver's
        # ifupdown hook brings them to the file at the link's end
        assert "dns-nameservers 10.0.0.53" in m.read("/etc/network/interfaces")


def test_dangling_resolver_link_is_logged_and_left():
    with machine("rhel7") as m:
        link = m.host_path("/etc/resolv.conf")
        link.unlink()
        os.symlink("../run/NetworkManager/resolv.conf", link)
        put_rep(m, MAC, "dns1=10.0.0.53\n")
        assert run_morwick(m).rc == 0, log_messages(m)
        assert "/etc/resolv.conf does not exist." in log_messages(m)
        assert os.readlink(link) == "../run/NetworkManager/resolv.conf"


def test_labels_acl_and_attributes_survive_a_whole_run_on_rhel6():
    labelled = {
        "/etc/resolv.conf": "net_conf_t",
        "/etc/sysconfig/network": "net_conf_t",
        f"{IFDIR}/ifcfg-eth0": "net_conf_t",
        "/etc/sysconfig/clock": "etc_t",
    }
    with machine("rhel6") as m:
        m.write(f"{IFDIR}/ifcfg-eth0", "DEVICE=eth0\nBOOTPROTO=dhcp\n")
        for path, t in labelled.items():
            os.setxattr(m.host_path(path), LABEL, ctx(t))
        os.setxattr(m.host_path("/etc/localtime"), LABEL, ctx("locale_t"), follow_symlinks=False)
        net = m.host_path("/etc/sysconfig/network")
        os.setxattr(net, "user.origin", b"kickstart")
        assert os.system(f"setfacl -m u:daemon:r {net}") == 0
        acl = os.getxattr(net, "system.posix_acl_access")
        os.setxattr(m.host_path("/etc/shadow"), LABEL, ctx("shadow_t"))
        os.chmod(m.host_path("/etc/shadow"), 0o400)
        put_rep(m, MAC, f"hostname[0]=db1\ndhcp[0]=1\nipaddr[0]=10.1.0.5\nmask[0]=255.255.0.0\n"
                        f"dns1=10.1.0.2\ntimezone=Asia/Tokyo\nrootpw={encode_password('s3cret')}\n")
        assert run_morwick(m).rc == 0, log_messages(m)

        for path, t in labelled.items():
            assert xattr(m, path, LABEL) == ctx(t), path
        assert "db1" in m.read("/etc/sysconfig/network")
        assert "IPADDR=10.1.0.5" in m.read(f"{IFDIR}/ifcfg-eth0")
        assert os.getxattr(net, "user.origin") == b"kickstart"
        assert os.getxattr(net, "system.posix_acl_access") == acl
        # /etc/shadow itself is rewritten by chpasswd, which labels it on its own
        # backups carry their original's label
        for bak, t in [("/etc/resolv.conf.bak", "net_conf_t"), ("/etc/shadow.bak", "shadow_t"),
                       ("/etc/sysconfig/network.bak", "net_conf_t"), (f"{IFDIR}/bak.ifcfg-eth0", "net_conf_t"),
                       ("/etc/sysconfig/clock.org", "etc_t")]:
            assert xattr(m, bak, LABEL) == ctx(t), bak
        # /etc/localtime: the link is replaced by the zone, keeping the link's label
        assert not os.path.islink(m.host_path("/etc/localtime"))
        with open("/usr/share/zoneinfo/Asia/Tokyo", "rb") as f:
            assert m.read("/etc/localtime", binary=True) == f.read()
        assert xattr(m, "/etc/localtime", LABEL) == ctx("locale_t")
        assert not any("Could not keep" in line for line in log_messages(m))


def test_password_file_put_back_from_its_backup_keeps_label_and_mode():
    with machine("rhel7") as m:
        shadow = "".join(l + "\n" for l in m.read("/etc/shadow").splitlines() if not l.startswith("root:"))
        m.write("/etc/shadow", shadow, 0o400)
        os.setxattr(m.host_path("/etc/shadow"), LABEL, ctx("shadow_t"))
        put_rep(m, MAC, f"rootpw={encode_password('pw')}\n")
        assert run_morwick(m).rc == 255
        assert m.read("/etc/shadow") == shadow
        for path in ("/etc/shadow", "/etc/shadow.bak"):
            assert xattr(m, path, LABEL) == ctx("shadow_t"), path
            assert os.stat(m.host_path(path)).st_mode & 0o7777 == 0o400, path


IMA = b"\x03\x02\x04\x00\x00\x00\x00\x00\x00\x00"     # a signature of the old content (its shape only)
EVM = b"\x03\x02\x00\x00\x00\x00\x00\x00"


@pytest.mark.parametrize("profile,path,rep", [
    ("rhel7", "/etc/resolv.conf", "dns1=10.0.0.53\n"),
    ("rhel7", "/etc/hostname", "hostname[0]=web07\n"),
    ("ubuntu", "/etc/network/interfaces", "dhcp[0]=1\nipaddr[0]=10.0.0.5\nmask[0]=255.255.255.0\n"),
])
def test_integrity_labels_of_the_old_content_are_not_carried(profile, path, rep):
    """On a machine that appraises files, the old content's security.ima or
    security.evm on the new content would make it unreadable: the new file
    has neither, and keeps its other attributes."""
    with machine(profile) as m:
        p = m.host_path(path)
        os.setxattr(p, "security.ima", IMA)
        os.setxattr(p, "security.evm", EVM)
        os.setxattr(p, "user.origin", b"image")
        put_rep(m, MAC, rep)
        assert run_morwick(m).rc == 0, log_messages(m)
        assert xattr(m, path, "security.ima") is None
        assert xattr(m, path, "security.evm") is None
        assert xattr(m, path, "user.origin") == b"image"
