#!/usr/bin/env bash
# Builds the benchmarks and prints the side-by-side ratio table of the
# library against its references (PHP's SOAP extension, pugixml, a
# hand-written appender), pinned to two cores, medians of interleaved rounds.
# Usage: bench/run-ratios.sh [build-dir] [--large]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-bench}
shift || true
"$top/tools/install-packages.sh"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_BUILD_BENCH=ON \
  -DQUILLON_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target ratio_table >/dev/null
pin=""
command -v taskset >/dev/null && [ "$(nproc)" -ge 2 ] && pin="taskset -c 0,1"
php=()
php -m 2>/dev/null | grep -qi '^soap$' && php=(--php "$top/bench/php/echo_handle.php")
$pin "$build/bench/ratio_table" "${php[@]}" "$@"
