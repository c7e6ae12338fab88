#!/usr/bin/env bash
# The download benchmark: one 256 MiB file served on loopback by nginx, fetched in
# alternating rounds by the HTTP object's download (under wine64), by a bare
# InternetOpenUrlA + InternetReadFile loop at the same 16384-byte read size (under
# wine64: the platform's floor for reading), by the same loop writing each piece to a file
# as it arrives (the floor for a download, which must also write), and by curl (for
# reference). Throughput is measured inside each process; the figures are medians.
#   bench/download/run.sh [rounds]        (default 5; PLINTH_BUILD names the build root)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
B=${PLINTH_BUILD:-$root/build}
rounds=${1:-5}
size=$((256 * 1024 * 1024))

bash "$root/tools/setup.sh"
PLINTH_TARGET=download_bench bash "$root/tools/build.sh" win
bench="$B/win/bench/download/download_bench.exe"

work=$(mktemp -d /tmp/plinth-dlbench.XXXXXX)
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
  tcp_nopush on;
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

# One wineserver for the whole run (winenv keeps it up), output never on a pipe.
source "$root/tools/winenv.sh" "$B/win"
trap 'plinth_stop_env; cleanup' EXIT  # winenv.sh set its own trap
out_win=$(winepath -w "$work/out.bin" 2>/dev/null)
results="$work/results.txt"
: >"$results"
# One timed run: run_one <mode>. A mode that writes must leave the file it was sent.
run_one() {
  rm -f "$work/out.bin" "$work/out.bin.tmp"
  case $1 in
    curl) curl -s -o /dev/null -w 'curl bytes=%{size_download} speed=%{speed_download}\n' "$url" >>"$results"
          return ;;
    bare) wine64 "$bench" bare "$url" >"$work/one.txt" 2>/dev/null </dev/null ;;
    *) wine64 "$bench" "$1" "$url" "$out_win" >"$work/one.txt" 2>/dev/null </dev/null
       cmp -s "$work/out.bin" "$work/www/big.bin" || { echo "round $r: $1 wrote another file" >&2; exit 1; } ;;
  esac
  echo "$(cat "$work/one.txt") round=$r" >>"$results"
}
# The order turns every round, so that no mode always runs after the same one.
modes=(ours bare write)
for r in $(seq "$rounds"); do
  for i in 0 1 2; do run_one "${modes[$(((r + i) % 3))]}"; done
  run_one curl
done
rm -f "$work/out.bin"

python3 - "$results" "$rounds" "$(wine64 --version 2>/dev/null)" "$(cut -d' ' -f1-3 /proc/loadavg)" <<'PY'
import re, statistics, sys
rows = [dict(re.findall(r"(\w+)=([\d.]+)", line), mode=line.split()[0])
        for line in open(sys.argv[1]) if line.strip()]
def speeds(mode):
    out = []
    for r in rows:
        if r["mode"] != mode:
            continue
        out.append(float(r["speed"]) / 1e6 if mode == "curl" else float(r["bytes"]) / float(r["seconds"]) / 1e6)
    return out
ours, bare, write, curl = speeds("ours"), speeds("bare"), speeds("write"), speeds("curl")
peak = lambda m: statistics.median(float(r["peak"]) for r in rows if r["mode"] == m) / 2**20
reports = max(int(r["reports"]) for r in rows if r["mode"] == "ours")
print(f"download of 256 MiB over loopback from nginx, {sys.argv[2]} rounds, 64-bit builds under {sys.argv[3]}")
print(f"  (load average {sys.argv[4]}: other work on the machine spreads the rounds)")
for name, values in (("ours", ours), ("bare loop", bare), ("write loop", write), ("curl", curl)):
    print(f"  {name:10} median {statistics.median(values):8.1f} MB/s   rounds: " +
          " ".join(f"{v:.1f}" for v in values))
m_ours, m_bare, m_write, m_curl = (statistics.median(v) for v in (ours, bare, write, curl))
print(f"  ours/write loop {m_ours / m_write:.2f}x (target >= 0.95)   ours/bare loop "
      f"{m_ours / m_bare:.2f}x (reads only)   ours/curl {m_ours / m_curl:.2f}x")
print(f"  write loop/bare loop {m_write / m_bare:.2f}x (what writing the file costs)")
print(f"  peak working set: ours {peak('ours'):.1f} MiB, bare loop {peak('bare'):.1f} MiB, "
      f"difference {peak('ours') - peak('bare'):+.1f} MiB (target <= 4)")
def per_round(a, b):
    ratios = [x / y for x, y in zip(a, b)]
    q = statistics.quantiles(ratios, n=4) if len(ratios) > 1 else ratios * 3
    return (f"median {statistics.median(ratios):.2f} (quartiles {q[0]:.2f} to {q[2]:.2f}): " +
            " ".join(f"{v:.2f}" for v in ratios))
print(f"  ours/write loop per round: {per_round(ours, write)}")
print(f"  ours/bare loop per round:  {per_round(ours, bare)}")
tails = [float(r["tail"]) for r in rows if r["mode"] == "ours"]
cpu = lambda m: statistics.median(float(r["cpu"]) for r in rows if r["mode"] == m)
print(f"  the process's CPU time (user + kernel): ours {cpu('ours'):.2f} s, write loop "
      f"{cpu('write'):.2f} s, bare loop {cpu('bare'):.2f} s (medians)")
print(f"  ours, last percent and putting the file in place: median {statistics.median(tails):.3f} s")
print(f"  progress reports per download: {reports} (target <= 101)")
PY
