#!/usr/bin/env bash
# The update path end to end under Wine on an X display of its own, against the TLS
# stand-in of the web service (a test CA trusted only in this prefix): a start with
# arguments finds a newer version, the updater window downloads it with progress, the
# SHA-256 is checked, the file is staged, and the relaunch swaps it in (a stand-in new
# version that writes its arguments). A wrong hash and a short body are refused and
# nothing is staged. A manifest later than the start-up check's time leaves the start as
# usual. Screenshots stay in OUT.
#
#   update_wine.sh TAVRUNE_EXE NEW_VERSION_EXE ADD_ROOT_EXE PREFIX OUT
set -euo pipefail
exe="$(realpath "$1")"
payload="$(realpath "$2")"
add_root="$(realpath "$3")"
prefix="$(realpath -m "$4")"
out="$(realpath -m "$5")"
root="$(cd "$(dirname "$0")/../.." && pwd)"
rm -rf "$out"
mkdir -p "$out/service"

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
start_tls_standin "$out" "$out/service" || { fail "the stand-in did not start"; exit 1; }
port="$(cat "$out/service/port")"
wine "$add_root" "Z:$out/ca.pem" || { fail "the test CA was not trusted in the prefix"; exit 1; }

digest="$(sha256sum "$payload" | cut -c1-64)"
size="$(stat -c %s "$payload")"
# The manifest offers 99.0.0 with DIGEST; the download is the new version's bytes (the
# first BYTES of them, announced at full length when fewer), sent in pieces of 16 KiB
# every PAUSE seconds; with a gate name the body waits after its first piece until the
# file GATE exists in the stand-in's folder. With LATE every manifest comes after LATE
# seconds.
serve() {  # digest bytes pause [gate [late]]
  python3 - "$out/service/script.json" "$port" "$1" "$payload" "$2" "$size" "$3" "${4:-}" "${5:-0}" <<'PY'
import json, sys
path, port, digest, payload, count, size, pause, gate, late = sys.argv[1:]
body = open(payload, "rb").read()[: int(count)]
url = f"https://127.0.0.1:{port}/download/tavrune_v99.exe"
manifest = {"status": 200, "headers": {"Content-Type": "application/json"},
            "body": json.dumps({"version": "99.0.0", "url": url, "sha256": digest, "notes": "시험판"})}
script = {
    "GET /version.json": [dict(manifest, delay=float(late))],
    "GET /download/tavrune_v99.exe": [{"status": 200, "body_hex": body.hex(), "length": int(size),
                                       "drip": float(pause), "drip_size": 16384, "hold": gate}],
}
with open(path + ".tmp", "w") as f:
    json.dump(script, f)
import os
os.replace(path + ".tmp", path)
PY
  : >"$out/service/requests.jsonl"
}
run=""
start_run() {  # name
  run="$out/$1"
  mkdir -p "$run"
  cp "$exe" "$run/tavrune.exe"
  TAVRUNE_TEST_WEB_PORT="$port" wine "$run/tavrune.exe" --tray >"$out/$1.log" 2>&1 &
  app=$!
}
log_has() { grep -qF -- "$1" "$run/tavrune.log" 2>/dev/null; }
updater_window() { xdotool search --onlyvisible --name "^tavrune 업데이트$" 2>/dev/null | head -1; }
# The main window (hidden in the tray) comes only when the start-up check brought no offer.
main_window() { xdotool search --name "^tavrune$" 2>/dev/null | head -1; }
# The start-up check has 3 s. On a busy machine Wine's first TLS connection in a process
# takes 1-2 s of them and sometimes all: the program then starts as usual, without the
# offer. Such a start says nothing about the download, so it is made again (a few times
# at most), as is one that Wine gave no display driver; true once the updater window is up.
start_offered() {  # name
  local attempt
  for attempt in 1 2 3 4; do
    start_run "$1"
    wait_for '[ -n "$(updater_window)" ] || [ -n "$(main_window)" ] || ! kill -0 "$app"' 60 || return 1
    [ -n "$(updater_window)" ] && return 0
    if [ -n "$(main_window)" ]; then
      echo "note: $1: the start-up check ran out of its 3 s (start $attempt), so the program started without the offer"
    elif no_display_driver <"$out/$1.log"; then
      echo "note: $1: Wine had no display driver for the program (start $attempt); starting it again"
    else
      return 1
    fi
    stop_app
  done
  return 1
}
nothing_staged() {
  [ ! -e "$run/update.pending" ] && [ ! -e "$run/update.pending.tmp" ] &&
    [ -z "$(find "$run" -name 'tavrune_v*' -print -quit)" ]
}
download_bytes() { stat -c %s "$run/tavrune_v99.0.0.exe.part.download" 2>/dev/null || echo 0; }
stop_app() {
  kill "$app" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  app=""
}

