#!/usr/bin/env bash
# The echo server against nginx on this machine, in one run:
#   - requests per second of the echo server with 64 kept connections, wrk
#     posting a 1 KB echoString call, beside nginx serving a static 1 KB
#     file to the same wrk load; the ratio echo / nginx;
#   - the library's client against the echo server, one thread and 16
#     threads on kept connections, beside wrk posting the same call with 1
#     and 16 connections; the ratio client / wrk.
# Both servers listen on free loopback ports, with configurations of their
# own, and are stopped by their process ids.
# Usage: bench/server_bench.sh [build-dir] [seconds per run]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/out-bench}
seconds=${2:-10}
"$top/tools/install-packages.sh"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target quillon_echo_server quillon_echo_client >/dev/null

work=$(mktemp -d)
chmod 755 "$work"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() { for _ in $(seq 200); do (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0; sleep 0.05; done; return 1; }

# The echo server: a worker for each kept connection, no limit of requests
# per connection.
"$build/examples/quillon_echo_server" -p 0 -f "$work/echo.port" -t 80 -k 0 >"$work/echo.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do [ -s "$work/echo.port" ] && break; sleep 0.05; done
echo_port=$(cat "$work/echo.port")

# nginx with a 1 KB static file, as many workers as processors.
nginx_port=$(free_port)
mkdir -p "$work/www" "$work/logs"
head -c 1024 /dev/zero | tr '\0' 'x' > "$work/www/file"
chmod -R a+rX "$work"
cat > "$work/nginx.conf" <<CONF
worker_processes auto;
daemon off;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_requests 100000000;
  server {
    listen 127.0.0.1:$nginx_port;
    location / { root $work/www; }
  }
}
CONF
nginx -p "$work" -c "$work/nginx.conf" &
pids+=($!)
wait_port "$nginx_port"

# Requests per second of one wrk run: connections, threads, extra arguments.
rate() {
  local c=$1 t=$2; shift 2
  wrk -c"$c" -t"$t" -d"${seconds}s" --latency "$@" > "$work/wrk.txt"
  if grep -q "Non-2xx" "$work/wrk.txt"; then grep "Non-2xx" "$work/wrk.txt" >&2; fi
  awk '/Requests\/sec/ {print $2}' "$work/wrk.txt"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

threads=$(( $(nproc) < 8 ? $(nproc) : 8 ))
echo_url="http://127.0.0.1:$echo_port/echo"
# Warm-up of both servers.
wrk -c64 -t"$threads" -d1s -s "$top/bench/echo_post.lua" "$echo_url" >/dev/null
wrk -c64 -t"$threads" -d1s "http://127.0.0.1:$nginx_port/file" >/dev/null

echo_rps=$(rate 64 "$threads" -s "$top/bench/echo_post.lua" "$echo_url")
nginx_rps=$(rate 64 "$threads" "http://127.0.0.1:$nginx_port/file")
printf '%-58s %12s\n' "64 kept connections, wrk $threads threads" "requests/s"
printf '%-58s %12.0f\n' "  echo server, POST of a 1 KB echoString call" "$echo_rps"
printf '%-58s %12.0f\n' "  nginx, GET of a 1 KB static file" "$nginx_rps"
printf '%-58s %12s\n' "  ratio echo / nginx (target at least 0.7)" "$(ratio "$echo_rps" "$nginx_rps")"

calls=$(awk -v r="$echo_rps" -v s="$seconds" 'BEGIN { n = int(r * s / 8); print (n < 2000 ? 2000 : n) }')
for t in 1 16; do
  client=$("$build/examples/quillon_echo_client" -n "$calls" -t "$t" -s 600 "$echo_url" | awk '{print $5}')
  wrk_rps=$(rate "$t" "$(( t < threads ? t : threads ))" -s "$top/bench/echo_post.lua" "$echo_url")
  printf '%-58s %12s\n' "library client, $t thread(s) on kept connections" "calls/s"
  printf '%-58s %12.0f\n' "  quillon_echo_client, $calls echoString calls" "$client"
  printf '%-58s %12.0f\n' "  wrk with $t connection(s), the same call" "$wrk_rps"
  printf '%-58s %12s\n' "  ratio client / wrk" "$(ratio "$client" "$wrk_rps")"
done
