#!/bin/sh
# Builds the libFuzzer target over nvkeeper's device-path rendering with
# clang (ASan + UBSan) and runs it briefly.
#   efivars_fuzz.sh CLANGXX OUTDIR [RUNS]
set -eu
CXX=${1:?clang++ path}
OUT=${2:?output directory}
RUNS=${3:-20000}
SRC=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$OUT/corpus"
"$CXX" -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$SRC" -I"$SRC/efivars" \
    "$SRC/tests/unit/efivars/fuzz_devpath.cpp" "$SRC/efivars/devpath.cpp" "$SRC/efivars/efichar.cpp" \
    -o "$OUT/fuzz_devpath"
# "wierd path" lines of unknown node types go to standard output
"$OUT/fuzz_devpath" -runs="$RUNS" -max_len=1200 -seed=1 "$OUT/corpus" >/dev/null
