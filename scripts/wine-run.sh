#!/usr/bin/env bash
# Runs a Windows executable under Wine in the given prefix, on a virtual X display of
# its own, and ends the prefix's Wine processes afterwards.
#   wine-run.sh --prefix DIR -- program.exe [args...]
# The prefix is made once (cloned from the build folder's base prefix, with the Korean
# font). A display and a prefix per run let test programs that send real keys and clicks
# run side by side: each one's input reaches only its own windows. Wine's own helper
# processes start with the first program and keep its output open; ending them with the
# run lets the caller (CTest) see the run end when the program does.
set -euo pipefail
prefix=""
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix="$2"; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ -n "$prefix" ] || { echo "wine-run.sh: --prefix is required" >&2; exit 2; }
prefix="$(realpath -m "$prefix")"
here="$(cd "$(dirname "$0")" && pwd)"
"$here/wine-prefix.sh" "$prefix"

export WINEPREFIX="$prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# shellcheck source=xvfb.sh
source "$here/xvfb.sh"
xvfb_start
trap 'wineserver -k 2>/dev/null || true; kill "$TAV_XVFB_PID" 2>/dev/null || true' EXIT
status=0
wine "$@" || status=$?
exit $status
