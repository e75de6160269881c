#!/usr/bin/env bash
# Checks the bash completion of subscount: it registers itself, offers every
# option of the program's option table, a job count after an option whose
# value is N, nothing after one whose value is a GLOB, and directories
# (never files) for operands.
# Usage: completion_test.sh COMPLETION_FILE PROGRAM
set -uo pipefail
completion=$(realpath "$1")
rows=$("$2" --internal-query options) || {
  echo "FAIL: $2 does not list its options"
  exit 1
}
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

# Every form of every option after "-"; what each option's value gets.
words=(--)
counts=$(seq 1 "$(nproc)" | sort | paste -sd ' ')
value_cases=()
while IFS=$'\t' read -r letter name value; do
  forms=("--$name")
  [ "$letter" = - ] || forms+=("-$letter")
  words+=("${forms[@]}")
  for form in "${forms[@]}"; do
    case $value in
      N) value_cases+=("subscount $form |$counts") ;;
      GLOB) value_cases+=("subscount $form in|") ;;
    esac
  done
done <<<"$rows"
all_options=$(printf '%s\n' "${words[@]}" | sort | paste -sd ' ')

# command line | expected candidates
cases=(
  "subscount -|$all_options"
  "${value_cases[@]}"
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


[ "$status" -eq 0 ] && echo "completion: all cases pass"
exit "$status"
