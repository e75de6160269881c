#!/usr/bin/env bash
# Runs tools/install-deps against a small table with fake dpkg, apt-get,
# sudo, id, locale, localedef and npm on a PATH of their own, and checks what
# it runs, in which order, and what it prints when it cannot run it.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

cat >"$scratch/table" <<'TABLE'
# group kind name fields
build deb  cmake
build deb  libhwy-dev   find=hwy
test  deb  libgtest-dev find=GTest
test  deb  cmake
test  locale zh_CN.GBK
cross deb  libhwy-dev:arm64
peers deb  npm          cmd=npm
peers npm  @duckdb/node-api
TABLE

# The PATH: the real tools the script needs, and fakes that log their calls
# to $scratch/calls. FAKE_INSTALLED lists the packages dpkg-query knows,
# FAKE_LOCALES the locales, FAKE_UID the user, FAKE_FOREIGN the foreign
# architectures; FAKE_APT_FAILS makes apt-get install fail.
bin=$scratch/bin
mkdir -p "$bin"
for tool in bash sed awk tr grep dirname mktemp cat rm mkdir; do
  ln -s "$(command -v "$tool")" "$bin/$tool"
done
fake() {  # fake NAME BODY
  printf '#!%s\necho "%s $*" >>"$FAKE_CALLS"\n%s\n' "$(command -v bash)" "$1" "$2" >"$bin/$1"
  chmod +x "$bin/$1"
}
fake dpkg-query 'for p in $FAKE_INSTALLED; do [ "$p" = "${!#}" ] && { printf "install ok installed"; exit 0; }; done; exit 1'
fake dpkg 'case $1 in --print-architecture) echo amd64 ;; --print-foreign-architectures) for a in $FAKE_FOREIGN; do echo $a; done ;; esac'
fake apt-get 'if [ -n "${FAKE_APT_FAILS:-}" ] && [[ " $* " == *" install "* ]]; then echo "E: Unable to locate package"; exit 100; fi'
fake id 'echo "$FAKE_UID"'
fake locale 'for l in $FAKE_LOCALES; do echo $l; done'
fake localedef ''
fake npm ''
with_sudo() { fake sudo '"$@"'; }
without_sudo() { rm -f "$bin/sudo"; }

# run GROUP...: the script's exit status in $code, stderr in $err, the
# fakes' calls (without the look-ups) in $calls.
run() {
  : >"$scratch/calls"
  err=$(env -i PATH="$bin" HOME="$scratch/home" FAKE_CALLS="$scratch/calls" \
          SUBSCOUNT_DEPENDENCIES="$scratch/table" SUBSCOUNT_NPM_PREFIX="$scratch/npm" \
          FAKE_INSTALLED="$installed" FAKE_LOCALES="$locales" FAKE_UID="$uid" \
          FAKE_FOREIGN="${foreign:-}" FAKE_APT_FAILS="${apt_fails:-}" \
          bash "$here/install-deps" "$@" 2>&1 >/dev/null)
  code=$?
  calls=$(grep -v '^dpkg-query \|^dpkg --print\|^id \|^locale ' "$scratch/calls")
}
expect() {  # expect WHAT WANT_CODE WANT_CALLS
  [ "$code" = "$2" ] || fail "$1: exit $code, not $2 ($err)"
  [ "$calls" = "$3" ] || fail "$1: ran"$'\n'"$calls"$'\n'"not"$'\n'"$3"
}

uid=0 installed="cmake libhwy-dev libgtest-dev" locales="C zh_CN.gbk"
with_sudo
run build test
expect "all there" 0 ""

installed="cmake" locales="C.utf8"
run build test
expect "missing, as root" 0 "apt-get -qq update
apt-get -qq install -y --no-install-recommends libhwy-dev libgtest-dev
localedef -i zh_CN -f GBK zh_CN.GBK"
run
expect "the build group by default" 0 "apt-get -qq update
apt-get -qq install -y --no-install-recommends libhwy-dev"

uid=1000
run build
expect "missing, through sudo" 0 "sudo apt-get -qq update
apt-get -qq update
sudo apt-get -qq install -y --no-install-recommends libhwy-dev
apt-get -qq install -y --no-install-recommends libhwy-dev"

without_sudo
run build test
expect "missing, no sudo" 1 ""
want="  apt-get update && apt-get install -y --no-install-recommends libhwy-dev libgtest-dev && localedef -i zh_CN -f GBK zh_CN.GBK"
[ "$(sed -n 2p <<<"$err")" = "$want" ] || fail "no sudo: printed"$'\n'"$err"$'\n'"not"$'\n'"$want"

uid=0 foreign=""
run cross
expect "a foreign architecture first" 0 "dpkg --add-architecture arm64
apt-get -qq update
apt-get -qq install -y --no-install-recommends libhwy-dev:arm64"
foreign="arm64"
run cross
expect "a foreign architecture there" 0 "apt-get -qq update
apt-get -qq install -y --no-install-recommends libhwy-dev:arm64"

apt_fails=1
run build
expect "apt-get fails" 1 "apt-get -qq update
apt-get -qq install -y --no-install-recommends libhwy-dev"
grep -q "E: Unable to locate package" <<<"$err" || fail "apt-get fails: its words not shown: $err"
apt_fails=""

# npm is there as a command, so the Debian package npm is not needed.
run peers
expect "npm packages" 0 "npm install --silent --no-audit --no-fund --prefix $scratch/npm @duckdb/node-api"

run nosuchgroup
expect "an unknown group" 2 ""

out=$(env -i PATH="$bin" SUBSCOUNT_DEPENDENCIES="$scratch/table" \
        bash "$here/install-deps" --list build test)
[ "$out" = $'cmake\nlibhwy-dev\nlibgtest-dev' ] || fail "--list printed: $out"

[ $status -eq 0 ] && echo "install-deps: all cases pass"
exit $status
