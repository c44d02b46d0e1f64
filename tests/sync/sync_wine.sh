#!/usr/bin/env bash
# Sync between two PCs under Wine: two copies of the loopback build, each with its own
# data folder, macro folder and account state, take turns against one stand-in of the web
# vault over TLS (a test CA made for this run and trusted only in this prefix), whose vault
# keeps items and revisions between requests. A new PC shows the account's macros after
# its first pass; an edit on one appears on the other; both edited ends with both versions
# on both PCs and nothing repeating; settings changed on both settle in one pass; a damaged
# file is neither sent nor written over a good copy; backups never travel; a deletion on
# the web removes the local file and leaves a backup; hostile item names write nothing;
# quitting during a slowed pass returns within one request's timeout; the sync card's busy,
# done and failed states are photographed. Screenshots stay in OUT.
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
  local attempt lines
  for attempt in 1 2 3; do
    : >"$out/standin/requests.jsonl"
    touch "$out/pc-$1.log"
    lines="$(wc -l <"$out/pc-$1.log")"
    wine "$pc/tavrune.exe" --skip-update >>"$out/pc-$1.log" 2>&1 &
    app=$!
    wait_for '[ -n "$(visible_window)" ] || ! kill -0 "$app"' 60
    [ -n "$(visible_window)" ] && return 0
    if tail -n +"$((lines + 1))" "$out/pc-$1.log" | no_display_driver; then
      kill -0 "$app" 2>/dev/null && break
      echo "note: pc $1: Wine had no display driver for the program (start $attempt); starting it again"
    elif tail -n +"$((lines + 1))" "$out/pc-$1.log" | no_gl_driver; then
      echo "note: pc $1: Mesa's driver did not load for the program (start $attempt); starting it again"
      wineserver -k 2>/dev/null || true
    else
      break
    fi
    wait "$app" 2>/dev/null || true
    app=""
    wineserver -w 2>/dev/null || true
  done
  fail "pc $1: no window"
}

