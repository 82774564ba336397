#!/usr/bin/env bash
# Installs what is missing, builds the echo service, and runs a demo
# exchange between two processes: the server on a free loopback port, the
# client calling every operation over HTTP, then over HTTPS with a
# certificate made here with openssl. Every request and answer is printed.
# Usage: tools/demo.sh [build-dir]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/out}
"$top/tools/install-packages.sh"
cmake -S "$top" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j"$(nproc)" --target quillon_echo_server quillon_echo_client quillon_demo
server_bin=$build/examples/quillon_echo_server
client_bin=$build/examples/quillon_echo_client

work=$(mktemp -d)
server_pid=
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
  fi
}
trap 'stop_server; rm -rf "$work"' EXIT

# A certificate for this machine's loopback names, valid for a day.
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
cat "$work/cert.pem" "$work/key.pem" > "$work/server.pem"

# Starts the server with the options given; its port is in $port.
start_server() {
  rm -f "$work/port"
  "$server_bin" -p 0 -f "$work/port" -v "$@" &
  server_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/port" ] && break
    sleep 0.05
  done
  port=$(cat "$work/port")
}

echo "==== the echo service over HTTP ===="
start_server
"$client_bin" -v "http://127.0.0.1:$port/echo"
stop_server

echo
echo "==== the echo service over HTTPS ===="
start_server -c "$work/server.pem"
"$client_bin" -v -C "$work/cert.pem" "https://localhost:$port/echo"
stop_server

echo
echo "==== records shared and cyclic, SOAP 1.1 and 1.2, in one process ===="
"$build/examples/quillon_demo"
