#!/usr/bin/env bash
# Sync between two PCs under Wine: two copies of the loopback build, each with its own
# data folder, macro folder and account state, take turns against one stand-in of the web
# vault over TLS (a test CA made for this run and trusted only in this prefix). An edit on
# one appears on the other; both edited leaves the web copy beside the local file; a
# deletion on the web removes the local file and leaves a backup; hostile item names
# write nothing; quitting during a slowed pass returns within one request's timeout; the
# sync card's busy, done and failed states are photographed. Screenshots stay in OUT.
#
#   sync_wine.sh TAVRUNE_LOOPBACK_EXE ADD_ROOT_EXE PREFIX OUT
set -euo pipefail
exe="$(realpath "$1")"
add_root="$(realpath "$2")"
prefix="$(realpath -m "$3")"
out="$(realpath -m "$4")"
root="$(cd "$(dirname "$0")/../.." && pwd)"
rm -rf "$out"
mkdir -p "$out/standin"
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

# shellcheck source=../web/test_ca.sh
source "$root/tests/web/test_ca.sh"
start_tls_standin "$out" "$out/standin" || { fail "the stand-in did not start"; exit 1; }
wine "$add_root" "Z:$out/ca.pem" || { fail "the test CA was not trusted in the prefix"; exit 1; }
TAVRUNE_TEST_WEB_PORT="$(cat "$out/standin/port")"
export TAVRUNE_TEST_WEB_PORT
unset TAVRUNE_TEST_WEB_ORIGIN
vault="$out/standin/vault.json"

winpath() { local p="$1"; echo "Z:${p//\//\\}"; }

# One PC: a copy of the program in its own data folder with a signed-in state file.
make_pc() {  # NAME
  local pc="$out/pc-$1"
  mkdir -p "$pc/macros"
  cp "$exe" "$pc/tavrune.exe"
  python3 - "$pc/tavrune_state.json" "$(winpath "$pc/macros")" "$1" <<'PY'
import json, sys
state = {"cloud": {"email": sys.argv[3] + "@test", "token": "token-shared"},
         "macro_dir": sys.argv[2], "close_action": "exit", "auto_update": False,
         "telemetry": False, "cloud_sync": True}
json.dump(state, open(sys.argv[1], "w", encoding="utf-8"), ensure_ascii=False, indent=2)
PY
}

visible_window() {
  local w width
  for w in $(xdotool search --onlyvisible --name "tavrune" 2>/dev/null); do
    width="$(xdotool getwindowgeometry "$w" 2>/dev/null | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')"
    if [ -n "$width" ] && [ "$width" -ge 400 ]; then echo "$w"; return; fi
  done
}

start_pc() {  # NAME
  pc="$out/pc-$1"
  : >"$out/standin/requests.jsonl"
  wine "$pc/tavrune.exe" --skip-update >>"$out/pc-$1.log" 2>&1 &
  app=$!
  wait_for '[ -n "$(visible_window)" ]' 60 || fail "pc $1: no window"
}

# The pass is over once the state file names the item whose arrival marks it.
state_has() { grep -q "$1" "$pc/tavrune_state.json" 2>/dev/null; }
vault_hex() {  # NAME
  python3 -c 'import json,sys; e=json.load(open(sys.argv[1])).get(sys.argv[2]); print(e["content_hex"] if e and not e.get("deleted") else "")' "$vault" "$1" 2>/dev/null
}
hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }
content() { cat "$pc/macros/$1" 2>/dev/null || true; }

# A screenshot once the screen stopped changing (two shots in a row alike).
shot_settled() {  # FILE
  local end=$((SECONDS + 5)) diff
  import -window root "$out/.prev.png"
  while [ $SECONDS -lt $end ]; do
    import -window root "$out/$1"
    diff="$(compare -metric AE "$out/.prev.png" "$out/$1" null: 2>&1 || true)"
    [ "${diff%% *}" = 0 ] && return
    cp "$out/$1" "$out/.prev.png"
  done
}

