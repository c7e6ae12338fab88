#!/usr/bin/env bash
# The page side's benchmark, from the native benchmark tree (-O2, no sanitizers), run
# natively:  bench/page/run.sh
# It prints the times and ratios and exits 1 when a scan does not grow linearly.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
B=${PLINTH_BUILD:-$root/build}
bash "$root/tools/setup.sh"
PLINTH_TARGET=page_bench bash "$root/tools/build.sh" bench
exec "$B/bench/bench/page/page_bench"
