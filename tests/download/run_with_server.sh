#!/usr/bin/env bash
# Runs a Windows test program against a fresh test server on 127.0.0.1:
#   run_with_server.sh <program.exe> [args]
# The server's address reaches the program as PLINTH_TEST_SERVER=127.0.0.1:<port>.
set -u
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
python3 "$here/../server/test_server.py" --port-file "$work/port" --root "$work" \
  >"$work/server.log" 2>&1 </dev/null &
server=$!
stop() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap stop EXIT
for _ in $(seq 200); do
  [ -s "$work/port" ] && break
  kill -0 "$server" 2>/dev/null || { cat "$work/server.log"; exit 1; }
  sleep 0.05
done
[ -s "$work/port" ] || { echo "the test server did not start" >&2; exit 1; }
export PLINTH_TEST_SERVER="127.0.0.1:$(cat "$work/port")"
"$here/../../cmake/wine-run.sh" wine64 "$@"
