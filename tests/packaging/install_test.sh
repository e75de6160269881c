#!/usr/bin/env bash
# Installs a build tree into a scratch prefix and checks that the program,
# the man page and the shell completions land where man, bash-completion,
# zsh and fish look for them, and the copyright and Debian changelog where
# Debian wants them, with the program's own version.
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
# The completions are the ones the build wrote from the option table, where
# bash-completion, zsh and fish look for them.
for pair in subscount:bash-completion/completions/subscount \
  _subscount:zsh/vendor-completions/_subscount \
  subscount.fish:fish/vendor_completions.d/subscount.fish; do
  if ! cmp -s "$build/completions/${pair%%:*}" "$prefix/share/${pair#*:}"; then
    echo "FAIL: share/${pair#*:} differs or is missing"
    status=1
  fi
done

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
