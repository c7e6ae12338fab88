#!/usr/bin/env bash
# The page side's benchmark, built plainly with -O2 (no sanitizers) and run natively:
#   bench/page/run.sh
# It prints the times and ratios and exits 1 when a scan does not grow linearly.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/plinth-pagebench.XXXXXX)
trap 'rm -rf "$work"' EXIT
g++ -std=c++17 -O2 -finput-charset=UTF-8 -fexec-charset=GBK -I"$root" -o "$work/page_bench" \
  "$root/bench/page/page_bench.cpp" "$root"/http/{url_parts,percent,link_scan}.cpp \
  "$root"/text/{text,cut,number,fatal,fatal_native}.cpp
"$work/page_bench"
