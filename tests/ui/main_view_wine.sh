#!/usr/bin/env bash
# The main window's views in tavrune.exe's preview under Wine, on an X display of its
# own: at font 10 (the run bar on one row, status "대기 중") and 14, at 20 in the smallest
# window (the run bar wraps; the account's e-mail shortened beside the version) and at 24
# in its smallest window, which grows with the text, the empty page, the add-step
# palette, the loop step's editor in its own window at font 13, and the macro and step
# context menus opened with a right click, with pixel probes of the selected macro's and
# rows' colours.
# Screenshots stay in OUT for a person to look at.
#
#   main_view_wine.sh TAVRUNE_EXE PREFIX OUT
set -euo pipefail
exe="$(realpath "$1")"
prefix="$(realpath -m "$2")"
out="$(realpath -m "$3")"
root="$(cd "$(dirname "$0")/../.." && pwd)"
mkdir -p "$out"
rm -f "$out"/*.png "$out"/*.log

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
# Pixels of a screenshot within a rectangle that are near a colour.
count_colour() {  # file x y w h RRGGBB fuzz%
  convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -fuzz "$7%" -fill black +opaque "#$6" \
    -fill white -opaque "#$6" -format "%[fx:round(mean*w*h)]" info:
}
# The first row (window-relative y) whose pixels near a colour cover at least N.
first_row_with() {  # file x y w h RRGGBB min
  convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -fuzz 2% -fill black +opaque "#$6" -fill white \
    -opaque "#$6" -scale "1x${5}!" -depth 8 txt:- |
    awk -v w="$4" -v min="$7" -F'[(,)]' 'NR > 1 && found == "" { v = $3 + 0; if (v * w / 255 >= min) { sub(/:.*/, "", $2); found = $2 } } END { print found }'
}
stop_app() {
  if [ -n "$app" ]; then
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
  fi
  app=""
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  sleep 0.3
}
# preview NAME [ENV=VALUE...]: starts the preview and waits until its window shows.
preview() {
  local name="$1"
  shift
  env TAVRUNE_UI_PREVIEW_LOGIN=1 "$@" wine "$exe" >"$out/$name.log" 2>&1 &
  app=$!
  wait_for '[ -n "$(visible_window "^tavrune$")" ]' 60 || { cat "$out/$name.log"; fail "$name never showed"; return 1; }
  win="$(visible_window "^tavrune$")"
  read -r wx wy ww wh <<<"$(geometry_of "$win")"
  # The first frames bake the font; wait until the window is drawn (the title bar).
  wait_for '[ "$(shot "$name.png"; count_colour "$out/$name.png" "$wx" "$wy" "$ww" 38 121214 1)" -gt 20000 ]' 30
  sleep 0.5
  shot "$name.png"
}
click_at() { xdotool mousemove "$1" "$2"; sleep 0.1; xdotool click "${3:-1}"; sleep 0.6; }

# --- Font 10: the run bar is one row; the selected macro is highlighted.
preview font10 TAVRUNE_UI_PREVIEW=1
teal="$(count_colour "$out/font10.png" "$wx" "$((wy + 38))" "$ww" 70 2DD4BF 2)"
check '[ "$teal" -gt 1500 ]' "the run button is teal" "$teal px"
selected="$(count_colour "$out/font10.png" "$wx" "$((wy + 100))" 290 200 16312F 1)"
check '[ "$selected" -gt 3000 ]' "the selected macro row is filled #16312F" "$selected px"
# The run bar panel ends where the macro panel's fill starts: one row high (38 + 12 + 36 + 12).
top10="$(first_row_with "$out/font10.png" "$wx" "$((wy + 38))" 200 200 121214 150)"
check '[ "${top10:-999}" -le 62 ]' "the run bar takes one row at font 10" "macro panel starts ${top10:-?} below the title bar"
# Right click on the second macro: its context menu.
click_at $((wx + 80)) $((wy + top10 + 38 + 12 + 40 + 12 + 36 + 18)) 3
shot macro-menu.png
xdotool key Escape
sleep 0.4
# Right click on the third step row: the step menu.
click_at $((wx + 600)) $((wy + 38 + top10 + 190)) 3
shot step-menu.png
stop_app

# --- Font 14: the whole preview window; fonts 20 and 24 in the smallest window, where the
# run bar wraps and the title bar is at its tightest.
preview font14 TAVRUNE_UI_PREVIEW=1 TAVRUNE_UI_PREVIEW_FONT=14
stop_app
preview font20-min TAVRUNE_UI_PREVIEW=1 TAVRUNE_UI_PREVIEW_FONT=20 TAVRUNE_UI_PREVIEW_MIN=1
top14="$(first_row_with "$out/font20-min.png" "$wx" "$((wy + 80))" 200 300 121214 150)"
check '[ "${top14:-0}" -gt 130 ]' "the run bar wraps at font 20 in the smallest window" "macro panel starts ${top14:-?} below the title bar"
stop_app
preview font24-min TAVRUNE_UI_PREVIEW=1 TAVRUNE_UI_PREVIEW_FONT=24 TAVRUNE_UI_PREVIEW_MIN=1
# 900 × 560 grown by 24/20, which the 1280 × 1024 screen holds.
check '[ "$ww" -eq 1080 ] && [ "$wh" -eq 672 ]' "the smallest window grows with font 24" "$ww x $wh"
stop_app

# --- The empty page and the add-step palette.
preview empty TAVRUNE_UI_PREVIEW=empty
stop_app
preview add TAVRUNE_UI_PREVIEW=add
palette="$(count_colour "$out/add.png" "$wx" "$wy" "$ww" "$wh" 161618 1)"
check '[ "$palette" -gt 20000 ]' "the add-step palette is open" "$palette px of #161618"
stop_app

# --- A step editor in its own window: the preview's "edit:KIND" page, at font 13.
preview editor TAVRUNE_UI_PREVIEW=edit:loop_start TAVRUNE_UI_PREVIEW_FONT=13
if wait_for '[ -n "$(visible_window "^동작 추가$")" ]' 30; then
  editor="$(visible_window "^동작 추가$")"
  read -r ex ey ew eh <<<"$(geometry_of "$editor")"
  # Drawn once the teal 확인 shows in it.
  if wait_for '[ "$(shot editor.png; count_colour "$out/editor.png" "$ex" "$ey" "$ew" "$eh" 2DD4BF 2)" -gt 1500 ]' 30; then
    echo "ok: the loop editor opens in its own window ($ew x $eh)"
  else
    fail "the loop editor window shows no 확인"
  fi
else
  fail "the preview opened no editor window"
fi
stop_app

echo "screenshots in $out"
[ "$failures" -eq 0 ]
