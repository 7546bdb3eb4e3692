"""Runs a command of a simulated machine as root of a user namespace whose ids
are unprivileged outside (SANDBOX_ID and up), with its own mount, uts, ipc and
pid namespaces (and time namespace where the kernel has one), the machine's
tree as its whole root (pivot_root, the old root detached) and a procfs of
its own pid namespace: nothing it runs reaches the host's /proc, /sys, host
name or files.

    sandbox.py ROOT PROCDIR -- ARGV...

ROOT is the machine's tree; PROCDIR (inside it) is where its procfs goes.
The caller, real root, has already taken the machine's own procfs and sysfs
off ROOT in a mount namespace of its own (they would lead back to the host).
The exit status is the command's (128 + signal number for a signal).
"""

import ctypes
import os
import sys

SANDBOX_ID = 100000        # root of the sandbox, seen from outside
SANDBOX_IDS = 65536
CLONE_NEWUSER = 0x10000000

# Stage two, root of the new user namespace in fresh mount, uts, ipc, pid
# (and time) namespaces: the machine's tree becomes the root.
STAGE2 = r'''set -e
ROOT=$1; PROCDIR=$2; shift 2
mount --make-rprivate /
mount --rbind "$ROOT" "$ROOT"
mount -t proc -o nosuid,nodev,noexec proc "$ROOT$PROCDIR"
cd "$ROOT"
pivot_root . .
umount -l .
cd /
exec "$@"
'''


def has_time_namespace() -> bool:
    return os.path.exists("/proc/self/ns/time")


def main(argv):
    if len(argv) < 4 or argv[2] != "--":
        sys.stderr.write(__doc__)
        return 2
    root, procdir, command = argv[0], argv[1], argv[3:]
    libc = ctypes.CDLL(None, use_errno=True)
    ready_r, ready_w = os.pipe()
    go_r, go_w = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(ready_r)
        os.close(go_w)
        # No controlling terminal: nothing inside can push input into the
        # operator's terminal.
        os.setsid()
        if libc.unshare(CLONE_NEWUSER) != 0:
            os._exit(125)
        os.write(ready_w, b"1")
        if os.read(go_r, 1) != b"1":
            os._exit(125)
        os.setresgid(0, 0, 0)
        os.setresuid(0, 0, 0)
        spaces = ["--mount", "--uts", "--ipc", "--pid", "--fork", "--kill-child"]
        if has_time_namespace():
            spaces.append("--time")
        os.execvp("unshare", ["unshare", *spaces, "sh", "-c", STAGE2, "sandbox", root, procdir, *command])
    os.close(ready_w)
    os.close(go_r)
    if os.read(ready_r, 1) != b"1":
        os.waitpid(pid, 0)
        sys.stderr.write("sandbox: no user namespace\n")
        return 125
    for name, text in (("setgroups", "deny"), ("uid_map", f"0 {SANDBOX_ID} {SANDBOX_IDS}"),
                       ("gid_map", f"0 {SANDBOX_ID} {SANDBOX_IDS}")):
        with open(f"/proc/{pid}/{name}", "w") as f:
            f.write(text)
    os.write(go_w, b"1")
    _, status = os.waitpid(pid, 0)
    if os.WIFSIGNALED(status):
        return 128 + os.WTERMSIG(status)
    return os.WEXITSTATUS(status)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
