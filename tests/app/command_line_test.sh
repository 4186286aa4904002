#!/usr/bin/env bash
# The desktop program's command line as a user meets it: help, version, a
# bad option, no display and a display that cannot be opened.
set -uo pipefail
app=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; cat "$work/err"; exit 1; }
run() {  # EXPECTED_CODE ENV... -- ARGS...
  local want=$1 rc
  shift
  local env=()
  while [ "$1" != "--" ]; do env+=("$1"); shift; done
  shift
  env -i PATH="$PATH" HOME="$work" "${env[@]}" "$app" "$@" >"$work/out" 2>"$work/err"
  rc=$?
  [ "$rc" -eq "$want" ] || fail "morvane $*: exit $rc, not $want"
}
run 0 -- --help
grep -q -- '--audio-in NAME' "$work/out" && grep -q -- '--loopback' "$work/out" &&
  grep -q -- '--callsign CALL' "$work/out" && grep -q 'MORVANE_COM1' "$work/out" &&
  grep -q -- '--receiver NAME' "$work/out" && grep -q -- '--average N' "$work/out" &&
  grep -q '^Receivers: exact (the default)' "$work/out" || fail "help"
run 0 -- --version
grep -qE '^morvane [0-9]+\.[0-9]+' "$work/out" || fail "version"
run 2 DISPLAY=:0 -- --bogus
[ "$(cat "$work/err")" = "morvane: unknown option '--bogus' (see 'morvane --help')" ] || fail "bad option"
run 2 DISPLAY=:0 -- --receiver fancy
[ "$(cat "$work/err")" = "morvane: --receiver must be exact or enhanced, not 'fancy'" ] ||
  fail "bad receiver"
run 2 -- --loopback
[ "$(wc -l <"$work/err")" -eq 1 ] && grep -q '^morvane: no display' "$work/err" || fail "no display"
run 2 DISPLAY=:9999 -- --loopback
[ "$(wc -l <"$work/err")" -eq 1 ] && grep -q '^morvane: cannot open the display :9999' "$work/err" ||
  fail "a display that cannot be opened"
echo ok
