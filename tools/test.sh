#!/bin/bash
# The whole test suite on a fresh machine: installs what is missing, then
# builds and runs every unit and end-to-end test twice: the normal build's
# unit tests with the end-to-end tests run on the portable build's programs
# (the ones the packages ship; the fault-injection runs, which preload a
# library, use the normal build's), and the
# AddressSanitizer/UndefinedBehaviorSanitizer build (where the
# end-to-end harness fails any run that leaves a sanitizer report, leaks
# included; the booted-machine tests, label booted, run in the normal build
# only), runs Lanthorn's end-to-end tests in a ThreadSanitizer build,
# runs every fuzz target briefly, and builds the Release configuration
# (warnings as errors at -O3) and runs its unit tests.
# Needs root (the end-to-end tests run in private namespaces).
set -uo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh || exit 1
status=0
# Each stage's wall time, printed at the end.
stage_name=
stage_start=$SECONDS
timings=()
stage() {
    if [ -n "$stage_name" ]; then timings+=("$(printf '%5d s  %s' $((SECONDS - stage_start)) "$stage_name")"); fi
    stage_name=$1
    stage_start=$SECONDS
    if [ -n "$1" ]; then echo "=== $1 ==="; fi
}

stage "normal build: unit tests, and the end-to-end tests on the portable (shipped) programs"
bash tools/build.sh || exit 1
bash tools/build.sh portable || exit 1
(cd build && QPX_PROGRAM_BUILD_DIR="$PWD/../build-portable" ctest -j2 --output-on-failure) || status=1

stage "sanitizer build (ASan + UBSan)"
bash tools/build.sh asan || exit 1
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The booted-machine tests install the package, which ships the portable
# build (no sanitizer runtimes in a package): the normal stage covers them.
(cd build-asan && ctest -j2 -LE booted --output-on-failure) || status=1

stage "ThreadSanitizer build (Lanthorn's end-to-end tests)"
unset ASAN_OPTIONS UBSAN_OPTIONS
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B build-tsan -DQPX_TSAN=ON -DQPX_COMPONENTS=discovery -DQPX_TESTS=OFF -DQPX_BENCH=OFF \
    -DQPX_WERROR=ON "${launcher[@]}" >/dev/null || exit 1
cmake --build build-tsan -j"$(nproc)" --target Lanthorn || exit 1
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1:exitcode=66" ctest -j2 -R '^e2e\.test_discovery_' --output-on-failure) ||
    status=1

stage "fuzz targets (clang, libFuzzer with ASan + UBSan, 10 s each)"
bash tools/fuzz.sh 10 || status=1

stage "release build (unit tests)"
bash tools/build.sh release || exit 1
(cd build-release && ctest -j2 -L unit --output-on-failure) || status=1

stage ""
echo "=== stage times ==="
printf '%s\n' "${timings[@]}"
if [ $status -ne 0 ]; then echo "SOME TESTS FAILED"; fi
exit $status
