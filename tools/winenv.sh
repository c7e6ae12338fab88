# Sourced by the test, run and benchmark commands: a private Wine prefix in the given
# build tree with one wineserver kept up, and (unless a display is asked for) a private
# virtual display with a small window manager. Everything started is stopped on exit.
#   source tools/winenv.sh <build dir> [--user-display]
_plinth_build=$(mkdir -p "$1" && cd "$1" && pwd)
export WINEPREFIX=$_plinth_build/wineprefix
export WINEDEBUG=-all
export PATH=$PATH:/usr/lib/wine
# No .NET or HTML engine: the program needs neither, and their installers would ask.
export WINEDLLOVERRIDES="mscoree=;mshtml="
: "${LANG:=zh_CN.UTF-8}"
export LANG
_plinth_pids=()

plinth_stop_env() {
  wineserver -k >/dev/null 2>&1 || true
  for p in "${_plinth_pids[@]}"; do kill "$p" >/dev/null 2>&1 || true; done
  _plinth_pids=()
}
trap plinth_stop_env EXIT

if [ "${2:-}" != "--user-display" ] || [ -z "${DISPLAY:-}" ]; then
  n=91
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  _plinth_pids+=($!)
  export DISPLAY=":$n"
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
  openbox >/dev/null 2>&1 &
  _plinth_pids+=($!)
  export PLINTH_PRIVATE_DISPLAY=1
fi

mkdir -p "$_plinth_build"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  # wineboot's own exit status is not telling (it can fail a 32-bit helper and still
  # leave a usable prefix); the registry it writes is.
  wine64 wineboot -i >/dev/null 2>&1 </dev/null || true
  wineserver -w >/dev/null 2>&1 || true
  [ -f "$WINEPREFIX/system.reg" ] || { echo "winenv: wineboot made no prefix in $WINEPREFIX" >&2; exit 1; }
fi
wineserver -p >/dev/null 2>&1 </dev/null
# Start Wine's services now, with their output on /dev/null rather than a test's pipe.
wine64 cmd /c exit >/dev/null 2>&1 </dev/null || true
