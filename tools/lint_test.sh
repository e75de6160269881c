#!/usr/bin/env bash
# Proves the include rules of tools/lint.sh on a scratch copy of the tree:
# lint accepts the tree as it is, rejects every planted include that breaks
# a rule, with the finding at the planted line, and accepts every planted
# include the rules allow.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failed=0
cases=0
bad() { echo "lint_test: FAIL: $*"; failed=$((failed + 1)); }

# The tracked files as they are in the work tree, tracked again in the copy.
while IFS= read -r -d '' f; do
  [ -f "$root/$f" ] || continue
  mkdir -p "$scratch/$(dirname "$f")"
  cp -p "$root/$f" "$scratch/$f"
done < <(git -C "$root" ls-files -z)
git -C "$scratch" init -q
git -C "$scratch" add -A
lint() { (cd "$scratch" && bash tools/lint.sh "$@"); }

cases=$((cases + 1))
if ! out=$(lint); then
  bad "the tree as it is: lint rejects it:"
  echo "$out"
fi

# One planted file per case, holding one include line.
#   reject: lint names the file and line 1 with the message part given.
#   accept: lint reports nothing.
while IFS='|' read -r verdict path line expected; do
  [[ -z $verdict || $verdict == \#* ]] && continue
  cases=$((cases + 1))
  mkdir -p "$scratch/$(dirname "$path")"
  printf '%s\n' "$line" >"$scratch/$path"
  out=$(lint "$path")
  rc=$?
  rm -f "$scratch/$path"
  if [ "$verdict" = reject ]; then
    if [ $rc = 0 ] || [[ $out != *"lint: $path:1: "*"$expected"* ]]; then
      bad "$path with '$line': expected a finding '$expected', got rc=$rc:"
      echo "$out"
    fi
  elif [ $rc != 0 ] || [ -n "$out" ]; then
    bad "$path with '$line': expected no finding, got rc=$rc:"
    echo "$out"
  fi
done <<'EOF'
# Upwards and sideways in the layers.
reject|parsing/lint_probe.cpp|#include "analysis/coordinator.h"|parsing/ includes "analysis/coordinator.h" of a higher layer
reject|text/lint_probe.h|#include "parsing/field_splitter.h"|of a higher layer
reject|platform/lint_probe.cpp|#include "text/codepage.h"|of a higher layer
reject|analysis/lint_probe.cpp|#include "app/run_driver.h"|of a higher layer
reject|text/lint_probe_test.cpp|#include "parsing/field_splitter.h"|of a higher layer
reject|text/lint_probe.cpp|#include "report/messages.h"|text/ includes "report/messages.h" of a higher layer
reject|report/lint_probe.h|#include "parsing/job_lines.h"|of a higher layer
reject|input/lint_probe.cpp|#include "text/codepage.h"|of a higher layer
reject|platform/lint_probe.cpp|#include "input/glob.h"|of a higher layer
reject|parsing/lint_probe.cpp|#include "fuzz/fuzz_check.h"|is no layer's header
reject|parsing/lint_probe.cpp|#include "field_splitter.h"|is no layer's header
reject|text/lint_probe.cpp|#include "platform/testing/fakes.h"|is a test helper, included outside tests
reject|parsing/lint_probe.cpp|#include <gtest/gtest.h>|is a test library, included outside tests
reject|text/lint_probe.cpp|#include <unicode/ucnv.h>|is a test library, included outside tests
# Operating-system headers outside platform's OS-facing files.
reject|parsing/lint_probe.cpp|#include <iconv.h>|operating-system header <iconv.h> outside platform/
reject|text/lint_probe.cpp|#include <sys/stat.h>|operating-system header <sys/stat.h> outside platform/
reject|input/lint_probe.cpp|#include <fnmatch.h>|operating-system header <fnmatch.h> outside platform/
reject|app/lint_probe.h|#include <linux/futex.h>|operating-system header <linux/futex.h>
reject|analysis/lint_probe.cpp|#include <signal.h>|operating-system header <signal.h>
reject|text/lint_probe.cpp|#  include <unistd.h>|operating-system header <unistd.h>
reject|text/lint_probe_test.cpp|#include <fcntl.h>|operating-system header <fcntl.h>
reject|platform/lint_probe.cpp|#include <sched.h>|operating-system header <sched.h> outside platform/*_posix.*
reject|text/lint_probe.cpp|#include "platform/posix_io.h"|brings operating-system headers
reject|platform/lint_probe.h|#include "platform/posix_io.h"|brings operating-system headers
reject|text/lint_probe.cpp|#include <nlohmann/json.hpp>|belongs to report/
reject|platform/lint_probe.cpp|#include <zlib.h>|compression library header <zlib.h> outside input/decompressor_*.cpp
reject|parsing/lint_probe.cpp|#include <zstd.h>|compression library header <zstd.h>
reject|platform/lint_probe_posix.cpp|#include <lzma.h>|compression library header <lzma.h>
reject|input/lint_probe_test.cpp|#include <zlib.h>|compression library header <zlib.h>
reject|text/lint_probe.cpp|#include <isa-l/igzip_lib.h>|compression library header <isa-l/igzip_lib.h>
# What the rules allow.
accept|app/lint_probe.cpp|#include <nlohmann/json.hpp>|
accept|parsing/lint_probe.cpp|#include "parsing/field_splitter.h"|
accept|parsing/lint_probe.cpp|#include "text/codepage.h"|
accept|parsing/lint_probe.cpp|#include "platform/lock.h"|
accept|parsing/lint_probe.cpp|#include "report/report_format.h"|
accept|parsing/lint_probe.cpp|#include "input/decompressor.h"|
accept|text/lint_probe.cpp|#include "input/compression.h"|
accept|report/lint_probe.cpp|#include <nlohmann/json.hpp>|
accept|app/lint_probe.cpp|#include "analysis/summary_file.h"|
accept|text/lint_probe.cpp|#include <cerrno>|
accept|text/lint_probe.cpp|#include <errno.h>|
accept|text/lint_probe.cpp|#include <immintrin.h>|
accept|text/lint_probe.h|#include <string_view>|
accept|parsing/lint_probe_test.cpp|#include "platform/testing/fakes.h"|
accept|parsing/lint_probe_test.cpp|#include "text/testing/printable.h"|
accept|parsing/lint_probe_test.cpp|#include <gtest/gtest.h>|
accept|text/testing/lint_probe.h|#include <gtest/gtest.h>|
accept|platform/lint_probe_posix.cpp|#include <unistd.h>|
accept|platform/lint_probe_posix.cpp|#include "platform/posix_io.h"|
accept|platform/lint_probe_linux.cpp|#include <linux/futex.h>|
accept|platform/lint_probe_test.cpp|#include <malloc.h>|
accept|input/decompressor_probe.cpp|#include <bzlib.h>|
accept|input/decompressor_probe.cpp|#include <isa-l.h>|
accept|input/testing/lint_probe.cpp|#include <zstd.h>|
accept|bench/lint_probe.cpp|#include <fcntl.h>|
accept|bench/lint_probe.cpp|#include "app/run_driver.h"|
accept|fuzz/lint_probe.cpp|#include "parsing/field_splitter.h"|
EOF

# Without a file list lint finds a tracked file by itself.
cases=$((cases + 1))
printf '#include "analysis/summary_file.h"\n' >"$scratch/text/lint_probe.cpp"
git -C "$scratch" add text/lint_probe.cpp
out=$(lint)
if [[ $out != *'lint: text/lint_probe.cpp:1: text/ includes "analysis/summary_file.h" of a higher layer'* ]]; then
  bad "a tracked file with an upward include: not found by lint:"
  echo "$out"
fi

if [ $failed -gt 0 ]; then
  echo "lint_test: $failed of $cases cases failed"
  exit 1
fi
echo "lint_test: $cases cases passed"
