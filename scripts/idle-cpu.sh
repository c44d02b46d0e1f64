#!/usr/bin/env bash
# CPU that tavrune.exe uses at rest under Wine, beside an idle notepad for scale:
# once started in the tray and once with its window shown, each over SECONDS
# (default 30) after a settling pause. Prints the share of one core of each
# process and of the program's own named threads (from /proc/PID/task).
#
#   scripts/idle-cpu.sh [TAVRUNE_EXE] [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
exe="$(realpath "${1:-$root/build/windows/tavrune.exe}")"
span="${2:-30}"
work="$(mktemp -d)"
out="$work"
export LC_ALL=C.UTF-8
# shellcheck source=../tests/support/wine_desktop.sh
source "$root/tests/support/wine_desktop.sh"
wine_desktop_start "$root/build/windows/wineprefix-idle"
hz="$(getconf CLK_TCK)"

# utime + stime in clock ticks of a process or one of its threads.
ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "$1" 2>/dev/null || echo 0; }
# The Linux process that runs the Windows program named $1 (Wine keeps one pid per program).
pid_of() { pgrep -n -x "$1"; }

measure() {  # label pid
  local label="$1" pid="$2" t0 t1 task
  declare -A before
  t0="$(ticks "/proc/$pid/stat")"
  for task in /proc/"$pid"/task/*; do before[$task]="$(ticks "$task/stat")"; done
  sleep "$span"
  t1="$(ticks "/proc/$pid/stat")"
  awk -v a="$t0" -v b="$t1" -v hz="$hz" -v s="$span" -v l="$label" \
    'BEGIN { printf "%-28s %6.3f %% of one core\n", l, (b - a) * 100 / hz / s }'
  for task in /proc/"$pid"/task/*; do
    local name now
    name="$(cat "$task/comm" 2>/dev/null || echo '?')"
    now="$(ticks "$task/stat")"
    if [ -n "${before[$task]:-}" ] && [ $((now - before[$task])) -gt 0 ] || [[ "$name" == tavrune-* ]]; then
      awk -v a="${before[$task]:-0}" -v b="$now" -v hz="$hz" -v s="$span" -v n="$name" -v t="${task##*/}" \
        'BEGIN { printf "    thread %-7s %-18s %6.3f %%\n", t, n, (b - a) * 100 / hz / s }'
    fi
  done
}

cp "$exe" "$work/tavrune.exe"
cp "$root"/build/windows/*.dll "$work/" 2>/dev/null || true

# Starts a Windows program, lets it settle, measures it and ends Wine.
run_and_measure() {  # label program-name settle-seconds command...
  local label="$1" name="$2" settle="$3"
  shift 3
  "$@" >"$work/$name.log" 2>&1 &
  app=$!
  wait_for '[ -n "$(pid_of '"$name"')" ]' 30
  sleep "$settle"
  measure "$label" "$(pid_of "$name")"
  kill "$app" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  sleep 1
}

run_and_measure "notepad (idle)" notepad.exe 5 wine notepad
run_and_measure "tavrune (tray)" tavrune.exe 8 wine "$work/tavrune.exe" --tray --skip-update
run_and_measure "tavrune (window)" tavrune.exe 8 wine "$work/tavrune.exe" --skip-update
rm -rf "$work"