# Closes the window with its "×" and answers the close question (if it comes) with "종료",
# the plain button left of the middle below the question text.
quit_pc() {
  local win started X Y WIDTH HEIGHT SCREEN WINDOW
  win="$(visible_window)"
  started=$SECONDS
  if [ -n "$win" ]; then
    eval "$(xdotool getwindowgeometry --shell "$win")"
    local end=$((SECONDS + 30))
    while kill -0 "$app" 2>/dev/null && [ $SECONDS -lt $end ]; do
      xdotool mousemove $((X + WIDTH - 22)) $((Y + 19)) 2>/dev/null || true
      xdotool click 1 2>/dev/null || true
      wait_for '! kill -0 "$app"' 1 && break
      xdotool mousemove $((X + WIDTH / 2 - 124)) $((Y + HEIGHT / 2 + 32)) 2>/dev/null || true
      xdotool click 1 2>/dev/null || true
      wait_for '! kill -0 "$app"' 1 && break
    done
  fi
  if kill -0 "$app" 2>/dev/null; then
    fail "the program did not quit"
    kill "$app" 2>/dev/null || true
  fi
  wait "$app" 2>/dev/null || true
  quit_seconds=$((SECONDS - started))
  app=""
  wineserver -w 2>/dev/null || true
}

make_pc a
make_pc b
python3 - "$out/pc-a/macros/내 매크로.tvr" "$out/pc-a/tavrune_state.json" "$(winpath "$out/pc-a/macros")" <<'PY'
import gzip, json, sys
doc = {"version": "14.1.2", "macros": [{"name": "예시", "scripts": [{"type": "delay", "ms": 100}]}]}
data = json.dumps(doc, ensure_ascii=False, separators=(",", ":")).encode()
open(sys.argv[1], "wb").write(gzip.compress(data, 9, mtime=0))
state = json.load(open(sys.argv[2], encoding="utf-8"))
state["last_file"] = sys.argv[3] + "\\내 매크로.tvr"
json.dump(state, open(sys.argv[2], "w", encoding="utf-8"), ensure_ascii=False, indent=2)
PY

# --- An edit on one PC appears on the other.
printf 'v1' >"$out/pc-a/macros/작업.tvr"
start_pc a
wait_for '[ "$(vault_hex 작업.tvr)" = "$(hex v1)" ] && state_has 작업.tvr && state_has "내 매크로.tvr\": "' 60 || fail "a: 작업.tvr was not uploaded"
shot_settled sync-done.png
quit_pc a

start_pc b
wait_for '[ "$(content 작업.tvr)" = v1 ] && state_has 작업.tvr' 60
check '[ "$(content 작업.tvr)" = v1 ]' "b receives a's file" "$(content 작업.tvr)"
quit_pc b

printf 'v2' >"$out/pc-b/macros/작업.tvr"
start_pc b
wait_for '[ "$(vault_hex 작업.tvr)" = "$(hex v2)" ]' 60
check '[ "$(vault_hex 작업.tvr)" = "$(hex v2)" ]' "b's edit goes up" "$(vault_hex 작업.tvr)"
wait_for 'state_has "\"작업.tvr\": 2"' 30 || true
quit_pc b

start_pc a
wait_for '[ "$(content 작업.tvr)" = v2 ]' 60
check '[ "$(content 작업.tvr)" = v2 ]' "b's edit appears on a" "$(content 작업.tvr)"
check '[ "$(content 작업.bak1.tvr)" = v1 ]' "a keeps its earlier content as a backup" "$(content 작업.bak1.tvr)"
wait_for 'state_has "\"작업.tvr\": 2"' 30 || true
quit_pc a

