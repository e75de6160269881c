#!/usr/bin/env bash
# Installs a build tree into a scratch prefix and checks that the program,
# the man page and the bash completion land where man and bash-completion
# look for them.
# Usage: install_test.sh CMAKE BUILD_DIR
set -uo pipefail
cmake="$1"
build="$2"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null || exit 1
status=0

if [ ! -x "$prefix/bin/subscount" ]; then
  echo "FAIL: no executable bin/subscount"
  status=1
fi
man="$prefix/share/man/man1/subscount.1"
if [ -f "$man.gz" ]; then
  page=$(gzip -dc "$man.gz")
elif [ -f "$man" ]; then
  page=$(cat "$man")
else
  echo "FAIL: no share/man/man1/subscount.1[.gz]"
  status=1
  page=""
fi
if [ -n "$page" ] && ! grep -q '^\.TH SUBSCOUNT 1 ' <<<"$page"; then
  echo "FAIL: the installed man page has no .TH line"
  status=1
fi
# The completion is the one the build wrote from the option table.
if ! cmp -s "$build/completions/subscount" \
  "$prefix/share/bash-completion/completions/subscount"; then
  echo "FAIL: share/bash-completion/completions/subscount differs or is missing"
  status=1
fi

[ "$status" -eq 0 ] && echo "install: all files in place"
exit "$status"
