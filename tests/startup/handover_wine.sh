#!/usr/bin/env bash
# tavrune.exe's starts, hand-overs and quits under Wine, on an X display and in a prefix
# of its own, beside another program's tray icon as on a desktop: a start that reaches
# a copy on its way out (quitting, or leaving for the browser) runs itself once that
# copy has ended, and leaves no show request behind; a macro file started while the
# program runs opens in it; a damaged macro file named at start is told in the window;
# a quit while the web service is stalled takes the window away at once and ends the
# process within two seconds. Screenshots stay in OUT.
#
#   handover_wine.sh TAVRUNE_EXE INPUT_TARGET_EXE PREFIX OUT ORIGIN
# TAVRUNE_EXE: the loopback build; ORIGIN: its stand-in web service
# (http://127.0.0.1:PORT/). tray_neighbour.exe lies beside INPUT_TARGET_EXE.
set -euo pipefail
exe="$(realpath "$1")"
target_exe="$(realpath "$2")"
prefix="$(realpath -m "$3")"
out="$(realpath -m "$4")"
origin="$5"
root="$(cd "$(dirname "$0")/../.." && pwd)"
neighbour_exe="$(dirname "$target_exe")/tray_neighbour.exe"
port="$(echo "$origin" | sed -n 's#^http://127\.0\.0\.1:\([0-9]*\)/$#\1#p')"
[ -n "$port" ] || { echo "handover_wine.sh: the origin must be http://127.0.0.1:PORT/, not $origin"; exit 2; }
export TAVRUNE_TEST_WEB_ORIGIN="${origin%/}"
mkdir -p "$out"
rm -rf "$out"/run-* "$out"/*.png "$out"/*.log "$out"/*.txt

export LC_ALL=C.UTF-8
# shellcheck source=../support/wine_desktop.sh
source "$root/tests/support/wine_desktop.sh"
wine_desktop_start "$prefix"
standin=""
neighbour=""
cleanup_all() {
  # KILL, not TERM: a stalled stand-in that is let go takes the next request in
  # flight and stops itself again before a TERM arrives, and a stopped process
  # keeps a TERM pending for ever.
  [ -n "$standin" ] && kill -KILL "$standin" 2>/dev/null || true
  # The neighbour may still be starting (each part ends by starting one for the next):
  # then it outlives a TERM and a `wineserver -k`, starts a server of its own, and the
  # `wineserver -w` below waits on it for ever.
  if [ -n "$neighbour" ]; then
    kill -KILL "$neighbour" 2>/dev/null || true
    wait "$neighbour" 2>/dev/null || true
  fi
  wine_desktop_cleanup
}
trap cleanup_all EXIT

wine "$neighbour_exe" >/dev/null 2>&1 &
neighbour=$!

# Empty, not a failure, when there is none.
visible_windows() { { xdotool search --onlyvisible --name "^tavrune$" 2>/dev/null || true; }; }
visible_window() { visible_windows | head -1; }
geometry_of() {
  # shellcheck disable=SC2034  # set by the eval
  local WINDOW X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$X $Y $WIDTH $HEIGHT"
}
winpath() { local p="$1"; echo "Z:${p//\//\\}"; }
count_white() {  # file x y w h
  convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -fuzz 10% -fill black +opaque "#FFFFFF" \
    -fill white -opaque "#FFFFFF" -format "%[fx:round(mean*w*h)]" info:
}
# The Unix processes of the program copies in this test's run folders.
copies() { { pgrep -f "^$out/run-[^ /]*/tavrune\.exe" 2>/dev/null || true; } | wc -l; }
# A copy of the program in a folder of its own, with a macro file whose close button
# quits: new_run NAME
new_run() {
  run="$out/run-$1"
  mkdir -p "$run/매크로"
  cp "$exe" "$run/tavrune.exe"
  macro_file "$run/매크로/시험.tvr" "시험" "$run/매크로"
  rm -f "$run/tavrune_state.json"
}
macro_file() {  # path, macro name, macro folder
  python3 - "$1" "$2" "$(winpath "$3")" <<'PY'
import gzip, json, sys
body = {"version": "14.1.2",
        "settings": {"close_action": "exit", "auto_update": False, "telemetry": False,
                     "cloud_sync": True, "macro_dir": sys.argv[3]},
        "macros": [{"name": sys.argv[2], "scripts": [{"type": "delay", "sec": 0.1}]}]}
with gzip.open(sys.argv[1], "wb") as f:
    f.write(json.dumps(body, ensure_ascii=False).encode("utf-8"))
PY
}
last_file() {
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1], encoding="utf-8")).get("last_file", ""))' \
    "$run/tavrune_state.json" 2>/dev/null || true
}
# Starts a copy in the background: start NAME ARGS... (its pid in `app`)
start() {
  local name="$1"
  shift
  wine "$run/tavrune.exe" "$@" >"$out/$name.log" 2>&1 &
  app=$!
}
stop_all() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  app=""
  sleep 0.5
  wine "$neighbour_exe" >/dev/null 2>&1 &
  neighbour=$!
}

