#!/usr/bin/env bash
# Start time of tavrune.exe under Wine beside Wine's own notepad, in the same prefix and on
# the same virtual display: from the start command to the main window being mapped on the
# X display, polled every 20 ms, and the CPU time the process had used by then (from
# /proc, which a loaded machine disturbs less). One cold start of each fills the disk
# cache, the Wine server and the program's own caches; then RUNS warm starts of each,
# interleaved (tavrune, notepad, tavrune, ...) so that both see the same load, each ended
# before the next. Prints both medians and their ratio.
# Each start of tavrune is ended as a user ends it, through its close button
# (close_window.exe from the tests, beside the program in tests/), with the close action
# set to quit: a killed process leaves its icon behind in Wine's tray, and the next
# window creation then waits a second or more on the shell. Another program's tray icon
# (tray_neighbour.exe) stays for the whole measurement, as on any desktop.
#
#   scripts/measure-start.sh TAVRUNE_EXE [PREFIX] [RUNS]   (RUNS: 7 by default)
set -euo pipefail
exe="$(realpath "$1")"
prefix="$(realpath -m "${2:-$(dirname "$exe")/wineprefix-start}")"
runs="${3:-7}"
root="$(cd "$(dirname "$0")/.." && pwd)"

"$root/scripts/wine-prefix.sh" "$prefix"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
# shellcheck source=xvfb.sh
source "$root/scripts/xvfb.sh"
xvfb_start

data="$(mktemp -d /tmp/tav-start.XXXXXX)"
app=""
neighbour_pid=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  [ -n "$neighbour_pid" ] && kill "$neighbour_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  kill "$TAV_XVFB_PID" 2>/dev/null || true
  rm -rf "$data"
}
trap cleanup EXIT
cp "$exe" "$data/tavrune.exe"
closer="$(dirname "$exe")/tests/close_window.exe"
neighbour="$(dirname "$exe")/tests/tray_neighbour.exe"
for helper in "$closer" "$neighbour"; do
  [ -f "$helper" ] || { echo "measure-start.sh: $helper is missing (build the windows preset's tests)" >&2; exit 1; }
done
# The last file, opened at start, sets the close button to quit.
python3 - "$data" <<'PY'
import gzip, json, sys
folder = sys.argv[1]
body = {"version": "14.1.2", "settings": {"close_action": "exit"},
        "macros": [{"name": "시작 시간", "steps": [{"type": "delay", "ms": 100}]}]}
with gzip.open(folder + "/start.tvr", "wb") as f:
    f.write(json.dumps(body, ensure_ascii=False).encode("utf-8"))
with open(folder + "/tavrune_state.json", "w", encoding="utf-8") as f:
    json.dump({"last_file": "Z:" + folder.replace("/", "\\") + "\\start.tvr"}, f)
PY
# The Wine server stays up between starts, as it does on a desktop already in use.
wineserver -p
wine "$neighbour" >/dev/null 2>&1 &
neighbour_pid=$!

now_ms() { date +%s%3N; }
visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }

# "MS CPU_MS" of one start of WHAT (tavrune or notepad) until its window shows; the
# program is ended afterwards.
one_start() {  # tavrune|notepad
  local t0 t1 waited=0 name title
  if [ "$1" = tavrune ]; then
    name='^tavrune$' title=tavrune
  else
    name='Notepad$' title=""
  fi
  t0=$(now_ms)
  if [ "$1" = tavrune ]; then
    wine "$data/tavrune.exe" --skip-update >/dev/null 2>&1 &
  else
    wine notepad >/dev/null 2>&1 &
  fi
  app=$!
  while [ -z "$(visible "$name")" ]; do
    sleep 0.02
    waited=$((waited + 1))
    if [ $waited -gt 3000 ] || ! kill -0 "$app" 2>/dev/null; then
      echo "measure-start.sh: the $1 window never showed" >&2
      return 1
    fi
  done
  t1=$(now_ms)
  local cpu
  cpu=$(awk -v hz="$(getconf CLK_TCK)" '{printf "%d", ($14 + $15) * 1000 / hz}' "/proc/$app/stat" 2>/dev/null || echo "?")
  # Long enough for the program to finish what it does after the window shows.
  sleep 1.5
  if [ -z "$title" ]; then
    title="$(xdotool getwindowname "$(visible "$name")" 2>/dev/null || true)"
  fi
  wine "$closer" "$title" >/dev/null 2>&1 || true
  local left=0
  while kill -0 "$app" 2>/dev/null && [ $left -lt 300 ]; do
    sleep 0.05
    left=$((left + 1))
  done
  if kill -0 "$app" 2>/dev/null; then
    echo "measure-start.sh: $1 did not quit through its close button; killed" >&2
    kill "$app" 2>/dev/null || true
  fi
  wait "$app" 2>/dev/null || true
  app=""
  # The ended process's windows leave the display before the next start.
  while [ -n "$(visible "$name")" ]; do sleep 0.05; done
  echo "$((t1 - t0)) $cpu"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : int((a[NR / 2] + a[NR / 2 + 1]) / 2)}'; }
declare -A cold cold_cpu walls cpus
for what in tavrune notepad; do
  run="$(one_start "$what")" || exit 1
  read -r cold[$what] cold_cpu[$what] <<<"$run"
done
for _ in $(seq 1 "$runs"); do
  for what in tavrune notepad; do
    run="$(one_start "$what")" || exit 1
    read -r wall cpu <<<"$run"
    walls[$what]+="$wall "
    cpus[$what]+="$cpu "
  done
done
declare -A med
for what in tavrune notepad; do
  # shellcheck disable=SC2086  # the list's words, one a line
  med[$what]="$(printf '%s\n' ${walls[$what]} | median)"
  echo "$what: cold start ${cold[$what]} ms (${cold_cpu[$what]} ms CPU); warm starts: ${walls[$what]% }ms (CPU: ${cpus[$what]% }ms)"
  # shellcheck disable=SC2086
  echo "$what: median of ${runs} warm starts: ${med[$what]} ms, $(printf '%s\n' ${cpus[$what]} | median) ms CPU"
done
echo "ratio of the medians, tavrune / notepad: $(awk -v a="${med[tavrune]}" -v b="${med[notepad]}" 'BEGIN { printf "%.2f", a / b }')"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
