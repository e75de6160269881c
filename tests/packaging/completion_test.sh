#!/usr/bin/env bash
# Checks the bash completion of subscount: it registers itself, offers the
# options, a job count after -j, and directories (never files) for operands.
# Usage: completion_test.sh COMPLETION_FILE
set -uo pipefail
completion=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/input-dir" "$scratch/inbox" "$scratch/-dashdir"
touch "$scratch/input-file"
cd "$scratch" || exit 1

# shellcheck source=/dev/null
source "$completion"
status=0

registered=$(complete -p subscount 2>&1)
if [ "$registered" != "complete -F _subscount subscount" ]; then
  echo "FAIL: registration: $registered"
  status=1
fi

# Completes the last word of a command line (split at blanks; a trailing
# blank starts an empty word) and prints the sorted candidates on one line.
candidates() {
  read -r -a COMP_WORDS <<<"$1"
  [[ "$1" == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _subscount
  printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' '
}

# command line | expected candidates
cases=(
  "subscount -|-- --decompress --exclude --follow --glob --help --jobs --json --quiet --recursive --version -L -V -g -h -j -q -r -z"
  "subscount --js|--json"
  "subscount --jo|--jobs"
  "subscount --j|--jobs --json"
  "subscount --d|--decompress"
  "subscount --r|--recursive"
  "subscount -g in|"
  "subscount --exclude in|"
  "subscount -g x in|inbox input-dir"
  "subscount --q|--quiet"
  "subscount -V|-V"
  "subscount in|inbox input-dir"
  "subscount input-dir in|inbox input-dir"
  "subscount -q in|inbox input-dir"
  "subscount input-|input-dir"
  "subscount -- -|-dashdir"
  "subscount -- input-dir -|-dashdir"
  "subscount --jobs x|"
)
for entry in "${cases[@]}"; do
  line="${entry%%|*}"
  want="${entry#*|}"
  got=$(candidates "$line")
  if [ "$got" != "$want" ]; then
    echo "FAIL: '$line': want '$want', got '$got'"
    status=1
  fi
done

# After -j the candidates are the counts 1..nproc, nothing else.
got=$(candidates "subscount -j ")
want=$(seq 1 "$(nproc)" | sort | paste -sd ' ')
if [ "$got" != "$want" ]; then
  echo "FAIL: 'subscount -j ': want '$want', got '$got'"
  status=1
fi

[ "$status" -eq 0 ] && echo "completion: all cases pass"
exit "$status"
