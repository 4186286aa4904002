#!/usr/bin/env bash
# The bash completion as a user meets it, pressing Tab: morvane-cli's
# commands and each command's options, files by kind, the sound devices by
# name for --audio-in and --audio-out (from a private sound server), the
# receivers; and morvane's options and their values.
set -uo pipefail
completions=$1 app_dir=$2 cli_dir=$3 private_pulse=$4
work=$(mktemp -d)
. "$private_pulse"
trap 'stop_private_pulse; rm -rf "$work"' EXIT
start_private_pulse "$work" || exit 1
export PATH=$app_dir:$cli_dir:$PATH
failed=0
fail() { echo "FAIL: $*"; failed=1; }

. /usr/share/bash-completion/bash_completion || { echo "no bash-completion"; exit 1; }
. "$completions/morvane-cli"
. "$completions/morvane"

# What Tab offers after LINE (a word ends with a space; the last one is
# being completed), one candidate a line, sorted.
offers() {  # LINE
  COMP_LINE=$1
  COMP_POINT=${#COMP_LINE}
  read -r -a COMP_WORDS <<<"$COMP_LINE"
  [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  local function
  function=$(complete -p "${COMP_WORDS[0]}" | sed -E 's/.*-F ([^ ]+).*/\1/')
  "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

expect() {  # LINE EXPECTED (newline-separated)
  local got
  got=$(offers "$1")
  [ "$got" = "$2" ] || fail "'$1' offers [$(tr '\n' ' ' <<<"$got")], not [$(tr '\n' ' ' <<<"$2")]"
}

expect_has() {  # LINE CANDIDATE...
  local got line=$1
  shift
  got=$(offers "$line")
  for c in "$@"; do
    grep -qxF -- "$c" <<<"$got" || fail "'$line' does not offer $c (offers: $(tr '\n' ' ' <<<"$got"))"
  done
}

mkdir "$work/files"
cd "$work/files"
mkdir frames
touch photo.jpg ramp.png signal.wav take.flac notes.txt
commands=$(morvane-cli --help | sed -n -E '/^Commands:/,/^$/s/^  ([a-z]+) .*/\1/p')

expect_has "morvane-cli " $commands help --help --version
expect "morvane-cli de" "decode
devices"
expect "morvane-cli help tr" "transmit"
expect_has "morvane-cli decode --" --output --frames-dir --log --settings --contrast --brightness \
  --sync-threshold --receiver --average --channel --help
expect "morvane-cli encode --te" "--test-pattern"
expect "morvane-cli decode --receiver " "enhanced
exact"
# Files by kind: pictures to send, audio to decode, folders for frames.
expect "morvane-cli encode " "frames
photo.jpg
ramp.png"
expect "morvane-cli decode " "frames
signal.wav
take.flac"
expect "morvane-cli encode photo.jpg -o " "frames
signal.wav
take.flac"
expect "morvane-cli decode signal.wav --frames-dir " "frames"
expect "morvane-cli decode signal.wav --settings no" "notes.txt"
expect_has "morvane-cli transmit photo.jpg --ptt " COM1 COM2
expect "morvane-cli decode signal.wav --contrast " ""
# The sound devices, by the names devices lists.
expect "morvane-cli transmit photo.jpg --audio-out " "Null\\ Output
drain
vsink"
expect "morvane-cli receive --audio-in v" "vmic"

expect_has "morvane --" --audio-in --audio-out --loopback --callsign --picture --receiver --data-folder \
  --language --version --help
expect "morvane --language " "en
ru"
expect "morvane --picture " "frames
photo.jpg
ramp.png"
expect "morvane --receiver e" "enhanced
exact"
expect "morvane --audio-in " "Remapped\\ Monitor\\ of\\ Null\\ Output
vmic"
[ "$failed" -eq 0 ] && echo ok
