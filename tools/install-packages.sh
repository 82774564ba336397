#!/usr/bin/env bash
# Installs the Debian packages of a package list that are missing.
# Usage: tools/install-packages.sh [list...]   (default: tools/packages.txt)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lists=("$@")
[ ${#lists[@]} -gt 0 ] || lists=("$here/packages.txt")
missing=()
for list in "${lists[@]}"; do
  while read -r pkg; do
    pkg=${pkg%%#*}
    pkg=$(echo "$pkg" | tr -d '[:space:]')
    [ -n "$pkg" ] || continue
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done < "$list"
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
  $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm packages the tests need (tools/npm-packages.txt, one per line), kept in
# tools/node_modules; tests find them with NODE_PATH=<top>/tools/node_modules.
npm_list="$here/npm-packages.txt"
if [ -f "$npm_list" ] && command -v npm >/dev/null 2>&1; then
  wanted=()
  while read -r pkg; do
    pkg=${pkg%%#*}
    pkg=$(echo "$pkg" | tr -d '[:space:]')
    [ -n "$pkg" ] || continue
    name=${pkg%@*}
    [ -n "$name" ] || name=$pkg
    [ -d "$here/node_modules/$name" ] || wanted+=("$pkg")
  done < "$npm_list"
  if [ ${#wanted[@]} -gt 0 ]; then
    npm install --silent --no-audit --no-fund --no-save --prefix "$here" "${wanted[@]}"
  fi
fi
