#!/usr/bin/env python3
"""Macro files and the stand-in's vault as the sync test under Wine needs them.

  tvr_tool.py write FILE [--settings JSON] MACRO...   a ".tvr" file holding these macros
  tvr_tool.py macros FILE                             its macro names, one a line
  tvr_tool.py setting FILE KEY                        one of its settings (JSON), or nothing
  tvr_tool.py vault-macros VAULT NAME                 the macro names of a vault item
  tvr_tool.py vault-setting VAULT KEY                 one setting of the vault's settings item
  tvr_tool.py vault-names VAULT                       the live items of the vault, one a line
"""
import gzip
import json
import sys

SETTINGS_ITEM = "_설정.tvr"


def decode(data):
    if data[:2] == b"\x1f\x8b":
        data = gzip.decompress(data)
    return json.loads(data.decode("utf-8"))


def vault_item(path, name):
    items = json.load(open(path, encoding="utf-8"))
    entry = items.get(name)
    if not entry or entry.get("deleted"):
        return None
    return decode(bytes.fromhex(entry["content_hex"]))


def main(argv):
    cmd = argv[1]
    if cmd == "write":
        args = argv[2:]
        settings = {}
        path = args.pop(0)
        if args and args[0] == "--settings":
            settings = json.loads(args[1])
            args = args[2:]
        doc = {"version": "14.1.2", "settings": settings,
               "macros": [{"name": m, "scripts": [{"type": "delay", "ms": 100}]} for m in args]}
        data = json.dumps(doc, ensure_ascii=False, separators=(",", ":")).encode()
        open(path, "wb").write(gzip.compress(data, 9, mtime=0))
        return
    try:
        if cmd == "macros":
            doc = decode(open(argv[2], "rb").read())
        elif cmd == "setting":
            doc = decode(open(argv[2], "rb").read())
        elif cmd == "vault-macros":
            doc = vault_item(argv[2], argv[3])
        elif cmd == "vault-setting":
            doc = vault_item(argv[2], SETTINGS_ITEM)
        elif cmd == "vault-names":
            items = json.load(open(argv[2], encoding="utf-8"))
            for name, entry in sorted(items.items()):
                if not entry.get("deleted"):
                    print(name)
            return
        else:
            sys.exit("unknown command " + cmd)
    except (OSError, ValueError, EOFError, gzip.BadGzipFile):
        return
    if doc is None:
        return
    if cmd in ("macros", "vault-macros"):
        for macro in doc.get("macros", []):
            print(macro.get("name", ""))
    else:
        key = argv[3]
        value = (doc.get("settings") or {}).get(key)
        if value is not None:
            print(json.dumps(value, ensure_ascii=False))


if __name__ == "__main__":
    main(sys.argv)
