#!/usr/bin/env bash
# Builds tavrune.exe and runs it under Wine. Without a display it runs on a
# virtual one and leaves a screenshot in build/windows/screenshot.png.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/setup-deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)"
exe="$root/build/windows/tavrune.exe"
if [ ! -f "$exe" ]; then
  echo "tavrune.exe has no program entry yet: the libraries and their tests build, but there is no program to run." >&2
  echo "Run scripts/test.sh to build everything and run the tests." >&2
  exit 1
fi
scripts/wine-prefix.sh "$root/build/windows/wineprefix"
export WINEPREFIX="$root/build/windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ -n "${DISPLAY:-}" ]; then
  exec wine "$exe" "$@"
fi
source scripts/xvfb.sh
xvfb_start
wine "$exe" "$@" &
app=$!
sleep "${TAV_SHOT_AFTER:-8}"
import -window root "$root/build/windows/screenshot.png" && echo "screenshot: build/windows/screenshot.png"
wait "$app"
