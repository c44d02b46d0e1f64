# shellcheck shell=bash
# Sourced: the tests' stand-in of the web service, run on loopback beside a loopback
# build so that the sign-in works on this machine without the outside network. A test CA
# (made once in DIR, trusted only in the Wine prefix WINEPREFIX), the HTTPS stand-in with
# a sign-in page "/run.html" and "/api/applogin", and a stand-in browser registered in
# the prefix: it fetches the page it is given and opens the page's "tavrune://link?t=..."
# with the program registered for that scheme, as a browser does when the user presses
# "tavrune 실행".
#
#   standin_service_start DIR ADD_ROOT_EXE [EMAIL]   exports TAVRUNE_TEST_WEB_PORT
#   standin_service_stop
# DIR/service/requests.jsonl logs every request; DIR/browser.txt every page opened.

standin_service_pid=""

standin_service_start() {  # dir add-root-exe [email]
  local dir add_root email here
  dir="$(realpath -m "$1")"
  add_root="$(realpath "$2")"
  email="${3:-newcomer@example.com}"
  here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  mkdir -p "$dir/service"
  unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
  # shellcheck source=../tests/web/test_ca.sh
  source "$here/tests/web/test_ca.sh"
  if [ ! -s "$dir/service.pem" ]; then
    (cd "$dir" && make_ca ca && make_cert service ca "$loopback_san")
  fi
  wine "$add_root" "Z:$dir/ca.pem" >/dev/null 2>&1 || { echo "standin: the test CA was not trusted" >&2; return 1; }

  local code="newcomer-$RANDOM$RANDOM"
  python3 - "$dir/service/script.json" "$code" "$email" <<'PY'
import json, sys
path, code, email = sys.argv[1:]
page = ("<!doctype html><meta charset=utf-8><title>tavrune</title>"
        f"<p>{email} 로 로그인했습니다.</p>"
        f'<p><a id=run href="tavrune://link?t={code}">tavrune 실행</a></p>'
        "<script>location.href = document.getElementById('run').href;</script>")
script = {
    "GET /run.html": [{"status": 200, "headers": {"Content-Type": "text/html; charset=utf-8"}, "body": page}],
    "POST /api/applogin": [{"status": 200, "headers": {"Content-Type": "application/json"},
                            "body": json.dumps({"ok": True, "token": "standin-" + code, "email": email})}],
}
with open(path, "w") as f:
    json.dump(script, f, ensure_ascii=False)
PY

  cat >"$dir/browser.sh" <<SH
#!/usr/bin/env bash
# The stand-in browser: opens the page and follows its "tavrune://" link.
echo "\$1" >>"$dir/browser.txt"
page="\$(python3 -c 'import ssl, sys, urllib.request
opener = urllib.request.build_opener(urllib.request.ProxyHandler({}),
                                     urllib.request.HTTPSHandler(context=ssl.create_default_context(cafile=sys.argv[2])))
print(opener.open(sys.argv[1], timeout=10).read().decode())' "\$1" "$dir/ca.pem" 2>/dev/null)"
link="\$(printf '%s' "\$page" | grep -o 'tavrune://link?[^"<]*' | head -1)"
[ -n "\$link" ] || exit 0
# Wine's shell does not open custom schemes by itself: start the command the program
# registered for "tavrune:", with the link in place of its "%1", as Windows does.
command="\$(wine reg query 'HKCU\\Software\\Classes\\tavrune\\shell\\open\\command' /ve 2>/dev/null |
  tr -d '\r' | sed -n 's/.*REG_SZ *//p')"
program="\$(printf '%s' "\$command" | sed -n 's/^"\([^"]*\)".*/\1/p')"
[ -n "\$program" ] || { echo "no program is registered for tavrune:" >>"$dir/browser.txt"; exit 0; }
wine "\$(winepath -u "\$program")" "\$link" >/dev/null 2>&1 &
exit 0
SH
  chmod +x "$dir/browser.sh"
  wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d "$dir/browser.sh" /f >/dev/null 2>&1

  rm -f "$dir/service/port"
  python3 "$here/tests/web/standin.py" --cert "$dir/service.pem" --key "$dir/service.key" --dir "$dir/service" &
  standin_service_pid=$!
  local _
  for _ in $(seq 1 100); do
    [ -f "$dir/service/port" ] && break
    sleep 0.05
  done
  [ -f "$dir/service/port" ] || { echo "standin: the service did not start" >&2; return 1; }
  TAVRUNE_TEST_WEB_PORT="$(cat "$dir/service/port")"
  export TAVRUNE_TEST_WEB_PORT
  echo "standin: https://127.0.0.1:$TAVRUNE_TEST_WEB_PORT (requests in $dir/service/requests.jsonl)"
}

standin_service_stop() {
  [ -n "$standin_service_pid" ] && kill "$standin_service_pid" 2>/dev/null || true
  standin_service_pid=""
}
