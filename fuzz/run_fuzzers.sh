#!/usr/bin/env bash
# Builds the fuzz targets (configure preset "fuzz": clang, libFuzzer,
# AddressSanitizer, UBSan) and runs each of them for SECONDS (default 60),
# all at once. Inputs found go to build/fuzz/fuzz-runs/TARGET/corpus (the
# seeds in fuzz/corpus/TARGET are read, never written); a failing input goes
# to build/fuzz/fuzz-runs/TARGET/ with its log. The checks of findings still
# open (fuzz/known_findings.txt) are tolerated so that fuzzing goes on past
# them. Exit status: 0 when no target found anything new, 1 when one did,
# 2 when the build failed.
set -u
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 2
targets="line_reader field_splitter codepage decompressor"

if ! { cmake --preset fuzz >/dev/null && cmake --build --preset fuzz; }; then
  echo "run_fuzzers: the fuzz build failed" >&2
  exit 2
fi

runs=build/fuzz/fuzz-runs
pids=()
for target in $targets; do
  dir=$runs/$target
  rm -rf "$dir/crash-"* "$dir/leak-"* "$dir/timeout-"* "$dir/oom-"*
  mkdir -p "$dir/corpus"
  known=$(awk -v t="$target" '$1 == t { print $3 }' fuzz/known_findings.txt |
          paste -sd, -)
  (
    export SUBSCOUNT_FUZZ_KNOWN="$known"
    export UBSAN_OPTIONS=print_stacktrace=1
    "build/fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=4096 \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$dir/" "$dir/corpus" "fuzz/corpus/$target" \
      >"$dir/log" 2>&1
    echo $? >"$dir/status"
  ) &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done

result=0
for target in $targets; do
  dir=$runs/$target
  status=$(cat "$dir/status")
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log")
  cov=$(grep -o 'cov: [0-9]*' "$dir/log" | tail -1)
  inputs=$(find "$dir/corpus" -type f | wc -l)
  tolerated=$(grep -c '^known finding' "$dir/log")
  echo "fuzz $target: ${execs:-?} runs in ${seconds}s, ${cov:-cov: ?}," \
       "$inputs corpus inputs, $tolerated known findings seen, status $status"
  if [ "$status" != 0 ]; then
    result=1
    echo "fuzz $target: FOUND SOMETHING NEW; log $dir/log; input(s):"
    ls "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-* 2>/dev/null
    grep -E 'check .* failed|runtime error|ERROR: ' -A1 "$dir/log" | head -8
  fi
done
exit $result
