#!/bin/bash
# Builds everything into build/ (programs in build/bin/); with "asan", the
# sanitizer build into build-asan/.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
if [ "${1:-}" = asan ]; then
    cmake -S . -B build-asan -DQPX_SANITIZE=ON -DQPX_BENCH=OFF >/dev/null
    cmake --build build-asan -j"$jobs"
else
    cmake -S . -B build >/dev/null
    cmake --build build -j"$jobs"
fi
