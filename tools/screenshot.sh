#!/usr/bin/env bash
# Makes the README's screenshot docs/screenshot.png: the trainer beside the stand-in game on a
# private virtual display, after "读取数值" and with the task lock on.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exec bash "$root/tools/run.sh" --private --screenshot "$root/docs/screenshot.png"
