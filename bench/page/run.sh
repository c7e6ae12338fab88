#!/usr/bin/env bash
# The page side's benchmarks:  bench/page/run.sh [rounds (5)]
# 1. The scans, from the native benchmark tree (-O2, no sanitizers), run natively: times
#    and ratios; exit code 1 when a scan does not grow linearly.
# 2. page_request of a 64 MiB body from nginx on loopback against a bare 16 KiB WinINet
#    loop on the same server, alternating in one wine64 process (build/win).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
B=${PLINTH_BUILD:-$root/build}
rounds=${1:-5}
size=$((64 * 1024 * 1024))
bash "$root/tools/setup.sh"
PLINTH_TARGET=page_bench bash "$root/tools/build.sh" bench
"$B/bench/bench/page/page_bench"

PLINTH_TARGET=page_fetch_bench bash "$root/tools/build.sh" win
work=$(mktemp -d /tmp/plinth-pagebench.XXXXXX)
chmod 755 "$work"
mkdir -p "$work/www" "$work/tmp"
head -c "$size" /dev/urandom >"$work/www/big.bin"
chmod 644 "$work/www/big.bin"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $work/tmp;
  proxy_temp_path $work/tmp;
  fastcgi_temp_path $work/tmp;
  server {
    listen 127.0.0.1:$port;
    root $work/www;
  }
}
CONF
nginx -p "$work" -c "$work/nginx.conf" >/dev/null 2>&1 &
nginx_pid=$!
cleanup() {
  kill "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
url="http://127.0.0.1:$port/big.bin"
for _ in $(seq 100); do curl -sf -o /dev/null -r 0-0 "$url" && break; sleep 0.05; done

# One wineserver (winenv keeps it up); Wine's output to a file, never a pipe.
source "$root/tools/winenv.sh" "$B/win"
trap 'plinth_stop_env; cleanup' EXIT  # winenv.sh set its own trap
wine64 "$B/win/bench/page/page_fetch_bench.exe" "$url" "$size" "$rounds" >"$work/out.txt" 2>/dev/null </dev/null
cat "$work/out.txt"
echo "(load average $(cut -d' ' -f1-3 /proc/loadavg))"
