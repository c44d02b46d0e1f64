#!/usr/bin/env bash
# tavrune.exe with its real engine under Wine, driven with xdotool on an X display of
# its own: signed in through a plain token in the state file (no network is used), a
# macro file with six steps. "＋ 새 매크로" twice adds the next free names and Ctrl+S
# saves them; a right click on a macro opens its menu and "삭제" asks; a name typed and
# Enter is saved; Shift+↓ selects a range that the tool bar's "삭제" removes and Ctrl+Z
# brings back; a double click runs a macro without end into another program's window and
# "■ 중지" ends it at once; a macro's own hotkey taken from a real key press is saved and
# runs the macro while the other program is in front. Screenshots stay in OUT.
#
#   main_view_driven_wine.sh TAVRUNE_EXE INPUT_TARGET_EXE PREFIX OUT
set -euo pipefail
exe="$(realpath "$1")"
target_exe="$(realpath "$2")"
prefix="$(realpath -m "$3")"
out="$(realpath -m "$4")"
root="$(cd "$(dirname "$0")/../.." && pwd)"
mkdir -p "$out"
rm -rf "$out"/run "$out"/*.png "$out"/*.log

export LC_ALL=C.UTF-8
# shellcheck source=../support/wine_desktop.sh
source "$root/tests/support/wine_desktop.sh"
wine_desktop_start "$prefix"
visible_window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
geometry_of() {
  # shellcheck disable=SC2034  # set by the eval
  local WINDOW X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$X $Y $WIDTH $HEIGHT"
}
count_colour() {  # file x y w h RRGGBB fuzz%
  convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -fuzz "$7%" -fill black +opaque "#$6" \
    -fill white -opaque "#$6" -format "%[fx:round(mean*w*h)]" info:
}

run="$out/run"
mkdir -p "$run"
cp "$exe" "$run/tavrune.exe"
# In the macro folder (beside the program here): a file opened from elsewhere is
# copied in, and saving writes the copy.
mkdir -p "$run/매크로"
file="$run/매크로/driven.tvr"
target_title="메인 실행 대상"
python3 - "$file" "$target_title" <<'PY'
import gzip, json, sys
steps = [{"type": "key", "key": k, "action": "tap"} for k in "abcdef"]
# Brings the target to the front on every pass, so a key that still came after the
# stop would land in its log.
endless = [{"type": "activate", "title": sys.argv[2], "exact": True},
           {"type": "key", "key": "q", "action": "tap"},
           {"type": "delay", "sec": 0.3}]
body = {"version": "14.1.2", "settings": {},
        "macros": [{"name": "기존", "scripts": steps}, {"name": "끝없이", "scripts": endless, "infinite": True}]}
with gzip.open(sys.argv[1], "wb") as f:
    f.write(json.dumps(body, ensure_ascii=False).encode("utf-8"))
PY
python3 - "$run/tavrune_state.json" "Z:${file//\//\\}" <<'PY'
import json, sys
state = {"last_file": sys.argv[2], "cloud": {"email": "driven@example.com", "token": "driven-test-token"}}
json.dump(state, open(sys.argv[1], "w", encoding="utf-8"), ensure_ascii=False)
PY
# The macro names, or the step count of the first macro, in the saved file.
names() { python3 -c 'import gzip,json,sys; print("|".join(m["name"] for m in json.load(gzip.open(sys.argv[1]))["macros"]))' "$file"; }
first_steps() {
  python3 -c 'import gzip,json,sys; m=json.load(gzip.open(sys.argv[1]))["macros"][0]; print(len(m.get("steps", m.get("scripts", []))))' "$file"
}
first_hotkey() { python3 -c 'import gzip,json,sys; print(json.load(gzip.open(sys.argv[1]))["macros"][0].get("hotkey", ""))' "$file"; }

wine "$run/tavrune.exe" --skip-update >"$out/driven.log" 2>&1 &
app=$!
wait_for '[ -n "$(visible_window "^tavrune$")" ]' 150 || { cat "$out/driven.log"; fail "no window"; exit 1; }
win="$(visible_window "^tavrune$")"
read -r wx wy ww wh <<<"$(geometry_of "$win")"
wait_for '[ "$(shot start.png; count_colour "$out/start.png" "$wx" "$((wy + 38))" "$ww" 70 2DD4BF 2)" -gt 1500 ]' 30 ||
  fail "the run bar never showed (signed in through the state file)"
xdotool windowfocus --sync "$win"
click() { xdotool mousemove "$1" "$2"; sleep 0.15; xdotool click "${3:-1}"; sleep 0.5; }
# Keys go to the X focus, which Wine's tray window can take when its icon appears.
press_keys() { xdotool windowfocus --sync "$win"; xdotool key "$@"; }
keys_chord() { xdotool windowfocus --sync "$win"; chord "$@"; }
save() { keys_chord ctrl s; sleep 1; }
# A neutral spot: the empty run bar right of its last button.
click $((wx + ww - 40)) $((wy + 60))

# --- "＋ 새 매크로" twice, saved.
# The bottom bars stand above the status line.
new_x=$((wx + 60)) new_y=$((wy + wh - 64))
click "$new_x" "$new_y"
click "$new_x" "$new_y"
shot new-macros.png
save
wait_for '[ "$(names)" = "기존|끝없이|매크로 1|매크로 2" ]' 10 || true
check '[ "$(names)" = "기존|끝없이|매크로 1|매크로 2" ]' "two new macros take the next free names and are saved" "$(names)"

# --- A right click on the first macro opens its menu; "삭제" asks.
row1_y=$((wy + 38 + 60 + 12 + 32 + 4 + 32 + 12 + 18))
click $((wx + 80)) "$row1_y" 3
shot macro-menu.png
click $((wx + 120)) $((row1_y + 4 + 7 * 36 + 16))
# The question shows without the pointer moving again (its red "삭제" button).
wait_for '[ "$(shot delete-question.png; count_colour "$out/delete-question.png" "$wx" "$wy" "$ww" "$wh" F06A6A 6)" -gt 300 ]' 5 ||
  true
check '[ "$(count_colour "$out/delete-question.png" "$wx" "$wy" "$ww" "$wh" F06A6A 6)" -gt 300 ]' \
  "삭제 in the macro menu shows its question at once" \
  "$(count_colour "$out/delete-question.png" "$wx" "$wy" "$ww" "$wh" F06A6A 6) red pixels"
press_keys Escape
sleep 0.5

# --- A typed name and Enter are saved.
click $((wx + 290 + 120)) $((wy + 38 + 60 + 8 + 16))
keys_chord ctrl a
xdotool windowfocus --sync "$win"
xdotool type --delay 40 "Renamed"
press_keys Return
sleep 0.5
save
wait_for 'names | grep -q "Renamed"' 10 || true
check 'names | grep -q "^Renamed|"' "a typed name and Enter renames the first macro" "$(names)"

# --- Shift+↓ selects a range; the tool bar's "삭제" removes exactly those; Ctrl+Z.
click $((wx + 600)) $((wy + 38 + 60 + 120 + 1 + 30 + 16))
keys_chord shift Down 2
sleep 0.5
shot range.png
delete_x=$((wx + 460))
click "$delete_x" $((wy + wh - 64))
save
wait_for '[ "$(first_steps)" = 3 ]' 10 || true
check '[ "$(first_steps)" = 3 ]' "the tool bar's 삭제 removes the three selected steps" "$(first_steps) steps"
keys_chord ctrl z
sleep 0.5
save
wait_for '[ "$(first_steps)" = 6 ]' 10 || true
check '[ "$(first_steps)" = 6 ]' "Ctrl+Z brings them back" "$(first_steps) steps"
shot undone.png

# --- A double click runs the endless macro into the target; "■ 중지" ends it at once.
target_log="$run/target.log"
# Kept clear of the run bar, the macro list and the header (the window starts centred).
wine "$target_exe" --title "$target_title" --pos 640 600 --no-second --log "Z:${target_log//\//\\}" \
  >"$out/target.log" 2>&1 &
target=$!
wait_for '[ -n "$(visible_window "^$target_title\$")" ]' 30 || fail "the target window never showed"
presses() { grep -c "^[0-9.]* keydown $1 " "$target_log" 2>/dev/null || true; }
# The run button: teal while idle, red as "■ 중지" while a run goes on.
run_x=$((wx + 76)) run_y=$((wy + 68))
button_is() {  # RRGGBB
  shot run-button.png
  [ "$(count_colour "$out/run-button.png" $((run_x - 50)) $((run_y - 12)) 100 24 "$1" 4)" -gt 800 ]
}
row2_y=$((row1_y + 40))
xdotool mousemove $((wx + 80)) "$row2_y"
sleep 0.15
xdotool click --repeat 2 --delay 60 1
check 'wait_for "[ \$(presses 81) -ge 3 ]" 15' "a double click runs the macro into the target window" \
  "$(presses 81) q presses"
check 'button_is F06A6A' "the run button turns into ■ 중지 during the run" "not red"
shot running.png
xdotool mousemove "$run_x" "$run_y"
sleep 0.15
# Each pass brings the target to the front; on a busy machine a click can land while the
# window is being deactivated and be taken as its activation. A user clicks again: so
# does the test, up to three times, and counts from the click that was taken.
for attempt in 1 2 3; do
  at_click="$(presses 81)"
  click_start=$(date +%s%N)
  xdotool click 1
  wait_for 'button_is 2DD4BF' 5 && break
  echo "info: stop click $attempt was not taken"
done
stop_ms=$((($(date +%s%N) - click_start) / 1000000))
check 'button_is 2DD4BF' "■ 중지 ends the run (the button seen back ${stop_ms} ms after the click)" "still red"
after_stop="$(presses 81)"
# Counted from when the program took the click, not from when it was sent: the click
# brings its window to the front, which the target writes down as "inactive" (on a busy
# machine the program can take seconds to see a click). The pass on its way then may
# still press one key; the stop ends the run at the release, a frame later.
presses_after_click="$(awk '$2 == "inactive" { n = 0 } $2 == "keydown" && $3 == 81 { n++ } END { print n + 0 }' \
  "$target_log")"
check "[ $presses_after_click -le 1 ]" "the run stops at once" \
  "$presses_after_click q presses after the program took the click ($at_click when it was sent, $after_stop in all)"
# Each pass brought the target to the front: a run still going would add keys.
sleep 0.8
check "[ \$(presses 81) = $after_stop ]" "the target receives nothing after the stop" \
  "$after_stop then $(presses 81) q presses"
shot stopped.png

# --- A macro's own hotkey from a real key press, saved, then used from the target.
click $((wx + 80)) "$row1_y"
click $((wx + ww - 154)) $((wy + 123))
shot hotkey-capturing.png
keys_chord ctrl+alt 8
wait_for '[ "$(save; first_hotkey)" = ctrl+alt+8 ]' 10 || true
check '[ "$(first_hotkey)" = ctrl+alt+8 ]' "the pressed Ctrl+Alt+8 is saved as the macro's hotkey" "$(first_hotkey)"
xdotool mousemove $((wx + 600)) $((wy + 400))
sleep 0.3
shot hotkey-assigned.png
target_win="$(visible_window "^$target_title\$")"
xdotool windowraise "$target_win" windowfocus --sync "$target_win"
xdotool mousemove --window "$target_win" 60 60 click 1
sleep 0.3
chord ctrl+alt 8
check 'wait_for "[ \$(presses 65) -gt 0 ] && [ \$(presses 70) -gt 0 ]" 10' \
  "the hotkey runs the macro while the target is in front" "$(presses 65) a, $(presses 70) f presses"
shot hotkey-run.png
kill "$target" 2>/dev/null || true

echo "screenshots in $out"
[ "$failures" -eq 0 ]
