#!/usr/bin/env bash
# Checks the fish completion of subscount through fish's own completion
# engine ("complete -C"): it offers every option of the program's option
# table with its --help text, a job count after an option whose value is
# N, nothing after one whose value is a GLOB, and directories (never files)
# for operands.
# Usage: fish_completion_test.sh COMPLETION_FILE PROGRAM
set -uo pipefail
command -v fish >/dev/null || { echo "fish not installed"; exit 77; }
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
status=0

# Completes the end of a command line and prints the sorted candidates on
# one line, without their descriptions.
candidates() {
  fish --no-config -c 'source $argv[1]; complete -C $argv[2]' \
    "$completion" "$1" | cut -f1 | sort | paste -sd ' '
}

# Every form of every option after "-" (with the one directory whose name
# starts with "-"); what each option's value gets; the help text beside
# each long form.
words=(-dashdir/)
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

described=$(fish --no-config -c 'source $argv[1]; complete -C "subscount --"' \
  "$completion" | grep -c $'^--[a-z0-9-]*\t[a-z]')
if [ "$described" -ne "$(wc -l <<<"$rows")" ]; then
  echo "FAIL: $described long options have a description, not every one"
  status=1
fi

# command line | expected candidates
cases=(
  "subscount -|$all_options"
  "${value_cases[@]}"
  "subscount --js|--json"
  "subscount --jo|--jobs"
  "subscount --j|--jobs --json"
  "subscount --t|--total --tsv"
  "subscount --d|--decompress"
  "subscount --r|--recursive"
  "subscount -g in|"
  "subscount --exclude in|"
  "subscount -g x in|inbox/ input-dir/"
  "subscount --q|--quiet"
  "subscount --v|--version"
  "subscount in|inbox/ input-dir/"
  "subscount input-dir in|inbox/ input-dir/"
  "subscount -q in|inbox/ input-dir/"
  "subscount input-|input-dir/"
  "subscount -- -|-dashdir/"
  "subscount -- input-dir -|-dashdir/"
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

[ "$status" -eq 0 ] && echo "fish completion: all cases pass"
exit "$status"
