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
  # Xvfb picks a free display itself and names it once it listens: several trees' tests may
  # start displays at the same moment.
  _plinth_displayfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$_plinth_displayfile" >/dev/null 2>&1 &
  _plinth_pids+=($!)
  for _ in $(seq 200); do [ -s "$_plinth_displayfile" ] && break; sleep 0.05; done
  n=$(tr -dc 0-9 <"$_plinth_displayfile")
  rm -f "$_plinth_displayfile"
  [ -n "$n" ] || { echo "winenv: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$n"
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
