#!/usr/bin/env bash
# The sign-in through a link, end to end under Wine on an X display of its own: the
# loopback build started as Windows starts it for "tavrune://link?t=...", against the
# TLS stand-in of the web service (a test CA trusted only in this prefix). The program
# exchanges the code, asks "… 계정으로 연결할까요?", and "연결" connects the account: the
# state file keeps the token only sealed and the window shows the account. Screenshots
# stay in OUT.
#
#   sign_in_wine.sh TAVRUNE_EXE ADD_ROOT_EXE PREFIX OUT
set -euo pipefail
exe="$(realpath "$1")"
add_root="$(realpath "$2")"
prefix="$(realpath -m "$3")"
out="$(realpath -m "$4")"
root="$(cd "$(dirname "$0")/../.." && pwd)"
rm -rf "$out"
mkdir -p "$out/service" "$out/run"

export LC_ALL=C.UTF-8
# shellcheck source=../support/wine_desktop.sh
source "$root/tests/support/wine_desktop.sh"
wine_desktop_start "$prefix"
standin=""
cleanup_all() {
  [ -n "$standin" ] && kill "$standin" 2>/dev/null || true
  wine_desktop_cleanup
}
trap cleanup_all EXIT
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

# shellcheck source=test_ca.sh
source "$root/tests/web/test_ca.sh"
token="tok-e2e-7Qx"
email="tester@example.com"
cat >"$out/service/script.json" <<JSON
{"POST /api/applogin": [{"status": 200, "headers": {"Content-Type": "application/json"},
  "body": "{\"ok\": true, \"token\": \"$token\", \"email\": \"$email\"}"}]}
JSON
start_tls_standin "$out" "$out/service" || { fail "the stand-in did not start"; exit 1; }
wine "$add_root" "Z:$out/ca.pem" || { fail "the test CA was not trusted in the prefix"; exit 1; }

visible_window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
requests() { cat "$out/service/requests.jsonl" 2>/dev/null || true; }
# The body of the first sign-in request, decoded.
login_body() {
  requests | python3 -c '
import json, sys
for line in sys.stdin:
    r = json.loads(line)
    if r["method"] == "POST" and r["path"] == "/api/applogin":
        print(bytes.fromhex(r["body_hex"]).decode()); break'
}
# Under a question the window is dimmed, so the only thin lines left in #26262A are the
# question's frame: "X Y W H" of it, within the window below its title bar.
question_frame() {  # file
  convert "$1" -crop "${WIDTH}x$((HEIGHT - 40))+${X}+$((Y + 40))" +repage -fill black +opaque "#26262A" \
    -fill white -opaque "#26262A" -format "%@" info: | awk -F'[x+]' -v ox="$X" -v oy="$((Y + 40))" '{print $3 + ox, $4 + oy, $1, $2}'
}
# The centre "X Y" of the question's first button ("연결"): the first run of columns with
# the buttons' face colour in the bottom strip of the frame.
first_button() {  # file fx fy fw fh
  local strip=$(($3 + $5 - 42)) rows columns
  rows="$(convert "$1" -crop "${4}x40+${2}+${strip}" +repage -fill black +opaque "#161618" -fill white \
    -opaque "#161618" -format "%@" info: | awk -F'[x+]' '{print $4, $2}')"
  columns="$(convert "$1" -crop "${4}x40+${2}+${strip}" +repage -fill black +opaque "#161618" -fill white \
    -opaque "#161618" -scale "${4}x1!" -depth 8 txt:- | awk -F'[(),: ]+' 'NR > 1 {print $1, $4}' |
    awk '$2 > 0 {if (first == "") first = $1; last = $1; next} first != "" {print first, last; exit}')"
  read -r top height <<<"$rows"
  read -r first last <<<"$columns"
  [ -n "${first:-}" ] && [ -n "${top:-}" ] || return 1
  echo "$(($2 + (first + last) / 2)) $((strip + top + height / 2))"
}
state_field() {  # python expression over the state file's JSON `s`
  python3 -c "import json,sys; s=json.load(open(sys.argv[1], encoding='utf-8')); print($1)" \
    "$out/run/tavrune_state.json" 2>/dev/null || true
}

# --- Windows starts the program with the link: an empty data folder, so no account yet.
cp "$exe" "$out/run/tavrune.exe"
TAVRUNE_TEST_WEB_PORT="$(cat "$out/service/port")" \
  wine "$out/run/tavrune.exe" "tavrune://link?x=1&t=Ab9%2B1%3D" >"$out/program.log" 2>&1 &
app=$!
wait_for '[ -n "$(login_body)" ]' 60 || fail "the program never sent the sign-in code"
check '[ "$(login_body)" = "{\"token\":\"Ab9+1=\"}" ]' "the link's code is sent decoded" "$(login_body)"
check '! requests | grep -q "Authorization"' "the sign-in request carries no token" "$(requests)"

# The account comes from a link the program did not ask for: it asks first.
wait_for '[ -n "$(visible_window "^tavrune$")" ]' 60 || fail "the window never showed"
win="$(visible_window "^tavrune$")"
eval "$(xdotool getwindowgeometry --shell "$win")"
fw=0
ask_shown() {
  shot question.png
  read -r fx fy fw fh <<<"$(question_frame "$out/question.png")"
  [ -n "${fw:-}" ] && [ "$fw" -ge 300 ] && [ "$fw" -le 700 ] && [ "$fh" -ge 60 ] && [ "$fh" -le 300 ] || return 1
  read -r cx cy <<<"$(first_button "$out/question.png" "$fx" "$fy" "$fw" "$fh")"
  [ -n "${cy:-}" ]
}
if wait_for ask_shown 30; then
  echo "ok: the program asks before it connects the account"
  check '[ -z "$(state_field "s.get(\"cloud\", {}).get(\"email\", \"\")")" ]' \
    "nothing is stored before the answer" "$(state_field "s.get('cloud')")"
  xdotool mousemove "$cx" "$cy" click 1
else
  fail "no question with its buttons (frame ${fw:-?} wide)"
fi

# "연결": the account is stored with its token sealed, and the window shows the macro
# view with the account's e-mail in its title bar (connected.png).
wait_for '[ "$(state_field "s.get(\"cloud\", {}).get(\"email\", \"\")")" = "$email" ]' 30 ||
  fail "the account was not stored ($(state_field "s.get('cloud')"))"
sealed="$(state_field "s.get(\"cloud\", {}).get(\"token\", \"\")")"
check '[ -n "$sealed" ] && ! grep -q "$token" "$out/run/tavrune_state.json"' \
  "the state file keeps the token only sealed" "token field: ${sealed:-none}"
question_gone() {
  shot connected.png
  read -r _ _ fw fh <<<"$(question_frame "$out/connected.png")"
  ! { [ -n "${fw:-}" ] && [ "$fw" -ge 300 ] && [ "$fw" -le 700 ] && [ "$fh" -ge 60 ] && [ "$fh" -le 300 ]; }
}
check 'wait_for question_gone 10' "the question closes with the answer" "still shown"
check 'kill -0 "$app" 2>/dev/null' "the program runs on" "it ended"

echo "$failures failure(s); screenshots in $out"
[ "$failures" -eq 0 ]
