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
# Wine gives a process no display driver when the desktop process of a fresh wineserver
# session did not come up in time (seen at load 25 and more): every window then fails
# with no error although the window procedure took it, and the program ends at once
# with this line. Such a start says nothing about the program. Reads the log on stdin.
no_display_driver() { grep -q "CreateWindowExW Success. (0); WM_NCCREATE 1, WM_CREATE 0"; }
# Mesa's software driver once failed to load into a started program at load 40, with
# three builds and four Wine tests beside it ("failed to load driver: swrast"); Wine then
# stopped the process on an assertion of its own and it hung without a window. Such a
# start, too, says nothing about the program.
no_gl_driver() { grep -q "failed to load driver: swrast"; }

# A program that writes a status file after each frame (tests/targets/ui_settings) reports
# there the input its frames have seen: "input_mods" (modifiers held), "input_keys N" (key
# presses) and "input_clicks N N N" (primary, secondary and middle button releases). With
# `input_status` naming that file, the helpers below send the next key or button only once
# the window has seen the last one, however slow its frames; without it they pause instead.
input_status=""
seen_mods() { awk '$1 == "input_mods" { $1 = ""; print; exit }' "$input_status" 2>/dev/null; }
seen_keys() { awk '$1 == "input_keys" { print $2; exit }' "$input_status" 2>/dev/null; }
seen_clicks() {  # xdotool button (1 primary, 3 secondary, 2 middle)
  local col
  case "$1" in 3) col=3 ;; 2) col=4 ;; *) col=2 ;; esac
  awk -v c="$col" '$1 == "input_clicks" { print $c; exit }' "$input_status" 2>/dev/null
}
mods_are() {  # held|released modifier...
  local state="$1" m seen
  shift
  seen=" $(seen_mods) "
  for m in "$@"; do
    case "$m" in control) m=ctrl ;; super) continue ;; esac
    if [ "$state" = held ]; then
      [[ "$seen" == *" $m "* ]] || return 1
    else
      [[ "$seen" != *" $m "* ]] || return 1
    fi
  done
}
# Presses (down) or releases (up) modifiers and waits until the window has seen them.
modifiers() {  # down|up modifier[+modifier...]
  local mods m
  IFS=+ read -r -a mods <<<"$2"
  for m in "${mods[@]}"; do xdotool "key$1" "$m"; done
  if [ -n "$input_status" ]; then
    local state=held
    [ "$1" = up ] && state=released
    wait_for "mods_are $state ${mods[*]}" 15 || fail "the window did not see $2 go $1"
  else
    sleep 0.1
  fi
}
# Clicks where the pointer is and waits until the window has seen the release.
click_seen() {  # [button [times]]
  local button="${1:-1}" times="${2:-1}" before
  before="$(seen_clicks "$button")"
  xdotool click --repeat "$times" --delay 80 "$button"
  if [ -n "$input_status" ]; then
    wait_for "[ \"\$(seen_clicks $button)\" -ge $((${before:-0} + times)) ]" 15 ||
      fail "the window did not see the click of button $button"
  fi
}
# A key with modifiers held as a hand holds them: sent at once ("xdotool key ctrl+a"),
# Wine can see the modifiers go up before the key while a program's low-level input
# hooks slow its queue, and the key then arrives alone.
chord() {  # modifier[+modifier...] key [times]
  local i before
  modifiers down "$1"
  for i in $(seq 1 "${3:-1}"); do
    before="$(seen_keys)"
    xdotool key "$2"
    if [ -n "$input_status" ]; then
      wait_for "[ \"\$(seen_keys)\" -gt ${before:-0} ]" 15 || fail "the window did not see $1+$2"
    else
      sleep 0.1
    fi
  done
  modifiers up "$1"
  [ -n "$input_status" ] || sleep 0.2
}

wine_desktop_cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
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
