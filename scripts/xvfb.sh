# shellcheck shell=bash
# Sourced: starts a private Xvfb display for this shell and stops it on exit.
# The server picks a free display number itself (-displayfd), so any number of shells
# and test runs can start displays at the same moment without taking each other's.
xvfb_start() {
  local numfile n=""
  numfile="$(mktemp /tmp/tav-xvfb.XXXXXX)"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$numfile" >/dev/null 2>&1 &
  TAV_XVFB_PID=$!
  # The number is written once the server accepts connections.
  for _ in $(seq 1 600); do
    n="$(tr -dc 0-9 <"$numfile")"
    [ -n "$n" ] && break
    kill -0 "$TAV_XVFB_PID" 2>/dev/null || break
    sleep 0.05
  done
  rm -f "$numfile"
  if [ -z "$n" ]; then
    kill "$TAV_XVFB_PID" 2>/dev/null || true
    echo "xvfb.sh: Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$n"
  trap 'kill "$TAV_XVFB_PID" 2>/dev/null || true' EXIT
}
