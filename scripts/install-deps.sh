#!/usr/bin/env bash
# Installs the Debian packages that trelvin needs to build and test; with
# --fuzz, also the compiler and runtime of its fuzz targets. Idempotent.
set -euo pipefail

packages=(cmake make g++ libbpp-core-dev libbpp-seq-dev libgtest-dev)
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang-14 libfuzzer-14-dev libclang-rt-14-dev)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
