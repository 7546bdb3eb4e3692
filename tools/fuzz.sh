#!/bin/bash
# The libFuzzer targets of the parsers (tests/fuzz): builds them with clang
# (ASan + UBSan) into build-fuzz/ and runs each one for a while, two at a
# time, from its seed corpus (tests/fuzz/corpus/<target>/) plus what earlier
# runs found (build-fuzz/fuzz-work/<target>/corpus). A report line per target
# (executions, coverage, corpus, findings) goes to build-fuzz/fuzz-report.txt;
# a crashing input is kept as build-fuzz/fuzz-work/<target>/crash-*.
#   tools/fuzz.sh [seconds per target (default 600)] [target...]
#   tools/fuzz.sh --build            only builds the targets
#   tools/fuzz.sh --run-one BIN NAME MAXLEN SECONDS WORKDIR   (one run; ctest uses it)
set -uo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)

run_one() {
    local bin=$1 name=$2 maxlen=$3 secs=$4 work=$5/$2
    mkdir -p "$work/corpus"
    # The targets' private directories on a tmpfs when there is one: some
    # parsers rewrite files, and a disk's fsync would set the pace.
    if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
    local log=$work/run.log
    # stdout closed: the listings some parsers print would drown the status.
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
        "$bin" -max_total_time="$secs" -max_len="$maxlen" -timeout=30 -rss_limit_mb=2048 -close_fd_mask=1 \
        -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "$src/tests/fuzz/corpus/$name" >"$log" 2>&1
    local rc=$?
    local execs cov ft corp
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    corp=$(grep -o 'corp: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    local finding=none
    if [ $rc -ne 0 ]; then
        finding=$(grep -m1 -E 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error|deadly signal' "$log" || echo "exit $rc")
    fi
    mkdir -p "$5"
    printf '%-20s %4ss execs=%-10s cov=%-5s ft=%-6s corpus=%-5s finding=%s\n' \
        "$name" "$secs" "${execs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$finding" | tee -a "$5/../fuzz-report.txt"
    if [ $rc -ne 0 ]; then tail -40 "$log" >&2; fi
    return $rc
}

build() {
    local launcher=()
    if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
    cmake -S "$src" -B "$src/build-fuzz" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 \
        -DQPX_FUZZ=ON -DQPX_TESTS=OFF -DQPX_BENCH=OFF "${launcher[@]}" >/dev/null &&
        cmake --build "$src/build-fuzz" -j"$(nproc)" --target fuzz_targets
}

case "${1:-}" in
--run-one)
    shift
    run_one "$@"
    exit $?
    ;;
--build)
    build
    exit $?
    ;;
esac

secs=${1:-600}
shift || true
build || exit 1
cd "$src/build-fuzz" || exit 1
: >fuzz-report.txt
mapfile -t targets < <(if [ $# -gt 0 ]; then printf '%s\n' "$@"; else cut -d' ' -f1 fuzz-targets.txt; fi)
export src
export -f run_one
# Two at a time: the machine has two cores.
printf '%s\n' "${targets[@]}" | while read -r name; do
    maxlen=$(awk -v n="$name" '$1 == n { print $2 }' fuzz-targets.txt)
    [ -n "$maxlen" ] || { echo "unknown target $name" >&2; exit 1; }
    printf '%s\0%s\0' "$name" "$maxlen"
done | xargs -0 -n2 -P2 bash -c 'run_one "$PWD/fuzz/fuzz_$0" "$0" "$1" '"$secs"' "$PWD/fuzz-work"'
status=$?
echo "--- report (build-fuzz/fuzz-report.txt)"
cat fuzz-report.txt
exit $status
