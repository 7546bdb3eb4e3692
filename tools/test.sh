#!/bin/bash
# The whole test suite on a fresh machine: installs what is missing, then
# builds and runs every unit and end-to-end test twice, in the normal build
# and in the AddressSanitizer/UndefinedBehaviorSanitizer build, and builds the
# Release configuration (warnings as errors at -O3) and runs its unit tests.
# Needs root (the end-to-end tests run in private namespaces).
set -uo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh || exit 1
status=0

echo "=== normal build ==="
bash tools/build.sh || exit 1
(cd build && ctest -j2 --output-on-failure) || status=1

echo "=== sanitizer build (ASan + UBSan) ==="
bash tools/build.sh asan || exit 1
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd build-asan && ctest -j2 --output-on-failure) || status=1

echo "=== release build (unit tests) ==="
unset ASAN_OPTIONS UBSAN_OPTIONS
bash tools/build.sh release || exit 1
(cd build-release && ctest -j2 -L unit --output-on-failure) || status=1

if [ $status -ne 0 ]; then echo "SOME TESTS FAILED"; fi
exit $status
