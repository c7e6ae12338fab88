#!/usr/bin/env bash
# The trainer's size, start-up, memory and waiting benchmark. Times and memory on the 64-bit
# test tree (the 32-bit Wine loader runs only through qemu on machines without 32-bit kernel
# support, which would measure qemu); file sizes also of the shipped 32-bit programs.
# The times mean something only on a quiet machine: the load average is printed before and after.
# The trainer's CPU time while it waits: 20 s with the game held and no lock on, the idle seconds
# with the task lock on, 20 s with no game (looking for one); then a game started beside it.
#   bash bench/trainer/run.sh [rounds (40)] [idle seconds (60)]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
B=${PLINTH_BUILD:-$root/build}
B=$(mkdir -p "$B" && cd "$B" && pwd)
export PLINTH_BUILD=$B
bash "$root/tools/setup.sh"
bash "$root/tools/build.sh" win32 win
source "$root/tools/winenv.sh" "$B/win"
# The trainer's CPU time is read from its Linux process under Wine, counted in these ticks.
export PLINTH_CLK_TCK
PLINTH_CLK_TCK=$(getconf CLK_TCK)
out=$B/bench-trainer.txt
# Wine's output goes to a file: a pipe held open by Wine's services slows every launch.
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
wine64 "$B/win/bench/trainer/startup_bench.exe" "$B/win/app/PlinthwoodX5.exe" \
  "$B/win/bench/trainer/bare_window.exe" "$B/win/game/Quernhall.exe" "${1:-40}" "${2:-60}" \
  "$B/win32/app/PlinthwoodX5.exe" "$B/win32/bench/trainer/bare_window.exe" \
  >"$out" 2>&1 </dev/null || { cat "$out"; exit 1; }
echo "64-bit builds under wine64 (sizes also of the 32-bit builds), one wineserver kept up:"
# (Wine's sound driver says on every tone that this machine has no sound card.)
grep -av '^ALSA lib' "$out"
echo "load average (1, 5, 15 min) before: $load_before; after: $(cut -d' ' -f1-3 /proc/loadavg)"
