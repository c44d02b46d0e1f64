#!/usr/bin/env bash
# The settings screen with the real engine under Wine, on an X display of its own, signed
# in through a plain token in the state file (no web service is reached): "지정" and a
# real Ctrl+Alt+9 from xdotool become the run key in the saved macro file and then run a
# macro in another program's window; clearing the last run key is refused; the dry-run
# switch makes the next run send nothing; the start-with-Windows switch writes and
# deletes the Run value; switching usage counts off deletes their file; screenshots of
# every page at font sizes 10 and 14 stay in OUT.
#
#   settings_wine.sh UI_SETTINGS_EXE INPUT_TARGET_EXE PREFIX OUT
set -euo pipefail
exe="$(realpath "$1")"
target_exe="$(realpath "$2")"
prefix="$(realpath -m "$3")"
out="$(realpath -m "$4")"
root="$(cd "$(dirname "$0")/../.." && pwd)"
mkdir -p "$out"
rm -rf "$out"/run-* "$out"/*.png "$out"/*.log

export LC_ALL=C.UTF-8
# shellcheck source=../support/wine_desktop.sh
source "$root/tests/support/wine_desktop.sh"
wine_desktop_start "$prefix"
wpath() { local p="$1"; echo "Z:${p//\//\\}"; }
run_key_path='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
wine reg delete "$run_key_path" /v tavrune /f >/dev/null 2>&1 || true

# A data folder: the test program, a macro file that types "q", the state file naming it
# with a plain account token, and a day of usage counts.
make_run() {  # name run_key2
  local run="$out/run-$1"
  mkdir -p "$run"
  cp "$exe" "$run/ui_settings.exe"
  python3 - "$run" "$2" <<'PY'
import datetime, gzip, json, os, sys
run, run_key2 = sys.argv[1], sys.argv[2]
macro = os.path.join(run, "설정 시험.tvr")
body = {"version": "14.1.2", "settings": {"run_key2": run_key2},
        "macros": [{"name": "입력 시험", "scripts": [{"type": "key", "key": "q", "action": "tap"}]}]}
with gzip.open(macro, "wb") as f:
    f.write(json.dumps(body, ensure_ascii=False).encode("utf-8"))
state = {"last_file": "Z:" + macro.replace("/", "\\"), "cloud": {"email": "tester@example.com", "token": "fixture-token"},
         "telemetry": True, "run_key2": run_key2}
with open(os.path.join(run, "tavrune_state.json"), "w", encoding="utf-8") as f:
    json.dump(state, f, ensure_ascii=False)
day = datetime.date.today().isoformat()
with open(os.path.join(run, "tavrune_telemetry.json"), "w", encoding="utf-8") as f:
    json.dump({day: {"runs": 3, "features": {}, "kinds": {}, "errors": {}}}, f)
PY
  echo "$run"
}

status=""
field() { awk -v k="$1" '$1 == k { $1 = ""; sub(/^ /, ""); print; exit }' "$status" 2>/dev/null; }
# "x y w h" of the nth (from 1) widget of a kind whose label is exactly LABEL.
widget_rect() {  # kind label [nth]
  awk -F'\t' -v k="$1" -v l="$2" -v n="${3:-1}" '$1 == "widget" && $2 == k && $3 == l { if (++i == n) { print $4; exit } }' "$status" 2>/dev/null
}
widget_field() {  # kind label column: 5 value, 6 hover text
  awk -F'\t' -v k="$1" -v l="$2" -v c="$3" '$1 == "widget" && $2 == k && index($3, l) == 1 { print $c; exit }' "$status" 2>/dev/null
}
click_widget() {  # kind label [nth]
  local wx wy x y w h
  read -r wx wy _ _ <<<"$(field window)" || true
  read -r x y w h <<<"$(widget_rect "$@")" || true
  if [ -z "${w:-}" ]; then
    fail "no $1 \"$2\" to click"
    return 1
  fi
  xdotool mousemove $((wx + x + w / 2)) $((wy + y + h / 2))
  # Waits until the window has seen the click (its keys may go to another window's hotkeys).
  input_status="$status" click_seen 1
}
focus_window() {  # title
  xdotool search --name "$1" windowfocus --sync >/dev/null 2>&1 || true
}
# X focus and a click in the target's edit field, wherever Wine placed the window.
focus_target() {
  local w
  w="$(xdotool search --name "설정 시험 대상" 2>/dev/null | head -1)"
  [ -n "$w" ] || return 0
  # Raised first: a click on the settings window puts it above the target, and the
  # click meant for the target's field would land on the settings page list.
  xdotool windowraise "$w" 2>/dev/null || true
  xdotool windowfocus --sync "$w" 2>/dev/null || true
  xdotool mousemove --window "$w" 60 60 click 1
  sleep 0.3
}
start_settings() {  # run page font
  status="$1/status.txt"
  rm -f "$status"
  wine "$1/ui_settings.exe" --status "$(wpath "$status")" --page "$2" --font-size "$3" >"$1/app.log" 2>&1 &
  app=$!
  wait_for '[ "$(field settings_open)" = 1 ] && [ -n "$(widget_rect page_button 도구)" ]' 60 ||
    { cat "$1/app.log"; fail "the settings screen never showed"; return 1; }
}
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
saved_setting() {  # run key: the value in the macro file that the state file names
  python3 - "$1" "$2" 2>/dev/null <<'PY'
import gzip, json, os, sys
state = json.load(open(os.path.join(sys.argv[1], "tavrune_state.json"), encoding="utf-8"))
path = "/" + state["last_file"][3:].replace("\\", "/")
print(json.load(gzip.open(path))["settings"].get(sys.argv[2], ""))
PY
}
q_presses() { grep -c '^[0-9.]* keydown 81 ' "$1" 2>/dev/null || true; }

# --- Screenshots of every page at font sizes 10 and 14.
pages=(단축키 실행 연타 기타 파일 도구)
for font in 10 14; do
  run="$(make_run "shots-$font" scroll_lock)"
  start_settings "$run" 0 "$font" || continue
  for i in "${!pages[@]}"; do
    click_widget page_button "${pages[$i]}"
    wait_for '[ "$(field page)" = "'"$i"'" ]' 10 || fail "page ${pages[$i]} was not selected"
    xdotool mousemove 5 300
    sleep 0.4
    shot "page-$i-font-$font.png"
  done
  stop_app
done

# --- The run key through "지정" and a real key press, then a run from another window.
run="$(make_run keys "")"
start_settings "$run" 0 10
focus_window "tavrune settings test"
click_widget button 지정 1
wait_for '[ "$(widget_field hotkey_chip "매크로 실행 / 중지" 6)" = "키를 누르세요…" ]' 10 ||
  fail "지정 did not start a capture"
shot keys-capturing.png
chord ctrl+alt 9
check 'wait_for "[ \"\$(saved_setting \"$run\" run_key)\" = ctrl+alt+9 ]" 90' \
  "ctrl+alt+9 is the run key in the saved macro file" "$(saved_setting "$run" run_key)"
check '[ "$(widget_field hotkey_chip "매크로 실행 / 중지" 6)" = "Ctrl+Alt+9" ]' \
  "the chip shows the new key" "$(widget_field hotkey_chip "매크로 실행 / 중지" 6)"
shot keys-assigned.png

# The only run key cannot be cleared.
click_widget button 해제 1
sleep 0.5
shot keys-last-run-key.png
sleep 2
check '[ "$(saved_setting "$run" run_key)" = ctrl+alt+9 ] && [ "$(widget_field hotkey_chip "매크로 실행 / 중지" 6)" = "Ctrl+Alt+9" ]' \
  "clearing the last run key is refused" "$(saved_setting "$run" run_key)"

# The new key runs the macro from another program's window.
target_log="$run/target.log"
wine "$target_exe" --title "설정 시험 대상" --log "$(wpath "$target_log")" --no-second >"$run/target.out" 2>&1 &
target=$!
wait_for '[ -n "$(xdotool search --name "설정 시험 대상" 2>/dev/null)" ]' 30 || fail "the target window never showed"
focus_target
before="$(q_presses "$target_log")"
chord ctrl+alt 9
shot run-from-target.png
check 'wait_for "[ \$(q_presses \"$target_log\") -gt $before ]" 15' \
  "ctrl+alt+9 in another window runs the macro" "$(tail -5 "$target_log" 2>/dev/null | tr '\n' ' ') message: $(field message) running: $(field running)"

# Dry run: the switch's toast, and a run that sends nothing.
focus_window "tavrune settings test"
click_widget page_button 도구
wait_for '[ "$(field page)" = 5 ]' 10 || fail "page 도구 was not selected"
click_widget switch "모의 실행"
wait_for '[ "$(widget_field switch "모의 실행" 5)" = 1 ]' 10 || fail "the dry-run switch did not turn on"
sleep 0.3
shot dry-run-on.png
focus_target
before="$(q_presses "$target_log")"
chord ctrl+alt 9
wait_for 'grep -q "^running 1" "$status"' 10 || true
check 'wait_for "grep -q \"^running 0\" \"$status\"" 15' "the dry run ends" "$(field running)"
sleep 0.5
check '[ "$(q_presses "$target_log")" = "$before" ]' "a dry run sends no key" "$(q_presses "$target_log") q presses"
focus_window "tavrune settings test"
click_widget switch "모의 실행"
wait_for '[ "$(widget_field switch "모의 실행" 5)" = 0 ]' 10 || fail "the dry-run switch did not turn off"
sleep 0.3
shot dry-run-off.png

# Start with Windows and usage counts on page 기타.
click_widget page_button 기타
wait_for '[ "$(field page)" = 3 ]' 10 || fail "page 기타 was not selected"
run_value() { wine reg query "$run_key_path" /v tavrune 2>/dev/null | tr -d '\r' | grep tavrune || true; }
click_widget switch "Windows 시작할 때 자동 실행"
check 'wait_for "run_value | grep -q -- \"ui_settings.exe\\\" --tray\"" 15' \
  "the switch writes the Run value with --tray" "$(run_value)"
click_widget switch "Windows 시작할 때 자동 실행"
check 'wait_for "[ -z \"\$(run_value)\" ]" 15' "the switch deletes the Run value" "$(run_value)"

check '[ -f "$run/tavrune_telemetry.json" ]' "the usage counts are there before the switch" "missing"
click_widget switch "사용 통계 보내기"
check 'wait_for "[ ! -f \"$run/tavrune_telemetry.json\" ]" 15' "usage counts off deletes their file" "still there"
shot other-page-after.png
stop_app
kill "$target" 2>/dev/null || true

echo "$failures failed"
[ "$failures" -eq 0 ]
