#!/bin/sh
# Runs the benchmarks beside the peer tools and at scale, one after another,
# and prints their tables (docs/performance.md explains them).
#
#   sudo bench/run_peers.sh [build-dir] [baseline-dir]
#
# build-dir    a configured and built tree (default: build); drvpick, diskprobe,
#              Lanthorn, nvkeeper and Morwick are needed.
# baseline-dir optional: bin/drvpick and lib/libl4qpx.so.1 of another build,
#              timed beside this one in the same machine.
# PROGRAMS=dir the build tree whose programs are timed (default: build-dir),
#              e.g. build-portable; build-dir's drvpick and Morwick then run
#              beside them in the same machines (the baseline).
# RUNS=N       runs per measurement (default 10); CLIENTS=N clients at once (100).
# Installs the peers of bench/packages with apt-get when they are missing.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
src=$(dirname "$here")
build=$(cd "${1:-$src/build}" && pwd)
baseline=${2:-}
runs=${RUNS:-10}
[ "$(id -u)" = 0 ] || { echo "needs root (the simulated host)" >&2; exit 1; }

missing=$(grep -v '^#' "$here/packages" | while read -r p; do
    [ -n "$p" ] && ! dpkg -s "$p" >/dev/null 2>&1 && echo "$p"; done || true)
if [ -n "$missing" ]; then
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
fi

export QPX_BUILD_DIR="$build" QPX_SOURCE_DIR="$src"
pair=
if [ -n "${PROGRAMS:-}" ]; then
    QPX_PROGRAM_BUILD_DIR=$(cd "$PROGRAMS" && pwd)
    export QPX_PROGRAM_BUILD_DIR
    baseline=${baseline:-$build}
    pair=$build
fi
py=/usr/bin/python3
echo "# $(date -u '+%Y-%m-%d %H:%M') UTC, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "## drvpick"
$py "$here/peers/bench_drvpick_lspci.py" --runs "$runs" ${baseline:+--baseline "$baseline"}
echo "## diskprobe"
$py "$here/bootenv/bench_diskprobe.py" --runs "$runs"
echo "## nvkeeper"
$py "$here/peers/bench_nvkeeper_split.py" --runs "$((runs < 5 ? runs : 5))"
echo "## Morwick and cloud-init"
$py "$here/peers/bench_morwick_cloudinit.py" --runs "$((runs < 5 ? runs : 5))" ${pair:+--pair "$pair"}
echo "## Booted: the boot hook and cloud-init"
$py "$here/booted/bench_boot_cloudinit.py" --runs "$((runs < 5 ? runs : 5))"
echo "## Lanthorn and udhcpc"
$py "$here/peers/bench_lanthorn_udhcpc.py" --runs "$runs"
echo "## 100 clients at once"
$py "$here/peers/bench_scale.py" --clients "${CLIENTS:-100}"
echo "# done, load $(cut -d' ' -f1-3 /proc/loadavg)"
