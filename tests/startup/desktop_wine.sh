#!/usr/bin/env bash
# tavrune.exe's desktop integration under Wine, on an X display and in a prefix of its
# own: the registry entries of a first start (read back with `wine reg query`), a
# tampered command rewritten and an untouched one left alone, the hand-over of a
# sign-in link and of a macro file to a running instance, hostile link files, the
# web-first start against a loopback stand-in of the web service (and with it down,
# redirecting or silent), the swap of a staged update, and the migration of the
# earlier product's names. Screenshots stay in OUT.
#
#   desktop_wine.sh TAVRUNE_EXE ARGS_WRITER_EXE PREFIX OUT [ORIGIN]
# ORIGIN: the stand-in's web origin (http://127.0.0.1:PORT/), handed to the loopback build;
# by default a port nothing listens on now, so runs beside each other never share one.
set -euo pipefail
exe="$(realpath "$1")"
writer="$(realpath "$2")"
prefix="$(realpath -m "$3")"
out="$(realpath -m "$4")"
origin="${5:-}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
if [ -z "$origin" ]; then
  origin="http://127.0.0.1:$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')/"
fi
port="$(echo "$origin" | sed -n 's#^http://127\.0\.0\.1:\([0-9]*\)/$#\1#p')"
[ -n "$port" ] || { echo "desktop_wine.sh: the origin must be http://127.0.0.1:PORT/, not $origin"; exit 2; }
# The loopback build talks to the origin named here.
export TAVRUNE_TEST_WEB_ORIGIN="${origin%/}"
mkdir -p "$out"
rm -rf "$out"/run-* "$out"/*.png "$out"/*.log "$out"/*.txt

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

visible_window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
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
winpath() { local p="$1"; echo "Z:${p//\//\\}"; }
# A copy of the program in a folder of its own: new_run NAME
new_run() {
  run="$out/run-$1"
  mkdir -p "$run"
  cp "$exe" "$run/tavrune.exe"
}
# Starts the program in the background: start NAME ARGS...
start() {
  local name="$1"
  shift
  wine "$run/tavrune.exe" "$@" >"$out/$name.log" 2>&1 &
  app=$!
}
# A tray start that is up (its engine wrote the state file, the window stays hidden).
start_in_tray() {
  rm -f "$run/tavrune_state.json"
  start "$1" --tray --skip-update
  wait_for '[ -f "$run/tavrune_state.json" ]' 60 || fail "$1: the tray start never started its engine"
  sleep 2
}
# One REG_SZ value as `wine reg` reads it back: the data, or "<none>". The key is
# exported (UTF-16, whatever the console's code page) and its own section read.
reg_value() {  # key, value name ("" for the default)
  local file="$out/reg-export.reg"
  rm -f "$file"
  if ! wine reg export "$1" "$(winpath "$file")" /y >/dev/null 2>&1; then
    echo "<none>"
    return
  fi
  python3 - "$file" "$1" "$2" <<'PY'
import sys
text = open(sys.argv[1], encoding="utf-16").read()
key = sys.argv[2].replace("HKCU", "HKEY_CURRENT_USER", 1)
name = sys.argv[3]
want = "@=" if name == "" else '"%s"=' % name.replace("\\", "\\\\").replace('"', '\\"')
section = None
for line in text.splitlines():
    if line.startswith("["):
        section = line[1:-1]
        continue
    if section == key and line.startswith(want):
        data = line[len(want):]
        if data.startswith('"') and data.endswith('"'):
            data = data[1:-1].replace('\\"', '"').replace("\\\\", "\\")
        print(data)
        sys.exit(0)
print("<none>")
PY
}
expect_reg() {  # key, value name, wanted data
  local got want="$3"
  got="$(reg_value "$1" "$2")"
  check '[ "$got" = "$want" ]' "$1 ${2:-(default)} = $want" "got $got"
}

# The stand-in browser: the shell hands web addresses to winebrowser, which starts
# the first program of this list.
cat >"$out/browser.sh" <<SH
#!/bin/sh
echo "\$@" >> "$out/browser.txt"
SH
chmod +x "$out/browser.sh"
wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d "$out/browser.sh" /f >/dev/null 2>&1

# The stand-in web service: MODE answer (200), redirect (302) or silent (never answers).
start_standin() {
  python3 - "$port" "$1" "$out/standin.txt" <<'PY' &
import http.server, sys, time
port, mode, log = int(sys.argv[1]), sys.argv[2], sys.argv[3]
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(log, "a") as f:
            f.write("%s %s %s\n" % (self.command, self.path, self.headers.get("User-Agent")))
        if mode == "silent":
            time.sleep(30)
            return
        if mode == "redirect":
            self.send_response(302)
            self.send_header("Location", "/elsewhere")
        else:
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
        self.end_headers()
        self.wfile.write(b'{"version": "0.0.1"}')
    def log_message(self, *a):
        pass
http.server.ThreadingHTTPServer.allow_reuse_address = True
http.server.ThreadingHTTPServer(("127.0.0.1", port), H).serve_forever()
PY
  standin=$!
  wait_for '(exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null' 30 || fail "the stand-in never listened"
}
stop_standin() {
  [ -n "$standin" ] && kill "$standin" 2>/dev/null || true
  wait "$standin" 2>/dev/null || true
  standin=""
}

# --- A plain first start with the web service down: the window, and the entries.
new_run first
exe_win="$(winpath "$run/tavrune.exe")"
t0=$SECONDS
start first
wait_for '[ -n "$(visible_window "^tavrune$")" ]' 60 || fail "with the service down a plain start shows no window"
echo "info: window after $((SECONDS - t0)) s with the service down"
check '[ ! -e "$out/browser.txt" ]' "no browser was opened" "$(cat "$out/browser.txt" 2>/dev/null)"
sleep 1
shot first-start.png
stop_app
open_cmd="\"$exe_win\" \"%1\""
expect_reg 'HKCU\Software\Classes\tavrune' "" "URL:tavrune Protocol"
expect_reg 'HKCU\Software\Classes\tavrune' "URL Protocol" ""
expect_reg 'HKCU\Software\Classes\tavrune\DefaultIcon' "" "$exe_win,0"
expect_reg 'HKCU\Software\Classes\tavrune\shell\open\command' "" "$open_cmd"
expect_reg 'HKCU\Software\Classes\tavrune.macro' "" "tavrune 매크로"
expect_reg 'HKCU\Software\Classes\.tvr' "" "tavrune.macro"
expect_reg 'HKCU\Software\Classes\tavrune.macro\DefaultIcon' "" "$exe_win,0"
expect_reg 'HKCU\Software\Classes\tavrune.macro\shell\open\command' "" "$open_cmd"

# --- A tampered command is rewritten; an untouched one is not written again (the
# file type's extension key, deleted here, stays deleted).
wine reg add 'HKCU\Software\Classes\tavrune\shell\open\command' /ve /d 'C:\evil.exe "%1"' /f >/dev/null 2>&1
wine reg delete 'HKCU\Software\Classes\.tvr' /f >/dev/null 2>&1
start_in_tray registry
stop_app
expect_reg 'HKCU\Software\Classes\tavrune\shell\open\command' "" "$open_cmd"
expect_reg 'HKCU\Software\Classes\.tvr' "" "<none>"

# --- Activation as the shell would do it: the registered command with %1 filled in
# hands a sign-in link to the running instance, which comes up (the time is printed:
# how soon depends on the machine's load, so it is measured, not asserted).
start_in_tray handover
check '[ -z "$(visible_window "^tavrune$")" ]' "the tray start is hidden" "visible"
cmd="$(reg_value 'HKCU\Software\Classes\tavrune\shell\open\command' "")"
link='tavrune://link?t=abcDEF123_-.~'
set +e
wine "$run/tavrune.exe" "$link" >"$out/second.log" 2>&1
code=$?
set -e
ended=$(date +%s%N)
check '[ "$code" = 0 ]' "the second instance with a link exits 0" "exit code $code"
check '[ "$cmd" = "$open_cmd" ]' "the link starts the registered command" "$cmd"
if wait_for '[ -n "$(visible_window "^tavrune$")" ]' 10; then
  shown_ms=$(( ($(date +%s%N) - ended) / 1000000 ))
  echo "the running window came up $shown_ms ms after the second instance ended"
else
  fail "the running window never came up after the link"
fi
wait_for '[ ! -e "$run/tavrune_link.flag" ]' 3 || true
check '[ ! -e "$run/tavrune_link.flag" ] && [ -z "$(ls "$run" | grep -E "\.(tmp|read)$")" ]' \
  "the link file was taken and nothing is left behind" "$(ls "$run")"
shot handover.png
stop_app

# --- A second start with a macro file only shows the running window.
start_in_tray macro-handover
python3 - "$run/넘김 시험.tvr" <<'PY'
import gzip, json, sys
body = {"version": "14.1.2", "settings": {}, "macros": [{"name": "넘김", "steps": []}]}
with gzip.open(sys.argv[1], "wb") as f:
    f.write(json.dumps(body, ensure_ascii=False).encode("utf-8"))
PY
set +e
wine "$run/tavrune.exe" "$(winpath "$run/넘김 시험.tvr")" >"$out/second-tvr.log" 2>&1
code=$?
set -e
check '[ "$code" = 0 ]' "the second instance with a macro file exits 0" "exit code $code"
wait_for '[ -n "$(visible_window "^tavrune$")" ]' 15 || fail "a second start with a macro file did not show the window"
check '[ ! -e "$run/tavrune_link.flag" ]' "no link file for a macro file" "there is one"
stop_app

# --- Hostile link files are taken away and change nothing.
start_in_tray hostile
long="$(head -c 5000 /dev/zero | tr '\0' a)"
while IFS='|' read -r label content age; do
  printf '%s' "$content" >"$run/tavrune_link.flag"
  [ -n "$age" ] && touch -d "$age" "$run/tavrune_link.flag"
  if wait_for '[ ! -e "$run/tavrune_link.flag" ]' 5; then
    sleep 1
    check '[ -z "$(visible_window "^tavrune$")" ] && running' "a $label link file changes nothing" "the window came up or the program ended"
  else
    fail "a $label link file was never taken"
  fi
done <<LIST
too long|$long|
wrong characters|abc def"--tray|
stale|abcdef|11 minutes ago
LIST
stop_app

# --- Web-first: the service answers, so the start page opens and no window does.
start_standin answer
new_run web
rm -f "$out/browser.txt" "$out/standin.txt"
t0=$(date +%s%N)
start web
saw_window=0
while running && [ $(( ($(date +%s%N) - t0) / 1000000000 )) -lt 20 ]; do
  [ -n "$(visible_window "^tavrune$")" ] && saw_window=1
  sleep 0.05
done
took_ms=$(( ($(date +%s%N) - t0) / 1000000 ))
check '! running' "a plain start with the service up ends by itself ($took_ms ms, Wine's start included)" "still running"
check '[ "$saw_window" = 0 ]' "and shows no window" "a window appeared"
wait_for '[ -s "$out/browser.txt" ]' 10 || true
check 'grep -qx "${origin%/}/?from=app" "$out/browser.txt"' "the shell opened the start page" "$(cat "$out/browser.txt" 2>/dev/null)"
check 'grep -qx "GET /version.json tavrune" "$out/standin.txt"' "the probe was one GET of /version.json as \"tavrune\"" "$(cat "$out/standin.txt" 2>/dev/null)"
app=""
stop_app
stop_standin

# --- A redirect is no answer, and a silent service costs at most the 3-second deadline.
for mode in redirect silent; do
  start_standin "$mode"
  new_run "web-$mode"
  rm -f "$out/browser.txt"
  t0=$SECONDS
  start "web-$mode"
  if wait_for '[ -n "$(visible_window "^tavrune$")" ]' 60; then
    echo "info: window after $((SECONDS - t0)) s with a $mode service"
    check '[ ! -e "$out/browser.txt" ]' "a $mode service opens no browser" "$(cat "$out/browser.txt" 2>/dev/null)"
  else
    fail "a $mode service kept the window from opening"
  fi
  stop_app
  stop_standin
done

# --- A staged update: swapped in, ".old" kept, started with the same arguments.
new_run swap
cp "$writer" "$run/tavrune_v99.exe.part"
printf '%s\r\n99\r\n' "$(winpath "$run/tavrune_v99.exe.part")" >"$run/update.pending"
set +e
wine "$run/tavrune.exe" --skip-update "한글 인수" "공백 있는 인수" >"$out/swap.log" 2>&1
code=$?
set -e
check '[ "$code" = 0 ]' "the swapping start exits 0" "exit code $code"
wait_for '[ -f "$run/args.txt" ]' 15 || fail "the new version never ran"
check '[ "$(cat "$run/args.txt" 2>/dev/null)" = "$(printf -- "--skip-update\n한글 인수\n공백 있는 인수")" ]' \
  "the new version got the same arguments" "$(cat "$run/args.txt" 2>/dev/null)"
check 'cmp -s "$run/tavrune.exe.old" "$exe" && cmp -s "$run/tavrune.exe" "$writer"' \
  "the old version is kept as tavrune.exe.old and the new one took its name" "$(ls -l "$run")"
check '[ ! -e "$run/update.pending" ] && [ ! -e "$run/tavrune_v99.exe.part" ]' "the reservation is gone" "$(ls "$run")"
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true

# --- The earlier product's names are taken over, each only where the new one is free.
new_run legacy
profile_win="$(wine cmd /c 'echo %USERPROFILE%' 2>/dev/null | tr -d '\r')"
documents="$(winepath -u "$profile_win\\Documents" 2>/dev/null)"
mkdir -p "$documents/Vestoria"
echo "매크로" >"$documents/Vestoria/옛 매크로.tvr"
rm -rf "$documents/tavrune"
echo '{}' >"$run/vestoria_state.json"
echo "old log" >"$run/vestoria.log"
echo '{"old": []}' >"$run/vestoria_snippets.json"
echo '{"new": []}' >"$run/tavrune_snippets.json"
wine reg delete 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v tavrune /f >/dev/null 2>&1 || true
wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v Vestoria /d 'C:\Vestoria\vestoria.exe --tray' /f >/dev/null 2>&1
start_in_tray legacy
stop_app
check '[ ! -e "$run/vestoria_state.json" ]' "vestoria_state.json became tavrune_state.json" "still there"
check 'grep -q "old log" "$run/tavrune.log" && [ ! -e "$run/vestoria.log" ]' "vestoria.log became tavrune.log" "$(ls "$run")"
check 'grep -q old "$run/vestoria_snippets.json" && grep -q new "$run/tavrune_snippets.json"' \
  "both snippet files stay as they are" "$(ls "$run")"
check '[ -f "$documents/tavrune/옛 매크로.tvr" ] && [ ! -e "$documents/Vestoria" ]' \
  "Documents\\Vestoria became Documents\\tavrune" "$(ls "$documents")"
expect_reg 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' Vestoria "<none>"
# Moved, then pointed at this copy, as it named another program.
expect_reg 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' tavrune "\"$(winpath "$run/tavrune.exe")\" --tray"

wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v Vestoria /d 'C:\Vestoria\vestoria.exe --tray' /f >/dev/null 2>&1
start_in_tray legacy-again
stop_app
expect_reg 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' Vestoria "<none>"
expect_reg 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' tavrune "\"$(winpath "$run/tavrune.exe")\" --tray"

echo "$failures failure(s); screenshots in $out"
[ "$failures" = 0 ]