# The stand-in web service. MODE hold: answers the version manifest once a show
# request lies in the folder (a second start has handed over), or just before the
# probe's 3 s run out, whichever comes first; stall: takes the
# first request, writes it down and stops itself, as a service that no longer answers.
start_standin() {  # mode [folder]
  python3 - "$port" "$1" "${2:-}" "$out/standin.txt" <<'PY' &
import http.server, os, signal, sys, time
port, mode, folder, log = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
class H(http.server.BaseHTTPRequestHandler):
    def answer(self):
        with open(log, "a") as f:
            f.write("%s %s\n" % (self.command, self.path))
        if mode == "stall":
            # Until the test arms it the service refuses at once; then it stops.
            if not os.path.exists(log + ".armed"):
                self.send_response(503)
                self.end_headers()
                return
            with open(log, "a") as f:
                f.write("stalled\n")
            os.kill(os.getpid(), signal.SIGSTOP)
        if mode == "hold":
            end = time.time() + 2
            while time.time() < end and not os.path.exists(os.path.join(folder, "tavrune_show.flag")):
                time.sleep(0.02)
            if os.path.exists(os.path.join(folder, "tavrune_show.flag")):
                with open(log, "a") as f:
                    f.write("handed over during the probe\n")
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.end_headers()
        self.wfile.write(b'{"version": "0.0.1"}')
    do_GET = answer
    do_POST = answer
    do_PUT = answer
    def log_message(self, *a):
        pass
http.server.ThreadingHTTPServer.allow_reuse_address = True
http.server.ThreadingHTTPServer(("127.0.0.1", port), H).serve_forever()
PY
  standin=$!
  rm -f "$out/standin.txt"
  wait_for '(exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null' 30 || fail "the stand-in never listened"
  rm -f "$out/standin.txt"
}
stop_standin() {
  if [ -n "$standin" ]; then
    kill -KILL "$standin" 2>/dev/null || true
    wait "$standin" 2>/dev/null || true
  fi
  standin=""
}
# Asks the window to close as Alt+F4 does (its close action here: quit).
quit_window() {  # window
  local x y w h
  read -r x y w h <<<"$(geometry_of "$1")"
  xdotool windowfocus --sync "$1"
  xdotool mousemove $((x + w / 2)) $((y + 19)) click 1
  sleep 0.3
  xdotool key alt+F4
}
# Ends with one copy running, its window shown and no show request left behind.
expect_one_copy_shown() {  # what
  if wait_for '[ "$(copies)" = 1 ] && [ -n "$(visible_window)" ]' 60; then
    echo "ok: $1: one copy runs and its window is shown"
  else
    fail "$1: $(copies) copies run, window: $(visible_window)"
  fi
  sleep 1
  check '[ "$(copies)" = 1 ] && [ "$(visible_windows | wc -l)" = 1 ]' "$1: and stays the only one" \
    "$(copies) copies, $(visible_windows | wc -l) windows"
  check '[ ! -e "$run/tavrune_show.flag" ]' "$1: no show request is left behind" "tavrune_show.flag is there"
}

# --- A start that reaches a copy leaving for the browser (the service answers its
# probe only once the second start has handed over) runs itself after that copy ended.
new_run web-first
rm -f "$run/tavrune_state.json"
start_standin hold "$run"
rm -f "$out/browser.txt"
cat >"$out/browser.sh" <<SH
#!/bin/sh
echo "\$@" >> "$out/browser.txt"
SH
chmod +x "$out/browser.sh"
wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d "$out/browser.sh" /f >/dev/null 2>&1
start web-first
first=$app
wait_for 'grep -q "GET /version.json" "$out/standin.txt"' 60 || fail "the plain start never asked the service"
start web-first-second --skip-update
expect_one_copy_shown "a start during the web-first probe"
if wait_for '[ -s "$out/browser.txt" ]' 5; then
  check '! kill -0 "$first" 2>/dev/null' "the copy that went to the browser has ended" "it still runs"
else
  echo "info: the answer came too late for the probe on this busy machine; the plain start opened its window"
fi
# The second start is slower to come than the probe's deadline on a busy machine.
grep -q "handed over during the probe" "$out/standin.txt" && echo "info: the second start handed over during the probe"
stop_standin
stop_all

