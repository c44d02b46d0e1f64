#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian 12 machine.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
third="$here/third_party/src"

packages=(
  cmake ninja-build g++ pkg-config libbenchmark-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  libz-mingw-w64-dev zlib1g-dev nlohmann-json3-dev libstb-dev googletest
  wine64 wine xvfb xauth xdotool fonts-nanum fonts-dejavu-core imagemagick dpkg-dev
  python3 openssl
)

sudo_() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

need_src=0
for s in imgui pugixml minizip; do
  ls "$third"/${s}_*.orig.tar.* >/dev/null 2>&1 || need_src=1
done

if [ ${#missing[@]} -gt 0 ] || [ $need_src = 1 ]; then
  # deb-src beside the existing deb entries, for the source packages below.
  if [ -f /etc/apt/sources.list.d/debian.sources ] && ! grep -q '^Types:.*deb-src' /etc/apt/sources.list.d/debian.sources; then
    sudo_ sed -i 's/^Types: deb$/Types: deb deb-src/' /etc/apt/sources.list.d/debian.sources
  elif [ -f /etc/apt/sources.list ] && ! grep -q '^deb-src' /etc/apt/sources.list; then
    sudo_ sh -c "grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' >> /etc/apt/sources.list"
  fi
  export DEBIAN_FRONTEND=noninteractive
  sudo_ apt-get update -q
fi
if [ ${#missing[@]} -gt 0 ]; then
  sudo_ env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
if [ $need_src = 1 ]; then
  mkdir -p "$third"
  (cd "$third" && for s in imgui pugixml minizip; do
     ls ${s}_*.orig.tar.* >/dev/null 2>&1 || apt-get source --download-only "$s"
   done)
fi
