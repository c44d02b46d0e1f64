#!/usr/bin/env bash
# Builds both presets and runs every test: natively (ASan/UBSan), and the Windows build
# under Wine, each Wine test on a virtual X display and in a Wine prefix of its own.
# The two presets build and test side by side (lines marked [native] / [windows]); the
# Wine tests run several at once, those that drive the programs while the test executables
# still compile (marked "(programs)"). Ends with each side's CTest summary.
#   TAV_JOBS: compile jobs per preset (default: the number of cores)
#   TAV_WINE_JOBS: Wine tests at once (default: half the cores, at least 2)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/setup-deps.sh
cores="$(nproc)"
jobs="${TAV_JOBS:-$cores}"
# More at once than that leaves each too little of the machine: their frames slow down
# until a Wine start outlasts the tests' waits.
wine_jobs="${TAV_WINE_JOBS:-$((cores < 4 ? 2 : cores / 2))}"
logs="$(mktemp -d /tmp/tav-test.XXXXXX)"
trap 'rm -rf "$logs"' EXIT

native_side() {
  echo "== native build (ASan/UBSan)"
  cmake --preset native >/dev/null || return 1
  cmake --build --preset native -j "$jobs" || { echo "native build failed"; return 1; }
  echo "== native tests"
  ctest --preset native -j "$jobs"
}

windows_side() {
  echo "== windows build (MinGW-w64)"
  cmake --preset windows >/dev/null || return 1
  # Wine's base prefix, which every test prefix is cloned from, boots while the compiler runs.
  scripts/wine-prefix.sh "$root/build/windows/wineprefix-base" >"$logs/wineboot.log" 2>&1 &
  local boot=$!
  # The programs first: the Wine tests that drive them (label "programs") run while the
  # test executables compile; those executables' own tests run once they are built.
  local built=0
  cmake --build --preset windows -j "$jobs" --target tav_programs || built=1
  wait "$boot" || { cat "$logs/wineboot.log"; echo "the Wine prefix did not boot"; return 1; }
  [ $built = 0 ] || { echo "windows build failed"; return 1; }
  echo "== windows tests of the programs under Wine ($wine_jobs at once), beside the build"
  { ctest --preset windows -j "$wine_jobs" -L programs; echo $? >"$logs/programs.rc"; } 2>&1 |
    sed -u 's/^/(programs) /' &
  local programs=$!
  cmake --build --preset windows -j "$jobs" || built=1
  wait "$programs" || true
  [ $built = 0 ] || { echo "windows build failed"; return 1; }
  echo "== windows tests of the test executables under Wine ($wine_jobs at once)"
  local rc=0
  ctest --preset windows -j "$wine_jobs" -L executables || rc=1
  [ "$(cat "$logs/programs.rc" 2>/dev/null)" = 0 ] || { echo "a test of the programs failed (above)"; rc=1; }
  return $rc
}

# Each side's status goes to a file: the pipe through sed would hide it. (A function run as
# a condition runs without errexit: its steps say themselves where they stop.)
side() {  # native|windows
  local rc=1
  case "$1" in
    native) native_side && rc=0 ;;
    windows) windows_side && rc=0 ;;
  esac
  echo $rc >"$logs/$1.rc"
}
side native 2>&1 | sed -u 's/^/[native] /' &
native_pid=$!
side windows 2>&1 | sed -u 's/^/[windows] /' &
windows_pid=$!
wait "$native_pid" "$windows_pid" || true

status=0
for s in native windows; do
  rc="$(cat "$logs/$s.rc" 2>/dev/null || echo 1)"
  echo "== $s: $([ "$rc" = 0 ] && echo passed || echo FAILED)"
  [ "$rc" = 0 ] || status=1
done
exit $status
