#!/usr/bin/env bash
# Checks that the program does not load libhwy.so: the SIMD target is chosen
# by the program itself, since that library's static initializer calibrates
# a timer for milliseconds at every start.
# Usage: libraries_test.sh PROGRAM
set -uo pipefail
program=$1
if ! command -v readelf >/dev/null; then
  echo "SKIP: no readelf"
  exit 77
fi
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if [ -z "$needed" ]; then
  echo "FAIL: no NEEDED entries read from $program"
  exit 1
fi
if grep -q '^libhwy' <<<"$needed"; then
  echo "FAIL: $program loads Highway's library:"
  echo "$needed"
  exit 1
fi
echo "ok: $(tr '\n' ' ' <<<"$needed")"
