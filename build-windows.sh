#!/usr/bin/env bash
# Builds the Windows x64 deliverable on Debian and runs its test suite under
# Wine: installs the mingw-w64 cross toolchain and Wine, builds OpenSSL and
# GoogleTest for Windows (once per version, cached in the build folder),
# cross-builds quillon.dll, tarn.dll and the tests, and runs them through CTest.
#
# Usage: bash build-windows.sh [build-dir] [extra cmake arguments...]
# JOBS=n limits the parallel build jobs (default: all processors).
set -euo pipefail
shopt -s inherit_errexit
top=$(cd "$(dirname "$0")" && pwd)
build=${1:-$top/out-windows}
shift || true
jobs=${JOBS:-$(nproc)}
mkdir -p "$build"
build=$(cd "$build" && pwd)
deps=$build/deps
mkdir -p "$deps"

bash "$top/tools/install-packages.sh" "$top/tools/packages.txt" "$top/tools/packages-windows.txt"

# shellcheck source=tools/windows/deps.sh
. "$top/tools/windows/deps.sh"
openssl_prefix=$(build_openssl "$deps" "$jobs")
googletest_prefix=$(build_googletest "$deps" "$jobs" "$top/cmake/toolchain-mingw64.cmake")

# One persistent Wine server for the whole run: without it every test
# program start costs seconds. It must hold none of our pipes open, or CTest
# waits for it forever.
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all
stop_wine() { wineserver -k </dev/null >/dev/null 2>&1 || true; }
trap stop_wine EXIT
mkdir -p "$WINEPREFIX"
stop_wine # a server left over on this prefix would not be persistent
started=
for _ in 1 2 3 4 5; do
  if setsid wineserver -p </dev/null >/dev/null 2>&1; then
    started=1
    break
  fi
  sleep 1
done
[ -n "$started" ] || { echo "cannot start a persistent Wine server" >&2; exit 1; }
wine cmd /c exit </dev/null >/dev/null 2>&1

cmake -S "$top" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw64.cmake" \
  -DQUILLON_WINDOWS_DEPS="$openssl_prefix;$googletest_prefix" \
  -DQUILLON_WINEPREFIX="$WINEPREFIX" \
  -DQUILLON_BUILD_BENCH=OFF -DQUILLON_BUILD_EXAMPLES=ON "$@"
cmake --build "$build" -j"$jobs"
# A Wine process now and then fails to start under load (no output, gone
# within milliseconds); such a test gets one more run. The Linux suite runs
# the same tests without this allowance.
ctest --test-dir "$build" -j"$jobs" --output-on-failure --repeat until-pass:2
