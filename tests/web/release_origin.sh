#!/usr/bin/env bash
# The program carries the product's https origin and no loopback one: the tests' stand-in
# origin lives only in the test builds.
#   release_origin.sh PROGRAM_EXE LOOPBACK_EXE
set -euo pipefail
grep -aq 'https://tavrune.com' "$1" || { echo "FAIL: $1 lacks the product origin"; exit 1; }
if grep -aq '127\.0\.0\.1' "$1"; then echo "FAIL: $1 holds a loopback address"; exit 1; fi
echo "ok: $1 holds only the product origin"
