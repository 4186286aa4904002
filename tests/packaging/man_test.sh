#!/usr/bin/env bash
# The manual pages kept true: both render without a warning, and every
# option that the programs' own tables give (as their --help prints them),
# every subcommand and every environment variable the help names appears in
# the page, the subcommands as sections of their own.
set -euo pipefail
pages=$1 app=$2 cli=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# The options of a help text, long and short: "  -o, --output AUDIO  ...".
options() { sed -n -E 's/^  (-[a-zA-Z]), (--[a-z][a-z0-9-]*).*/\1\n\2/p; s/^  (--?[a-z][a-z0-9-]*).*/\1/p'; }
# The environment variables a help text names.
variables() { grep -oE '\b[A-Z][A-Z0-9]*_[A-Z0-9_]+\b' | sort -u; }

check_page() {  # NAME HELP-FILE...
  local name=$1 page=$pages/$1.1 text=$work/$1.txt
  shift
  local warnings
  warnings=$(groff -ww -man -Tutf8 -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "$name(1) does not render cleanly: $warnings"
  MANWIDTH=2000 man -l "$page" 2>"$work/err" | col -b >"$text" || fail "man -l $page: $(cat "$work/err")"
  grep -q "^NAME" "$text" && grep -q "^EXIT STATUS" "$text" && grep -q "^FILES" "$text" &&
    grep -q "^ENVIRONMENT" "$text" && grep -q "^EXAMPLES" "$text" ||
    fail "$name(1) lacks a section (NAME, EXIT STATUS, FILES, ENVIRONMENT, EXAMPLES)"
  for f in settings.txt station.ini XDG_CONFIG_HOME XDG_DATA_HOME XDG_PICTURES_DIR; do
    grep -qF -- "$f" "$text" || fail "$name(1) does not name $f"
  done
  local help option variable
  for help in "$@"; do
    while IFS= read -r option; do
      [ "$option" = -h ] && continue  # --help's short name, beside it in every help
      grep -qE -- "(^|[^a-zA-Z0-9-])$option([^a-zA-Z0-9-]|\$)" "$text" ||
        fail "$name(1) does not document $option ($(head -n 1 "$help"))"
    done < <(options <"$help")
    while IFS= read -r variable; do
      grep -qw -- "$variable" "$text" || fail "$name(1) does not name $variable"
    done < <(variables <"$help")
  done
}

"$app" --help >"$work/morvane.help"
check_page morvane "$work/morvane.help"

"$cli" --help >"$work/cli.help"
helps=("$work/cli.help")
commands=$(sed -n -E '/^Commands:/,/^$/s/^  ([a-z]+) .*/\1/p' "$work/cli.help")
[ -n "$commands" ] || fail "morvane-cli --help lists no commands"
for c in $commands; do
  "$cli" "$c" --help >"$work/$c.help"
  helps+=("$work/$c.help")
done
check_page morvane-cli "${helps[@]}"
for c in $commands; do
  grep -qE "^   $c( |\$)" "$work/morvane-cli.txt" || fail "morvane-cli(1) has no section for $c"
done
[ "$failed" -eq 0 ] && echo ok
