"""The SUSE, SUSE 12 and Ubuntu host name writers on simulated hosts (the
Red Hat writers are covered with the network file in test_applier_network)."""

import pytest

from agent import log_messages, message, put_rep, run_morwick
from simhost import Machine, Nic

MAC = "52:54:00:00:00:01"


@pytest.mark.parametrize("profile,path,old,rep,want,last", [
    ("sles11", "/etc/HOSTNAME", "host.example.com\n", "hostname[0]=web01\n", "web01.example.com\n", "info16"),
    ("sles11", "/etc/HOSTNAME", "host\n", "hostname[0]=web01\n", "web01.site\n", "info16"),
    ("sles11", "/etc/HOSTNAME", "host.example.com\n", "hostname[0]=web01.corp\n",
     "web01.corp.example.com\n", "info16"),
    ("sles11", "/etc/HOSTNAME", "host.example.com\n", "", ".example.com\n", "info16"),
    ("sles12", "/etc/hostname", "host\n", "compname=alpha\nhostname[0]=beta\n", "alpha\n",
     "Apply hostname for SuSE12 done."),
    ("sles12", "/etc/hostname", "h.example.com\n", "hostname[0]=web01\n", "web01.example.com\n",
     "Apply hostname for SuSE12 done."),
    ("ubuntu", "/etc/hostname", "old.example.com\n", "compname=alpha\nhostname[0]=beta\n", "alpha\n",
     "UBUNTU_applyHostname:Apply hostname done."),
])
def test_host_name_writers(profile, path, old, rep, want, last):
    with Machine(profile=profile, nics=[Nic("eth0", MAC)]) as m:
        m.write(path, old)
        put_rep(m, MAC, rep)
        r = run_morwick(m)
        assert r.rc == 0, log_messages(m)
        assert m.read(path) == want
        backup = "/etc/HOSTNAME.org" if profile == "sles11" else "/etc/hostname.bak"
        assert m.read(backup) == old
        msgs = log_messages(m)
        assert (message(m, last) if last.startswith("info") else last) in msgs
        if profile == "sles11":
            assert msgs.index(message(m, "info30")) + 1 == msgs.index(message(m, "info16"))
        assert not [f for f in m.listdir("/tmp") if f.startswith("hostname")]


@pytest.mark.parametrize("profile,msg", [
    ("sles11", "err36"),
    ("sles12", "Backup /etc/hostname failed on SuSE12, retType=0, retNo=1"),
    ("ubuntu", "UBUNTU_applyHostname:Backup /etc/hostname failed, retType=0, retNo=1"),
])
def test_missing_host_name_file_aborts(profile, msg):
    with Machine(profile=profile, nics=[Nic("eth0", MAC)]) as m:
        m.remove("/etc/HOSTNAME" if profile == "sles11" else "/etc/hostname")
        put_rep(m, MAC, "hostname[0]=web01\n")
        assert run_morwick(m).rc == 255
        text = message(m, msg) if msg.startswith("err") else msg
        assert log_messages(m)[-2:] == [text, message(m, "err12")]
