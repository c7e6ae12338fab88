#!/usr/bin/env bash
# Runs a Windows program under Wine for ctest: wine-run.sh <wine|wine64> <program> [args].
# Wine's output goes to a file, never to ctest's pipe: Wine's services would hold the
# pipe open.
: "${WINEPREFIX:?WINEPREFIX must name the test prefix (tools/test.sh sets it)}"
export WINEPREFIX WINEDEBUG=-all PATH=$PATH:/usr/lib/wine
loader=$1
shift
out=$(mktemp)
"$loader" "$@" >"$out" 2>&1 </dev/null
rc=$?
cat "$out"
rm -f "$out"
exit $rc
