#!/usr/bin/env bash
# Makes the README's screenshots of "设置快捷键", the dialog that changes a lock's key, over the
# trainer's window: docs/screenshot-hotkey-dialog.png at 96 DPI and
# docs/screenshot-hotkey-dialog-144dpi.png at 144 DPI (LogPixels), each in a Wine prefix of its
# own (a copy of the test prefix, as the layout test uses). The dialog shows a refused key, so
# that its message line is seen too. Installs and builds what it needs first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
B=${PLINTH_BUILD:-$root/build}
bash "$root/tools/setup.sh"
PLINTH_TARGET="PlinthwoodX5" bash "$root/tools/build.sh" win
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
source "$root/tools/winenv.sh" "$B/win"
base=$WINEPREFIX
logs=$B/run
mkdir -p "$logs"

shoot() {  # <prefix name> <dpi> <output>
  local name=$1 dpi=$2 shot=$3
  export WINEPREFIX=$base-$name
  if [ ! -f "$WINEPREFIX/system.reg" ]; then cp -a "$base" "$WINEPREFIX"; fi
  wine64 reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
    >/dev/null 2>&1
  wine64 "$B/win/app/PlinthwoodX5.exe" >"$logs/trainer.log" 2>&1 </dev/null &
  local trainer dialog
  trainer=$(timeout 120 xdotool search --sync --onlyvisible --name '^PlinthwoodX5 v1\.2$' | head -1)
  xdotool windowactivate --sync "$trainer" >/dev/null 2>&1 || true
  sleep 1
  eval "$(xdotool getwindowgeometry --shell "$trainer" | sed 's/^/T/')"
  # A right click in the middle of "关卡时间锁定为零" (168, 16, 120 x 16 in the client area at
  # 96 DPI), then a letter alone, which the dialog refuses.
  xdotool mousemove --window "$trainer" "$((228 * dpi / 96))" "$((24 * dpi / 96))" click 3
  dialog=$(timeout 60 xdotool search --sync --onlyvisible --name '^设置快捷键$' | head -1)
  [ -n "$dialog" ] || { echo "screenshot-hotkey-dialog: no dialog at $dpi DPI" >&2; exit 1; }
  xdotool windowactivate --sync "$dialog" >/dev/null 2>&1 || true
  sleep 0.5
  xdotool key g
  sleep 1
  eval "$(xdotool getwindowgeometry --shell "$dialog" | sed 's/^/D/')"
  local left top right bottom
  left=$((DX < TX ? DX : TX)); top=$((DY < TY ? DY : TY))
  right=$((DX + DWIDTH > TX + TWIDTH ? DX + DWIDTH : TX + TWIDTH))
  bottom=$((DY + DHEIGHT > TY + THEIGHT ? DY + DHEIGHT : TY + THEIGHT))
  left=$((left > 12 ? left - 12 : 0)); top=$((top > 40 ? top - 40 : 0))
  import -window root -crop "$((right - left + 24))x$((bottom - top + 52))+$left+$top" +repage \
    "$logs/screen.png"
  convert "$logs/screen.png" -trim +repage -bordercolor black -border 8 "$shot"
  echo "screenshot-hotkey-dialog: $shot"
  wineserver -k >/dev/null 2>&1 || true
}

shoot dialog96 96 "$root/docs/screenshot-hotkey-dialog.png"
shoot dpi144 144 "$root/docs/screenshot-hotkey-dialog-144dpi.png"
export WINEPREFIX=$base
