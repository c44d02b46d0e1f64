#!/usr/bin/env bash
# Builds both presets and runs every test: natively (ASan/UBSan), then the
# Windows build under Wine on a virtual X display. Ends with CTest's summary.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/setup-deps.sh
jobs="$(nproc)"

echo "== native build (ASan/UBSan)"
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
echo "== windows build (MinGW-w64)"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"

scripts/wine-prefix.sh "$root/build/windows/wineprefix"
source scripts/xvfb.sh
xvfb_start

status=0
echo "== native tests"
ctest --preset native -j "$jobs" || status=1
echo "== windows tests under Wine (DISPLAY=$DISPLAY)"
ctest --preset windows -j 2 || status=1
WINEPREFIX="$root/build/windows/wineprefix" wineserver -k 2>/dev/null || true
exit $status
