#!/usr/bin/env bash
# Cheap checks over the tracked sources: layout, whitespace, ASCII, layering.
set -uo pipefail
cd "$(dirname "$0")/.."
status=0
fail() { echo "lint: $*"; status=1; }

mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.inc' '*.cmake' 'CMakeLists.txt' '*/CMakeLists.txt' '*.sh' '*.py' '.ci/run' 'bench/compare')
for f in "${sources[@]}"; do
  [ -f "$f" ] || continue
  if grep -n -I $'\r' "$f" >/dev/null; then fail "$f: CR line endings"; fi
  if grep -n -I -E '[[:space:]]+$' "$f" | head -n 3 | grep -q .; then
    fail "$f: trailing whitespace"
  fi
  if [ -s "$f" ] && [ "$(tail -c 1 "$f" | od -An -c | tr -d ' ')" != '\n' ]; then
    fail "$f: no final newline"
  fi
done

# Source stays ASCII; the program's fixed texts live in one file.
for f in $(git ls-files '*.cpp' '*.h' '*.inc'); do
  [ "$f" = text/messages.cpp ] && continue
  if LC_ALL=C grep -n -P '[^\x00-\x7F]' "$f" >/dev/null; then
    fail "$f: bytes beyond ASCII (use escapes)"
  fi
done

# Operating-system headers belong to platform/.
for f in $(git ls-files 'app/*.cpp' 'app/*.h' 'analysis/*' 'parsing/*' 'text/*.cpp' 'text/*.h'); do
  case "$f" in *_test.cpp) continue ;; esac
  if grep -n -E '#include <(unistd|fcntl|dirent|pthread|signal|langinfo|iconv|sys/[a-z_]+)\.h>' "$f" >/dev/null; then
    fail "$f: operating-system header outside platform/"
  fi
done

# Layout of C++ sources.
if command -v clang-format >/dev/null; then
  mapfile -t cxx < <(git ls-files '*.cpp' '*.h' | grep -v '\.inc$')
  if ! clang-format --dry-run --Werror "${cxx[@]}" 2>/tmp/clang-format.out; then
    head -n 20 /tmp/clang-format.out
    fail "clang-format: run clang-format -i on the files above"
  fi
fi
exit $status
