#!/usr/bin/env bash
# Self-test of gen_tsv: same arguments give the same bytes (whatever the
# thread count), the recorded line and byte totals match an independent
# count (wc, stat), lines have 8 fields, and zh-gbk is zh-utf8 re-encoded.
# Usage: test_gen_tsv.sh PATH_TO_GEN_TSV
set -euo pipefail
gen=${1:?usage: $0 PATH_TO_GEN_TSV}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
check() { if ! eval "$2"; then echo "FAIL: $1"; fail=1; else echo "ok: $1"; fi; }

scale=0.01
for ds in $("$gen" --list); do
  "$gen" --dataset "$ds" --out "$tmp/a" --scale $scale --threads 1 >/dev/null
  "$gen" --dataset "$ds" --out "$tmp/b" --scale $scale >/dev/null
  check "$ds deterministic" "diff -r -q '$tmp/a/$ds' '$tmp/b/$ds' >/dev/null"
  lines=$(sed -n 's/^lines=//p' "$tmp/a/$ds.expected")
  bytes=$(sed -n 's/^bytes=//p' "$tmp/a/$ds.expected")
  got_lines=$(find "$tmp/a/$ds" -type f -print0 | xargs -0 cat | wc -l)
  got_bytes=$(find "$tmp/a/$ds" -type f -print0 | xargs -0 stat -c %s | awk '{s+=$1} END {print s}')
  check "$ds lines $lines = wc -l $got_lines" "[ '$lines' = '$got_lines' ]"
  check "$ds bytes $bytes = stat $got_bytes" "[ '$bytes' = '$got_bytes' ]"
  bad=$(find "$tmp/a/$ds" -type f -print0 | xargs -0 cat | tr -d '\r' |
        awk -F'\t' 'NF != 8 {n++} END {print n+0}')
  check "$ds every line has 8 fields" "[ '$bad' = 0 ]"
done
check "zh-gbk is zh-utf8 in GBK" \
  "cat '$tmp'/a/zh-gbk/* | iconv -f GBK -t UTF-8 | cmp -s - <(cat '$tmp'/a/zh-utf8/*)"
check "crlf lines all end in CR LF" \
  "[ \"\$(cat '$tmp'/a/crlf/* | grep -c \$'\\r\$')\" = \"\$(cat '$tmp'/a/crlf/* | wc -l)\" ]"
"$gen" --dataset ascii-many --out "$tmp/c" --scale $scale --seed 7 >/dev/null
check "another seed gives other bytes" \
  "! cmp -s '$tmp/a/ascii-many/part-00000.tsv' '$tmp/c/ascii-many/part-00000.tsv'"
check "refuses to overwrite without --force" \
  "! '$gen' --dataset ascii-many --out '$tmp/c' --scale $scale 2>/dev/null"
if [ $fail = 0 ]; then echo "gen_tsv self-test: all passed"; else echo "gen_tsv self-test: FAILED"; fi
exit $fail
