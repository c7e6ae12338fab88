#!/usr/bin/env bash
# The update demo without a user: run by tools/update-demo.sh under its update host, on a
# private virtual display. Clicks as a user would: the hidden button, "检查更新", Yes; the
# host holds the download halfway until the Other window's screenshot is taken.
set -uo pipefail
demo=$PLINTH_DEMO_DIR
host=http://127.0.0.1:$PLINTH_DEMO_PORT
say() { echo "demo: $*"; }
find_window() {  # find_window <title regex> <seconds>
  timeout "$2" xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -1
}
click() {  # click <window> <x> <y> (client coordinates)
  xdotool mousemove --window "$1" "$2" "$3" click 1
}
curl -sf "$host/__select/hold" >/dev/null || { say "the update host does not answer"; exit 1; }
wine64 "$demo/PlinthwoodX5-test.exe" >"$demo/trainer.log" 2>&1 </dev/null &
trainer_pid=$!
main=$(find_window '^PlinthwoodX5 v1\.2$' 60)
[ -n "$main" ] || { say "the trainer showed no window"; exit 1; }
say "the trainer is running; clicking the hidden button"
click "$main" 164 4
other=$(find_window '^其它$' 20)
[ -n "$other" ] || { say "the Other window did not open"; exit 1; }
say "clicking 检查更新"
click "$other" 44 28
question=$(find_window '^提示!$' 30)
[ -n "$question" ] || { say "no question came"; exit 1; }
say "answering Yes to 发现最新版是否更新"
xdotool windowactivate --sync "$question" >/dev/null 2>&1 || true
xdotool key --window "$question" Return
sleep 2
shot=$demo/other-window.png
import -window "$other" "$shot" 2>/dev/null && say "screenshot of the Other window during the download: $shot"
curl -sf "$host/__release/hold" >/dev/null
for _ in $(seq 120); do kill -0 "$trainer_pid" 2>/dev/null || break; sleep 0.5; done
if kill -0 "$trainer_pid" 2>/dev/null; then
  say "the trainer is still running after 60 s"
  exit 1
fi
wait "$trainer_pid"
