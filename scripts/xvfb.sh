# Sourced: starts a private Xvfb display for this shell and stops it on exit.
xvfb_start() {
  local n
  for n in $(seq 90 140); do
    [ -e "/tmp/.X${n}-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    TAV_XVFB_PID=$!
    export DISPLAY=":$n"
    local i
    for i in $(seq 1 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      sleep 0.1
    done
    if kill -0 "$TAV_XVFB_PID" 2>/dev/null; then
      trap 'kill "$TAV_XVFB_PID" 2>/dev/null || true' EXIT
      return 0
    fi
  done
  echo "xvfb.sh: no free display" >&2
  return 1
}
