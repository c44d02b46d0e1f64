#!/usr/bin/env bash
# The web services' real HTTPS client against the stand-in service, in a Wine prefix of
# its own: a test CA made for this run and trusted only in that prefix, a stand-in with
# its certificate, one on another port (another origin), one whose CA the prefix does not
# trust and one whose certificate names another host.
#   web_wine.sh TEST_EXE ADD_ROOT_EXE PREFIX WORKDIR
set -euo pipefail
# A step that fails ends the script at once: say which, or the test fails without a word.
trap 'echo "web_wine.sh: line $LINENO failed with $?: $BASH_COMMAND"' ERR
test_exe="$1"; add_root="$2"; prefix="$3"; work="$4"
root="$(cd "$(dirname "$0")/../.." && pwd)"
rm -rf "$work"; mkdir -p "$work"
cd "$work"

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
}
trap cleanup EXIT

# shellcheck source=test_ca.sh
source "$root/tests/web/test_ca.sh"
make_ca ca
make_ca stranger
make_cert good ca "$loopback_san"
make_cert untrusted stranger "IP:127.0.0.1"
make_cert wrongname ca "DNS:wrong.example"

start_standin() {  # name cert
  mkdir -p "$work/$1"
  python3 "$root/tests/web/standin.py" --cert "$2.pem" --key "$2.key" --dir "$work/$1" &
  pids+=($!)
}
start_standin main good
start_standin other good
start_standin untrusted untrusted
start_standin wrongname wrongname
for d in main other untrusted wrongname; do
  for _ in $(seq 1 100); do [ -f "$work/$d/port" ] && break; sleep 0.05; done
  [ -f "$work/$d/port" ] || { echo "stand-in $d did not start"; exit 1; }
done

"$root/scripts/wine-prefix.sh" "$prefix"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
wine "$add_root" "Z:$work/ca.pem"

export TAVRUNE_TEST_WEB_PORT="$(cat "$work/main/port")"
export TAV_STANDIN_DIR="Z:$work/main"
export TAV_STANDIN_OTHER_PORT="$(cat "$work/other/port")"
export TAV_STANDIN_OTHER_DIR="Z:$work/other"
export TAV_UNTRUSTED_PORT="$(cat "$work/untrusted/port")"
export TAV_WRONG_NAME_PORT="$(cat "$work/wrongname/port")"
export WINEPATH=""
wine "$test_exe" --gtest_filter='StandIn.*'
