#!/usr/bin/env bash
# The page side's benchmarks:  bench/page/run.sh [rounds (5)]
# 1. The scans, from the native benchmark tree (-O2, no sanitizers), run natively: times
#    and ratios; exit code 1 when a scan does not grow linearly.
# 2. page_request of a 64 MiB body from the test server on loopback against a bare 16 KiB
#    WinINet loop on the same server, alternating in one wine64 process (build/win).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
B=${PLINTH_BUILD:-$root/build}
rounds=${1:-5}
bash "$root/tools/setup.sh"
PLINTH_TARGET=page_bench bash "$root/tools/build.sh" bench
scans=0
"$B/bench/bench/page/page_bench" || scans=$?

PLINTH_TARGET=page_fetch_bench bash "$root/tools/build.sh" win
out=$(mktemp /tmp/plinth-pagebench.XXXXXX)
trap 'rm -f "$out"' EXIT
# One wineserver (winenv keeps it up); Wine's output to a file, never a pipe.
source "$root/tools/winenv.sh" "$B/win"
"$root/tests/download/run_with_server.sh" "$B/win/bench/page/page_fetch_bench.exe" \
  $((64 * 1024 * 1024)) "$rounds" >"$out" 2>/dev/null </dev/null || { cat "$out"; exit 1; }
cat "$out"
echo "(load average $(cut -d' ' -f1-3 /proc/loadavg))"
exit "$scans"
