#!/bin/sh
# Builds the option-parser fuzz target with clang's libFuzzer and the address
# sanitizer, then runs it for a while (default 60 s). Usage: fuzz_options.sh [seconds]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
src=$here/../../..
out=${TMPDIR:-/tmp}/lanthorn-fuzz
mkdir -p "$out/corpus"
clang++-14 -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I"$src/discovery" \
  "$here/fuzz_options.cpp" "$src/discovery/dhcp_msg.cpp" "$src/discovery/lanthorn_log.cpp" \
  -o "$out/fuzz_options"
exec "$out/fuzz_options" -max_total_time="${1:-60}" -max_len=308 "$out/corpus"
