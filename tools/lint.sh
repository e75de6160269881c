#!/usr/bin/env bash
# Cheap checks over the tracked sources: layout, whitespace, ASCII, layering
# and where operating-system headers may appear.
#
# Usage: tools/lint.sh [FILE...]
# Without arguments every tracked file is checked; with arguments only the
# files named, as if they were tracked (tools/lint_test.sh uses this).
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
targets=()
for arg in "$@"; do
  targets+=("$(realpath -m --relative-to="$root" "$arg")")
done
cd "$root"
status=0
fail() { echo "lint: $*"; status=1; }

# The files among the tracked ones (or the ones named) that match any of the
# git pathspec globs given.
files_matching() {
  if [ ${#targets[@]} -eq 0 ]; then
    git ls-files "$@"
    return
  fi
  local f p
  for f in "${targets[@]}"; do
    for p in "$@"; do
      # shellcheck disable=SC2254 # $p is a glob on purpose.
      case "$f" in $p)
        echo "$f"
        break
        ;;
      esac
    done
  done
}

mapfile -t sources < <(files_matching '*.cpp' '*.h' '*.inc' '*.cmake' 'CMakeLists.txt' '*/CMakeLists.txt' '*.sh' '*.py' '.ci/run' 'bench/compare')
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
mapfile -t cxx_all < <(files_matching '*.cpp' '*.h' '*.inc')
for f in "${cxx_all[@]}"; do
  [ -f "$f" ] || continue
  [ "$f" = report/messages.cpp ] && continue
  if LC_ALL=C grep -n -P '[^\x00-\x7F]' "$f" >/dev/null; then
    fail "$f: bytes beyond ASCII (use escapes)"
  fi
done

# Includes of the layered code (see HACKING.md). A file includes headers of
# its own layer and the layers below; only tests and the testing/ helpers
# include testing/ helpers and the test libraries. Operating-system headers
# appear only in platform's OS-facing files: those whose name says posix or
# linux, and platform's own tests. Outside them, a <...> header must be the
# C++ standard library's (the C library by its <cname> name, and <errno.h>),
# or a compiler's intrinsics, or a library's of those listed below. The
# compression libraries' headers appear only in input/decompressor_*.cpp,
# one library behind each, and in the tests' compressors of input/testing/.
# fuzz/, bench/, tools/ and tests/ stand outside the layers: they may
# include any of them, and the layers include none of them.
declare -A rank=([platform]=0 [input]=1 [text]=2 [report]=3 [parsing]=4 [analysis]=5 [app]=6)
layering='app -> analysis -> parsing -> report -> text -> input -> platform'
declare -A standard
for h in algorithm any array atomic barrier bit bitset charconv chrono \
  codecvt compare complex concepts condition_variable coroutine deque \
  exception execution expected filesystem format forward_list fstream \
  functional future initializer_list iomanip ios iosfwd iostream istream \
  iterator latch limits list locale map memory memory_resource mutex new \
  numbers numeric optional ostream queue random ranges ratio regex \
  scoped_allocator semaphore set shared_mutex source_location span \
  spanstream sstream stack stdexcept stop_token streambuf string \
  string_view syncstream system_error thread tuple type_traits typeindex \
  typeinfo unordered_map unordered_set utility valarray variant vector \
  version cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath \
  csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime \
  cuchar cwchar cwctype errno.h; do
  standard[$h]=1
done

# Libraries the program is built on, by the directory of their headers, and
# the lowest layer that may include them.
declare -A library_layer=([nlohmann]=report [hwy]=text)

mapfile -t layered < <(files_matching 'platform/*' 'input/*' 'text/*' 'report/*' 'parsing/*' 'analysis/*' 'app/*')
for f in "${layered[@]}"; do
  case "$f" in *.cpp | *.h | *.inc) ;; *) continue ;; esac
  [ -f "$f" ] || continue
  top=${f%%/*}
  base=${f##*/}
  test_code=0
  case "$f" in *_test.cpp | */testing/*) test_code=1 ;; esac
  os_facing=0
  if [ "$top" = platform ]; then
    case "$base" in *posix* | *linux* | *_test.cpp) os_facing=1 ;; esac
  fi
  while IFS=: read -r n text; do
    [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*([<\"])([^>\"]*) ]] || continue
    inc=${BASH_REMATCH[2]}
    if [ "${BASH_REMATCH[1]}" = '"' ]; then
      dir=${inc%%/*}
      if [ "$dir" = "$inc" ] || [ -z "${rank[$dir]+x}" ]; then
        fail "$f:$n: \"$inc\" is no layer's header (paths start at a layer: $layering)"
      elif [ "${rank[$dir]}" -gt "${rank[$top]}" ]; then
        fail "$f:$n: $top/ includes \"$inc\" of a higher layer ($layering)"
      elif [[ $inc == */testing/* ]] && [ $test_code = 0 ]; then
        fail "$f:$n: \"$inc\" is a test helper, included outside tests"
      elif [[ $inc == platform/*posix*.h || $inc == platform/*linux*.h ]] &&
        [ $os_facing = 0 ]; then
        fail "$f:$n: \"$inc\" brings operating-system headers outside platform's OS-facing files"
      fi
    elif [ -n "${standard[$inc]+x}" ] || [[ $inc == *intrin.h ]]; then
      :
    elif [ -n "${library_layer[${inc%%/*}]+x}" ] && [[ $inc == */* ]]; then
      lib=${inc%%/*}
      if [ "${rank[$top]}" -lt "${rank[${library_layer[$lib]}]}" ]; then
        fail "$f:$n: <$inc> belongs to ${library_layer[$lib]}/ and the layers above it"
      fi
    elif [[ $inc =~ ^(gtest|gmock|benchmark|unicode)/ ]]; then
      if [ $test_code = 0 ]; then
        fail "$f:$n: <$inc> is a test library, included outside tests (the program uses the standard library only)"
      fi
    elif [[ $inc =~ ^(zlib|zstd|lzma|bzlib|lz4|lz4frame|isa-l)\.h$ ||
      $inc =~ ^isa-l/[a-z0-9_]+\.h$ ]]; then
      if [[ $f != input/decompressor_*.cpp && $f != input/testing/* ]]; then
        fail "$f:$n: compression library header <$inc> outside input/decompressor_*.cpp and input/testing/"
      fi
    elif [ $os_facing = 0 ]; then
      if [ "$top" = platform ]; then
        fail "$f:$n: operating-system header <$inc> outside platform/*_posix.* and *_linux.* files"
      else
        fail "$f:$n: operating-system header <$inc> outside platform/"
      fi
    fi
  done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include' "$f")
done

# Layout of C++ sources.
if command -v clang-format >/dev/null; then
  mapfile -t cxx < <(files_matching '*.cpp' '*.h')
  existing=()
  for f in "${cxx[@]}"; do [ -f "$f" ] && existing+=("$f"); done
  if [ ${#existing[@]} -gt 0 ]; then
    out=$(mktemp)
    if ! clang-format --dry-run --Werror "${existing[@]}" 2>"$out"; then
      head -n 20 "$out"
      fail "clang-format: run clang-format -i on the files above"
    fi
    rm -f "$out"
  fi
fi
exit $status
