#!/usr/bin/env bash
# Test of bench/duckdb_count.mjs, the DuckDB peer of bench/compare: on small
# files that a careless CSV set-up miscounts (quotes, backslashes, empty
# lines, ragged fields, CR LF, ideographs, compressed files, names with glob
# and shell characters), its count must be that of `wc -l` over the text,
# file by file and for all at once.
# Usage: test_duckdb_count.sh [MODULES]   (MODULES: the npm prefix that holds
# @duckdb/node-api; default that of tools/install-deps). Exits 77 (skipped)
# when node or the package is missing.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
modules=${1:-${SUBSCOUNT_NPM_PREFIX:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/subscount-bench/node}}
if ! command -v node >/dev/null 2>&1 || [ ! -f "$modules/node_modules/@duckdb/node-api/package.json" ]; then
  echo "skipped: node or @duckdb/node-api (in $modules) is missing"
  exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

# Cases: file name, then its text (printf format).
cases=(
  'plain.tsv'          'a\tb\tc\td\te\tf\tg\th\n1\t2\t3\t4\t5\t6\t7\t8\n'
  'quotes.tsv'         '"a\tb"\tc\n"unclosed\nx\t"\t"\n'\''single\n'
  'backslash.tsv'      'a\\\tb\\\n\\\\\t\\\n'
  'empty-lines.tsv'    '\n\na\n\n\t\n\n'
  'ragged.tsv'         'a\n\ta\tb\tc\td\te\tf\tg\th\ti\tj\tk\n\t\t\n'
  'crlf.tsv'           'a\tb\r\nc\r\n\r\nd\n'
  'zh.tsv'             '\xe4\xb8\xad\xe6\x96\x87\t\xe5\xad\x97\n\xe9\xbe\xa5\t1\n'
  'long-line.tsv'      "$(printf 'x%.0s' $(seq 1 5000))\\t\\n"
  'glob [1] *?.tsv'    'a\nb\n'
  "it's \$HOME;.tsv"   'a\n'
  'glob 1 ab.tsv'      'decoy\ndecoy\ndecoy\ndecoy\n'
)
mkdir -p "$tmp/d"
for ((i = 0; i < ${#cases[@]}; i += 2)); do
  # shellcheck disable=SC2059  # The cases are printf formats.
  printf "${cases[i + 1]}" >"$tmp/d/${cases[i]}"
done
gzip -c "$tmp/d/quotes.tsv" >"$tmp/d/quotes.tsv.gz"
zstd -q -c "$tmp/d/zh.tsv" >"$tmp/d/zh.tsv.zst"

count() { printf '%s\0' "$@" | node "$here/duckdb_count.mjs" "$modules" 2; }
text() { case $1 in *.gz) gzip -dc "$1" ;; *.zst) zstd -q -dc "$1" ;; *) cat "$1" ;; esac; }
check() {  # check NAME EXPECTED GOT
  if [ "$2" = "$3" ]; then echo "ok: $1: $3"; else echo "FAIL: $1: expected $2, got $3"; fail=1; fi
}

all=()
total=0
while IFS= read -r -d '' f; do
  all+=("$f")
  want=$(text "$f" | wc -l)
  total=$((total + want))
  check "$(basename "$f")" "$want" "$(count "$f" 2>&1)"
done < <(find "$tmp/d" -type f -print0 | sort -z)
check "all ${#all[@]} files at once" "$total" "$(count "${all[@]}" 2>&1)"
check "no file" 0 "$(count 2>&1)"
if count "$tmp/d/missing.tsv" >/dev/null 2>&1; then
  echo "FAIL: a missing file gave exit 0"
  fail=1
else
  echo "ok: a missing file fails"
fi
if [ $fail = 0 ]; then echo "duckdb_count test: all passed"; else echo "duckdb_count test: FAILED"; fi
exit $fail