# The pass is over once the state file names the item whose arrival marks it.
state_has() { grep -q "$1" "$pc/tavrune_state.json" 2>/dev/null; }
# Or, for any pass: the program saves its state when it takes the pass's result, after
# the pass's last request (other requests, such as the update check, can follow it).
pass_done() {
  python3 - "$out/standin/requests.jsonl" "$pc/tavrune_state.json" <<'PY' 2>/dev/null
import json, os, sys
last = None
for line in open(sys.argv[1]):
    e = json.loads(line)
    if e["path"].startswith("/api/"):
        last = e["at"]
sys.exit(0 if last is not None and os.path.getmtime(sys.argv[2]) > last else 1)
PY
}
run_pass() {  # NAME: start the PC and wait for its first pass to end
  start_pc "$1"
  if ! wait_for pass_done 90; then
    fail "pc $1: the pass did not end"
    stat -c '%y %n' "$pc/tavrune_state.json" "$out/standin/requests.jsonl" || true
    python3 -c 'import json,sys
for l in open(sys.argv[1]):
    e = json.loads(l); print(e["method"], e["path"])' "$out/standin/requests.jsonl" || true
  fi
}
tool() { python3 "$root/tests/sync/tvr_tool.py" "$@"; }
macros() { tool macros "$pc/macros/$1" | tr '\n' ' '; }
vault_macros() { tool vault-macros "$vault" "$1" | tr '\n' ' '; }
requests_of() {  # METHOD: the paths this pass asked for with it
  python3 -c 'import json,sys
for l in open(sys.argv[1]):
    e = json.loads(l)
    if e["method"] == sys.argv[2]: print(e["path"])' "$out/standin/requests.jsonl" "$1"
}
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
# the middle one of the three buttons centred below the question text (트레이로 is 80
# wide, 종료 and 취소 alike, so 종료 ends 40 right of the middle).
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
      xdotool mousemove $((X + WIDTH / 2 + 18)) $((Y + HEIGHT / 2 + 32)) 2>/dev/null || true
      xdotool click 1 2>/dev/null || true
      wait_for '! kill -0 "$app"' 1 && break
    done
  fi
  # The program closes its window as the last step of its quit, once the engine has ended
  # every thread of its own and saved; what the process does after that (its libraries'
  # exit under Wine) is given more time, and told.
  if kill -0 "$app" 2>/dev/null && [ -n "$win" ] && ! xdotool getwindowname "$win" >/dev/null 2>&1; then
    wait_for '! kill -0 "$app"' 30 &&
      echo "note: the window was closed; the process ended $((SECONDS - started)) s after the click"
  fi
  if kill -0 "$app" 2>/dev/null; then
    # What is left of it: whether its window still shows, what its threads are doing
    # (a process whose threads are all ending went on the Windows side already), the
    # screen and the last requests.
    fail "the program did not quit (window $([ -n "$(visible_window)" ] && echo shown || echo hidden or closed))"
    grep -E '^(State|Threads):' "/proc/$app/status" 2>/dev/null | tr '\n' ' ' || true
    echo
    for task in /proc/"$app"/task/*; do
      echo "  thread $(cut -d' ' -f3 "$task/stat" 2>/dev/null) $(cat "$task/wchan" 2>/dev/null)"
    done | sort | uniq -c || true
    import -window root "$out/quit-failed-$1.png" 2>/dev/null || true
    tail -5 "$out/standin/requests.jsonl" 2>/dev/null | cut -c1-160 || true
    kill "$app" 2>/dev/null || true
  fi
  wait "$app" 2>/dev/null || true
  quit_seconds=$((SECONDS - started))
  app=""
  wineserver -w 2>/dev/null || true
}

make_pc a
make_pc b
tool write "$out/pc-a/macros/내 매크로.tvr" 예시 둘째
tool write "$out/pc-a/macros/작업.tvr" "작업 v1"
python3 - "$out/pc-a/tavrune_state.json" "$(winpath "$out/pc-a/macros")" <<'PY'
import json, sys
state = json.load(open(sys.argv[1], encoding="utf-8"))
state["last_file"] = sys.argv[2] + "\\내 매크로.tvr"
json.dump(state, open(sys.argv[1], "w", encoding="utf-8"), ensure_ascii=False, indent=2)
PY

# --- A's files go up; a new PC B shows the account's macros after its first pass.
run_pass a
check '[ "$(vault_macros 작업.tvr)" = "작업 v1 " ] && [ "$(vault_macros "내 매크로.tvr")" = "예시 둘째 " ]' \
  "a's files go up" "$(tool vault-names "$vault")"
shot_settled sync-done.png
quit_pc a

run_pass b
check 'state_has "\"last_file\": .*내 매크로.tvr\""' "b opens the account's file" "$(grep last_file "$pc/tavrune_state.json")"
check '[ "$(ls "$pc/macros" | grep -c "내 매크로")" = 1 ]' "b makes no empty file of its own" "$(ls "$pc/macros")"
check '[ "$(macros 작업.tvr)" = "작업 v1 " ]' "b receives a's other file" "$(ls "$pc/macros")"
shot_settled b-first-pass.png
quit_pc b
check '[ "$(tool vault-names "$vault" | grep -c "내 매크로")" = 1 ]' "no empty file goes up from b" "$(tool vault-names "$vault")"
run_pass b
check 'state_has "\"last_file\": .*내 매크로.tvr\""' "b opens the account's file again after a restart" ""
shot_settled b-restarted.png
quit_pc b

# --- An edit on each side reaches the other.
tool write "$out/pc-a/macros/작업.tvr" "작업 v2"
run_pass a
quit_pc a
run_pass b
check '[ "$(macros 작업.tvr)" = "작업 v2 " ]' "a's edit appears on b" "$(macros 작업.tvr)"
quit_pc b
tool write "$out/pc-b/macros/작업.tvr" "작업 v3"
run_pass b
check '[ "$(vault_macros 작업.tvr)" = "작업 v3 " ]' "b's edit goes up" "$(vault_macros 작업.tvr)"
quit_pc b
run_pass a
check '[ "$(macros 작업.tvr)" = "작업 v3 " ]' "b's edit appears on a" "$(macros 작업.tvr)"
check '[ "$(macros 작업.bak1.tvr)" = "작업 v2 " ]' "a keeps its earlier content as a backup" "$(macros 작업.bak1.tvr)"
quit_pc a

# --- Both edited: both versions end on both PCs, and nothing repeats.
tool write "$out/pc-a/macros/작업.tvr" "작업 A4"
tool write "$out/pc-b/macros/작업.tvr" "작업 B4"
run_pass b
quit_pc b
run_pass a
shot_settled a-both-changed.png
quit_pc a
run_pass b
quit_pc b
for p in a b; do
  pc="$out/pc-$p"
  check '[ "$(macros 작업.tvr)" = "작업 A4 " ] && [ "$(macros "작업 (웹에서 가져옴).tvr")" = "작업 B4 " ]' \
    "$p holds both versions" "$(ls "$pc/macros")"
done
for p in a b; do
  run_pass $p
  check '[ -z "$(requests_of PUT)" ] && [ -z "$(requests_of GET | grep /api/vault/)" ]' \
    "$p has nothing left to do" "$(cat "$out/standin/requests.jsonl" | cut -c1-120)"
  quit_pc
done

# --- Settings changed on both PCs between passes settle in one pass.
tool write "$out/pc-a/macros/내 매크로.tvr" --settings '{"theme":"light"}' 예시 둘째
tool write "$out/pc-b/macros/내 매크로.tvr" --settings '{"font_size":12}' 예시 둘째
run_pass a
quit_pc a
run_pass b
check '[ "$(requests_of PUT | grep -c "_%EC%84%A4%EC%A0%95")" = 1 ]' "b sends the merged settings once" \
  "$(requests_of PUT)"
check '[ "$(tool vault-setting "$vault" theme)" = "\"light\"" ] && [ "$(tool vault-setting "$vault" font_size)" = 12 ]' \
  "the account holds both changes" "$(tool vault-setting "$vault" theme) $(tool vault-setting "$vault" font_size)"
quit_pc b
settings_rev="$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["_설정.tvr"]["rev"])' "$vault")"
for p in a b; do
  run_pass $p
  check '[ -z "$(requests_of PUT | grep "_%EC%84%A4%EC%A0%95")" ]' "$p has settled its settings" "$(requests_of PUT)"
  quit_pc
done
check '[ "$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))[\"_설정.tvr\"][\"rev\"])" "$vault")" = "$settings_rev" ]' \
  "the settings item stays as it is" ""

# --- A file cut in half on A is not sent; B keeps its good copy and the account's settings.
vault_before="$(md5sum <"$vault")"
rm -f "$out/pc-a/macros/"내\ 매크로.bak*.tvr
good="$out/pc-a/macros/내 매크로.tvr"
head -c "$(($(stat -c %s "$good") / 2))" "$good" >"$out/half.tvr"
mv "$out/half.tvr" "$good"
run_pass a
check '[ -z "$(requests_of PUT)" ]' "a sends neither the damaged file nor default settings" "$(requests_of PUT)"
check '[ "$(md5sum <"$vault")" = "$vault_before" ]' "the vault is unchanged" ""
quit_pc a
run_pass b
check '[ "$(macros "내 매크로.tvr")" = "예시 둘째 " ]' "b keeps its good copy" "$(macros "내 매크로.tvr")"
check '[ -z "$(requests_of PUT)" ]' "b changes nothing on the web" "$(requests_of PUT)"
check '[ "$(tool vault-setting "$vault" theme)" = "\"light\"" ]' "the account's settings stay" ""
quit_pc b

# --- Backups never travel: a has backups of its own, the vault and b hold none of them.
check '[ -n "$(ls "$out/pc-a/macros" | grep "\.bak[0-9]")" ]' "a has backups of its own" "$(ls "$out/pc-a/macros")"
check '[ -z "$(tool vault-names "$vault" | grep -i "\.bak[0-9]")" ]' "no backup in the vault" "$(tool vault-names "$vault")"
check '[ -z "$(ls "$out/pc-b/macros" | grep -i "\.bak[0-9]*\.bak")" ]' "no backup of a backup on b" "$(ls "$out/pc-b/macros")"

# --- A deletion on the web removes the unchanged local file and leaves a backup.
python3 - "$vault" "$root/tests/sync/tvr_tool.py" "$out" <<'PY'
import json, subprocess, sys
vault, tool, out = sys.argv[1:]
items = json.load(open(vault))
items["작업.tvr"]["deleted"] = True
subprocess.run([sys.executable, tool, "write", out + "/m4.tvr", "표시4"], check=True)
items["표시4.tvr"] = {"content_hex": open(out + "/m4.tvr", "rb").read().hex(), "rev": 1, "deleted": False}
for hostile in ("x.lnk", "CON.tvr", "../x.tvr", "..\\x.tvr", "x.tvr ", "REPORT~1.tvr", ".tvr"):
    items[hostile] = {"content_hex": b"EVIL".hex(), "rev": 1, "deleted": False}
json.dump(items, open(vault, "w"), ensure_ascii=False)
PY
run_pass b
check '[ "$(macros 표시4.tvr)" = "표시4 " ]' "b receives a new item" "$(ls "$pc/macros")"
check '[ ! -e "$pc/macros/작업.tvr" ]' "the file deleted on the web is gone" "$(ls "$pc/macros")"
check '[ "$(macros 작업.bak1.tvr)" = "작업 A4 " ]' "its backup holds its content" "$(macros 작업.bak1.tvr)"
check '[ ! -e "$pc/macros/x.lnk" ] && [ ! -e "$pc/x.tvr" ] && [ ! -e "$pc/macros/x.tvr" ] && [ ! -e "$pc/macros/.tvr" ]' \
  "hostile names write nothing" "$(ls -a "$pc" "$pc/macros")"
check '! ls "$pc/macros" | grep -qi "^con\|~1"' "no device name or short-name alias is written" "$(ls "$pc/macros")"
check '! grep -q "EVIL" -r "$pc" --include="*" 2>/dev/null' "no hostile content anywhere" ""
quit_pc b

# --- Quitting during a slowed pass waits for one request at most.
tool write "$out/slow.tvr" 느림
python3 - "$vault" "$out/standin/script.json" "$out/slow.tvr" <<'PY'
import json, sys
items = json.load(open(sys.argv[1]))
for i in range(8):
    items[f"느림{i}.tvr"] = {"content_hex": open(sys.argv[3], "rb").read().hex(), "rev": 1, "deleted": False}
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
