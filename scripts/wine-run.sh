#!/usr/bin/env bash
# Runs a Windows executable under Wine in the build folder's prefix.
#   wine-run.sh --prefix DIR -- program.exe [args...]
# The prefix is made once (wineboot, NanumGothic for Korean text). Without a
# DISPLAY the program runs on its own virtual X display.
set -euo pipefail
prefix=""
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix="$2"; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
prefix="$(realpath -m "$prefix")"
[ -n "$prefix" ] || { echo "wine-run.sh: --prefix is required" >&2; exit 2; }
here="$(cd "$(dirname "$0")" && pwd)"
"$here/wine-prefix.sh" "$prefix"

export WINEPREFIX="$prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" wine "$@"
fi
exec wine "$@"
