#!/usr/bin/env bash
# Times sync passes over an unchanged macro folder of COUNT files over real HTTPS: the
# tests' TLS stand-in of the web service with a test CA made for this run, trusted only
# in a Wine prefix of its own, and sync_http_bench.exe talking to it through WinHTTP.
# Prints each pass's time and request count, and the requests the stand-in saw.
#
#   bench/win/sync_http_bench.sh [BUILD_DIR (build/windows)] [COUNT (1000)] [PASSES (5)]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(realpath "${1:-$root/build/windows}")"
count="${2:-1000}"
passes="${3:-5}"
work="$build/sync-http-bench"
prefix="$build/wineprefix-syncbench"
rm -rf "$work"
mkdir -p "$work/standin"
export LC_ALL=C.UTF-8

standin=""
cleanup() {
  [ -n "$standin" ] && kill "$standin" 2>/dev/null || true
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
}
trap cleanup EXIT
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

# shellcheck source=../../tests/web/test_ca.sh
source "$root/tests/web/test_ca.sh"
start_tls_standin "$work" "$work/standin" || { echo "the stand-in did not start" >&2; exit 1; }

"$root/scripts/wine-prefix.sh" "$prefix"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine "$build/tests/add_test_root.exe" "Z:$work/ca.pem"
TAVRUNE_TEST_WEB_PORT="$(cat "$work/standin/port")"
export TAVRUNE_TEST_WEB_PORT
unset TAVRUNE_TEST_WEB_ORIGIN

rc=0
wine "$build/tests/sync_http_bench.exe" "Z:$work/standin" "Z:$work/macros" "$count" "$passes" || rc=$?
echo "requests seen by the stand-in: $(wc -l <"$work/standin/requests.jsonl")"
python3 - "$work/standin/requests.jsonl" <<'PY'
import collections, json, sys
counts = collections.Counter()
for line in open(sys.argv[1]):
    r = json.loads(line)
    counts[r["method"] + " " + r["path"].split("?")[0]] += 1
for k, n in counts.most_common():
    print(f"  {n:5d} {k}")
PY
exit $rc
