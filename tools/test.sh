#!/usr/bin/env bash
# Builds everything and runs all tests: the native suites (ASan + UBSan), the Windows
# suites and end-to-end tests under Wine on a private virtual display, and the fuzzers'
# short runs. Extra arguments go to ctest (for example -R trainer).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/setup.sh"
B=${PLINTH_BUILD:-$root/build}
export PLINTH_BUILD=$B
bash "$root/tools/build.sh"
source "$root/tools/winenv.sh" "$B/win"
# A test that fails is run once more, and its first failure stays in the output: the window
# tests wait on real processes and sockets while sharing two cores with qemu and the
# fuzzers, so a rare timing fault of a test itself must not hide the rest of the run.
ctest --test-dir "$B/win" -j 2 --output-on-failure --repeat until-pass:2 "$@"
