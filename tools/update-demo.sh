#!/usr/bin/env bash
# Shows the whole update flow on this machine: a loopback update host serving a release
# signed at run time with the test key, and the trainer's test build (which trusts that key
# and talks to that host) in a folder of its own, on your display.
#   bash tools/update-demo.sh      (after tools/build.sh win)
# In the trainer, click the hidden 8 x 8 button at the top left of the main window, then
# "检查更新" and Yes: the new program (a small marker program) is downloaded, checked, started,
# and the trainer ends.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
B=${PLINTH_BUILD:-$root/build}
t=$B/win/tests/update
port=$(sed -n 's/^PLINTH_TEST_UPDATE_PORT:STRING=//p' "$B/win/CMakeCache.txt")
[ -f "$t/PlinthwoodX5-test.exe" ] && [ -n "$port" ] || { echo "build the win tree first: tools/build.sh win" >&2; exit 1; }
source "$root/tools/winenv.sh" "$B/win" --user-display
demo=$B/update-demo
rm -rf "$demo" && mkdir -p "$demo"
cp "$t/PlinthwoodX5-test.exe" "$demo/"
# Wine's drive Z: is the root folder.
marker=$demo/started.txt
export PLINTH_UPDATE_MARKER="Z:${marker//\//\\}"
rc=0
python3 "$root/tests/update/update_host.py" --port "$port" --work "$demo/host" \
  --marker "$t/marker.exe" --key "$root/tests/update/keys/test.key.pem" \
  -- wine64 "$demo/PlinthwoodX5-test.exe" >"$demo/wine.log" 2>&1 || rc=$?
echo "trainer ended with exit code $rc; the new program recorded: $(cat "$demo/started.txt" 2>/dev/null || echo nothing)"
