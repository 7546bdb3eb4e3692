#!/bin/bash
# Builds one configuration of CMakePresets.json (warnings as errors, as the
# developers' and CI's builds do):
#   (none)    the development build into build/ (programs in build/bin/)
#   asan      the sanitizer build into build-asan/
#   release   the Release build into build-release/
#   portable  the shipped programs into build-portable/: static executables
#             for every target release (the compiler comes from tools/zig.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
preset=${1:-dev}
case "$preset" in
dev | asan | release | portable) ;;
*) echo "usage: tools/build.sh [asan|release|portable]" >&2; exit 2 ;;
esac
launcher=()
# ccache keys on the compiler's own identity, which for the portable build is
# a wrapper script: it builds without.
if [ "$preset" != portable ] && command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake --preset "$preset" -DQPX_WERROR=ON "${launcher[@]}" >/dev/null
cmake --build --preset "$preset" -j"$jobs"
