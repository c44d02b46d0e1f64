#!/usr/bin/env python3
"""A stand-in for the program's web service, for tests only: HTTPS on loopback with a
certificate of a per-run test CA, scripted replies per path, and a log of every request.

  standin.py --port P --cert C --key K --dir D

D/script.json maps "METHOD PATH" (path with query, or without it) to a list of replies,
used in turn (the last one repeats): {"status", "headers", "body" (text) or "body_hex",
"delay" (seconds before the status), "drip" (seconds between pieces of the body),
"drip_size" (bytes per piece, 1 unless given), "hold" (a file name: after the first
piece the body waits until D/hold exists, at most a minute), "length" (a fake
Content-Length)}. The script is read anew at every request, so a test
can change it while the server runs. Every request is appended to D/requests.jsonl as
{"method", "path", "headers", "body_hex"}. The port is written to D/port once the
server listens.

Requests the script does not name go to a web vault kept in D/vault.json (name to
{"content_hex", "rev", "deleted"}; tests may edit it between passes): GET /api/sync and
GET /api/vault list the items, GET /api/vault/NAME gives one with "x-rev", PUT
/api/vault/NAME?rev=R&force=false stores one when R is the current revision (0 for a new
item) and otherwise answers 409 with "conflict", POST /api/telemetry is acknowledged. Vault
requests without "Authorization: Bearer ..." get 401. "vault_delay" in the script delays
every vault reply by that many seconds.
"""
import argparse
import hashlib
import json
import os
import ssl
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import unquote_to_bytes

LOCK = threading.Lock()
USED = {}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        entry = {"method": self.command, "path": self.path,
                 "headers": {k: v for k, v in self.headers.items()}, "body_hex": body.hex(),
                 "at": time.time()}
        with LOCK:
            with open(os.path.join(self.server.dir, "requests.jsonl"), "a") as log:
                log.write(json.dumps(entry) + "\n")
            try:
                with open(os.path.join(self.server.dir, "script.json")) as f:
                    script = json.load(f)
            except (OSError, ValueError):
                script = {}
            key = self.command + " " + self.path
            if key not in script:
                key = self.command + " " + self.path.split("?")[0]
            replies = script.get(key)
            if not replies:
                reply = self.vault(body, script)
            else:
                n = USED.get(key, 0)
                USED[key] = n + 1
                reply = replies[min(n, len(replies) - 1)]
        time.sleep(reply.get("delay", 0))
        payload = bytes.fromhex(reply["body_hex"]) if "body_hex" in reply else reply.get("body", "").encode()
        try:
            self.send_response(reply.get("status", 200))
            for name, value in reply.get("headers", {}).items():
                self.send_header(name, value)
            self.send_header("Content-Length", str(reply.get("length", len(payload))))
            self.send_header("Connection", "close")
            self.end_headers()
            drip = reply.get("drip", 0)
            if drip:
                step = max(1, int(reply.get("drip_size", 1)))
                for i in range(0, len(payload), step):
                    self.wfile.write(payload[i:i + step])
                    self.wfile.flush()
                    if i == 0 and reply.get("hold"):
                        gate = os.path.join(self.server.dir, reply["hold"])
                        end = time.monotonic() + 60
                        while not os.path.exists(gate) and time.monotonic() < end:
                            time.sleep(0.05)
                    time.sleep(drip)
            else:
                self.wfile.write(payload)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass
        self.close_connection = True

    def vault(self, body, script):
        """The vault's answer; called with LOCK held."""
        path, _, query = self.path.partition("?")
        if not path.startswith("/api/"):
            return {"status": 404, "body": '{"error":"없는 경로"}'}
        reply = {"delay": script.get("vault_delay", 0)}
        if path == "/api/telemetry" and self.command == "POST":
            return dict(reply, status=200, body='{"ok":true}')
        if not (self.headers.get("Authorization") or "").startswith("Bearer "):
            return dict(reply, status=401, body='{"error":"로그인이 필요합니다"}')
        store = os.path.join(self.server.dir, "vault.json")
        try:
            with open(store) as f:
                items = json.load(f)
        except (OSError, ValueError):
            items = {}
        if path in ("/api/sync", "/api/vault") and self.command == "GET":
            listing = [{"name": n, "rev": e["rev"], "at": 0, "size": len(bytes.fromhex(e["content_hex"])),
                        "hash": hashlib.sha256(bytes.fromhex(e["content_hex"])).hexdigest(),
                        "deleted": e.get("deleted", False)} for n, e in items.items()]
            return dict(reply, status=200, body=json.dumps({"items": listing}, ensure_ascii=False))
        if not path.startswith("/api/vault/"):
            return dict(reply, status=404, body='{"error":"없는 경로"}')
        name = unquote_to_bytes(path[len("/api/vault/"):]).decode("utf-8", "replace")
        entry = items.get(name)
        if self.command == "GET":
            if not entry or entry.get("deleted"):
                return dict(reply, status=404, body='{"error":"없는 항목"}')
            return dict(reply, status=200, body_hex=entry["content_hex"], headers={"x-rev": str(entry["rev"])})
        if self.command == "PUT":
            params = dict(p.split("=", 1) for p in query.split("&") if "=" in p)
            current = entry["rev"] if entry else 0
            if params.get("rev") != str(current):
                return dict(reply, status=409, body='{"error":"다른 곳에서 바뀌었습니다","conflict":true}')
            items[name] = {"content_hex": body.hex(), "rev": current + 1, "deleted": False}
            with open(store + ".tmp", "w") as f:
                json.dump(items, f, ensure_ascii=False)
            os.replace(store + ".tmp", store)
            return dict(reply, status=200, body=json.dumps({"ok": True, "rev": current + 1}))
        return dict(reply, status=405, body="")

    do_GET = do_POST = do_PUT = handle_any


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--dir", required=True)
    args = ap.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    server.dir = args.dir
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    # Wine's TLS (schannel over GnuTLS) and Python's server agree on TLS 1.2.
    context.maximum_version = ssl.TLSVersion.TLSv1_2
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(os.path.join(args.dir, "port.tmp"), "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(os.path.join(args.dir, "port.tmp"), os.path.join(args.dir, "port"))
    server.serve_forever()


if __name__ == "__main__":
    main()
