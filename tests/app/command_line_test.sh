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
run 2 DISPLAY=:0 -- --language de
[ "$(cat "$work/err")" = "morvane: --language must be ru or en, not 'de'" ] || fail "bad language"
run 2 DISPLAY=:0 -- --squelch 40
[ "$(cat "$work/err")" = "morvane: --squelch: 40 is out of range (from 0 to 15)" ] || fail "bad squelch"
run 2 -- --loopback
[ "$(wc -l <"$work/err")" -eq 1 ] && grep -q '^morvane: no display' "$work/err" || fail "no display"
run 2 DISPLAY=:9999 -- --loopback
[ "$(wc -l <"$work/err")" -eq 1 ] && grep -q '^morvane: cannot open the display :9999' "$work/err" ||
  fail "a display that cannot be opened"

# The working folder: the program's data folder with --data-folder (made if
# missing), else the folder it was started in. Read from the running
# program's /proc entry, then ended by SIGTERM.
cwd_of_run() {  # FOLDER-TO-START-IN ENV... -- ARGS...
  local start=$1 pid cwd="" i
  shift
  local env=()
  while [ "$1" != "--" ]; do env+=("$1"); shift; done
  shift
  cd "$start"
  env -i PATH="$PATH" QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/run" "${env[@]}" \
    "$app" --loopback "$@" >"$work/out" 2>"$work/err" &
  pid=$!
  cd - >/dev/null
  # Up and running once it has its window's threads; it entered its folder
  # before it made any.
  for i in $(seq 200); do
    [ "$(readlink "/proc/$pid/exe")" = "$(readlink -f "$app")" ] &&
      [ "$(ls "/proc/$pid/task" | wc -l)" -gt 1 ] && cwd=$(readlink "/proc/$pid/cwd") && break
    sleep 0.05
  done
  kill -TERM "$pid" 2>/dev/null
  wait "$pid"
  echo "$cwd"
}
mkdir -p "$work/run" "$work/start" "$work/home" && chmod 700 "$work/run"
[ "$(cwd_of_run "$work/start" HOME="$work/home" XDG_DATA_HOME="$work/data" -- --data-folder)" = \
  "$work/data/morvane" ] || fail "--data-folder does not work in \$XDG_DATA_HOME/morvane"
[ "$(cwd_of_run "$work/start" HOME="$work/home" -- --data-folder)" = \
  "$work/home/.local/share/morvane" ] || fail "--data-folder without XDG_DATA_HOME"
[ "$(cwd_of_run "$work/start" HOME="$work/home" XDG_DATA_HOME=relative -- --data-folder)" = \
  "$work/home/.local/share/morvane" ] || fail "--data-folder with a relative XDG_DATA_HOME"
[ ! -e "$work/start/relative" ] || fail "a relative XDG_DATA_HOME was made"
[ "$(cwd_of_run "$work/start" HOME="$work/home" XDG_DATA_HOME="$work/data" --)" = "$work/start" ] ||
  fail "without --data-folder the working folder is not the one started in"
touch "$work/file"
run 2 DISPLAY=:0 XDG_DATA_HOME="$work/file" -- --data-folder
[ "$(wc -l <"$work/err")" -eq 1 ] && grep -q "^morvane: $work/file/morvane: cannot be made: " "$work/err" ||
  fail "a data folder that cannot be made"
echo ok
