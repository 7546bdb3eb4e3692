#!/bin/bash
# Preview of a rep file, as root: Morwick runs on a simulated machine of the
# chosen profile with the NICs given; prints the diff of every file the run
# changed, the commands it ran, its log and its exit status. Nothing on this
# host changes. Build first (tools/build.sh).
#   tools/preview.sh --profile rhel7 --nic eth0=52:54:00:7a:00:01 --nic eth1=52:54:00:7a:00:02 FILE.rep
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
export QPX_SOURCE_DIR="${QPX_SOURCE_DIR:-$root}"
export QPX_BUILD_DIR="${QPX_BUILD_DIR:-$root/build}"
if [ ! -x "$QPX_BUILD_DIR/bin/Morwick" ]; then
    echo "preview.sh: $QPX_BUILD_DIR/bin/Morwick is not built (tools/build.sh)" >&2
    exit 2
fi
exec /usr/bin/python3 "$root/tests/harness/preview.py" "$@"
