#!/usr/bin/env bash
# An evening of the trainer in MINUTES: it runs beside the stand-in game while the locks are
# toggled by hotkey and by mouse, the key dialog is opened and left, the Other window is opened
# and an update check run against the loopback update host, every minute; the game is ended and
# started again every few minutes. The trainer's handles, GDI and USER objects, threads, working
# set and CPU time are sampled each minute; start, end, maximum and growth per hour are printed.
#   bash bench/soak/run.sh MINUTES [restart the game every N minutes (3)]
# The trainer is its test build (the product's code with the loopback update host and the test
# key; the shipped one would ask the real host): the real 32-bit program where this machine runs
# 32-bit programs natively, the 64-bit build of the same sources where they run only through
# qemu (as tools/run.sh decides; PLINTH_RUN_BITS=32|64 chooses). The run has a Wine prefix of its
# own (build/soak), so that the keys are the defaults and no test shares its wineserver; the
# update host's port is the build tree's, so no update test of that tree may run meanwhile.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
minutes=${1:-}
every=${2:-3}
case $minutes in
  '' | *[!0-9]*) echo "usage: bench/soak/run.sh MINUTES [restart every N minutes (3)]" >&2; exit 2 ;;
esac
B=${PLINTH_BUILD:-$root/build}
B=$(mkdir -p "$B" && cd "$B" && pwd)
export PLINTH_BUILD=$B
bash "$root/tools/setup.sh"

bits=${PLINTH_RUN_BITS:-}
if [ -z "$bits" ]; then
  if grep -qs '^enabled' /proc/sys/fs/binfmt_misc/qemu-i386 ||
     ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
    bits=64
    echo "soak: this machine runs 32-bit programs only through qemu; soaking the 64-bit build"
  else
    bits=32
  fi
fi
# A tree configured before this benchmark's folder existed learns of it only from a new configure.
if [ -f "$B/win/Makefile" ] && [ ! -d "$B/win/bench/soak" ]; then cmake "$B/win" >/dev/null; fi
PLINTH_TARGET=soak_bench bash "$root/tools/build.sh" win
if [ "$bits" = 32 ]; then
  PLINTH_TARGET=PlinthwoodX5-test bash "$root/tools/build.sh" win32
  tree=$B/win32
else
  tree=$B/win
fi
port=$(sed -n 's/^PLINTH_TEST_UPDATE_PORT:STRING=//p' "$tree/CMakeCache.txt")
[ -n "$port" ] || { echo "soak: no update host port in $tree/CMakeCache.txt" >&2; exit 1; }

soak=$B/soak
run=$soak/run
rm -rf "$run" && mkdir -p "$run"
# A folder of its own: a path no other test's trainer runs from (the sampler finds the Linux
# process by it).
cp "$tree/tests/update/PlinthwoodX5-test.exe" "$run/"
# The soak's prefix is made once, as a copy of the test prefix where there is one (a new prefix
# takes minutes where Wine's 32-bit part installs through qemu); keys chosen in it are dropped.
if [ ! -f "$soak/wineprefix/system.reg" ] && [ -f "$B/win/wineprefix/system.reg" ]; then
  rm -rf "$soak/wineprefix" "$soak/wineprefix.tmp"
  cp -a "$B/win/wineprefix" "$soak/wineprefix.tmp"
  mv "$soak/wineprefix.tmp" "$soak/wineprefix"
fi
rm -f "$soak"/wineprefix/drive_c/users/*/AppData/Roaming/PlinthwoodX5/settings.ini
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
source "$root/tools/winenv.sh" "$soak"
export PLINTH_CLK_TCK
PLINTH_CLK_TCK=$(getconf CLK_TCK)
out=$soak/soak-$minutes-min.txt
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
echo "soak: $bits-bit trainer, $minutes minutes; the figures go to $out as they come"
# Wine's output goes to a file: a pipe held open by Wine's services slows every launch.
rc=0
python3 "$root/tests/update/update_host.py" --port "$port" --work "$soak/update-host" \
  --marker "$B/win/tests/update/marker.exe" --key "$root/tests/update/keys/test.key.pem" \
  -- wine64 "$B/win/bench/soak/soak_bench.exe" "$run/PlinthwoodX5-test.exe" \
  "$B/win/game/Quernhall.exe" "$minutes" "$port" "$every" >"$out" 2>&1 </dev/null || rc=$?
# (Wine's sound driver says on every tone that this machine has no sound card.)
grep -av '^ALSA lib' "$out"
echo "load average (1, 5, 15 min) before: $load_before; after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $rc
