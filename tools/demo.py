"""The demonstration: Morwick deploys a sample rep file onto a Red Hat 7
machine (the files before and after) and onto an Ubuntu machine (its
interfaces file before and after), shows the whole capture-to-deploy story
on Red Hat 7 (MorwickClean on a master, the image onto a new machine, its
boot starting Morwick), then runs on a sample machine of every
supported (and refused) system with a rep file that names the host, showing
the detected system, its exit status and its log."""

import os
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
os.environ.setdefault("QPX_SOURCE_DIR", str(ROOT))
os.environ.setdefault("QPX_BUILD_DIR", str(ROOT / "build"))
sys.path.insert(0, str(ROOT / "tests" / "harness"))

from agent import agent_path, demo_rep_deployment, put_rep, run_morwick  # noqa: E402
from demo_image import demo_image_story  # noqa: E402
from demo_ubuntu import demo_ubuntu_deployment  # noqa: E402
from simhost import BUILD_DIR, Machine, Nic  # noqa: E402

OS_NAMES = ["OS_RHEL", "OS_SUSE", "OS_VMWARE", "OS_XENSERVER", "OS_RHEL7", "OS_SUSE12",
            "OS_UBUNTU", "OS_RHEL8", "OS_RHEL9"]

MACHINES = [
    ("rhel6", "CentOS 6.10", [Nic("eth0", "52:54:00:6a:00:01"), Nic("eth1", "52:54:00:6a:00:02")]),
    ("rhel7", "CentOS 7.9", [Nic("eth0", "52:54:00:7a:00:01"), Nic("eth1", "52:54:00:7a:00:02")]),
    ("rhel8", "Rocky Linux 8.9", [Nic("ens3", "52:54:00:8a:00:01"), Nic("ens4", "52:54:00:8a:00:02")]),
    ("rhel9", "Red Hat Enterprise Linux 9.3", [Nic("ens3", "52:54:00:9a:00:01")]),
    ("sles11", "SUSE Linux Enterprise Server 11 SP4", [Nic("eth0", "52:54:00:5b:00:01")]),
    ("sles12", "SUSE Linux Enterprise Server 12 SP5", [Nic("eth0", "52:54:00:5c:00:01")]),
    ("ubuntu", "Ubuntu 16.04", [Nic("eth0", "52:54:00:0b:00:01")]),
    # eth0, so that the run gets past the rep-file search to the refusal of the system.
    ("vmware", "VMware ESX 4.1", [Nic("eth0", "52:54:00:e5:00:01")]),
    ("xenserver", "XenServer 7.1", [Nic("eth0", "52:54:00:ce:00:01")]),
]


def main() -> int:
    status = demo_rep_deployment()
    print()
    if demo_ubuntu_deployment() != 0:
        status = 1
    print()
    if demo_image_story() != 0:
        status = 1
    print()
    for profile, title, nics in MACHINES:
        print(f"=== {title} ({profile}): NICs {', '.join(n.name + ' ' + n.mac for n in nics)}")
        with Machine(profile=profile, nics=nics) as m:
            probe = BUILD_DIR / "tests" / "ostype_probe"
            if probe.exists():
                m.install(str(probe), "/usr/local/bin/ostype_probe")
                bin_script = agent_path(m, "morwick/bin/getrhelver.sh")
                m.write(agent_path(m, "morwick/etc/getrhelver.sh"), m.read(bin_script), 0o755)
                code = int(m.run(["/usr/local/bin/ostype_probe"]).stdout)
                m.remove(agent_path(m, "morwick/etc/getrhelver.sh"))
                print(f"detected OS type: {code} ({OS_NAMES[code]})")
            put_rep(m, nics[0].mac, f"compname={profile}-demo\n")
            r = run_morwick(m)
            print(f"Morwick exit status: {r.rc}")
            if r.stdout:
                print("standard output:\n  " + r.stdout.rstrip().replace("\n", "\n  "))
            log = agent_path(m, "morwick/log/morwick.log")
            if m.exists(log):
                print("morwick.log:\n  " + m.read(log).rstrip().replace("\n", "\n  "))
            arch = m.listdir("/tmp/qpx")
            print(f"log archives: /tmp/qpx/{arch[0] if arch else '-'}, "
                  f"{agent_path(m, 'agent/log')}: {', '.join(m.listdir(agent_path(m, 'agent/log')))}")
        print()
    return 0 if status == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
