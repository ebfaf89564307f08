#!/usr/bin/env bash
# Installs the Debian packages of tests/deps.txt that are missing, with
# apt-get. Says what it installs; does nothing when all are present.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
list="$root/tests/deps.txt"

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
    echo "install_deps: all ${#wanted[@]} test dependencies are installed"
    exit 0
fi

echo "install_deps: installing missing test dependencies: ${missing[*]}"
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
"${sudo[@]}" apt-get install -y "${missing[@]}"
