#!/usr/bin/env bash
# Short run of one libFuzzer harness: fuzz-run.sh <fuzz build dir> <name> <seconds>
set -euo pipefail
dir=$1 name=$2 secs=$3
work=$dir/fuzz/$name.work
mkdir -p "$work/corpus"
cd "$work"
exec "$dir/fuzz/$name" -max_total_time="$secs" -print_final_stats=0 -close_fd_mask=1 corpus
