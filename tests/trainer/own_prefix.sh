#!/usr/bin/env bash
# Runs a Windows test program in a Wine prefix of its own, a copy of the test prefix made once
# beside it: the program may change the prefix's registry (window metrics, DPI) without
# touching the tests that run meanwhile in the shared one.
#   own_prefix.sh <name> <program> [args]
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the test prefix (tools/test.sh sets it)}"
name=$1
shift
own=$WINEPREFIX-$name
if [ ! -f "$own/system.reg" ]; then
  rm -rf "$own.tmp"
  cp -a "$WINEPREFIX" "$own.tmp"
  mv "$own.tmp" "$own"
fi
export WINEPREFIX=$own WINEDEBUG=-all PATH=$PATH:/usr/lib/wine
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
out=$(mktemp)
rc=0
wine64 "$@" >"$out" 2>&1 </dev/null || rc=$?
cat "$out"
rm -f "$out"
exit $rc
