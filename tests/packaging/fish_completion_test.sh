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
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=completion_cases.sh
source "$here/completion_cases.sh"
completion_setup "$2"

# Completes the end of a command line and prints the sorted candidates on
# one line, without their descriptions.
candidates() {
  fish --no-config -c 'source $argv[1]; complete -C $argv[2]' \
    "$completion" "$1" | cut -f1 | sort | paste -sd ' '
}

# The one directory whose name starts with "-" is among the candidates after
# "-"; fish shows directories with their "/".
completion_cases / -dashdir/

described=$(fish --no-config -c 'source $argv[1]; complete -C "subscount --"' \
  "$completion" | grep -c $'^--[a-z0-9-]*\t[a-z]')
if [ "$described" -ne "$(wc -l <<<"$rows")" ]; then
  echo "FAIL: $described long options have a description, not every one"
  status=1
fi

check_cases

[ "$status" -eq 0 ] && echo "fish completion: all cases pass"
exit "$status"
