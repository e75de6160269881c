#!/usr/bin/env bash
# Checks the zsh completion of subscount: zsh parses it, it registers
# itself for subscount, hands zsh's _arguments a optspec for every form of
# every option of the program's option table (with its --help text, a job
# count for a value N, nothing for a GLOB, which may repeat), and
# directories for the two operands; and the job counts it offers are 1 to
# the processors. _arguments and compadd, which need a live completion,
# are replaced by functions that print what they are given.
# Usage: zsh_completion_test.sh COMPLETION_FILE PROGRAM
set -uo pipefail
command -v zsh >/dev/null || { echo "zsh not installed"; exit 77; }
completion=$(realpath "$1")
rows=$("$2" --internal-query options) || {
  echo "FAIL: $2 does not list its options"
  exit 1
}
status=0

if ! zsh -n "$completion"; then
  echo "FAIL: zsh cannot parse $completion"
  status=1
fi
if [ "$(head -n 1 "$completion")" != "#compdef subscount" ]; then
  echo "FAIL: the first line is not '#compdef subscount'"
  status=1
fi

# What the completion does when it is sourced, then when it completes.
trace=$(zsh -f -c '
  compdef() { print -r -- "compdef $*"; }
  source $1
  _arguments() { printf "optspec %s\n" "$@"; }
  _subscount
  compadd() { [ "$1" = -- ] && shift; print -r -- "jobs $*"; }
  _subscount_jobs' zsh "$completion")
want_optspecs=("optspec -s" "optspec -S")

# The optspec each form of each row should have.
help_of() {
  "$2" --help | awk -v head="$1" '
    index($0, head) == 1 { on = 1; sub(/^ *[^ ]+( [^ ]+)? +/, ""); text = $0; next }
    on && /^                   [^ ]/ { sub(/^ +/, ""); text = text " " $0; next }
    on { exit }
    END { print text }'
}
while IFS=$'\t' read -r letter name value; do
  if [ "$letter" = - ]; then
    head="      --$name"
  else
    head="  -$letter, --$name"
  fi
  [ "$value" = - ] || head+="=$value"
  help=$(help_of "$head" "$2")
  if [ -z "$help" ]; then
    echo "FAIL: --help has no text for --$name"
    status=1
  fi
  help=${help//[/\\[}
  help=${help//]/\\]}
  case $value in
    N) action=":N:_subscount_jobs" plus="+" equals="=" ;;
    GLOB) action=":GLOB: " plus="+" equals="=" ;;
    SIZE) action=":SIZE: " plus="+" equals="=" ;;
    FILE) action=":FILE:_files" plus="+" equals="=" ;;
    *) action="" plus="" equals="" ;;
  esac
  forms="--$name"
  [ "$letter" = - ] || forms="-$letter --$name"
  case $name in
    help | version) exclusion="(- *)" ;;
    json | tsv | total | list) exclusion="(--json --tsv --total --list)" ;;
    *) if [ "$value" = GLOB ]; then exclusion="*"; else exclusion="($forms)"; fi ;;
  esac
  [ "$letter" = - ] ||
    want_optspecs+=("optspec $exclusion-$letter$plus[$help]$action")
  want_optspecs+=("optspec $exclusion--$name$equals[$help]$action")
done <<<"$rows"
want_optspecs+=("optspec 1:INPUT_DIR:_files -/" "optspec 2:WORK_DIR:_files -/")

want=$(printf '%s\n' "compdef _subscount subscount" "${want_optspecs[@]}" \
  "jobs $(seq 1 "$(nproc)" | paste -sd ' ')")
if [ "$trace" != "$want" ]; then
  echo "FAIL: the completion differs from the option table:"
  diff <(echo "$want") <(echo "$trace")
  status=1
fi

[ "$status" -eq 0 ] && echo "zsh completion: all cases pass"
exit "$status"
