#!/bin/bash
# Builds everything into build/ (programs in build/bin/); with "asan", the
# sanitizer build into build-asan/; with "release", the Release build into
# build-release/. The developers' and CI's builds treat warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
case "${1:-}" in
asan)
    cmake -S . -B build-asan -DQPX_SANITIZE=ON -DQPX_BENCH=OFF -DQPX_WERROR=ON "${launcher[@]}" >/dev/null
    cmake --build build-asan -j"$jobs"
    ;;
release)
    cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DQPX_BENCH=OFF -DQPX_WERROR=ON "${launcher[@]}" >/dev/null
    cmake --build build-release -j"$jobs"
    ;;
*)
    cmake -S . -B build -DQPX_WERROR=ON "${launcher[@]}" >/dev/null
    cmake --build build -j"$jobs"
    ;;
esac