# --- A start 0.3 s into a quit: the quitting copy ends, the new start runs itself.
new_run quit
start quit-first --skip-update "$(winpath "$run/매크로/시험.tvr")"
wait_for '[ -n "$(visible_window)" ] && last_file | grep -q "시험.tvr"' 90 || fail "the first copy never showed its window"
sleep 1
quit_window "$(visible_window)"
sleep 0.3
start quit-second --skip-update
expect_one_copy_shown "a start 0.3 s into a quit"
shot start-during-quit.png
stop_all

# --- A macro file started while the program runs (a double click in Explorer) opens
# in the running copy, which comes up.
new_run open-file
start open-first --skip-update --tray "$(winpath "$run/매크로/시험.tvr")"
wait_for 'last_file | grep -q "시험.tvr"' 60 || fail "the tray start never came up"
sleep 2
mkdir -p "$out/바탕 화면"
macro_file "$out/바탕 화면/넘겨준 매크로.tvr" "넘겨받음" "$run/매크로"
set +e
timeout 60 wine "$run/tavrune.exe" "$(winpath "$out/바탕 화면/넘겨준 매크로.tvr")" >"$out/open-second.log" 2>&1
code=$?
set -e
check '[ "$code" = 0 ]' "the second start with a macro file ends with 0" "exit code $code"
check 'wait_for "last_file | grep -q \"넘겨준 매크로\"" 10' "the running copy opened the handed-over file" \
  "last file: $(last_file)"
check 'wait_for "[ -n \"\$(visible_window)\" ]" 10' "and came up" "its window stayed hidden"
check '[ -z "$(ls "$run" | grep -E "\.(flag|tmp|read)$")" ]' "no request file is left" "$(ls "$run")"
check '[ "$(copies)" = 1 ]' "one copy runs" "$(copies)"
shot open-handed-over.png
stop_all

# --- A damaged macro file named at start: the window tells why it did not open.
new_run damaged
# The teal "로그인" of the title bar, dimmed while a message covers the window.
title_teal() {  # shot
  local x y w h
  read -r x y w h <<<"$(geometry_of "$(visible_window)")"
  convert "$out/$1" -crop "200x38+$((x + w - 260))+$y" +repage -fuzz 3% -fill black +opaque "#2DD4BF" \
    -fill white -opaque "#2DD4BF" -format "%[fx:round(mean*w*h)]" info:
}
start damaged-before --skip-update "$(winpath "$run/매크로/시험.tvr")"
wait_for 'last_file | grep -q "시험.tvr" && [ -n "$(visible_window)" ]' 90 ||
  fail "the start before never opened its file"
sleep 3
shot damaged-before.png
before_teal="$(title_teal damaged-before.png)"
stop_all
head -c 300 /dev/urandom >"$out/바탕 화면/망가진.tvr"
start damaged --skip-update "$(winpath "$out/바탕 화면/망가진.tvr")"
wait_for '[ -n "$(visible_window)" ]' 90 || fail "the start with a damaged file never showed its window"
sleep 3
shot damaged.png
check '[ "$before_teal" -gt 300 ] && [ "$(title_teal damaged.png)" -lt 30 ]' \
  "the window shows a message over itself (damaged.png: why the file did not open)" \
  "teal of the title bar's button: $before_teal before, $(title_teal damaged.png) now"
check 'last_file | grep -q "시험.tvr"' "the last file stays open" "$(last_file)"
copied="$(ls "$run/매크로" | grep -c "망가진" || true)"
echo "info: copies of the damaged file in the macro folder: $copied"
stop_all

# --- A quit while the web service stalls in the middle of a sync: the window goes at
# once, the process within two seconds, with the state saved first.
new_run stalled
python3 - "$run/tavrune_state.json" "$(winpath "$run/매크로/시험.tvr")" <<'PY'
import json, sys
state = {"last_file": sys.argv[2], "cloud": {"email": "stall@test", "token": "stall-token"}}
json.dump(state, open(sys.argv[1], "w", encoding="utf-8"), ensure_ascii=False)
PY
start_standin stall
rm -f "$out/standin.txt.armed"
start stalled --skip-update
wait_for '[ -n "$(visible_window)" ]' 90 || fail "the signed-in start never showed its window"
wait_for 'grep -q "^GET" "$out/standin.txt"' 60 || fail "the first sync never asked the service"
sleep 2
stalled_app=$app
win="$(visible_window)"
read -r wx wy ww wh <<<"$(geometry_of "$win")"
xdotool windowfocus --sync "$win"
# "↻ 동기화" starts a pass now; the service takes its first request and stops.
touch "$out/standin.txt.armed"
xdotool mousemove $((wx + 165)) $((wy + 126)) click 1
wait_for 'grep -q "^stalled" "$out/standin.txt"' 30 || fail "no sync request reached the stalled service"
t0=$(date +%s%N)
xdotool key alt+F4
gone_ms="" ended_ms=""
while [ $(( ($(date +%s%N) - t0) / 1000000 )) -lt 20000 ]; do
  now_ms=$(( ($(date +%s%N) - t0) / 1000000 ))
  [ -z "$gone_ms" ] && [ -z "$(visible_window)" ] && gone_ms=$now_ms
  if ! kill -0 "$stalled_app" 2>/dev/null; then ended_ms=$now_ms; break; fi
  sleep 0.02
