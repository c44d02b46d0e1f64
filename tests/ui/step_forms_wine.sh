#!/usr/bin/env bash
# The step editor's forms of every kind in the real window shell under Wine: two
# screenshots (seven and six kinds) in OUT, to be looked at as a user would, and a
# check that the program drew.
#
#   step_forms_wine.sh FORMS_EXE PREFIX OUT
set -euo pipefail
exe="$(realpath "$1")"
prefix="$(realpath -m "$2")"
out="$(realpath -m "$3")"
root="$(cd "$(dirname "$0")/../.." && pwd)"
mkdir -p "$out"

# shellcheck source=../support/wine_desktop.sh
source "$root/tests/support/wine_desktop.sh"
wine_desktop_start "$prefix"
for page in 0 1; do
  status="$out/status-$page.txt"
  rm -f "$status"
  wine "$exe" --status "Z:${status//\//\\}" --page "$page" >"$out/forms-$page.log" 2>&1 &
  app=$!
  if wait_for '[ -f "$status" ]' 60; then
    sleep 0.5
    shot "step-forms-$page.png"
    echo "ok: page $page drawn ($(cat "$status"))"
  else
    fail "page $page never drew"
    cat "$out/forms-$page.log"
  fi
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  app=""
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
done
[ "$failures" -eq 0 ]
