"""The Red Hat 8 DNS writer on simulated hosts: NetworkManager's DNS mode
decides between its global DNS drop-in and the resolver file."""

import pytest

from agent import log_messages, message, put_rep, run_morwick
from simhost import Machine, Nic, StandIn

MAC = "52:54:00:00:00:01"
DROPIN = "/etc/NetworkManager/conf.d/NetworkManager_QPX.conf"


def nm(config: str) -> StandIn:
    return StandIn(stdout=config, path="/usr/sbin/NetworkManager")


@pytest.mark.parametrize("config,rep,dropin,log", [
    ("[main]\nplugins=ifcfg-rh\n", "dns1=10.0.0.1\ndns2=10.0.0.2\ndns_ipv6[1]=fe80::1\n",
     "[global-dns-domain-*]\nservers=10.0.0.1,10.0.0.2,fe80::1", "DNS IP is 10.0.0.1,10.0.0.2,fe80::1."),
    ("[main]\ndns=default\n", "dns_ipv6[0]=2001:db8::53\n",
     "[global-dns-domain-*]\nservers=2001:db8::53", "DNS IP is 2001:db8::53."),
    ("[main]\ndns=dnsmasq\n", "dns1=10.0.0.1\n", None, "Networkmanager:dns=dnsmasq. Skip."),
    ("[main]\ndns=systemd-resolved\n", "dns1=10.0.0.1\n", None, "Networkmanager:dns=systemd-resolved. Skip."),
    ("[main]\ndns=odd\n", "dns1=10.0.0.1\n", None, "Networkmanager:DNS mode is not supported. Skip."),
    ("[main]\n", "hostname[0]=x\n", None, None),   # no DNS server in the rep file: nothing at all
])
def test_dropin(config, rep, dropin, log):
    with Machine(profile="rhel8", nics=[Nic("ens3", MAC)], standins={"NetworkManager": nm(config)}) as m:
        m.write(DROPIN, "old\n")
        put_rep(m, MAC, rep)
        resolv = m.read("/etc/resolv.conf")
        assert run_morwick(m).rc == 0, log_messages(m)
        msgs = log_messages(m)
        if dropin is None:
            assert m.read(DROPIN) == "old\n"
            assert not m.exists(DROPIN + ".bak")
            assert message(m, "info18") not in msgs
        else:
            assert m.read(DROPIN) == dropin
            assert m.read(DROPIN + ".bak") == "old\n"
            assert msgs.index(log) + 1 == msgs.index(message(m, "info18"))
        if log and dropin is None:
            assert log in msgs
        assert m.read("/etc/resolv.conf") == resolv
        assert m.calls("NetworkManager") == ([] if log is None else [["--print-config"]])


@pytest.mark.parametrize("resolv", [True, False])
def test_dns_none_writes_the_resolver_file(resolv):
    with Machine(profile="rhel8", nics=[Nic("ens3", MAC)],
                 standins={"NetworkManager": nm("[main]\ndns=none\n")}) as m:
        if not resolv:
            m.remove("/etc/resolv.conf")
        put_rep(m, MAC, "dns1=10.0.0.1\n")
        assert run_morwick(m).rc == 0
        msgs = log_messages(m)
        assert "Networkmanager:dns=none. Call applyDnsEx." in msgs
        if not resolv:
            assert msgs[msgs.index("/etc/resolv.conf does not exist.") + 1] == "Create /etc/resolv.conf succeed."
        assert m.read("/etc/resolv.conf").endswith("nameserver 10.0.0.1\n")
        assert not m.exists(DROPIN)
