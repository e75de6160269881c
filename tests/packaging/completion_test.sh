#!/usr/bin/env bash
# Checks the bash completion of subscount: it registers itself, offers every
# option of the program's option table, a job count after an option whose
# value is N, nothing after one whose value is a GLOB, and directories
# (never files) for operands.
# Usage: completion_test.sh COMPLETION_FILE PROGRAM
set -uo pipefail
completion=$(realpath "$1")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=completion_cases.sh
source "$here/completion_cases.sh"
completion_setup "$2"

# shellcheck source=/dev/null
source "$completion"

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

completion_cases "" --
# bash alone: -V completes to itself, and a value after --jobs that no
# count starts with gets nothing.
cases+=("subscount -V|-V" "subscount --jobs x|")
check_cases

[ "$status" -eq 0 ] && echo "completion: all cases pass"
exit "$status"
