#!/usr/bin/env bash
# Builds tavrune.exe and runs it under Wine. With a display it runs there until it is
# closed. Without one it runs on a virtual display (scripts/xvfb.sh), leaves a
# screenshot in build/windows/screenshot.png after TAV_SHOT_AFTER seconds (8), and
# ends the program.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/setup-deps.sh
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)" --target tavrune
exe="$root/build/windows/tavrune.exe"
scripts/wine-prefix.sh "$root/build/windows/wineprefix"
export WINEPREFIX="$root/build/windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ -n "${DISPLAY:-}" ]; then
  exec wine "$exe" "$@"
fi
# shellcheck source=xvfb.sh
source scripts/xvfb.sh
xvfb_start
wine "$exe" "$@" &
app=$!
sleep "${TAV_SHOT_AFTER:-8}"
import -window root "$root/build/windows/screenshot.png" && echo "screenshot: build/windows/screenshot.png"
# Nobody can reach a window on the virtual display: end the program and its prefix.
kill "$app" 2>/dev/null || true
wineserver -k 2>/dev/null || true
wait "$app" 2>/dev/null || true
