#!/usr/bin/env bash
# tavrune.exe with its real engine under Wine, driven with xdotool on an X display of
# its own: signed in through a plain token in the state file (no network is used), a
# macro file with six steps. "＋ 새 매크로" twice adds the next free names and Ctrl+S
# saves them; a right click on a macro opens its menu and "삭제" asks; a name typed and
# Enter is saved; Shift+↓ selects a range that the tool bar's "삭제" removes and Ctrl+Z
# brings back. Screenshots stay in OUT.
#
#   main_view_driven_wine.sh TAVRUNE_EXE PREFIX OUT
set -euo pipefail
exe="$(realpath "$1")"
prefix="$(realpath -m "$2")"
out="$(realpath -m "$3")"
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
python3 - "$file" <<'PY'
import gzip, json, sys
steps = [{"type": "key", "key": k, "action": "tap"} for k in "abcdef"]
body = {"version": "14.1.2", "settings": {}, "macros": [{"name": "기존", "scripts": steps}]}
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
wait_for '[ "$(names)" = "기존|매크로 1|매크로 2" ]' 10 || true
check '[ "$(names)" = "기존|매크로 1|매크로 2" ]' "two new macros take the next free names and are saved" "$(names)"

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

echo "screenshots in $out"
[ "$failures" -eq 0 ]
