#!/usr/bin/env bash
# Idle CPU of tavrune.exe under Wine beside an idle notepad, for scale: both
# start on a private X display, settle, then the CPU time each uses over a
# stretch of rest is read from /proc/<pid>/stat (Wine keeps the pid through its
# exec chain). Usage: scripts/idle-cpu.sh [SECONDS] [-- tavrune arguments]
# Prints one line per program: name, CPU seconds, share of one core.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-30}"
shift || true
[ "${1:-}" = "--" ] && shift
exe="$root/build/windows/tavrune.exe"
[ -f "$exe" ] || { echo "idle-cpu.sh: build tavrune.exe first" >&2; exit 1; }
scripts_dir="$root/scripts"
"$scripts_dir/wine-prefix.sh" "$root/build/windows/wineprefix"
export WINEPREFIX="$root/build/windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# shellcheck source=xvfb.sh
source "$scripts_dir/xvfb.sh"
xvfb_start

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)

wine notepad >/dev/null 2>&1 &
notepad=$!
wine "$exe" "$@" >/dev/null 2>&1 &
app=$!
cleanup() {
  kill "$app" "$notepad" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  kill "$TAV_XVFB_PID" 2>/dev/null || true
}
trap cleanup EXIT
sleep 10  # start-up work (fonts, first frames) is not rest
a0=$(ticks "$app"); n0=$(ticks "$notepad")
sleep "$seconds"
a1=$(ticks "$app"); n1=$(ticks "$notepad")
for row in "tavrune.exe $a0 $a1" "notepad $n0 $n1"; do
  set -- $row
  awk -v name="$1" -v t=$(( $3 - $2 )) -v hz="$hz" -v s="$seconds" \
    'BEGIN { printf "%-12s %.2f s CPU over %d s = %.2f %% of one core\n", name, t / hz, s, 100 * t / hz / s }'
done
