#!/usr/bin/env bash
# Makes the Wine prefix DIR once: wineboot, then the Korean font for test text.
#
# A fresh prefix holds about 700 MB of Wine's own DLLs, and every Wine test has a
# prefix of its own. So one base prefix is booted beside DIR (wineprefix-base, or
# $TAV_WINE_BASE) and DIR is cloned from it: Wine's binaries, which nothing writes
# to, are hard links; registry hives and every other file are real copies.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
prefix="$(realpath -m "$1")"
base="$(realpath -m "${TAV_WINE_BASE:-$(dirname "$prefix")/wineprefix-base}")"
mkdir -p "$(dirname "$prefix")"

clone_prefix() {  # BASE DEST
  local from="$1" to="$2" tmp="$2.cloning" rel
  rm -rf "$tmp"
  mkdir -p "$tmp"
  cp -a --link "$from/." "$tmp/"
  # Break the links of everything that is not a read-only Wine binary or font.
  while IFS= read -r -d '' rel; do
    cp -p --remove-destination "$from/$rel" "$tmp/$rel"
  done < <(cd "$from" && find . -type f ! \( -iname '*.dll' -o -iname '*.exe' -o -iname '*.nls' \
             -o -iname '*.sys' -o -iname '*.drv' -o -iname '*.ocx' -o -iname '*.cpl' -o -iname '*.acm' \
             -o -iname '*.tlb' -o -iname '*.ds' -o -iname '*.ax' -o -iname '*.com' -o -iname '*.msstyles' \
             -o -iname '*.ttf' -o -iname '*.ttc' -o -iname '*.icm' \) -print0)
  mv "$tmp" "$to"
}

if [ "$prefix" != "$base" ] && [ ! -f "$prefix/.tav-ready" ]; then
  "$here/wine-prefix.sh" "$base"
  exec 9>"$prefix.lock"
  flock 9
  if [ ! -f "$prefix/.tav-ready" ]; then
    exec 8>"$base.lock"
    flock -s 8
    rm -rf "$prefix"
    clone_prefix "$base" "$prefix"
    exec 8>&-
  fi
  exit 0
fi

exec 9>"$prefix.lock"
flock 9
if [ ! -f "$prefix/.tav-ready" ]; then
  export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  (
    if [ -z "${DISPLAY:-}" ]; then
      # shellcheck source=xvfb.sh
      source "$here/xvfb.sh"
      xvfb_start
    fi
    wineboot --init >/dev/null 2>&1 || true
    wineserver -w || true
  )
  [ -d "$prefix/drive_c/windows" ] || { echo "wine-prefix.sh: wineboot failed for $prefix" >&2; exit 1; }
  mkdir -p "$prefix/drive_c/windows/Fonts"
  for f in /usr/share/fonts/truetype/nanum/NanumGothic.ttf /usr/share/fonts/truetype/nanum/NanumGothicBold.ttf; do
    [ -f "$f" ] && cp -f "$f" "$prefix/drive_c/windows/Fonts/"
  done
  touch "$prefix/.tav-ready"
fi
# Stand-ins under the Windows font names the theme reads (Malgun Gothic, Consolas,
# Segoe UI Symbol); also for prefixes made before this step existed.
fonts="$prefix/drive_c/windows/Fonts"
while read -r src name; do
  if [ -f "$src" ] && [ ! -f "$fonts/$name" ]; then cp -f "$src" "$fonts/$name"; fi
done <<'LIST'
/usr/share/fonts/truetype/nanum/NanumGothic.ttf malgun.ttf
/usr/share/fonts/truetype/nanum/NanumGothicBold.ttf malgunbd.ttf
/usr/share/fonts/truetype/nanum/NanumGothicCoding.ttf consola.ttf
/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf seguisym.ttf
LIST
# Native menus and dialogs (the tray's menu) draw in the system's UI fonts, which have no
# Hangul under Wine: link them to the Korean font, as Windows links its UI fonts to
# Malgun Gothic.
if [ ! -f "$prefix/.tav-fontlink" ]; then
  export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  for face in Tahoma "Microsoft Sans Serif" "MS Shell Dlg" "MS Shell Dlg 2" "Segoe UI"; do
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v "$face" \
      /t REG_MULTI_SZ /d 'malgun.ttf,NanumGothic' /f >/dev/null 2>&1 || true
  done
  wineserver -w || true
  touch "$prefix/.tav-fontlink"
fi
