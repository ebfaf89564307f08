#!/usr/bin/env bash
# Installs the Debian packages of a list that are missing, with apt-get:
# tests/deps.txt (what the test suite needs) unless another list is given,
# and any further arguments go to apt-get install. Says what it installs;
# does nothing when all are present.
#   tests/install_deps.sh [LIST [APT-OPTION...]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
list=${1:-$root/tests/deps.txt}
shift || true
what="packages of $(basename "$(dirname "$list")")/$(basename "$list")"

mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$list" | grep -v '^$')

if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "install_deps: no dpkg on this machine; make sure these are installed: ${wanted[*]}"
    exit 0
fi

missing=()
for pkg in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$pkg")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "install_deps: all ${#wanted[@]} $what are installed"
    exit 0
fi

echo "install_deps: installing missing $what: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        sudo=(sudo)
    else
        echo "install_deps: not root and no sudo; install these packages yourself: ${missing[*]}" >&2
        exit 1
    fi
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y "$@" "${missing[@]}"