# --- Offered, downloaded with progress, verified, staged, swapped in at the relaunch. The
# download holds after its first piece until the updater window has been seen.
rm -f "$out/service/go"
serve "$digest" "$size" 0.1 go
visible_names() { xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | tr "\n" "|"; }
start_offered good || fail "no updater window ($(visible_names))"
wait_for '[ "$(download_bytes)" -gt 0 ]' 30 || fail "the download never began"
shot downloading.png
touch "$out/service/go"
half=$((size / 2))
wait_for '[ "$(download_bytes)" -ge "$half" ]' 30 && shot downloading-half.png
wait_for '[ -f "$run/args.txt" ]' 60 || fail "the new version never ran ($(cat "$run/tavrune.log" 2>/dev/null))"
check 'log_has "99.0.0 을 받아 뒀습니다 — 다시 시작하면 바뀝니다"' "the staging is logged" \
  "$(cat "$run/tavrune.log" 2>/dev/null)"
# The relaunch adds "--skip-update" (the new version does not look for itself again)
# and the old process's id to wait for.
check '[ "$(head -3 "$run/args.txt" 2>/dev/null | tr "\n" " ")" = "--tray --skip-update --wait-pid " ]' \
  "the new version starts with the old arguments and waits for the old process" "$(cat "$run/args.txt" 2>/dev/null)"
check 'cmp -s "$run/tavrune.exe" "$payload" && cmp -s "$run/tavrune.exe.old" "$exe"' \
  "the downloaded file took the program's name, the old one is kept" "$(ls -l "$run")"
check 'nothing_staged' "the reservation and the staged file are gone after the swap" "$(ls "$run")"
check 'grep -q "\"path\": \"/download/tavrune_v99.exe\".*\"User-Agent\": \"tavrune\"" "$out/service/requests.jsonl"' \
  "the download asks with the agent \"tavrune\"" "$(cat "$out/service/requests.jsonl")"
stop_app

# --- A manifest that comes after the start-up check's 3 s: the program starts as usual,
# without the offer.
serve "$digest" "$size" 0.01 "" 6
start_run late
if wait_for '[ -n "$(main_window)" ] || [ -n "$(updater_window)" ]' 60; then
  check '[ -z "$(updater_window)" ] && [ -n "$(main_window)" ]' "a late manifest: the program starts without the offer" \
    "$(visible_names)"
else
  fail "a late manifest: the program never came up ($(cat "$out/late.log"))"
fi
stop_app

# --- Refused: the digest differs, or the body ends before its announced length.
refused() {  # name digest bytes expected-log-text
  serve "$2" "$3" 0.01
  start_offered "$1" || fail "$1: no updater window"
  if wait_for 'grep -q "업데이트 — " "$run/tavrune.log"' 60; then
    wait_for '[ -n "$(updater_window)" ]' 10 && shot "$1.png"
    local expected="$4"
    check 'log_has "$expected"' "$1: refused with the download's message" "$(cat "$run/tavrune.log")"
    check 'nothing_staged && [ ! -e "$run/tavrune_v99.0.0.exe.part.download" ]' "$1: nothing is staged" "$(ls "$run")"
    check 'cmp -s "$run/tavrune.exe" "$exe" && [ ! -e "$run/args.txt" ]' "$1: the program is unchanged" "$(ls "$run")"
  else
    fail "$1: the download never ended ($(ls "$run"))"
  fi
  stop_app
}
wrong="0123456789ab${digest:12}"
refused wrong-hash "$wrong" "$size" "받은 파일의 해시가 다릅니다 (기대 0123456789ab…, 받음 ${digest:0:12}…)"
# A body that ends before its announced length reads as a shorter file under Wine, which
# its digest then refuses.
refused short-body "$digest" "$half" "받은 파일의 해시가 다릅니다 (기대 ${digest:0:12}…, 받음 "

echo "$failures failure(s); screenshots in $out"
[ "$failures" -eq 0 ]
