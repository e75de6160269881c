# What the bash and fish completion tests share, sourced by both: a scratch
# folder to complete in, the cases made from the program's option table and
# the loop that checks them against the test's own candidates function.

# completion_setup PROGRAM: the option table in $rows; the current folder a
# scratch one with the directories input-dir, inbox and -dashdir and the
# file input-file; status=0.
completion_setup() {
  rows=$("$1" --internal-query options) || {
    echo "FAIL: $1 does not list its options"
    exit 1
  }
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  mkdir -p "$scratch/input-dir" "$scratch/inbox" "$scratch/-dashdir"
  touch "$scratch/input-file"
  cd "$scratch" || exit 1
  status=0
}

# completion_cases DIR_SUFFIX FIRST_WORD...: the command lines and their
# candidates, "LINE|CANDIDATES", in $cases: every form of every option after
# "-" (FIRST_WORD... among them), a job count after an option whose value is
# N, nothing after one whose value is a GLOB, and directories (shown with
# DIR_SUFFIX), never files, for operands.
completion_cases() {
  local d=$1
  shift
  local words=("$@") counts value_cases=() letter name value forms form
  counts=$(seq 1 "$(nproc)" | sort | paste -sd ' ')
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
  cases=(
    "subscount -|$(printf '%s\n' "${words[@]}" | sort | paste -sd ' ')"
    "${value_cases[@]}"
    "subscount --js|--json"
    "subscount --jo|--jobs"
    "subscount --j|--jobs --json"
    "subscount --t|--total --tsv"
    "subscount --d|--decompress"
    "subscount --r|--recursive"
    "subscount -g in|"
    "subscount --exclude in|"
    "subscount -g x in|inbox$d input-dir$d"
    "subscount --q|--quiet"
    "subscount --v|--version"
    "subscount in|inbox$d input-dir$d"
    "subscount input-dir in|inbox$d input-dir$d"
    "subscount -q in|inbox$d input-dir$d"
    "subscount input-|input-dir$d"
    "subscount -- -|-dashdir$d"
    "subscount -- input-dir -|-dashdir$d"
  )
}

# check_cases: each of $cases against what candidates LINE prints.
check_cases() {
  local entry line want got
  for entry in "${cases[@]}"; do
    line="${entry%%|*}"
    want="${entry#*|}"
    got=$(candidates "$line")
    if [ "$got" != "$want" ]; then
      echo "FAIL: '$line': want '$want', got '$got'"
      status=1
    fi
  done
}
