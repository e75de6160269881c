#!/usr/bin/env bash
# Checks the man page: groff renders it without a warning, it has the usual
# sections, gives every option of the program's option table a paragraph of
# OPTIONS, carries the project version, and shows the program's fixed
# phrases exactly as text/messages.cpp has them.
# Usage: man_page_test.sh MAN_PAGE MESSAGES_CPP VERSION PROGRAM
set -uo pipefail
page="$1"
messages="$2"
version="$3"
program="$4"
command -v groff >/dev/null || { echo "groff not installed"; exit 77; }
status=0

warnings=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then
  echo "FAIL: groff warns:"
  echo "$warnings"
  status=1
fi
# Rendered text without overstriking, hyphenation or line filling.
rendered=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -P-cbou -rLL=1000n -rHY=0 "$page" 2>/dev/null)

expect() {
  if ! grep -qF -- "$1" <<<"$rendered"; then
    echo "FAIL: rendered page lacks '$1'"
    status=1
  fi
}
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT \
  EXAMPLES "SEE ALSO"; do
  if ! grep -qx "$section" <<<"$rendered"; then
    echo "FAIL: no section $section"
    status=1
  fi
done
for text in '{"type":"summary","ok":OK,"files":F,"failed":K,"records":T,"seconds":S}' \
  "subscount $version" "SIMD target: " "Parse.Cfg" "wc(1)" LC_ALL LC_CTYPE LANG \
  SUBSCOUNT_SIMD_TARGET; do
  expect "$text"
done

# Every row of the option table heads a paragraph of OPTIONS, as
# "-j N, --jobs N", "--exclude GLOB" or "--json": the tag at the paragraph's
# indent, alone on its line or followed by the text.
rows=$("$program" --internal-query options) || {
  echo "FAIL: $program does not list its options"
  exit 1
}
[ -n "$rows" ] || { echo "FAIL: $program lists no options"; status=1; }
options_section=$(sed -n '/^OPTIONS$/,/^[A-Z]/p' <<<"$rendered")
while IFS=$'\t' read -r letter name value; do
  long="--$name"
  [ "$value" = - ] || long+=" $value"
  if [ "$letter" = - ]; then
    tag=$long
  elif [ "$value" = - ]; then
    tag="-$letter, $long"
  else
    tag="-$letter $value, $long"
  fi
  found=0
  while IFS= read -r line; do
    if [ "$line" = "       $tag" ] || [[ $line == "       $tag "* ]]; then
      found=1
      break
    fi
  done <<<"$options_section"
  if [ $found = 0 ]; then
    echo "FAIL: OPTIONS has no paragraph for '$tag'"
    status=1
  fi
done <<<"$rows"

# The phrases a run prints, taken from the one file that holds them.
phrase() {
  sed -n "s/^const std::u16string_view $1 = u\"\\(.*\\)\";\$/\\1/p" "$messages"
}
for name in kBanner kSuccess kProcessingError; do
  text=$(phrase "$name")
  [ -n "$text" ] || { echo "FAIL: $name not found in $messages"; status=1; }
  expect "$text"
done
expect "#N$(phrase kJobStart)NAME$(phrase kJobStartEnd)"
expect "#N$(phrase kJobDone)R$(phrase kJobValid)0$(phrase kJobErrors)0$(phrase kJobIgnored)"
expect "$(phrase kTotalPrefix)T$(phrase kTotalSuffix)"
expect "$(phrase kDurationPrefix)S$(phrase kDurationSuffix)"

[ "$status" -eq 0 ] && echo "man page: all checks pass"
exit "$status"
