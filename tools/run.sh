#!/usr/bin/env bash
# Builds PlinthwoodX5 and starts it beside the stand-in game Quernhall.exe: on the user's
# display when there is one (ends when the trainer is closed), else on a private virtual
# display. Either way a screenshot of the two windows is saved and its path printed.
#   bash tools/run.sh [--private] [--screenshot FILE]
# PLINTH_RUN_BITS=32|64 chooses the build; by default the real 32-bit product runs when this
# machine runs 32-bit programs natively, and the 64-bit build of the same sources otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
private=0
shot=
while [ $# -gt 0 ]; do
  case $1 in
    --private) private=1 ;;
    --screenshot) shot=$2; shift ;;
    *) echo "usage: tools/run.sh [--private] [--screenshot FILE]" >&2; exit 2 ;;
  esac
  shift
done

bash "$root/tools/setup.sh"
B=${PLINTH_BUILD:-$root/build}
export PLINTH_BUILD=$B
bash "$root/tools/build.sh" win32 win

bits=${PLINTH_RUN_BITS:-}
if [ -z "$bits" ]; then
  # A registered qemu-i386 handler means 32-bit programs run emulated (about 50 s for each
  # Windows process); so does a 32-bit loader that cannot start at all.
  if grep -qs '^enabled' /proc/sys/fs/binfmt_misc/qemu-i386 ||
     ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
    bits=64
    echo "run: this machine runs 32-bit programs only through qemu; running the 64-bit build"
  else
    bits=32
  fi
fi
if [ "$bits" = 32 ]; then
  loader=wine tree=$B/win32 wait_s=600
else
  loader=wine64 tree=$B/win wait_s=120
fi
echo "run: $bits-bit build ($tree)"

if [ $private = 1 ]; then unset DISPLAY; fi
# The trainer's users run a Chinese Windows; under Wine that is the Chinese locale, which also
# gives Wine's dialog font its Chinese fallback (PLINTH_RUN_LANG chooses another).
export LANG=${PLINTH_RUN_LANG:-zh_CN.UTF-8} LC_ALL=${PLINTH_RUN_LANG:-zh_CN.UTF-8}
source "$root/tools/winenv.sh" "$B/win" --user-display
logs=$B/run
mkdir -p "$logs"
shot=${shot:-$logs/screenshot.png}

# Wine's output goes to files: a pipe held open by Wine's services would slow every start.
"$loader" "$tree/game/Quernhall.exe" >"$logs/game.log" 2>&1 </dev/null &
game=$(timeout "$wait_s" xdotool search --sync --onlyvisible --name '^Quernhall$' | head -1)
"$loader" "$tree/app/PlinthwoodX5.exe" >"$logs/trainer.log" 2>&1 </dev/null &
trainer_pid=$!
trainer=$(timeout "$wait_s" xdotool search --sync --onlyvisible --name '^PlinthwoodX5 v1\.2$' | head -1)

# Show some work: "读取数值", then the task lock (positions in the client area).
click() {
  xdotool mousemove --window "$trainer" "$1" "$2" click 1
  sleep 0.5
}
xdotool windowactivate --sync "$trainer" >/dev/null 2>&1 || true
click 48 138
click 176 48
sleep 1

eval "$(xdotool getwindowgeometry --shell "$game" | sed 's/^/G/')"
eval "$(xdotool getwindowgeometry --shell "$trainer" | sed 's/^/T/')"
left=$((GX < TX ? GX : TX)); top=$((GY < TY ? GY : TY))
right=$((GX + GWIDTH > TX + TWIDTH ? GX + GWIDTH : TX + TWIDTH))
bottom=$((GY + GHEIGHT > TY + THEIGHT ? GY + GHEIGHT : TY + THEIGHT))
# Room for the window manager's frames.
left=$((left > 12 ? left - 12 : 0)); top=$((top > 40 ? top - 40 : 0))
mkdir -p "$(dirname "$shot")"
import -window root -crop "$((right - left + 24))x$((bottom - top + 52))+$left+$top" +repage \
  "$logs/screen.png"
convert "$logs/screen.png" -trim +repage -bordercolor black -border 8 "$shot"
echo "run: screenshot saved to $(cd "$(dirname "$shot")" && pwd)/$(basename "$shot")"

if [ -z "${PLINTH_PRIVATE_DISPLAY:-}" ]; then
  echo "run: PlinthwoodX5 runs beside Quernhall on $DISPLAY; close the trainer to end"
  wait "$trainer_pid" || true
fi
