#!/usr/bin/env bash
# Makes the README's screenshots of the trainer under other window metrics and DPIs, beside
# the stand-in game, in a Wine prefix of their own (a copy of the test prefix, as the layout
# test uses): docs/screenshot-win10.png (Windows 10's caption and borders) and
# docs/screenshot-144dpi.png (LogPixels 144). Installs and builds what it needs first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
B=${PLINTH_BUILD:-$root/build}
bash "$root/tools/setup.sh"
PLINTH_TARGET="PlinthwoodX5 Quernhall" bash "$root/tools/build.sh" win
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
source "$root/tools/winenv.sh" "$B/win"
base=$WINEPREFIX
logs=$B/run
mkdir -p "$logs"

shoot() {  # <name> <output> then reg add arguments, one value per group of four
  local name=$1 shot=$2
  shift 2
  export WINEPREFIX=$base-$name
  if [ ! -f "$WINEPREFIX/system.reg" ]; then cp -a "$base" "$WINEPREFIX"; fi
  while [ $# -gt 0 ]; do
    wine64 reg add "$1" /v "$2" /t "$3" /d "$4" /f >/dev/null 2>&1
    shift 4
  done
  wine64 "$B/win/game/Quernhall.exe" >"$logs/game.log" 2>&1 </dev/null &
  local game trainer
  game=$(timeout 120 xdotool search --sync --onlyvisible --name '^Quernhall$' | head -1)
  wine64 "$B/win/app/PlinthwoodX5.exe" >"$logs/trainer.log" 2>&1 </dev/null &
  trainer=$(timeout 120 xdotool search --sync --onlyvisible --name '^PlinthwoodX5 v1\.2$' | head -1)
  xdotool windowactivate --sync "$trainer" >/dev/null 2>&1 || true
  sleep 1
  eval "$(xdotool getwindowgeometry --shell "$game" | sed 's/^/G/')"
  eval "$(xdotool getwindowgeometry --shell "$trainer" | sed 's/^/T/')"
  local left top right bottom
  left=$((GX < TX ? GX : TX)); top=$((GY < TY ? GY : TY))
  right=$((GX + GWIDTH > TX + TWIDTH ? GX + GWIDTH : TX + TWIDTH))
  bottom=$((GY + GHEIGHT > TY + THEIGHT ? GY + GHEIGHT : TY + THEIGHT))
  left=$((left > 12 ? left - 12 : 0)); top=$((top > 40 ? top - 40 : 0))
  import -window root -crop "$((right - left + 24))x$((bottom - top + 52))+$left+$top" +repage \
    "$logs/screen.png"
  convert "$logs/screen.png" -trim +repage -bordercolor black -border 8 "$shot"
  echo "screenshot-frames: $shot"
  wineserver -k >/dev/null 2>&1 || true
}

metrics='HKCU\Control Panel\Desktop\WindowMetrics'
shoot win10 "$root/docs/screenshot-win10.png" \
  "$metrics" CaptionHeight REG_SZ -330 "$metrics" CaptionWidth REG_SZ -330 \
  "$metrics" BorderWidth REG_SZ -15 "$metrics" PaddedBorderWidth REG_SZ -60
shoot dpi144 "$root/docs/screenshot-144dpi.png" \
  'HKCU\Control Panel\Desktop' LogPixels REG_DWORD 144
export WINEPREFIX=$base
