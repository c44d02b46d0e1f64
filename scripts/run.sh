#!/usr/bin/env bash
# Builds tavrune.exe and runs it under Wine. With a display it runs there until it is
# closed. Without one it runs on a virtual display (scripts/xvfb.sh), leaves a
# screenshot in build/windows/screenshot.png after TAV_SHOT_AFTER seconds (8), and
# ends the program.
#
# `scripts/run.sh --standin [ARGS]` runs the loopback build instead, beside the tests'
# stand-in web service (scripts/standin-service.sh): "로그인" then signs in on this
# machine without the outside network. Its data folder is build/windows/standin/app/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
standin=false
if [ "${1:-}" = "--standin" ]; then
  standin=true
  shift
fi
scripts/setup-deps.sh
cmake --preset windows >/dev/null
jobs="$(nproc)"
[ "$jobs" -gt 4 ] && jobs=4
if $standin; then
  cmake --build --preset windows -j "$jobs" --target tavrune_loopback add_test_root
else
  cmake --build --preset windows -j "$jobs" --target tavrune
fi
exe="$root/build/windows/tavrune.exe"
scripts/wine-prefix.sh "$root/build/windows/wineprefix"
export WINEPREFIX="$root/build/windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if $standin; then
  # shellcheck source=standin-service.sh
  source scripts/standin-service.sh
  mkdir -p "$root/build/windows/standin/app"
  exe="$root/build/windows/standin/app/tavrune.exe"
  cp "$root/build/windows/tavrune_loopback.exe" "$exe"
  standin_service_start "$root/build/windows/standin" "$root/build/windows/tests/add_test_root.exe"
  trap 'standin_service_stop; wineserver -k 2>/dev/null || true' EXIT
fi
if [ -n "${DISPLAY:-}" ]; then
  if $standin; then
    wine "$exe" "$@"
    exit
  fi
  exec wine "$exe" "$@"
fi
# shellcheck source=xvfb.sh
source scripts/xvfb.sh
xvfb_start
# xvfb_start's exit trap replaces the stand-in's: keep both.
if $standin; then trap 'kill "$TAV_XVFB_PID" 2>/dev/null || true; standin_service_stop' EXIT; fi
wine "$exe" "$@" &
app=$!
sleep "${TAV_SHOT_AFTER:-8}"
import -window root "$root/build/windows/screenshot.png" && echo "screenshot: build/windows/screenshot.png"
# Nobody can reach a window on the virtual display: end the program and its prefix.
kill "$app" 2>/dev/null || true
wineserver -k 2>/dev/null || true
wait "$app" 2>/dev/null || true
