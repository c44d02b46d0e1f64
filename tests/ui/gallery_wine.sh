#!/usr/bin/env bash
# The widget gallery in the real window shell under Wine, on an X display of its own:
# pixel probes of the palette, the title bar and the focus ring in a screenshot; the
# idle window draws nothing and uses no CPU until a background thread asks for a
# repaint; xdotool drags the title strip, double-clicks it, uses the maximise and close
# buttons and drags the edges down to the minimum size. Screenshots stay in OUT.
#
#   gallery_wine.sh GALLERY_EXE PREFIX OUT
set -euo pipefail
exe="$(realpath "$1")"
prefix="$(realpath -m "$2")"
out="$(realpath -m "$3")"
root="$(cd "$(dirname "$0")/../.." && pwd)"
mkdir -p "$out"
status="$out/status.txt"
rm -f "$status"

# shellcheck source=../support/wine_desktop.sh
source "$root/tests/support/wine_desktop.sh"
wine_desktop_start "$prefix"
field() { awk -v k="$1" '$1 == k { $1 = ""; sub(/^ /, ""); print; exit }' "$status" 2>/dev/null; }
frames() { field frames; }
read_geometry() {
  read -r wx wy ww wh <<<"$(field window)"
  read -r cx cy <<<"$(field client)"
}
# Colour of a screen pixel as RRGGBB, and whether it is within `tol` of an expected one.
pixel() { convert "$shot_file" -format "%[hex:p{$1,$2}]" info: | cut -c1-6; }
near() {
  local a="$1" b="$2" tol="$3" i
  for i in 0 2 4; do
    local d=$(( 16#${a:$i:2} - 16#${b:$i:2} ))
    [ ${d#-} -le "$tol" ] || return 1
  done
}
probe() {  # name x y expected tolerance
  local got
  got="$(pixel "$2" "$3")"
  if near "$got" "$4" "$5"; then echo "ok: $1 is #$4"; else fail "$1 at $2,$3 is #$got, not #$4"; fi
}
drag() {  # x0 y0 dx dy
  xdotool mousemove "$1" "$2" mousedown 1
  sleep 0.2
  local i
  for i in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove $(($1 + $3 * i / 10)) $(($2 + $4 * i / 10))
    sleep 0.04
  done
  sleep 0.2
  xdotool mouseup 1
  sleep 0.6
}
double_click() { xdotool mousemove "$1" "$2" click --repeat 2 --delay 80 1; sleep 0.8; }
click() { xdotool mousemove "$1" "$2" click 1; sleep 0.8; }

started=$SECONDS
wake="$out/wake.flag"
rm -f "$wake"
wine "$exe" --status "Z:${status//\//\\}" --wake-on "Z:${wake//\//\\}" --focus-demo --pos 40 40 \
  >"$out/gallery.log" 2>&1 &
app=$!
wait_for '[ "$(frames)" -ge 2 ]' 120 || { cat "$out/gallery.log"; fail "the gallery never drew"; exit 1; }
echo "started in $((SECONDS - started)) s; $(grep -E 'atlas|memory' "$out/gallery.log" | tr '\n' ';' || true)"
echo "resident: $(awk '/VmRSS/ {print $2, $3}' "/proc/$app/status" 2>/dev/null)"
sleep 1
read_geometry
check '[ "$wx $wy $ww $wh" = "40 40 1100 760" ]' "window placed at 40,40, 1100 x 760" "$wx $wy $ww $wh"

shot gallery.png
shot_file="$out/gallery.png"

# --- Idle: no frames, no CPU, until the background thread's repaint request.
f0="$(frames)"
t0=$(awk '{print $14 + $15}' "/proc/$app/stat")
sleep 4
t1=$(awk '{print $14 + $15}' "/proc/$app/stat")
f1="$(frames)"
ticks=$((t1 - t0))
echo "idle: $((f1 - f0)) frames and $ticks CPU ticks ($(getconf CLK_TCK)/s) in 4 s"
check '[ "$f1" = "$f0" ]' "no frames while idle" "$f0 -> $f1"
# Wine's own queue keeps a bare GDI window near 0.3 %; a loop that spun would take 100 %.
check '[ "$ticks" -le 40 ]' "the idle loop sleeps" "$ticks ticks in 4 s"
check '[ "$(field wake_seen)" = 0 ]' "no wake before the request" "$(field wake_seen)"

# --- Colours.
while read -r _ name x y; do
  want="$(sed -n "s/.*inline constexpr Color ${name} = Color::hex(0x\([0-9A-F]*\)).*/\1/p" "$root/src/ui/theme/palette.h")"
  [ -n "$want" ] || { fail "no palette entry $name"; continue; }
  probe "swatch $name" $((cx + x)) $((cy + y)) "$want" 1
done < <(grep '^swatch' "$status")
probe "title bar fill" $((cx + 400)) $((cy + 6)) 121214 1
probe "title bar bottom line" $((cx + 400)) $((cy + 37)) 26262A 1
probe "central panel fill" $((cx + 8)) $((cy + 300)) 0B0B0D 1
read -r fx fy fw fh <<<"$(field focus_button)"
probe "focus ring left of the focused button" $((cx + fx - 3)) $((cy + fy + fh / 2)) 2DD4BF 40
probe "focus ring above the focused button" $((cx + fx + fw / 2)) $((cy + fy - 3)) 2DD4BF 40

touch "$wake"
wait_for '[ "$(field wake_seen)" = 1 ]' 60
check '[ "$(field wake_seen)" = 1 ]' "a repaint request from another thread wakes the idle window" "wake_seen $(field wake_seen)"

# --- Moving: drag the empty title strip.
drag $((cx + 400)) $((cy + 19)) 100 60
read_geometry
check '[ "$wx $wy" = "140 100" ]' "dragging the title strip moves the window with the pointer" "at $wx,$wy"

# --- Double click maximises and restores.
double_click $((cx + 400)) $((cy + 19))
read_geometry
check '[ "$(field maximized)" = 1 ]' "double click maximises" "maximized $(field maximized)"
check '[ "$cx $cy" = "0 0" ]' "the maximised content starts at the screen's corner" "client at $cx,$cy"
shot gallery-maximized.png
shot_file="$out/gallery-maximized.png"
probe "maximised title bar fill" 400 6 121214 1
probe "maximised title bar bottom line" 400 37 26262A 1
double_click 400 19
read_geometry
check '[ "$(field maximized)" = 0 ] && [ "$wx $wy $ww $wh" = "140 100 1100 760" ]' \
  "double click restores the window" "maximized $(field maximized) at $wx $wy $ww $wh"

# --- The maximise button, twice.
click $((cx + ww - 66)) $((cy + 19))
check '[ "$(field maximized)" = 1 ]' "the maximise button maximises" "maximized $(field maximized)"
read_geometry
click $((cx + ww - 66)) $((cy + 19))
read_geometry
check '[ "$(field maximized)" = 0 ] && [ "$ww $wh" = "1100 760" ]' "and restores" "$ww x $wh"

# --- Edges: resizing stops at the minimum size (700 x 450 points).
drag $((cx + ww - 2)) $((cy + wh / 2)) -1000 0
read_geometry
check '[ "$ww" = 700 ]' "the right edge shrinks the window to 700 wide" "width $ww"
drag $((cx + ww - 2)) $((cy + wh / 2)) 100 0
read_geometry
check '[ "$ww" = 800 ]' "and widens it again" "width $ww"
drag $((cx + ww / 2)) $((cy + wh - 2)) 0 -1000
read_geometry
check '[ "$wh" = 450 ]' "the bottom edge stops at 450 high" "height $wh"
drag $((cx + 1)) $((cy + 1)) -30 -20
read_geometry
check '[ "$wx $wy $ww $wh" = "110 80 830 470" ]' "the top-left corner moves both edges" "$wx $wy $ww $wh"
shot gallery-small.png
# The resize zone lies over the top of the close button: a press there resizes.
drag $((cx + ww - 22)) $((cy + 2)) 0 -20
read_geometry
check '[ "$wx $wy $ww $wh" = "110 60 830 490" ] && kill -0 "$app"' \
  "a press on the top 6 points of the close button moves the top edge" "$wx $wy $ww $wh"

# --- The close button ends the program.
click $((cx + ww - 22)) $((cy + 19))
if wait_for '! kill -0 "$app"' 10; then echo "ok: the close button closes the window"; app=""; else fail "still running after the close button"; fi

# --- Alt+F4 closes a window that has the keyboard focus.
rm -f "$status"
wine "$exe" --status "Z:${status//\//\\}" --pos 60 60 >"$out/gallery2.log" 2>&1 &
app=$!
wait_for '[ "$(frames)" -ge 1 ]' 120
xdotool search --name "tavrune UI gallery" windowfocus --sync key alt+F4
if wait_for '! kill -0 "$app"' 10; then echo "ok: Alt+F4 closes the window"; app=""; else fail "Alt+F4 did not close"; fi

echo "$failures failure(s); screenshots in $out"
[ "$failures" = 0 ]
