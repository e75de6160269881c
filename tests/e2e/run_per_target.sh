#!/usr/bin/env bash
# Runs the end-to-end suite once for each SIMD target that the program can
# be forced to on this machine (SUBSCOUNT_SIMD_TARGET), as the program lists
# them itself, the best first. Each pass first checks that --version names
# its target. The decompression bomb is left out: it tests memory, not the
# kernels, and takes minutes.
# Usage: run_per_target.sh BINARY [run_e2e.py options...]
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 BINARY [run_e2e.py options...]" >&2
  exit 2
fi
binary=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t targets < <("$binary" --internal-query simd-targets)
if [ ${#targets[@]} -eq 0 ]; then
  echo "run_per_target: $binary lists no SIMD targets" >&2
  exit 1
fi
failed=()
for target in "${targets[@]}"; do
  echo "run_per_target: SUBSCOUNT_SIMD_TARGET=$target"
  version=$(SUBSCOUNT_SIMD_TARGET=$target "$binary" --version)
  if [ "$(sed -n 2p <<<"$version")" != "SIMD target: $target" ]; then
    echo "run_per_target: --version under $target printed: $version" >&2
    failed+=("$target")
    continue
  fi
  # 77: every test skipped, which is no failure.
  status=0
  SUBSCOUNT_SIMD_TARGET=$target python3 "$here/run_e2e.py" \
    --binary "$binary" --skip-group bomb "$@" || status=$?
  if [ $status -ne 0 ] && [ $status -ne 77 ]; then
    failed+=("$target")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "run_per_target: failed under ${failed[*]}" >&2
  exit 1
fi
echo "run_per_target: passed under ${targets[*]}"
