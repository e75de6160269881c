#!/usr/bin/env bash
# Configures the source tree with one library made unfindable at a time
# (CMAKE_DISABLE_FIND_PACKAGE_<NAME>) and checks that CMake stops with one
# line naming the Debian package tools/dependencies.txt gives for it and the
# script that installs them all, not find_package's page of search paths.
# Usage: missing_dependency_test.sh CMAKE SOURCE_DIR
set -uo pipefail
cmake=$1
source_dir=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0

# name in CMake, Debian package, groups the line names
cases=(
  "hwy libhwy-dev build"
  "zstd libzstd-dev build"
  "lz4 liblz4-dev build"
  "isal libisal-dev build"
  "nlohmann_json nlohmann-json3-dev build"
  "GTest libgtest-dev build test"
  "ICU libicu-dev build test"
  "benchmark libbenchmark-dev build bench"
)
for row in "${cases[@]}"; do
  read -r name package groups <<<"$row"
  listed=$(awk -v n="find=$name" '$2 == "deb" { for (i = 4; i <= NF; i++) if ($i == n) print $3 }' \
             "$source_dir/tools/dependencies.txt")
  if [ "$listed" != "$package" ]; then
    echo "FAIL: tools/dependencies.txt gives '$listed' for $name, not $package"
    status=1
    continue
  fi
  rm -rf "$scratch/build"
  # ISA-L is needed only when asked for; by default gzip falls back to zlib.
  extra=()
  [ "$name" = isal ] && extra=(-DSUBSCOUNT_ISAL=ON)
  out=$("$cmake" -S "$source_dir" -B "$scratch/build" -DSUBSCOUNT_BUILD_BENCHMARKS=ON \
          "-DCMAKE_DISABLE_FIND_PACKAGE_$name=TRUE" "${extra[@]}" 2>&1)
  code=$?
  want="subscount: $name not found: install the Debian package $package, or run tools/install-deps $groups to install all that this build needs"
  if [ $code -eq 0 ]; then
    echo "FAIL: $name: configured without it"
    status=1
  elif [ "$(grep -cxF "   $want" <<<"$out")" != 1 ]; then
    echo "FAIL: $name: no line '$want' in:"
    echo "$out"
    status=1
  elif grep -q 'Could not find\|CMAKE_PREFIX_PATH\|Config.cmake' <<<"$out"; then
    echo "FAIL: $name: find_package's own text is shown:"
    echo "$out"
    status=1
  fi
done
# Without ISA-L the default build configures, reading gzip with zlib.
rm -rf "$scratch/build"
out=$("$cmake" -S "$source_dir" -B "$scratch/build" \
        -DCMAKE_DISABLE_FIND_PACKAGE_isal=TRUE 2>&1)
code=$?
if [ $code -ne 0 ] || ! grep -q '^-- gzip: zlib' <<<"$out"; then
  echo "FAIL: without ISA-L the build does not fall back to zlib:"
  echo "$out"
  status=1
fi
[ $status -eq 0 ] && echo "missing dependencies: ${#cases[@]} named"
exit $status