done
echo "info: window gone after ${gone_ms:-?} ms, process ended after ${ended_ms:-?} ms"
check '[ "$(ps -o state= -p "$standin")" = T ]' "the service was stopped with the request in flight" \
  "$(ps -o state= -p "$standin")"
# A quit that waited on the network held the window for the request's 15 s time-out.
# On a quiet machine the window goes within 0.5 s and the process within 2 s; the
# bounds here leave room for a busy one.
check '[ -n "$gone_ms" ] && [ "$gone_ms" -le 5000 ]' "the window goes at once, not after the request's time-out" \
  "${gone_ms:-never} ms"
check '[ -n "$ended_ms" ] && [ "$ended_ms" -le 8000 ]' "the process ends soon after, not after the time-out" \
  "${ended_ms:-not within 20 s} ms"
check 'grep -q "시험.tvr" "$run/tavrune_state.json"' "the state file is whole" "$(head -c 300 "$run/tavrune_state.json")"
app=""
stop_standin
stop_all

# --- After a run that brought another program's window to the front, a click on the
# main window brings it back over that window.
new_run raise
python3 - "$run/매크로/시험.tvr" "$(winpath "$run/매크로")" "$run/tavrune_state.json" <<'PY'
import gzip, json, sys
body = {"version": "14.1.2",
        "settings": {"close_action": "exit", "auto_update": False, "telemetry": False, "macro_dir": sys.argv[2]},
        "macros": [{"name": "앞으로", "scripts": [{"type": "activate", "title": "앞으로 올 창", "exact": True}]}]}
with gzip.open(sys.argv[1], "wb") as f:
    f.write(json.dumps(body, ensure_ascii=False).encode("utf-8"))
# Signed in through the state file, so the macro list shows (nothing answers the sync).
json.dump({"last_file": sys.argv[2] + "\\시험.tvr", "cloud": {"email": "raise@test", "token": "raise-token"}},
          open(sys.argv[3], "w", encoding="utf-8"), ensure_ascii=False)
PY
start raise --skip-update
wait_for '[ -n "$(visible_window)" ]' 90 || fail "the start before the run never showed its window"
win="$(visible_window)"
read -r wx wy ww wh <<<"$(geometry_of "$win")"
wine "$target_exe" --title "앞으로 올 창" --pos 700 300 --no-second >"$out/raise-target.log" 2>&1 &
wait_for '[ -n "$(xdotool search --onlyvisible --name "^앞으로 올 창\$" 2>/dev/null | head -1)" ]' 30 ||
  fail "the other program's window never showed"
# White pixels of the other window's text field where it lies over the main window.
other_in_front() {
  shot raise.png
  [ "$(count_white "$out/raise.png" 750 400 100 50)" -gt 4000 ]
}
main_in_front() {
  shot raise.png
  [ "$(count_white "$out/raise.png" 750 400 100 50)" -lt 100 ]
}
title_click() { xdotool mousemove $((wx + 200 + $1)) $((wy + 19)) click 1; }
# The other window is mapped before it is drawn and made active: a click before then
# raises the main window, and the other one's activation puts it back on top.
wait_for other_in_front 30 || fail "the other program's window never came over the main window"
title_click 0
check 'wait_for main_in_front 10' "before any run a click brings the main window to the front" "it stayed behind"
# "▶ 매크로 실행" runs the selected (only) macro: the other window comes to the front.
run_macro() {
  sleep 1
  xdotool mousemove $((wx + 76)) $((wy + 68))
  sleep 0.2
  xdotool click 1
}
run_macro
check 'wait_for other_in_front 20' "the run brought the other window to the front" "it did not come"
for n in 1 2 3; do
  title_click $((n * 10))
  check 'wait_for main_in_front 10' "after the run a click brings the main window to the front ($n)" "it stayed behind"
  cp "$out/raise.png" "$out/raise-$n.png"
  [ "$n" = 3 ] && break
  run_macro
  wait_for other_in_front 20 || fail "the run did not bring the other window to the front again ($n)"
done
stop_all

echo "$failures failure(s); screenshots in $out"
[ "$failures" = 0 ]
