#!/usr/bin/env bash
# The side views with the real engine under Wine, on an X display of its own, driven with
# xdotool through the widgets the window reports in its status file: four saves list
# three backups and restoring the oldest writes it to the file at once with one undo
# entry; the pre-run check lists a missing window (its long title wrapped inside the
# dialog) and a self-call, a finding selects its step and "이대로 실행" runs the macro;
# Ctrl+F finds and F3 wraps; bulk delay 1500 changes only the delay steps; a daily
# schedule is refused at 25:00 and saved at 9:5; two rows saved as a snippet are inserted
# into another macro and survive a restart, and its delete confirmation leads back to the
# emptied list. Results are read from the files on disk; screenshots of every view stay
# in OUT.
#
#   side_views_wine.sh UI_SETTINGS_EXE PREFIX OUT
set -euo pipefail
exe="$(realpath "$1")"
prefix="$(realpath -m "$2")"
out="$(realpath -m "$3")"
root="$(cd "$(dirname "$0")/../.." && pwd)"
mkdir -p "$out"
rm -rf "$out"/run "$out"/*.png "$out"/*.log

export LC_ALL=C.UTF-8
# shellcheck source=../support/wine_desktop.sh
source "$root/tests/support/wine_desktop.sh"
wine_desktop_start "$prefix"
wpath() { local p="$1"; echo "Z:${p//\//\\}"; }

# The data folder beside the program and a macro file with a Korean name in a Korean
# folder, named by the state file with a plain account token (no web service is used).
run="$out/run"
mkdir -p "$run/매크로"
cp "$exe" "$run/ui_settings.exe"
file="$run/매크로/보기 시험.tvr"
python3 - "$file" "$run/tavrune_state.json" "$(wpath "$file")" <<'PY'
import gzip, json, sys
def key(k, memo=None):
    s = {"type": "key", "key": k, "action": "tap"}
    if memo: s["memo"] = memo
    return s
macros = [
    {"name": "점검 대상", "scripts": [{"type": "activate", "title": "없는 창 7Q - 주문 관리 시스템 거래처 목록 (읽기 전용)",
                                    "timeout": 0.3},
                                   {"type": "call", "name": "점검 대상"}]},
    {"name": "찾기 대상", "scripts": [key("a", "login 단계"), key("b"), key("c", "다시 LOGIN"), key("d")]},
    {"name": "지연 대상", "scripts": [{"type": "delay", "sec": 1}, key("x"), {"type": "delay", "sec": 2},
                                   {"type": "text", "text": "끝"}]},
    {"name": "조각 원본", "scripts": [key("1"), key("2"), key("3")]},
]
body = {"version": "14.1.2", "settings": {"log_to_file": True}, "macros": macros}
with gzip.open(sys.argv[1], "wb") as f:
    f.write(json.dumps(body, ensure_ascii=False).encode("utf-8"))
state = {"last_file": sys.argv[3], "cloud": {"email": "views@example.com", "token": "views-test-token"}}
json.dump(state, open(sys.argv[2], "w", encoding="utf-8"), ensure_ascii=False)
PY

# Reads of the files on disk.
macro_file() {  # python expression over `d` (the macro file's JSON) and `steps(name)`
  python3 - "${2:-$file}" "$1" 2>/dev/null <<'PY'
import gzip, json, sys
d = json.load(gzip.open(sys.argv[1]))
def steps(name):
    m = next(m for m in d["macros"] if m["name"] == name)
    return m.get("steps", m.get("scripts", []))
print(eval(sys.argv[2]))
PY
}
backup() { echo "${file%.tvr}.bak$1.tvr"; }
macro_count() { macro_file 'len(d["macros"])' "${1:-$file}"; }

# Reads of the window's status file.
status="$run/status.txt"
# shellcheck disable=SC2034  # read by the input helpers of wine_desktop.sh
input_status="$status"
field() { awk -v k="$1" '$1 == k { $1 = ""; sub(/^ /, ""); print; exit }' "$status" 2>/dev/null; }
# "x y w h" of the nth (from 1) widget of a kind whose label starts with LABEL.
widget_rect() {  # kind label [nth]
  awk -F'\t' -v k="$1" -v l="$2" -v n="${3:-1}" \
    '$1 == "widget" && $2 == k && index($3, l) == 1 { if (++i == n) { print $4; exit } }' "$status" 2>/dev/null
}
widget_labels() { awk -F'\t' -v k="$1" '$1 == "widget" && $2 == k { print $3 }' "$status" 2>/dev/null; }
shown() { [ -n "$(widget_rect "$@")" ]; }
right_edge() { local x w; read -r x _ w _ <<<"$(widget_rect "$@")"; echo $((x + w)); }
# The right edge of the open side view's dialog inside its margins.
body_right_edge() { local x w; read -r x _ w _ <<<"$(field side_view_body)"; echo $((x + w)); }
view_is() { [ "$(field side_view)" = "$1" ]; }
rows_are() { [ "$(field selected_rows)" = "$1" ]; }

app_window() { xdotool search --onlyvisible --name "tavrune settings test" 2>/dev/null | head -1; }
point_at() {  # kind label [nth]: moves the pointer to the widget's centre
  local wx wy x y w h
  if ! wait_for "shown \"$1\" \"$2\" ${3:-1}" 10; then
    fail "no $1 \"$2\" to click"
    return 1
  fi
  # A dialog that sizes itself settles over a few frames: aim once the rectangle holds.
  local last="" now
  for _ in $(seq 1 50); do
    now="$(widget_rect "$1" "$2" "${3:-1}")"
    [ -n "$now" ] && [ "$now" = "$last" ] && break
    last="$now"
    sleep 0.1
  done
  read -r wx wy _ _ <<<"$(field window)"
  read -r x y w h <<<"$now"
  xdotool mousemove $((wx + x + w / 2)) $((wy + y + h / 2))
}
# A modifier is held until the window has seen the click's release, and each click is
# seen before the script goes on.
click_widget() {  # kind label [nth [button [modifier]]]
  point_at "$1" "$2" "${3:-1}" || return 0
  [ -z "${5:-}" ] || modifiers down "$5"
  click_seen "${4:-1}"
  [ -z "${5:-}" ] || modifiers up "$5"
  return 0
}
# Keys go to the X focus: the window is focused and a neutral spot of it clicked first
# (Wine keeps its own idea of the active window).
focus_app() {
  local w
  w="$(app_window)"
  xdotool windowfocus --sync "$w" 2>/dev/null || true
}
start_app() {
  rm -f "$status"
  wine "$run/ui_settings.exe" --status "$(wpath "$status")" --main >>"$out/app.log" 2>&1 &
  app=$!
  wait_for 'shown macro_row "점검 대상"' 90 || { cat "$out/app.log"; fail "the main view never showed"; exit 1; }
  focus_app
}
stop_app() {
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  app=""
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}
save() {  # the run bar's "저장"; waits until the file on disk changed
  local before
  # shellcheck disable=SC2034  # read by the condition wait_for evaluates
  before="$(md5sum <"$file")"
  click_widget button 저장
  # An autosave may have written the changes already.
  wait_for '[ "$(md5sum <"$file")" != "$before" ]' 10 || [ "$(field dirty)" = 0 ] || fail "저장 did not write the file"
}
select_macro() {  # name
  click_widget macro_row "$1"
  wait_for "awk -F'\t' '\$2 == \"macro_row\" && \$3 == \"$1\" && \$5 == 1' \"\$status\" | grep -q ." 10 ||
    fail "macro $1 was not selected"
}
# Overlay windows (toasts) that are up now; a toast is caught by a screenshot once one more is.
# How many times one of the program's overlay windows (a toast) has come on screen, as the
# program itself saw it: a listing of the display's windows can miss a toast on a busy machine.
overlays() { cat "$status.overlays" 2>/dev/null || echo 0; }
toast_shot() {  # overlays-before name
  wait_for "[ \$(overlays) -gt $1 ]" 30 && shot "$2"
}
close_view() {
  click_widget button 닫기
  wait_for 'view_is ""' 10 || fail "the view did not close"
}

start_app
shot main.png

# --- Four saves list three backups; restoring the oldest writes it to the file at once.
for n in 1 2 3 4; do
  click_widget button "＋ 새 매크로"
  wait_for "[ \$(widget_labels macro_row | wc -l) -eq $((4 + n)) ]" 10 || fail "save $n: no new macro"
  save
done
check '[ "$(macro_count)|$(macro_count "$(backup 1)")|$(macro_count "$(backup 2)")|$(macro_count "$(backup 3)")" = "8|7|6|5" ]' \
  "four saves keep three backups" \
  "$(macro_count)|$(macro_count "$(backup 1)")|$(macro_count "$(backup 2)")|$(macro_count "$(backup 3)")"
click_widget button 설정
click_widget page_button 파일
click_widget button "열기…" 2
wait_for 'view_is "이전 저장으로 되돌리기"' 10 || fail "the backups view did not open"
labels="$(widget_labels selectable | tr '\n' '|')"
# shellcheck disable=SC2034  # read by the condition check evaluates
label_re='[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} · 매크로'
check 'echo "$labels" | grep -Eq "^$label_re 7개\|$label_re 6개\|$label_re 5개\|$"' \
  "the backups view lists three backups, newest first" "$labels"
# The oldest chosen, pointed at: its tooltip is the backup's full path.
click_widget selectable "" 3
wait_for '[ "$(awk -F"\t" '"'"'$2 == "selectable" { n++; if (n == 3) print $5 }'"'"' "$status")" = 1 ]' 5 ||
  fail "the third backup was not chosen"
wait_for 'awk -F"\t" '"'"'$2 == "selectable" && $6 ~ /보기 시험\.bak3\.tvr$/'"'"' "$status" | grep -q .' 5 ||
  fail "the tooltip does not name the backup file"
sleep 0.6  # the toolkit shows a tooltip after a short rest of the pointer
shot backups.png
before_toast="$(overlays)"
click_widget primary_button 되돌리기
check "toast_shot $before_toast restore-toast.png" "되돌리기 shows its toast" "no new overlay window"
wait_for 'view_is ""' 10 || fail "되돌리기 did not close the view"
check 'wait_for "[ \"\$(macro_count)\" = 5 ]" 10' "the restored macros are in the file at once" "$(macro_count) macros"
check '[ "$(macro_count "$(backup 1)")" = 8 ]' "backup 1 holds the state before the restore" \
  "$(macro_count "$(backup 1)") macros"
click_widget button 설정
wait_for '[ "$(field settings_open)" = 0 ]' 10 || fail "the settings screen did not close"
check 'wait_for "[ \$(widget_labels macro_row | wc -l) -eq 5 ]" 10' \
  "the window lists the five restored macros" "$(widget_labels macro_row | wc -l)"
shot restored.png
focus_app
chord ctrl z
check 'wait_for "[ \$(widget_labels macro_row | wc -l) -eq 8 ]" 10' "one undo brings the eight macros back" \
  "$(widget_labels macro_row | wc -l) macros"
save
check '[ "$(macro_count)" = 8 ]' "the undone restore saves eight macros" "$(macro_count)"

# --- The pre-run check of a macro that activates a missing window and calls itself.
select_macro "점검 대상"
click_widget button 점검
wait_for 'view_is "실행 전 점검"' 10 || fail "점검 did not open the check"
# shellcheck disable=SC2034  # read by the conditions check evaluates
missing="경고 · 1번 · 지금 열려 있는 창 중에 '없는 창 7Q - 주문 관리 시스템 거래처 목록 (읽기 전용)' 이 없습니다. 실행할 때 떠 있을 예정이면 괜찮습니다."
self_call="오류 · 2번 · 자기 자신을 호출하고 있습니다 (무한 반복)."
check '[ "$(widget_labels button | grep -F " · " | tr "\n" "|")" = "$missing|$self_call|" ]' \
  "the check lists the missing window and the self-call" "$(widget_labels button | tr '\n' '|')"
# A long window title wraps inside the dialog.
check '[ $(right_edge button "$missing") -le $(body_right_edge) ]' "the long finding stays inside the dialog" \
  "$(widget_rect button "$missing") in the body $(field side_view_body)"
shot preflight.png
click_widget button "$self_call"
check 'wait_for "view_is \"\" && rows_are 1" 10' "a finding selects its step" \
  "view '$(field side_view)', rows '$(field selected_rows)'"
click_widget button 점검
click_widget button "이대로 실행"
# The run's result is one entry of the log file over several lines.
run_failed() { tr '\n' ' ' <"$run/tavrune.log" 2>/dev/null | grep -q "실행 실패: .*창을 활성화하지 못했습니다: 없는 창 7Q"; }
check 'wait_for run_failed 20' "이대로 실행 runs the macro" "$(tail -3 "$run/tavrune.log" 2>/dev/null)"

# --- Ctrl+F finds, F3 finds again and wraps.
select_macro "찾기 대상"
focus_app
chord ctrl f
wait_for 'view_is "동작 찾기"' 10 || fail "Ctrl+F did not open find"
click_widget text_field find_query
xdotool type --delay 40 "LOGIN"
shot find.png
xdotool key Return
check 'wait_for "view_is \"\" && rows_are 0" 10' "Enter finds the first step whose memo holds the query" \
  "rows '$(field selected_rows)'"
xdotool key F3
check 'wait_for "rows_are 2" 10' "F3 finds the next one" "rows '$(field selected_rows)'"
xdotool key F3
check 'wait_for "rows_are 0" 10' "F3 wraps round to the first" "rows '$(field selected_rows)'"

# --- Bulk delay 1500 over all four rows changes only the two delays.
select_macro "지연 대상"
click_widget step_row "1번"
click_widget step_row "4번" 1 1 shift
wait_for 'rows_are "0 1 2 3"' 10 || fail "shift+click did not select the four rows ($(field selected_rows))"
click_widget step_row "1번" 1 3
click_widget menu_item "지연 시간 일괄 변경…"
wait_for 'view_is "지연 시간 일괄 변경"' 10 || fail "the bulk delay view did not open"
# Ctrl+click types into a number field; a double click would count only when the two
# clicks fall within the toolkit's double-click time of frames, which a slow machine misses.
click_widget number_field delay_ms 1 1 ctrl
chord ctrl a
xdotool type --delay 40 "1500"
xdotool key Return
shot bulk-delay.png
click_widget primary_button 적용
wait_for 'view_is ""' 10 || fail "적용 did not close the view"
save
check '[ "$(macro_file "json.dumps(steps(\"지연 대상\"), ensure_ascii=False, sort_keys=True)")" = "$(python3 -c '"'"'import json; print(json.dumps([{"type": "delay", "sec": 1.5}, {"type": "key", "key": "x", "action": "tap"}, {"type": "delay", "sec": 1.5}, {"type": "text", "text": "끝"}], ensure_ascii=False, sort_keys=True))'"'"')" ]' \
  "bulk delay 1500 sets 1.5 s on the delay steps only" "$(macro_file 'steps("지연 대상")')"

# --- A daily schedule: 25:00 is refused, 9:5 is saved as 09:05.
click_widget macro_row "지연 대상" 1 3
click_widget menu_item "예약 실행…"
wait_for 'view_is "예약 실행"' 10 || fail "the schedule view did not open"
click_widget combo schedule_mode
click_widget combo_item 매일
wait_for 'shown text_field schedule_time' 10 || fail "매일 shows no time field"
edge_gap() { local d=$(($(body_right_edge) - $(right_edge text_field schedule_time))); echo ${d#-}; }
check 'wait_for "[ \$(edge_gap) -le 3 ]" 5' "the time field reaches the dialog's right edge" "$(edge_gap) pixels short"
click_widget text_field schedule_time
chord ctrl a
xdotool key BackSpace
xdotool type --delay 40 "25:00"
shot schedule.png
click_widget primary_button 저장
check 'wait_for "[ \"\$(field message)\" = \"실행 시각을 09:00과 같은 형식으로 입력하세요.\" ]" 10' \
  "25:00 is refused with its notice" "$(field message)"
shot schedule-refused.png
click_widget button 닫기
wait_for '[ -z "$(field message)" ] && view_is "예약 실행"' 10 || fail "the schedule view did not stay open"
click_widget text_field schedule_time
chord ctrl a
xdotool key BackSpace
xdotool type --delay 40 "9:5"
click_widget primary_button 저장
wait_for 'view_is ""' 10 || fail "저장 did not close the schedule view"
save
check '[ "$(macro_file "json.dumps(next(m for m in d[\"macros\"] if m[\"name\"] == \"지연 대상\").get(\"schedule\"), sort_keys=True)")" = "{\"every_min\": 30, \"last\": \"\", \"mode\": \"daily\", \"time\": \"09:05\"}" ]' \
  "the daily schedule at 09:05 is in the saved file" \
  "$(macro_file 'next(m for m in d["macros"] if m["name"] == "지연 대상").get("schedule")')"

# --- Two rows saved as a snippet, inserted into another macro, kept over a restart.
select_macro "조각 원본"
click_widget step_row "1번"
click_widget step_row "2번" 1 1 shift
wait_for 'rows_are "0 1"' 10 || fail "shift+click did not select two rows ($(field selected_rows))"
click_widget step_row "1번" 1 3
click_widget menu_item "조각으로 저장…"
wait_for 'view_is "조각으로 저장"' 10 || fail "the snippet name prompt did not open"
click_widget text_field prompt_text
xdotool type --delay 40 "two rows"
shot snippet-name.png
xdotool key Return
snippets() { python3 -c 'import json,sys; print(json.dumps(json.load(open(sys.argv[1], encoding="utf-8")), sort_keys=True))' "$run/tavrune_snippets.json" 2>/dev/null; }
check 'wait_for "snippets | grep -q \"two rows\"" 10' "the snippet is written to the snippets file" "$(snippets)"
select_macro "찾기 대상"
click_widget step_row "4번"
wait_for 'rows_are 3' 10 || fail "the last row of 찾기 대상 was not selected"
click_widget button 설정
click_widget page_button 도구
click_widget button "열기…" 1
wait_for 'view_is "조각" && shown label "two rows"' 10 || fail "the snippets view does not list the snippet"
shot snippets.png
before_toast="$(overlays)"
click_widget button 넣기
check "toast_shot $before_toast snippet-toast.png" "넣기 shows its toast" "no new overlay window"
wait_for 'view_is ""' 10 || fail "넣기 did not close the view"
click_widget button 설정
wait_for '[ "$(field settings_open)" = 0 ]' 10 || fail "the settings screen did not close"
save
inserted='[s["key"] for s in steps("찾기 대상")]'
check '[ "$(macro_file "$inserted")" = "['"'"'a'"'"', '"'"'b'"'"', '"'"'c'"'"', '"'"'d'"'"', '"'"'1'"'"', '"'"'2'"'"']" ]' \
  "the snippet's two steps follow the selected last row" "$(macro_file "$inserted")"
stop_app
start_app
check '[ "$(macro_file "$inserted")" = "['"'"'a'"'"', '"'"'b'"'"', '"'"'c'"'"', '"'"'d'"'"', '"'"'1'"'"', '"'"'2'"'"']" ]' \
  "the inserted steps are still in the file after a restart" "$(macro_file "$inserted")"
click_widget button 설정
click_widget page_button 도구
click_widget button "열기…" 1
check 'wait_for "view_is \"조각\" && shown label \"two rows\"" 10' "the snippet survives a restart" \
  "$(widget_labels label | tr '\n' '|')"
shot snippets-restarted.png

# --- The snippet's delete confirmation leads back to the emptied list.
click_widget button 삭제
wait_for 'view_is "조각 삭제"' 10 || fail "삭제 did not ask"
shot snippet-delete.png
click_widget primary_button 삭제
check 'wait_for "view_is \"조각\" && shown label \"저장된 조각이 없습니다.\"" 10' "deleting returns to the empty list" \
  "$(field side_view)"
check 'wait_for "! snippets | grep -q \"two rows\"" 10' "the snippet is gone from its file" "$(snippets)"
close_view

# --- The remaining views, each opened once for its screenshot.
open_and_shoot() {  # title png: the view opened by the caller's click
  check "wait_for 'view_is \"$1\"' 10" "$1 opens" "$(field side_view)"
  xdotool mousemove 5 700
  shot "$2"
  close_view
}
click_widget button "열기…" 3
open_and_shoot "실행 로그" log.png
click_widget button "열기…" 4
open_and_shoot "tavrune 정보" about.png
click_widget page_button 파일
click_widget button "열기…" 1
open_and_shoot "최근 파일" recent.png
click_widget button 설정
wait_for '[ "$(field settings_open)" = 0 ]' 10 || fail "the settings screen did not close"
click_widget button 도움말
open_and_shoot "사용법" help.png
click_widget macro_row "찾기 대상" 1 3
click_widget menu_item "이름 바꾸기…"
open_and_shoot "이름 바꾸기" rename.png
select_macro "찾기 대상"
click_widget step_row "2번" 1 3
click_widget menu_item "메모…"
open_and_shoot "선택한 동작의 메모" memo.png
click_widget step_row "2번" 1 3
click_widget menu_item "재시도 일괄 변경…"
open_and_shoot "실패 시 재시도 일괄 변경" bulk-retry.png
stop_app

echo "${failures:?} failed; screenshots in $out"
[ "$failures" -eq 0 ]
