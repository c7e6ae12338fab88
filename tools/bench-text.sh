#!/usr/bin/env bash
# The value library's benchmark, from the native benchmark tree (-O2, no sanitizers) so
# that its figures are honest:  bash tools/bench-text.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
B=${PLINTH_BUILD:-$root/build}
bash "$root/tools/setup.sh"
PLINTH_TARGET=text_bench bash "$root/tools/build.sh" bench
exec "$B/bench/bench/text/text_bench"
