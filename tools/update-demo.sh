#!/usr/bin/env bash
# Shows the whole update flow on this machine: a loopback update host serving a release
# signed at run time with the test key, and the trainer's test build (which trusts that key
# and talks to that host) in a folder of its own.
#   bash tools/update-demo.sh      (installs and builds what it needs first)
# On your display ($DISPLAY set): click the hidden 8 x 8 button at the top of the main window,
# then "检查更新" and Yes: the new program (a small marker program) is downloaded, checked,
# started, and the trainer ends.
# Without a display the script does the same itself on a private virtual display, saves a
# screenshot of the Other window during the download (held by the host until it is taken)
# and prints its path and what the new program recorded.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
B=${PLINTH_BUILD:-$root/build}
t=$B/win/tests/update
bash "$root/tools/setup.sh"
PLINTH_TARGET="PlinthwoodX5-test marker" bash "$root/tools/build.sh" win
port=$(sed -n 's/^PLINTH_TEST_UPDATE_PORT:STRING=//p' "$B/win/CMakeCache.txt")
source "$root/tools/winenv.sh" "$B/win" --user-display
demo=$B/update-demo
rm -rf "$demo" && mkdir -p "$demo"
cp "$t/PlinthwoodX5-test.exe" "$demo/"
# Wine's drive Z: is the root folder.
marker=$demo/started.txt
export PLINTH_UPDATE_MARKER="Z:${marker//\//\\}"
export PLINTH_DEMO_DIR=$demo PLINTH_DEMO_PORT=$port
if [ -n "${PLINTH_PRIVATE_DISPLAY:-}" ]; then
  run=(bash "$root/tools/update-demo-drive.sh")
else
  run=(wine64 "$demo/PlinthwoodX5-test.exe")
fi
rc=0
python3 "$root/tests/update/update_host.py" --port "$port" --work "$demo/host" \
  --marker "$t/marker.exe" --key "$root/tests/update/keys/test.key.pem" \
  -- "${run[@]}" >"$demo/wine.log" 2>&1 || rc=$?
if [ -n "${PLINTH_PRIVATE_DISPLAY:-}" ]; then
  grep '^demo:' "$demo/wine.log" || true
fi
echo "trainer ended with exit code $rc; the new program recorded: $(cat "$demo/started.txt" 2>/dev/null || echo nothing)"
