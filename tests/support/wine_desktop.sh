# Sourced by the scripts that drive a program under Wine on an X display of their own:
# the prefix (no window manager, so Wine places the windows itself), the display, an
# exit trap that ends the program in `app`, Wine and the display, and the check helpers.
#
#   root=...; out=...; source "$root/tests/support/wine_desktop.sh"; wine_desktop_start PREFIX

app=""
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { if eval "$1"; then echo "ok: $2"; else fail "$2 ($3)"; fi; }
wait_for() {  # condition, seconds
  local end=$((SECONDS + $2))
  while [ $SECONDS -lt $end ]; do
    if eval "$1" 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  return 1
}
shot() { import -window root "$out/$1"; }
# A key with modifiers held as a hand holds them: sent at once ("xdotool key ctrl+a"),
# Wine can see the modifiers go up before the key while a program's low-level input
# hooks slow its queue, and the key then arrives alone.
chord() {  # modifier[+modifier...] key [times]
  local mods i
  IFS=+ read -r -a mods <<<"$1"
  for i in "${mods[@]}"; do xdotool keydown "$i"; done
  sleep 0.1
  for i in $(seq 1 "${3:-1}"); do
    xdotool key "$2"
    sleep 0.1
  done
  for i in "${mods[@]}"; do xdotool keyup "$i"; done
  sleep 0.2
}

wine_desktop_cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  kill "$TAV_XVFB_PID" 2>/dev/null || true
}

wine_desktop_start() {  # prefix
  local prefix="$1"
  "$root/scripts/wine-prefix.sh" "$prefix"
  export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  # shellcheck source=../../scripts/xvfb.sh
  source "$root/scripts/xvfb.sh"
  xvfb_start
  trap wine_desktop_cleanup EXIT
  if [ ! -f "$prefix/.tav-unmanaged" ]; then
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    wineserver -w
    touch "$prefix/.tav-unmanaged"
  fi
}