# --- Both edited: the web copy goes beside the local file.
printf 'A3' >"$out/pc-a/macros/작업.tvr"
printf 'B3' >"$out/pc-b/macros/작업.tvr"
start_pc b
wait_for '[ "$(vault_hex 작업.tvr)" = "$(hex B3)" ] && state_has "\"작업.tvr\": 3"' 60 || fail "b: B3 was not uploaded"
quit_pc b
start_pc a
wait_for '[ "$(content "작업 (웹에서 가져옴).tvr")" = B3 ]' 60
check '[ "$(content "작업 (웹에서 가져옴).tvr")" = B3 ]' "the web copy is beside a's file" "$(ls "$pc/macros")"
check '[ "$(content 작업.tvr)" = A3 ]' "a's own edit stays" "$(content 작업.tvr)"
wait_for 'state_has "작업 (웹에서 가져옴).tvr"' 30 || true
quit_pc a

# --- A deletion on the web removes the unchanged local file and leaves a backup.
python3 - "$vault" <<'PY'
import json, sys
items = json.load(open(sys.argv[1]))
items["작업.tvr"]["deleted"] = True
items["표시4.tvr"] = {"content_hex": b"m4".hex(), "rev": 1, "deleted": False}
for hostile in ("x.lnk", "CON.tvr", "../x.tvr", "..\\x.tvr", "x.tvr "):
    items[hostile] = {"content_hex": b"EVIL".hex(), "rev": 1, "deleted": False}
json.dump(items, open(sys.argv[1], "w"), ensure_ascii=False)
PY
start_pc b
wait_for '[ "$(content 표시4.tvr)" = m4 ] && state_has 표시4.tvr' 60 || fail "b: the pass with the deletion did not end"
check '[ ! -e "$pc/macros/작업.tvr" ]' "the file deleted on the web is gone" "$(ls "$pc/macros")"
check '[ "$(content 작업.bak1.tvr)" = B3 ]' "its backup holds its content" "$(content 작업.bak1.tvr)"
check '[ ! -e "$pc/macros/x.lnk" ] && [ ! -e "$pc/x.tvr" ] && [ ! -e "$pc/macros/x.tvr" ]' \
  "hostile names write nothing" "$(ls -a "$pc" "$pc/macros")"
check '! ls "$pc/macros" | grep -qi "^con"' "no device name is written" "$(ls "$pc/macros")"
check '! grep -q "EVIL" -r "$pc" --include="*" 2>/dev/null' "no hostile content anywhere" ""
quit_pc b

# --- Quitting during a slowed pass waits for one request at most.
python3 - "$vault" "$out/standin/script.json" <<'PY'
import json, sys
items = json.load(open(sys.argv[1]))
for i in range(8):
    items[f"느림{i}.tvr"] = {"content_hex": b"slow".hex(), "rev": 1, "deleted": False}
json.dump(items, open(sys.argv[1], "w"), ensure_ascii=False)
json.dump({"vault_delay": 4}, open(sys.argv[2], "w"))
PY
start_pc a
wait_for 'grep -q "/api/vault/%EB%8A%90" "$out/standin/requests.jsonl"' 60 || fail "a: the slowed pass did not reach the items"
shot sync-busy.png
quit_pc a
echo "quit during the slowed pass took ${quit_seconds} s"
check '[ "$quit_seconds" -le 15 ]' "quitting during a slowed pass returns within one request's timeout" "${quit_seconds}s"
check '[ "$(ls "$out/pc-a/macros" | grep -c 느림)" -lt 8 ]' "the pass stopped at quit" "$(ls "$out/pc-a/macros")"

# --- The vault refuses the listing: the card shows the failure.
echo '{"GET /api/sync": [{"status": 500, "body": "{\"error\":\"점검 중\"}"}]}' >"$out/standin/script.json"
start_pc b
wait_for 'grep -q "/api/sync" "$out/standin/requests.jsonl"' 60 || fail "b: no listing request"
before="$(date -r "$pc/tavrune_state.json" +%s%N)"
# The inbox saves the state file when it has taken the failed result.
wait_for '[ "$(date -r "$pc/tavrune_state.json" +%s%N)" != "$before" ]' 10 || true
shot_settled sync-failed.png
quit_pc b

echo "screenshots: $out"
[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all sync checks passed"
