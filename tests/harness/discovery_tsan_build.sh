#!/bin/sh
# Builds Lanthorn with ThreadSanitizer into <build dir>/discovery-tsan/Lanthorn
# (a small build of its own: the discovery and helper sources and the base
# directory rule of common/basedir only, at most two compilers at a time).
# Skips the work when the binary is newer than every source. Usage: discovery_tsan_build.sh <source dir> <build dir>
set -eu
src=$1
out=$2/discovery-tsan
mkdir -p "$out"
bin=$out/Lanthorn
sources="$(ls "$src"/discovery/*.cpp "$src"/sysutil/*.cpp) $src/common/basedir.cpp"
if [ -x "$bin" ]; then
  stale=0
  for f in $sources "$src"/discovery/*.h "$src"/sysutil/*.h "$src/common/basedir.h" "$src/CMakeLists.txt"; do
    [ "$f" -nt "$bin" ] && stale=1
  done
  [ $stale = 0 ] && exit 0
fi
version=$(sed -n 's/^project(qpxagent VERSION \([^ ]*\).*/\1/p' "$src/CMakeLists.txt")
flags="-std=c++20 -O1 -g -fsanitize=thread -Wall -Wextra -I$src -I$src/discovery -DQPX_VERSION='\"$version\"'"
printf '%s\n' $sources | xargs -P2 -I{} sh -c 'f={}; o='"$out"'/$(basename "$f" .cpp).o; g++ '"$flags"' -c "$f" -o "$o"'
g++ -fsanitize=thread -o "$bin.new" "$out"/*.o -luuid -lselinux -lpthread
mv "$bin.new" "$bin"
