#!/usr/bin/env bash
# The value library's benchmark, built without sanitizers (plain g++ -O2) so that its
# figures are honest:  bash tools/bench-text.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${PLINTH_BUILD:-$root/build}/bench-text
mkdir -p "$out"
g++ -std=c++17 -O2 -finput-charset=UTF-8 -fexec-charset=GBK -I"$root" -o "$out/text_bench" \
  "$root"/bench/text/text_bench.cpp "$root"/text/text.cpp "$root"/text/cut.cpp \
  "$root"/text/number.cpp "$root"/text/fatal.cpp "$root"/text/fatal_native.cpp
exec "$out/text_bench"
