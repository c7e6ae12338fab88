#!/usr/bin/env bash
# Configures and builds the trees: native (sanitizers), fuzz (clang), bench (the native
# benchmarks, -O2 without sanitizers), win32 (the 32-bit product and its smoke suites) and
# win (every Windows test program and benchmark, 64-bit, for wine64).
#   tools/build.sh [native] [fuzz] [bench] [win32] [win]   (default: all five)
# PLINTH_TARGET="<target> ..." builds only those targets of each tree (e.g. PlinthwoodX5).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
B=${PLINTH_BUILD:-$root/build}
trees=("$@")
[ ${#trees[@]} -gt 0 ] || trees=(native fuzz bench win32 win)
jobs=${PLINTH_JOBS:-2}
for t in "${trees[@]}"; do
  case $t in
    native)
      [ -f "$B/native/Makefile" ] ||
        cmake -S "$root" -B "$B/native" -DCMAKE_BUILD_TYPE=Debug >/dev/null
      ;;
    fuzz)
      [ -f "$B/fuzz/Makefile" ] ||
        CC=clang CXX=clang++ cmake -S "$root" -B "$B/fuzz" -DPLINTH_FUZZ=ON \
          -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
      ;;
    bench)
      [ -f "$B/bench/Makefile" ] ||
        cmake -S "$root" -B "$B/bench" -DPLINTH_BENCH=ON >/dev/null
      ;;
    win32)
      [ -f "$B/win32/Makefile" ] ||
        cmake -S "$root" -B "$B/win32" -DCMAKE_BUILD_TYPE=Release -DPLINTH_PRODUCT_ONLY=ON \
          -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
      ;;
    win)
      [ -f "$B/win/Makefile" ] ||
        cmake -S "$root" -B "$B/win" -DCMAKE_BUILD_TYPE=Release \
          -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" \
          -DPLINTH_NATIVE_DIR="$B/native" -DPLINTH_FUZZ_DIR="$B/fuzz" -DPLINTH_WIN32_DIR="$B/win32" >/dev/null
      ;;
    *) echo "unknown tree: $t" >&2; exit 2 ;;
  esac
  cmake --build "$B/$t" -j "$jobs" ${PLINTH_TARGET:+--target $PLINTH_TARGET} -- --no-print-directory >"$B/$t.build.log" 2>&1 ||
    { cat "$B/$t.build.log" | grep -E 'error|Error' -A3 | head -80; echo "build of $t failed: see $B/$t.build.log" >&2; exit 1; }
done
