#!/usr/bin/env bash
# Installs what is missing, builds the library and runs the demo exchange.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/out}
"$top/tools/install-packages.sh"
cmake -S "$top" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j"$(nproc)" --target quillon_demo
"$build/examples/quillon_demo"
