#!/usr/bin/env bash
# Short run of one libFuzzer harness: fuzz-run.sh <fuzz build dir> <name> <seconds>
# It starts from the harness's committed seed corpus (corpus/<name>/ beside its source) and,
# when there is one, its dictionary (<name>.dict beside its source); what it finds stays in
# the build tree's work corpus for the next run. Prints the number of runs at the end.
set -euo pipefail
dir=$(cd "$1" && pwd) name=$2 secs=$3
root=$(cd "$(dirname "$0")/.." && pwd)
source_file=$(find "$root/tests" -name "$name.cpp" -print -quit)
[ -n "$source_file" ] || { echo "fuzz-run: no source for $name" >&2; exit 2; }
here=$(dirname "$source_file")
work=$dir/fuzz/$name.work
mkdir -p "$work/corpus"
cd "$work"
args=(-max_total_time="$secs" -print_final_stats=1 -close_fd_mask=1)
[ -f "$here/$name.dict" ] && args+=(-dict="$here/$name.dict")
seeds=()
[ -d "$here/corpus/$name" ] && seeds=("$here/corpus/$name")
set +e
"$dir/fuzz/$name" "${args[@]}" corpus "${seeds[@]}" 2>"$work/run.log"
rc=$?
set -e
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/run.log" | tail -1)
if [ "$rc" -ne 0 ] || [ -z "$runs" ]; then
  tail -60 "$work/run.log"
  echo "fuzz $name failed (exit $rc)" >&2
  exit $((rc == 0 ? 1 : rc))
fi
inputs=$(find corpus -type f | wc -l)
echo "fuzz $name: $runs runs in $secs s ($((runs / secs)) a second), $inputs inputs in the work corpus"
