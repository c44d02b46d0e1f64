#!/usr/bin/env bash
# tavrune.exe itself under Wine, on an X display of its own: the main window's preview
# at its default and its smallest size, the close question after Alt+F4, the updater
# preview's progress, a real start with an empty data folder (the sign-in screen), a
# real start with a macro file that quits through the close question's "종료" leaving
# whole files, a start in the tray that a show request brings up, and the end of the
# Windows session running the quit. Screenshots stay
# in OUT.
#
#   program_wine.sh TAVRUNE_EXE PREFIX OUT
set -euo pipefail
exe="$(realpath "$1")"
prefix="$(realpath -m "$2")"
out="$(realpath -m "$3")"
root="$(cd "$(dirname "$0")/../.." && pwd)"
mkdir -p "$out"
rm -rf "$out"/run-* "$out"/*.png "$out"/*.log

export LC_ALL=C.UTF-8
# shellcheck source=../support/wine_desktop.sh
source "$root/tests/support/wine_desktop.sh"
wine_desktop_start "$prefix"
# Empty, not a failure, when there is none.
visible_window() { { xdotool search --onlyvisible --name "$1" 2>/dev/null || true; } | head -1; }
# "X Y WIDTH HEIGHT" of an X window.
geometry_of() {
  # shellcheck disable=SC2034  # set by the eval
  local WINDOW="" X="" Y="" WIDTH="" HEIGHT="" SCREEN=""
  eval "$(xdotool getwindowgeometry --shell "$1" 2>/dev/null)"
  echo "$X $Y $WIDTH $HEIGHT"
}
# Pixels of the screenshot within a rectangle that are near a colour.
count_colour() {  # file x y w h RRGGBB fuzz%
  convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -fuzz "$7%" -fill black +opaque "#$6" \
    -fill white -opaque "#$6" -format "%[fx:round(mean*w*h)]" info:
}
running() { kill -0 "$app" 2>/dev/null; }
stop_app() {
  if [ -n "$app" ]; then
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
  fi
  app=""
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  sleep 0.5
}
# Starts the program in the background: start NAME [ENV=VALUE...] -- EXE [ARGS...]
start() {
  local name="$1"
  shift
  local envs=()
  while [ "$1" != "--" ]; do envs+=("$1"); shift; done
  shift
  env "${envs[@]}" wine "$@" >"$out/$name.log" 2>&1 &
  app=$!
}
# The teal primary button of the dialog over the window: "X Y W H" of its fill.
teal_button() {  # file wx wy ww wh
  convert "$1" -crop "${4}x$(($5 - 40))+${2}+$(($3 + 40))" +repage -fuzz 3% -fill black +opaque "#2DD4BF" \
    -format "%@" info: | awk -F'[x+]' -v ox="$2" -v oy="$(($3 + 40))" '{print $3 + ox, $4 + oy, $1, $2}'
}
# Clicks "종료", the plain button right of the close question's teal "트레이로".
click_quit_in_close_question() {  # shot file, window x y w h
  local bx by bw bh
  read -r bx by bw bh <<<"$(teal_button "$@")"
  if [ -z "$bw" ] || [ "$bw" -lt 60 ] || [ "$bh" -lt 20 ]; then
    fail "no teal button in the close question (${bw:-?} x ${bh:-?})"
    return 1
  fi
  xdotool mousemove $((bx + bw + 34)) $((by + bh / 2)) click 1
}

# --- The main window's preview at its default size, and the close question.
start preview TAVRUNE_UI_PREVIEW=1 -- "$exe"
wait_for '[ -n "$(visible_window "^tavrune$")" ]' 60 || { cat "$out/preview.log"; fail "the preview never showed"; exit 1; }
sleep 3
win="$(visible_window "^tavrune$")"
read -r wx wy ww wh <<<"$(geometry_of "$win")"
check '[ "$ww $wh" = "1164 681" ]' "the preview opens at 1164 x 681" "$ww x $wh"
shot preview.png
check '[ "$(count_colour "$out/preview.png" "$wx" "$wy" "$ww" 38 121214 1)" -gt 20000 ]' \
  "the title bar is drawn in #121214" "$(count_colour "$out/preview.png" "$wx" "$wy" "$ww" 38 121214 1) pixels"
xdotool windowfocus --sync "$win" key alt+F4
sleep 2
check running "Alt+F4 in the preview asks instead of closing" "the preview ended"
shot preview-close-question.png
differ="$(compare -metric AE "$out/preview.png" "$out/preview-close-question.png" null: 2>&1 || true)"
check '[ "${differ%% *}" -gt 10000 ]' "the close question covers the window" "$differ pixels differ"
if click_quit_in_close_question "$out/preview-close-question.png" "$wx" "$wy" "$ww" "$wh"; then
  if wait_for '! running' 10; then echo "ok: \"종료\" ends the preview"; app=""; else fail "the preview still runs after \"종료\""; fi
fi
stop_app

# --- The smallest preview.
start preview-min TAVRUNE_UI_PREVIEW=1 TAVRUNE_UI_PREVIEW_MIN=1 -- "$exe"
wait_for '[ -n "$(visible_window "^tavrune$")" ]' 60 || fail "the smallest preview never showed"
sleep 3
read -r wx wy ww wh <<<"$(geometry_of "$(visible_window "^tavrune$")")"
check '[ "$ww $wh" = "900 560" ]' "TAVRUNE_UI_PREVIEW_MIN opens at 900 x 560" "$ww x $wh"
shot preview-min.png
stop_app

# --- The updater preview: a simulated download fills the bar.
start updater TAVRUNE_UI_PREVIEW_UPDATER=1 -- "$exe"
wait_for '[ -n "$(visible_window "^tavrune .*")" ]' 60 || fail "the updater preview never showed"
win="$(visible_window "^tavrune .*")"
read -r ux uy uw uh <<<"$(geometry_of "$win")"
check '[ "$uw $uh" = "440 156" ]' "the updater window is 440 x 156" "$uw x $uh"
check '[ "$ux $uy" = "420 434" ]' "and centred on the screen" "at $ux,$uy"
sleep 2
shot updater-early.png
sleep 4
shot updater.png
early="$(count_colour "$out/updater-early.png" "$ux" "$uy" "$uw" "$uh" 2DD4BF 3)"
later="$(count_colour "$out/updater.png" "$ux" "$uy" "$uw" "$uh" 2DD4BF 3)"
check '[ "$later" -gt "$early" ] && [ "$early" -gt 0 ]' "the progress bar grows" "$early then $later teal pixels"
stop_app

# --- A real start with an empty data folder: the sign-in screen.
run="$out/run-empty"
mkdir -p "$run"
cp "$exe" "$run/tavrune.exe"
start signin -- "$run/tavrune.exe"
wait_for '[ -n "$(visible_window "^tavrune$")" ]' 60 || { cat "$out/signin.log"; fail "the real start never showed a window"; }
sleep 3
win="$(visible_window "^tavrune$")"
read -r wx wy ww wh <<<"$(geometry_of "$win")"
check '[ "$ww $wh" = "1164 681" ]' "a first start opens at 1164 x 681" "$ww x $wh"
shot signin.png
check '[ -f "$run/tavrune_state.json" ]' "the engine writes its state file into the executable's folder" "none"
stop_app

# --- A real start with a macro file, ended by "종료" in the close question.
run="$out/run-quit"
mkdir -p "$run"
cp "$exe" "$run/tavrune.exe"
python3 - "$run/시험 매크로.tvr" <<'PY'
import gzip, json, sys
body = {"version": "14.1.2", "settings": {},
        "macros": [{"name": "종료 시험", "steps": [{"type": "delay", "ms": 100}, {"type": "key", "key": "a"}]}]}
with gzip.open(sys.argv[1], "wb") as f:
    f.write(json.dumps(body, ensure_ascii=False).encode("utf-8"))
PY
macro_win="Z:${run//\//\\}\\시험 매크로.tvr"
start quit -- "$run/tavrune.exe" --skip-update "$macro_win"
wait_for '[ -n "$(visible_window "^tavrune$")" ]' 60 || fail "the start with a macro file never showed a window"
sleep 3
win="$(visible_window "^tavrune$")"
read -r wx wy ww wh <<<"$(geometry_of "$win")"
xdotool windowfocus --sync "$win" key alt+F4
sleep 2
shot close-question.png
check running "Alt+F4 asks first" "the program ended at once"
quit_started=$SECONDS
if click_quit_in_close_question "$out/close-question.png" "$wx" "$wy" "$ww" "$wh"; then
  if wait_for '! running' 10; then
    echo "ok: \"종료\" ends the program in $((SECONDS - quit_started)) s"
    app=""
  else
    fail "the program still runs 10 s after \"종료\""
  fi
fi
stop_app
check 'python3 -c "import json,sys; s=json.load(open(sys.argv[1], encoding=\"utf-8\")); sys.exit(0 if s.get(\"last_file\",\"\").endswith(\"시험 매크로.tvr\") else 1)" "$run/tavrune_state.json"' \
  "the state file is whole and names the macro file" "$(head -c 300 "$run/tavrune_state.json" 2>/dev/null)"
check 'python3 -c "import gzip,json,sys; m=json.load(gzip.open(sys.argv[1])); sys.exit(0 if any(x.get(\"name\")==\"종료 시험\" for x in m[\"macros\"]) else 1)" "$run/시험 매크로.tvr"' \
  "the macro file is whole" "unreadable"

# --- A start in the tray comes up on a show request.
run="$out/run-tray"
mkdir -p "$run"
cp "$exe" "$run/tavrune.exe"
start tray -- "$run/tavrune.exe" --tray
# The engine writes its state file at start; the window is made hidden right after.
wait_for '[ -f "$run/tavrune_state.json" ]' 60 || fail "the tray start never started its engine"
# The window exists once it is made; made hidden, it never shows (the tray icon can
# bring it back).
wait_for '[ -n "$(xdotool search --name "^tavrune$" 2>/dev/null | head -1)" ]' 30 || fail "the tray start made no window"
check '[ -z "$(visible_window "^tavrune$")" ] && running' "--tray starts with the window hidden" "visible or ended"
# With no task bar, Wine keeps the icons in a small window of its own; the icon's right
# button opens the tray menu over it (tray-menu.png, in Korean).
# Wine shows that window a moment after the icon is added.
wait_for '[ -n "$(visible_window "^Wine System Tray$")" ]' 10 || true
tray_host="$(visible_window "^Wine System Tray$")"
if [ -n "$tray_host" ]; then
  read -r tx ty _ _ <<<"$(geometry_of "$tray_host")"
  shot tray-before-menu.png
  xdotool mousemove $((tx + 12)) $((ty + 31)) click 3
  menu_open() {
    shot tray-menu.png
    local d
    d="$(compare -metric AE "$out/tray-before-menu.png" "$out/tray-menu.png" null: 2>&1 || true)"
    [ "${d%% *}" -gt 2000 ]
  }
  # The tray thread opens the menu when the icon's message reaches it: on a busy machine
  # that and the menu's first drawing take seconds.
  check 'wait_for menu_open 30' "the tray icon's right button opens its menu" "nothing changed on the screen"
  xdotool key Escape
else
  fail "no tray icon to be seen"
fi
touch "$run/tavrune_show.flag"
if wait_for '[ -n "$(visible_window "^tavrune$")" ]' 10; then
  echo "ok: tavrune_show.flag brings the window up"
  sleep 1
  shot tray-shown.png
else
  fail "the window stayed hidden after tavrune_show.flag"
fi
check '[ ! -e "$run/tavrune_show.flag" ]' "the show request was taken" "the flag file is still there"
stop_app

# --- Windows ending the session runs the quit: the window's place goes into the state
# file, which a start without a saved place leaves empty.
run="$out/run-session-end"
mkdir -p "$run"
cp "$exe" "$run/tavrune.exe"
start session-end -- "$run/tavrune.exe" --skip-update
wait_for '[ -n "$(visible_window "^tavrune$")" ]' 60 || fail "the start before the session end never showed a window"
wait_for '[ -f "$run/tavrune_state.json" ]' 10 || true
saved_place() {
  python3 -c "import json,sys; g=json.load(open(sys.argv[1], encoding='utf-8')).get('geometry'); print(g or '')" \
    "$run/tavrune_state.json" 2>/dev/null
}
check '[ -z "$(saved_place)" ]' "a first start has no saved place" "$(saved_place)"
timeout 60 wineboot --end-session >/dev/null 2>&1 || true
if wait_for '! running' 10; then app=""; else fail "the program still runs after the session ended"; fi
check '[ -n "$(saved_place)" ]' "the session end saved the window's place through the quit" "none saved"
stop_app

# --- Without a display no window can be opened: one line on standard error, exit code 1.
run="$out/run-nodisplay"
mkdir -p "$run"
cp "$exe" "$run/tavrune.exe"
# Each line: the start's environment (TAV_NORMAL_START stands for none) and its line.
while read -r envs want; do
  set +e
  # shellcheck disable=SC2086
  env -u DISPLAY $envs timeout 60 wine "$run/tavrune.exe" --skip-update </dev/null >"$out/nodisplay.out" 2>"$out/nodisplay.err"
  code=$?
  set -e
  check '[ "$code" = 1 ] && grep -q "^$want: " "$out/nodisplay.err"' "$want (exit code 1)" \
    "exit code $code, $(tr '\n' ' ' <"$out/nodisplay.err")"
done <<'LIST'
TAVRUNE_UI_PREVIEW=1 미리보기 화면을 띄우지 못했습니다
TAVRUNE_UI_PREVIEW_UPDATER=1 미리보기 화면을 띄우지 못했습니다
TAV_NORMAL_START=1 화면을 띄우지 못했습니다
LIST

# A start whose window cannot open ends the engine's threads before it exits: one left
# running held the exit up for good in about one such start of five.
hung=0
for _ in 1 2 3 4 5 6 7 8; do
  set +e
  env -u DISPLAY timeout 30 wine "$run/tavrune.exe" --skip-update </dev/null >/dev/null 2>&1
  [ $? = 124 ] && hung=$((hung + 1))
  set -e
done
check '[ "$hung" = 0 ]' "eight starts without a display all end" "$hung of 8 never ended"

echo "$failures failure(s); screenshots in $out"
[ "$failures" = 0 ]
