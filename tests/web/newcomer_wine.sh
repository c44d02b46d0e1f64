#!/usr/bin/env bash
# A newcomer's sign-in with the run command's stand-in service (scripts/standin-service.sh)
# under Wine on an X display of its own: the loopback build starts on its sign-in screen,
# "로그인" opens "/run.html" in the stand-in browser, whose "tavrune://link" hands the
# code to the running program, and the macro window shows with the account. No question
# is asked: the program itself opened the sign-in page. Screenshots stay in OUT.
#
#   newcomer_wine.sh TAVRUNE_EXE ADD_ROOT_EXE PREFIX OUT
set -euo pipefail
exe="$(realpath "$1")"
add_root="$(realpath "$2")"
prefix="$(realpath -m "$3")"
out="$(realpath -m "$4")"
root="$(cd "$(dirname "$0")/../.." && pwd)"
rm -rf "$out"
mkdir -p "$out/app"

export LC_ALL=C.UTF-8
# shellcheck source=../support/wine_desktop.sh
source "$root/tests/support/wine_desktop.sh"
wine_desktop_start "$prefix"
# shellcheck source=../../scripts/standin-service.sh
source "$root/scripts/standin-service.sh"
trap 'standin_service_stop; wine_desktop_cleanup' EXIT
email="newcomer@example.com"
standin_service_start "$out" "$add_root" "$email" || { fail "the stand-in service did not start"; exit 1; }

state_email() {
  python3 -c "import json,sys; print(json.load(open(sys.argv[1], encoding='utf-8')).get('cloud', {}).get('email', ''))" \
    "$out/app/tavrune_state.json" 2>/dev/null || true
}
# The centre "X Y" of the sign-in card's "로그인": the accent-filled area of the window
# below its title bar (whose own "로그인" is left out).
sign_in_button() {  # file
  convert "$1" -crop "${WIDTH}x$((HEIGHT - 60))+${X}+$((Y + 60))" +repage -fill black +opaque "#2DD4BF" \
    -fill white -opaque "#2DD4BF" -format "%@" info: |
    awk -F'[x+]' -v ox="$X" -v oy="$((Y + 60))" '$1 > 20 && $2 > 10 {print int($3 + ox + $1 / 2), int($4 + oy + $2 / 2)}'
}

cp "$exe" "$out/app/tavrune.exe"
wine "$out/app/tavrune.exe" >"$out/program.log" 2>&1 &
app=$!
wait_for '[ -n "$(xdotool search --onlyvisible --name "^tavrune$" 2>/dev/null)" ]' 60 || fail "the window never showed"
win="$(xdotool search --onlyvisible --name "^tavrune$" | head -1)"
eval "$(xdotool getwindowgeometry --shell "$win")"
# A frame drawn while the window still took its place can show the card elsewhere (seen on a
# busy machine: the click then met the text below the button): the button counts once two
# shots in a row show it in the same place.
button_found() {
  local before="${bx:-} ${by:-}"
  shot sign-in.png
  read -r bx by <<<"$(sign_in_button "$out/sign-in.png")"
  [ -n "${by:-}" ] && [ "$bx $by" = "$before" ]
}
if wait_for button_found 30; then
  xdotool mousemove "$bx" "$by" click 1
else
  fail "no \"로그인\" button on the sign-in screen"
fi
check 'wait_for "grep -q \"/run.html?app=1\" \"$out/browser.txt\"" 30' "\"로그인\" opens the stand-in's sign-in page" \
  "$(cat "$out/browser.txt" 2>/dev/null)"
check 'wait_for "[ \"\$(state_email)\" = \"$email\" ]" 60' "the account is connected without a question" \
  "$(state_email)"
# The macro window then replaces the sign-in screen (connected.png).
macro_window() { shot connected.png; [ -z "$(sign_in_button "$out/connected.png")" ]; }
check 'wait_for macro_window 20' "the sign-in screen gives way to the macro window" "see connected.png"
check 'kill -0 "$app" 2>/dev/null' "the program runs on" "it ended"

echo "$failures failure(s); screenshots in $out"
[ "$failures" -eq 0 ]
