#!/usr/bin/env bash
# Installs a build tree into a scratch prefix and checks that the program,
# the man page and the bash completion land where man and bash-completion
# look for them, and the copyright and Debian changelog where Debian wants
# them, with the program's own version.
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

doc="$prefix/share/doc/subscount"
if [ "$(head -n 1 "$doc/copyright" 2>/dev/null)" != \
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]; then
  echo "FAIL: share/doc/subscount/copyright is missing or not machine-readable"
  status=1
elif ! grep -q '^License: Expat$' "$doc/copyright" ||
  ! grep -qF ' Permission is hereby granted' "$doc/copyright"; then
  echo "FAIL: share/doc/subscount/copyright lacks the license paragraph"
  status=1
fi
version=$("$prefix/bin/subscount" --version 2>/dev/null | head -n 1)
version=${version#subscount }
entry=$(gzip -dc "$doc/changelog.Debian.gz" 2>/dev/null | head -n 1)
if [[ ! $entry =~ ^subscount\ \(${version//./\\.}-[0-9]+\)\  ]]; then
  echo "FAIL: changelog.Debian.gz starts '$entry', not with version $version"
  status=1
fi

[ "$status" -eq 0 ] && echo "install: all files in place"
exit "$status"
